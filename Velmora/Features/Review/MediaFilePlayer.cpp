/*
 * Wraps a QMediaPlayer and its audio output as a ReviewPlayer by passing their signals on, and
 * reduces their errors to one problem text.
 */
#include "Velmora/Features/Review/MediaFilePlayer.h"

#include <QUrl>

namespace vlm {

MediaFilePlayer::MediaFilePlayer(const std::filesystem::path& file, QObject* parent) : ReviewPlayer(parent) {
    m_player.setAudioOutput(&m_audio);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &ReviewPlayer::positionChanged);
    connect(&m_player, &QMediaPlayer::durationChanged, this, &ReviewPlayer::durationChanged);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &ReviewPlayer::playingChanged);
    connect(&m_audio, &QAudioOutput::volumeChanged, this, &ReviewPlayer::volumeChanged);
    connect(&m_audio, &QAudioOutput::mutedChanged, this, &ReviewPlayer::mutedChanged);
    connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { fail(text); });
    // A bad file can be reported here as well as by errorOccurred; fail() keeps whichever comes
    // first.
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            fail(QStringLiteral("unreadable file"));
    });
    // Set last, so that nothing the loading reports is missed by the connections above.
    m_player.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

MediaFilePlayer::~MediaFilePlayer() {
    // Stops and lets go of the view's sink before the members are destroyed.
    m_player.stop();
    m_player.setVideoOutput(nullptr);
}

void MediaFilePlayer::setVideoSink(QVideoSink* sink) {
    if (sink == m_sink)
        return;
    m_sink = sink;
    m_player.setVideoOutput(sink);
}

// The first reason stays. An empty text is replaced because an empty m_problem means there is no
// problem.
void MediaFilePlayer::fail(const QString& reason) {
    if (!m_problem.isEmpty())
        return;
    m_problem = reason.isEmpty() ? QStringLiteral("unreadable file") : reason;
    emit problemChanged();
}

} // namespace vlm
