#include "Velmora/Features/Review/ComposedPreviewPlayer.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/AudioMixer.h"
#include "Platform/Media/VideoCompositor.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <QVideoFrameFormat>
#include <QVideoSink>


namespace vlm {

namespace {

constexpr int sampleRate = 48000;
constexpr int channelCount = 2;
// The mixer keeps this much sound ready ahead of the output.
constexpr int64_t soundAheadFrames = sampleRate / 2;
constexpr int64_t mixBlockFrames = 2048;
// How often the workers look at the clock while waiting, and the position is told to the view.
constexpr auto clockPoll = std::chrono::milliseconds(2);
constexpr int positionTickMs = 40;
constexpr int64_t maxSeekToleranceUs = 250'000;
constexpr int pictureNice = 5;
// Composing one frame while playing took this many frames' time: the readers are far behind.
constexpr int64_t slowComposeFrames = 4;

using Steady = std::chrono::steady_clock;

int64_t microseconds(const MediaTime& t) { return static_cast<int64_t>(std::llround(t.toSeconds() * 1e6)); }

// The compositor's BT.709 4:2:0 picture as RGB, which every view (and QVideoFrame::toImage without a GPU) shows
// as it is; invalid for any other format.
class FrameConverter {
public:
    ~FrameConverter() { sws_freeContext(m_scaler); }

    QVideoFrame convert(const AVFrame* frame) {
        if (!frame || frame->format != AV_PIX_FMT_YUV420P)
            return {};
        m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, AV_PIX_FMT_YUV420P, frame->width,
                                        frame->height, AV_PIX_FMT_RGB0, SWS_POINT, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return {};
        const int full = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(m_scaler, sws_getCoefficients(SWS_CS_ITU709), full,
                                 sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
        QVideoFrame picture(QVideoFrameFormat(QSize(frame->width, frame->height), QVideoFrameFormat::Format_RGBX8888));
        if (!picture.map(QVideoFrame::WriteOnly))
            return {};
        uint8_t* planes[4] = {picture.bits(0), nullptr, nullptr, nullptr};
        int strides[4] = {picture.bytesPerLine(0), 0, 0, 0};
        sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        picture.unmap();
        return picture;
    }

private:
    SwsContext* m_scaler = nullptr;
};

} // namespace

ComposedPreviewPlayer::ComposedPreviewPlayer(std::shared_ptr<const PreviewComposition> preview,
                                             PreviewAudioOutputFactory makeOutput, QObject* parent)
    : ReviewPlayer(parent), m_preview(std::move(preview)),
      m_ring(sampleRate, channelCount,
             static_cast<int64_t>(std::llround(m_preview->duration.toSeconds() * sampleRate))) {
    m_durationUs = std::max<int64_t>(0, microseconds(m_preview->duration));
    m_schedule.frameUs = std::max<int64_t>(1, microseconds(m_preview->video.frameDuration));
    m_schedule.frameCount = (m_durationUs + m_schedule.frameUs - 1) / m_schedule.frameUs;
    m_output = makeOutput(m_ring);
    m_ticker.setInterval(positionTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &ComposedPreviewPlayer::tick);
    // The first frame is shown at once, paused at the start.
    m_videoSeekUs = 0;
    m_audioSeekFrame = 0;
    m_video = std::thread([this] { videoLoop(); });
    m_audio = std::thread([this] { audioLoop(); });
}

ComposedPreviewPlayer::~ComposedPreviewPlayer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_video.join();
    m_audio.join();
    m_output->stop();
}

ComposedPreviewPlayer::Stats ComposedPreviewPlayer::stats() const {
    Stats stats;
    stats.shown = m_shown;
    stats.dropped = m_dropped;
    stats.composed = m_composed;
    stats.repeated = m_repeated;
    stats.level = m_level;
    stats.gapFrames = m_ring.gapFrames();
    stats.lagsUs = m_lagsUs;
    return stats;
}

void ComposedPreviewPlayer::setVolume(float volume) {
    if (volume == m_volume)
        return;
    m_volume = volume;
    m_output->setVolume(m_muted ? 0.0f : m_volume);
    emit volumeChanged();
}

void ComposedPreviewPlayer::setMuted(bool muted) {
    if (muted == m_muted)
        return;
    m_muted = muted;
    m_output->setVolume(m_muted ? 0.0f : m_volume);
    emit mutedChanged();
}

void ComposedPreviewPlayer::setVideoSink(QVideoSink* sink) {
    m_sink = sink;
    if (m_sink && m_frame.isValid())
        m_sink->setVideoFrame(m_frame);
}

void ComposedPreviewPlayer::play() {
    if (m_playing || m_durationUs == 0 || !m_problem.isEmpty())
        return;
    if (m_positionUs >= m_schedule.startOf(m_schedule.frameCount - 1))
        seek(0, 0, 0);
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_run = true;
    }
    m_playing = true;
    m_output->start(m_positionUs);
    m_wake.notify_all();
    m_ticker.start();
    emit playingChanged();
}

