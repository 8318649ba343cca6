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

#include <utility>

#include <QVideoFrameFormat>
#include <QVideoSink>


namespace vlm {

namespace {

constexpr int sampleRate = 48000;
constexpr int channelCount = 2;
// The mixer keeps this much sound ready ahead of the output.
constexpr int64_t soundAheadFrames = sampleRate / 2;
constexpr int64_t mixBlockFrames = 2048;
// Playing starts once this much sound is mixed from the position on: more than a sound device takes at its start.
constexpr int64_t soundToStartFrames = sampleRate / 5;
// How often the workers look at the clock while waiting, and the position is told to the view.
constexpr auto clockPoll = std::chrono::milliseconds(2);
constexpr int positionTickMs = 40;
constexpr int64_t maxSeekToleranceUs = 250'000;
constexpr int pictureNice = 5;
// Composing one frame while playing took this many frames' time: the readers are far behind.
constexpr int64_t slowComposeFrames = 4;

using Steady = std::chrono::steady_clock;

int64_t microseconds(const MediaTime& t) { return static_cast<int64_t>(std::llround(t.toSeconds() * 1e6)); }

bool soundReady(const AudioRing& ring) {
    return ring.writePosition() >= std::min(ring.readPosition() + soundToStartFrames, ring.endFrame());
}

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
    m_present = std::thread([this] { presentLoop(); });
}

ComposedPreviewPlayer::~ComposedPreviewPlayer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_video.join();
    m_audio.join();
    m_present.join();
    m_output->stop();
}

ComposedPreviewPlayer::Stats ComposedPreviewPlayer::stats() const {
    Stats stats;
    stats.shown = m_shown;
    stats.dropped = m_dropped;
    stats.composed = m_composed;
    stats.repeated = m_repeated;
    stats.skipped = m_skipped;
    {
        std::lock_guard lock(m_mutex);
        stats.ahead = static_cast<int64_t>(m_ahead.size());
        stats.nextAhead = m_ahead.empty() ? -1 : m_ahead.front().frame;
        stats.missed = m_missed;
        stats.seekAnswered = !m_videoSeekUs && m_seeksAnswered == m_seeksAsked;
    }
    stats.kept = m_kept;
    stats.held = m_held;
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
    uint64_t generation = 0;
    bool ready = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_ahead.clear();
        generation = m_generation;
        ready = awaitSound();
    }
    m_playing = true;
    m_wake.notify_all();
    emit playingChanged();
    if (ready)
        startClock(generation);
}

bool ComposedPreviewPlayer::awaitSound() {
    m_run = false;
    m_soundAwaited = m_generation;
    m_runFromUs = m_positionUs;
    return m_soundFailed || soundReady(m_ring);
}

void ComposedPreviewPlayer::startClock(uint64_t generation) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_playing || m_soundAwaited != generation)
            return;
        m_soundAwaited.reset();
    }
    // Started before the workers look at it: a stopped output still tells where it stopped.
    m_output->start(m_positionUs);
    m_clockRunning = true;
    {
        std::lock_guard lock(m_mutex);
        m_run = true;
    }
    m_wake.notify_all();
    m_ticker.start();
}

void ComposedPreviewPlayer::pause() {
    if (!m_playing)
        return;
    m_ticker.stop();
    const bool heard = m_clockRunning;
    if (heard) {
        m_positionUs = std::clamp<int64_t>(m_output->positionUs(), 0, m_durationUs);
        m_output->stop();
        m_clockRunning = false;
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_ahead.clear();
        m_run = false;
        m_soundAwaited.reset();
        if (heard) {
            // The device took sound past the pause: it plays on from where it was heard.
            const int64_t frame = m_positionUs * sampleRate / 1'000'000;
            m_ring.reset(frame);
            m_audioSeekFrame = frame;
        }
    }
    m_playing = false;
    m_wake.notify_all();
    emit playingChanged();
    emit positionChanged();
}

void ComposedPreviewPlayer::seek(qint64 positionMs, qint64 toleranceBeforeMs, qint64 toleranceAfterMs) {
    const int64_t target = std::clamp<int64_t>(positionMs * 1000, 0, m_durationUs);
    const qint64 tolerance = std::min(toleranceBeforeMs, toleranceAfterMs);
    if (m_clockRunning) {
        m_ticker.stop();
        m_output->stop();
        m_clockRunning = false;
    }
    uint64_t generation = 0;
    bool ready = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_ahead.clear();
        generation = m_generation;
        m_videoSeekUs = target;
        ++m_seeksAsked;
        m_videoSeekToleranceUs = std::clamp<int64_t>(tolerance, 0, maxSeekToleranceUs / 1000) * 1000;
        const int64_t frame = target * sampleRate / 1'000'000;
        m_ring.reset(frame);
        m_audioSeekFrame = frame;
        // Playing goes on once the sound of the new place is mixed.
        m_positionUs = target;
        if (m_playing)
            ready = awaitSound();
    }
    m_wake.notify_all();
    emit positionChanged();
    if (ready)
        startClock(generation);
}

