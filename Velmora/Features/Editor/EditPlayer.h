// What the editor asks of the clip editor's player: pause, and show a time. Every seek pauses first and aims at
// a time of timescale 120 with 0.1 s of tolerance either side. The views' player follows `SignalEditPlayer`;
// tests record the calls.
#pragma once

#include <QObject>

namespace vlm {

class EditPlayer {
public:
    static constexpr double seekTolerance = 0.1;

    virtual ~EditPlayer() = default;
    virtual void pause() = 0;
    // `seconds` already at timescale 120.
    virtual void seek(double seconds) = 0;

    // Pauses, then seeks to `seconds` rounded to timescale 120.
    void pauseAndShow(double seconds);
};

// A player the QML view drives: it hears the requests as signals, and the view reports the time it plays at
// (windows outside the editor follow it).
class SignalEditPlayer : public QObject, public EditPlayer {
    Q_OBJECT
    Q_PROPERTY(double positionSeconds READ positionSeconds NOTIFY positionSecondsChanged)
public:
    using QObject::QObject;
    void pause() override { emit pauseRequested(); }
    void seek(double seconds) override { emit seekRequested(seconds); }

    double positionSeconds() const { return m_position; }
    // The view's player time; an equal or non-finite time notifies nobody.
    Q_INVOKABLE void reportPosition(double seconds);

signals:
    void pauseRequested();
    void seekRequested(double seconds);
    void positionSecondsChanged(double seconds);

private:
    double m_position = 0;
};

} // namespace vlm
