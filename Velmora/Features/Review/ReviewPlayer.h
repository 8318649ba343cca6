// What the review's view models and views need of a player: play, pause, seek with tolerances, position, rate,
// volume and mute, and a video sink the view hands it. The rendered file plays through Qt Multimedia
// (MediaFilePlayer); tests use a fake. Main thread only.
#pragma once

#include <QObject>
#include <QVideoSink>

#include <cstdint>

namespace vlm {

class ReviewPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    using QObject::QObject;

    // Milliseconds from the start of the movie.
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual bool playing() const = 0;
    // 0 while paused, else the playback speed.
    virtual double rate() const = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual bool muted() const = 0;
    virtual void setMuted(bool muted) = 0;
    // Why nothing can be played; empty while all is well.
    virtual QString problem() const = 0;

    Q_INVOKABLE virtual void play() = 0;
    Q_INVOKABLE virtual void pause() = 0;
    // A seek that may land up to the tolerances before and after the wanted time (milliseconds).
    virtual void seek(qint64 positionMs, qint64 toleranceBeforeMs, qint64 toleranceAfterMs) = 0;
    Q_INVOKABLE void seekTo(qint64 positionMs) { seek(positionMs, 0, 0); }
    Q_INVOKABLE virtual void setVideoSink(QVideoSink* sink) = 0;

signals:
    void positionChanged();
    void durationChanged();
    void playingChanged();
    void volumeChanged();
    void mutedChanged();
    void problemChanged();
};

} // namespace vlm
