// What the editor asks of the clip editor's player: pause, play, and show a time. Every seek pauses first and
// aims at a time of timescale 120 with 0.1 s of tolerance either side. The real player reports back its state
// (ready or failed, rate, time, the item's length), which `PlayerVM` turns into what the views show. The
// views' player follows `SignalEditPlayer`; tests record the calls and report by hand.
#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace vlm {

class EditPlayer {
public:
    static constexpr double seekTolerance = 0.1;
    enum class ItemStatus { unknown, readyToPlay, failed };

    virtual ~EditPlayer() = default;
    virtual void pause() = 0;
    virtual void play() = 0;
    // `seconds` already at timescale 120.
    virtual void seek(double seconds) = 0;

    // Pauses, then seeks to `seconds` rounded to timescale 120.
    void pauseAndShow(double seconds);

    // What the player last reported.
    ItemStatus itemStatus() const { return m_status; }
    double rate() const { return m_rate; }
    double currentTime() const { return m_time; }
    // The length of the current item; none without one.
    std::optional<double> itemDuration() const { return m_duration; }

    // The real player's reports; an equal or non-finite value changes nothing and tells nobody.
    void reportState(ItemStatus status, double rate);
    void reportTime(double seconds);
    void reportDuration(std::optional<double> seconds);
    // One listener, told after each change (the player's front); a new one replaces the old.
    void setListener(std::function<void()> listener) { m_listener = std::move(listener); }

protected:
    virtual void timeChanged(double) {}

private:
    void changed();

    ItemStatus m_status = ItemStatus::unknown;
    double m_rate = 0;
    double m_time = 0;
    std::optional<double> m_duration;
    std::function<void()> m_listener;
};

// A player the QML view drives: it hears the requests as signals, and the view reports what its player does
// (windows outside the editor follow the time).
class SignalEditPlayer : public QObject, public EditPlayer {
    Q_OBJECT
    Q_PROPERTY(double positionSeconds READ positionSeconds NOTIFY positionSecondsChanged)
public:
    using QObject::QObject;
    void pause() override { emit pauseRequested(); }
    void play() override { emit playRequested(); }
    void seek(double seconds) override {
        m_requested = seconds;
        emit seekRequested(seconds);
    }

    double positionSeconds() const { return currentTime(); }
    // Where the editor last asked the player to be (the playhead), 0 before any seek. A view whose player
    // loads after the request shows that frame once loaded.
    Q_INVOKABLE double requestedSeconds() const { return m_requested; }
    // The view's player time; an equal or non-finite time notifies nobody.
    Q_INVOKABLE void reportPosition(double seconds) { reportTime(seconds); }
    // `ready`: the item can play; `failed`: it cannot; neither: not known yet. `rate` 0 while paused.
    Q_INVOKABLE void reportPlayback(bool ready, bool failed, double rate);
    // The item's length in seconds; 0 or less: no item.
    Q_INVOKABLE void reportItemDuration(double seconds);

signals:
    void pauseRequested();
    void playRequested();
    void seekRequested(double seconds);
    void positionSecondsChanged(double seconds);

protected:
    void timeChanged(double seconds) override { emit positionSecondsChanged(seconds); }

private:
    double m_requested = 0;
};

} // namespace vlm