void ComposedPreviewPlayer::tick() {
    if (!m_clockRunning)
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
            if (m_clockRunning)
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
    QVideoFrame lastPicture;   // the picture composed last, for frame lastPictureFrame
    int64_t lastPictureFrame = -1;
    int64_t pictureBefore = -1; // the frame composed before the last one
    // Only frames composed in play order say what composing costs: a seek may open and warm up decoders.
    CatchUp catchUp;
    int64_t lastComposeUs = 0;
    bool lastRestarted = false; // a reader opened or sought for the frame composed last
    bool lastSame = false;      // it drew the same picture as the frame composed before it
    const auto skipOf = [](CatchUp::Level level) {
        return level == CatchUp::Level::keyFrames         ? VideoFrameReader::Skip::nonKey
               : level == CatchUp::Level::referenceFrames ? VideoFrameReader::Skip::nonReference
                                                          : VideoFrameReader::Skip::none;
    };
    // A picture the same as the one composed before it is not converted again.
    const auto compose = [&](int64_t n, bool playing) -> QVideoFrame {
        const auto started = Steady::now();
        // At the frame's exact time: its start rounded to microseconds lies before a source frame of the same
        // rate, which drew the source frame before it.
        const MediaTime& step = m_preview->video.frameDuration;
        const MediaTime at = step.isValid() && step.value > 0 ? MediaTime::make(step.value * n, step.timescale)
                                                              : MediaTime::make(m_schedule.startOf(n), 1'000'000);
        const int64_t seeksBefore = compositor->stats().seeks;
        const AVFrame* frame = compositor->frame(n, at);
        lastRestarted = compositor->stats().seeks != seeksBefore;
        lastSame = playing && lastPicture.isValid() && compositor->repeatedLast();
        QVideoFrame picture = lastSame ? lastPicture : converter.convert(frame);
        lastPicture = picture;
        pictureBefore = std::exchange(lastPictureFrame, n);
        lastComposeUs = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - started).count();
        // A reader's restart is a one-off, not what the next frames will cost.
        if (playing && !lastRestarted)
            cost.add(lastComposeUs);
        ++m_composed;
        if (lastSame)
            ++m_repeated;
        return picture;
    };
    // While playing: a frame composed came in time or not, and what the readers decode follows.
    const auto outcome = [&](const Outcome& o) {
        if (catchUp.composed(o.late, o.slow, o.restarted)) {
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
            // While the sound is awaited the first frames are composed already, from where playing starts.
            m_wake.wait(lock, [&] { return m_quit || m_videoSeekUs || m_run || m_soundAwaited; });
            if (m_quit)
                break;
            if (m_videoSeekUs) {
                const int64_t target = *m_videoSeekUs;
                const int64_t tolerance = m_videoSeekToleranceUs;
                const uint64_t generation = m_generation;
                const uint64_t asked = m_seeksAsked;
                m_videoSeekUs.reset();
                const int64_t n = m_schedule.frameAt(target);
                lastComposed = n;
                if (m_onScreen >= 0 && std::llabs(m_schedule.startOf(m_onScreen) - target) <= tolerance) {
                    ++m_kept;
                    m_seeksAnswered = asked;
                    continue;
                }
                lock.unlock();
                // A seek shows exactly the frame of its time.
                compositor->setSkip(VideoFrameReader::Skip::none);
                QVideoFrame picture = compose(n, false);
                lock.lock();
                m_onScreen = n;
                publish(n, generation, std::move(picture), true);
                m_seeksAnswered = asked;
                if (!m_firstFrameDone) {
                    m_firstFrameDone = true;
                    m_wake.notify_all();
                }
                continue;
            }
            // Playing.
            for (const Outcome& o : m_outcomes)
                outcome(o);
            m_outcomes.clear();
            const uint64_t generation = m_generation;
            const auto clock = [&] { return m_run ? m_output->positionUs() : m_runFromUs; };
            if (generation != runGeneration) {
                runGeneration = generation;
                compositor->setSkip(skipOf(catchUp.level()));
                // The frame of the position is composed first, unless it is the one on screen.
                const int64_t current = m_schedule.frameAt(clock());
                lastComposed = m_onScreen == current ? current : current - 1;
            }
            const int64_t n = m_schedule.nextToCompose(clock(), cost.value(), lastComposed);
            if (n >= m_schedule.frameCount || m_ahead.size() >= static_cast<size_t>(aheadFrames)) {
                m_wake.wait_for(lock, clockPoll * 10);
                continue;
            }
            m_skipped += std::max<int64_t>(0, n - lastComposed - 1);
            for (int64_t passed = lastComposed + 1; passed < n; ++passed)
                m_missed.push_back(passed);
            lock.unlock();
            QVideoFrame picture = compose(n, true);
            lastComposed = n;
            lock.lock();
            if (m_generation != generation)
                continue;
            const Outcome o{false, lastComposeUs > slowComposeFrames * m_schedule.frameUs, lastRestarted};
            if (m_schedule.isLate(n, clock())) {
                ++m_dropped;
                m_missed.push_back(n);
                outcome({true, o.slow, o.restarted});
                continue;
            }
            m_ahead.push_back({n, generation, std::move(picture), pictureBefore, lastSame, o.slow, o.restarted});
            m_wake.notify_all();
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

void ComposedPreviewPlayer::presentLoop() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [&] { return m_quit || (m_run && !m_ahead.empty()); });
        if (m_quit)
            break;
        if (m_ahead.front().generation != m_generation) {
            m_ahead.pop_front();
            continue;
        }
        const int64_t clock = m_output->positionUs();
        const int64_t wait = m_schedule.startOf(m_ahead.front().frame) - clock;
        if (wait > 0) {
            m_wake.wait_for(lock, std::min<std::chrono::microseconds>(std::chrono::microseconds(wait), clockPoll * 5));
            continue;
        }
        Ahead next = std::move(m_ahead.front());
        m_ahead.pop_front();
        // The clock may have leapt while it was awaited.
        const bool late = m_schedule.isLate(next.frame, clock);
        m_outcomes.push_back({late, next.slow, next.restarted});
        if (late) {
            ++m_dropped;
            m_missed.push_back(next.frame);
        } else {
            // A repeat of the picture on screen stands as it is.
            if (next.same && m_onScreen == next.previous)
                ++m_held;
            else
                publish(next.frame, next.generation, std::move(next.picture), false);
            m_onScreen = next.frame;
        }
        m_wake.notify_all();
    }
}

