// A movie file played through Qt Multimedia: its picture goes to the sink the view hands over, its sound to the
// default audio output. Main thread only.
#pragma once

#include "Velmora/Features/Review/ReviewPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>

#include <filesystem>

namespace vlm {

class MediaFilePlayer final : public ReviewPlayer {
    Q_OBJECT

public:
    explicit MediaFilePlayer(const std::filesystem::path& file, QObject* parent = nullptr);
    ~MediaFilePlayer() override;

    qint64 position() const override { return m_player.position(); }
    qint64 duration() const override { return m_player.duration(); }
    bool playing() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    double rate() const override { return playing() ? m_player.playbackRate() : 0.0; }
    float volume() const override { return m_audio.volume(); }
    void setVolume(float volume) override { m_audio.setVolume(volume); }
    bool muted() const override { return m_audio.isMuted(); }
    void setMuted(bool muted) override { m_audio.setMuted(muted); }
    QString problem() const override { return m_problem; }

    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    // Qt Multimedia seeks to the nearest frame it can show; the tolerances are a licence it does not need.
    void seek(qint64 positionMs, qint64, qint64) override { m_player.setPosition(positionMs); }
    void setVideoSink(QVideoSink* sink) override;

private:
    void fail(const QString& reason);

    QAudioOutput m_audio;
    QMediaPlayer m_player;
    QPointer<QVideoSink> m_sink;
    QString m_problem;
};

} // namespace vlm