void ComposedPreviewPlayer::pause() {
    if (!m_playing)
        return;
    m_ticker.stop();
    m_positionUs = std::clamp<int64_t>(m_output->positionUs(), 0, m_durationUs);
    m_output->stop();
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_run = false;
        // The device took sound past the pause: it plays on from where it was heard.
        const int64_t frame = m_positionUs * sampleRate / 1'000'000;
        m_ring.reset(frame);
        m_audioSeekFrame = frame;
    }
    m_playing = false;
    m_wake.notify_all();
    emit playingChanged();
    emit positionChanged();
}

void ComposedPreviewPlayer::seek(qint64 positionMs, qint64 toleranceBeforeMs, qint64 toleranceAfterMs) {
    const int64_t target = std::clamp<int64_t>(positionMs * 1000, 0, m_durationUs);
    const qint64 tolerance = std::min(toleranceBeforeMs, toleranceAfterMs);
    if (m_playing)
        m_output->stop();
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_videoSeekUs = target;
        m_videoSeekToleranceUs = std::clamp<int64_t>(tolerance, 0, maxSeekToleranceUs / 1000) * 1000;
        const int64_t frame = target * sampleRate / 1'000'000;
        m_ring.reset(frame);
        m_audioSeekFrame = frame;
    }
    m_positionUs = target;
    if (m_playing)
        m_output->start(target);
    m_wake.notify_all();
    emit positionChanged();
}

void ComposedPreviewPlayer::tick() {
    if (!m_playing)
        return;
    const int64_t now = m_output->positionUs();
    if (now >= m_durationUs) {
        pause();
        m_positionUs = m_durationUs;
        emit positionChanged();
        return;
    }
    if (now != m_positionUs) {
        m_positionUs = now;
        emit positionChanged();
    }
}

void ComposedPreviewPlayer::publish(int64_t frame, uint64_t generation, QVideoFrame picture, bool forSeek) {
    QMetaObject::invokeMethod(
        this,
        [this, frame, generation, picture = std::move(picture), forSeek] {
            {
                std::lock_guard lock(m_mutex);
                if (generation != m_generation)
                    return;
            }
            if (frame != m_frameIndex)
                ++m_shown;
            if (m_playing)
                m_lagsUs.push_back(m_output->positionUs() - m_schedule.startOf(frame));
            m_frame = picture;
            m_frameIndex = frame;
            if (m_sink)
                m_sink->setVideoFrame(m_frame);
            emit frameShown(frame, forSeek);
        },
        Qt::QueuedConnection);
}