void ComposedPreviewPlayer::audioLoop() {
    std::optional<AudioMixer> mixer;
    int64_t mixedUntil = 0; // the end of the last block mixed
    bool mixedToEnd = false; // the mixer has nothing more from where it stands
    std::optional<uint64_t> told; // the start of playing last told that its sound is ready
    // Playing waits for sound from where it starts: told once the ring holds enough (or all there is).
    const auto tellWhenReady = [&] {
        if (!m_soundAwaited || m_soundAwaited == told || m_audioSeekFrame || !(mixedToEnd || soundReady(m_ring)))
            return;
        told = m_soundAwaited;
        QMetaObject::invokeMethod(this, [this, generation = *told] { startClock(generation); }, Qt::QueuedConnection);
    };
    std::unique_lock lock(m_mutex);
    try {
        // Opening the sound's files probes them, which decodes pictures too: on a machine short of cores the
        // first frame waits for that unless the mixer opens after it (or at once when playback starts).
        m_wake.wait(lock, [&] { return m_quit || m_firstFrameDone || m_soundAwaited; });
        if (m_quit)
            return;
        lock.unlock();
        mixer.emplace(*m_preview->composition, m_preview->audio, sampleRate, channelCount);
        lock.lock();
        while (true) {
            m_wake.wait_for(lock, clockPoll * 5,
                            [&] { return m_quit || m_audioSeekFrame || (m_soundAwaited && m_soundAwaited != told); });
            if (m_quit)
                break;
            if (m_audioSeekFrame) {
                const int64_t frame = *m_audioSeekFrame;
                m_audioSeekFrame.reset();
                lock.unlock();
                mixer->seek(frame);
                mixedUntil = frame;
                mixedToEnd = false;
                lock.lock();
                continue;
            }
            lock.unlock();
            m_output->drain(m_ring);
            // A clock that ran past the mixed sound (a stall) moves the mixer on, rather than mixing what is past.
            if (m_ring.writePosition() > mixedUntil + mixBlockFrames) {
                mixer->seek(m_ring.writePosition());
                mixedUntil = m_ring.writePosition();
                mixedToEnd = false;
            }
            while (m_ring.writePosition() < std::min(m_ring.readPosition() + soundAheadFrames, m_ring.endFrame())) {
                const AudioBuffer block = mixer->read(mixBlockFrames);
                if (block.frameCount() == 0) {
                    mixedToEnd = true;
                    break;
                }
                mixedUntil = static_cast<int64_t>(std::llround(block.startTime.toSeconds() * sampleRate)) +
                             block.frameCount();
                m_ring.push(block);
                std::lock_guard check(m_mutex);
                if (m_quit || m_audioSeekFrame)
                    break;
                // Playing starts as soon as enough is mixed, not after the whole half second.
                tellWhenReady();
            }
            lock.lock();
            tellWhenReady();
        }
    } catch (const std::exception& e) {
        // Without its sound the preview still shows its picture, on the clock alone; the gap counter tells.
        VLM_LOGE(std::string("Composed preview sound stopped: ") + e.what());
        if (!lock.owns_lock())
            lock.lock();
        m_soundFailed = true;
        if (m_soundAwaited)
            QMetaObject::invokeMethod(this, [this, generation = *m_soundAwaited] { startClock(generation); },
                                      Qt::QueuedConnection);
    }
}

} // namespace vlm