void ComposedPreviewPlayer::videoLoop() {
    std::optional<VideoCompositor> compositor;
    ComposeCost cost;
    FrameConverter converter;
    int64_t lastComposed = -1; // the newest frame composed for the current run, shown or dropped
    int64_t onScreen = -1;
    // Only frames composed in play order say what composing costs: a seek may open and warm up decoders.
    CatchUp catchUp;
    int64_t lastComposeUs = 0;
    bool onScreenCurrent = false; // the frame composed last is the one on screen
    const auto skipOf = [](CatchUp::Level level) {
        return level == CatchUp::Level::keyFrames         ? VideoFrameReader::Skip::nonKey
               : level == CatchUp::Level::referenceFrames ? VideoFrameReader::Skip::nonReference
                                                          : VideoFrameReader::Skip::none;
    };
    // A picture the same as the one on screen is not converted nor shown again (an empty frame).
    const auto compose = [&](int64_t n, bool playing) -> QVideoFrame {
        const auto started = Steady::now();
        // At the frame's exact time: its start rounded to microseconds lies before a source frame of the same
        // rate, which drew the source frame before it.
        const MediaTime& step = m_preview->video.frameDuration;
        const MediaTime at = step.isValid() && step.value > 0 ? MediaTime::make(step.value * n, step.timescale)
                                                              : MediaTime::make(m_schedule.startOf(n), 1'000'000);
        const AVFrame* frame = compositor->frame(n, at);
        const bool same = playing && onScreenCurrent && compositor->repeatedLast();
        QVideoFrame picture = same ? QVideoFrame() : converter.convert(frame);
        lastComposeUs = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - started).count();
        if (playing)
            cost.add(lastComposeUs);
        ++m_composed;
        if (same)
            ++m_repeated;
        return picture;
    };
    // While playing: the frame composed last came in time or not, and what the readers decode follows.
    const auto outcome = [&](bool late) {
        onScreenCurrent = !late;
        if (late)
            ++m_dropped;
        if (catchUp.composed(late, lastComposeUs > slowComposeFrames * m_schedule.frameUs)) {
            compositor->setSkip(skipOf(catchUp.level()));
            m_level = static_cast<int>(catchUp.level());
        }
    };
    // The sound is the clock and must never run dry: the picture's thread, and the decoder threads it starts
    // (they inherit it), yield to the mixer when the cores are short.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), pictureNice);
    std::unique_lock lock(m_mutex);
    try {
        lock.unlock();
        compositor.emplace(*m_preview->composition, m_preview->video);
        lock.lock();
        uint64_t runGeneration = 0;
        while (true) {
            m_wake.wait(lock, [&] { return m_quit || m_videoSeekUs || m_run; });
            if (m_quit)
                break;
            if (m_videoSeekUs) {
                const int64_t target = *m_videoSeekUs;
                const int64_t tolerance = m_videoSeekToleranceUs;
                const uint64_t generation = m_generation;
                m_videoSeekUs.reset();
                const int64_t n = m_schedule.frameAt(target);
                lastComposed = n;
                if (onScreen >= 0 && std::llabs(m_schedule.startOf(onScreen) - target) <= tolerance)
                    continue;
                lock.unlock();
                // A seek shows exactly the frame of its time.
                compositor->setSkip(VideoFrameReader::Skip::none);
                QVideoFrame picture = compose(n, false);
                onScreen = n;
                onScreenCurrent = true;
                publish(n, generation, std::move(picture), true);
                lock.lock();
                if (!m_firstFrameDone) {
                    m_firstFrameDone = true;
                    m_wake.notify_all();
                }
                continue;
            }
            // Playing.
            const uint64_t generation = m_generation;
            if (generation != runGeneration) {
                runGeneration = generation;
                compositor->setSkip(skipOf(catchUp.level()));
                // The frame of the position is composed first, unless it is the one on screen.
                const int64_t current = m_schedule.frameAt(m_output->positionUs());
                lastComposed = onScreen == current ? current : current - 1;
            }
            const int64_t n = m_schedule.nextToCompose(m_output->positionUs(), cost.value(), lastComposed);
            if (n >= m_schedule.frameCount) {
                m_wake.wait_for(lock, clockPoll * 10);
                continue;
            }
            lock.unlock();
            QVideoFrame picture = compose(n, true);
            lastComposed = n;
            lock.lock();
            if (m_generation != generation)
                continue;
            if (m_schedule.isLate(n, m_output->positionUs())) {
                outcome(true);
                continue;
            }
            while (!m_quit && m_generation == generation && m_output->positionUs() < m_schedule.startOf(n))
                m_wake.wait_for(lock, clockPoll);
            if (m_quit)
                break;
            if (m_generation != generation)
                continue;
            // The clock may have leapt while it was awaited.
            const bool late = m_schedule.isLate(n, m_output->positionUs());
            outcome(late);
            if (late)
                continue;
            onScreen = n;
            if (picture.isValid())
                publish(n, generation, std::move(picture), false);
        }
    } catch (const std::exception& e) {
        if (!lock.owns_lock())
            lock.lock();
        m_firstFrameDone = true;
        lock.unlock();
        m_wake.notify_all();
        const QString reason = QString::fromStdString(e.what());
        VLM_LOGE(std::string("Composed preview stopped: ") + e.what());
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
                m_problem = reason.isEmpty() ? QStringLiteral("unreadable footage") : reason;
                emit problemChanged();
                pause();
            },
            Qt::QueuedConnection);
    }
}

void ComposedPreviewPlayer::audioLoop() {
    std::optional<AudioMixer> mixer;
    int64_t mixedUntil = 0; // the end of the last block mixed
    try {
        std::unique_lock lock(m_mutex);
        // Opening the sound's files probes them, which decodes pictures too: on a machine short of cores the
        // first frame waits for that unless the mixer opens after it (or at once when playback starts).
        m_wake.wait(lock, [&] { return m_quit || m_firstFrameDone || m_run; });
        if (m_quit)
            return;
        lock.unlock();
        mixer.emplace(*m_preview->composition, m_preview->audio, sampleRate, channelCount);
        lock.lock();
        while (true) {
            m_wake.wait_for(lock, clockPoll * 5, [&] { return m_quit || m_audioSeekFrame; });
            if (m_quit)
                break;
            if (m_audioSeekFrame) {
                const int64_t frame = *m_audioSeekFrame;
                m_audioSeekFrame.reset();
                lock.unlock();
                mixer->seek(frame);
                mixedUntil = frame;
                lock.lock();
                continue;
            }
            lock.unlock();
            m_output->drain(m_ring);
            // A clock that ran past the mixed sound (a stall) moves the mixer on, rather than mixing what is past.
            if (m_ring.writePosition() > mixedUntil + mixBlockFrames) {
                mixer->seek(m_ring.writePosition());
                mixedUntil = m_ring.writePosition();
            }
            while (m_ring.writePosition() < std::min(m_ring.readPosition() + soundAheadFrames, m_ring.endFrame())) {
                const AudioBuffer block = mixer->read(mixBlockFrames);
                if (block.frameCount() == 0)
                    break;
                mixedUntil = static_cast<int64_t>(std::llround(block.startTime.toSeconds() * sampleRate)) +
                             block.frameCount();
                m_ring.push(block);
                std::lock_guard check(m_mutex);
                if (m_quit || m_audioSeekFrame)
                    break;
            }
            lock.lock();
        }
    } catch (const std::exception& e) {
        // Without its sound the preview still shows its picture; the gap counter tells.
        VLM_LOGE(std::string("Composed preview sound stopped: ") + e.what());
    }
}

} // namespace vlm
