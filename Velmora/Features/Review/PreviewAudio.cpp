/*
 * Carries the composed preview's sound to the output and tells the clock that playback follows.
 * Blocks are pushed into an AudioRing, and an output takes them from there: SinkAudioOutput
 * through a device that QAudioSink pulls from, SteadyAudioOutput by dropping in drain() what its
 * clock has passed. Both report positionUs() counted from the start they were given, and the
 * steady one also stands in when the sound device refuses the stream.
 */
#include "Velmora/Features/Review/PreviewAudio.h"

#include "Platform/Log/Log.h"

#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>

namespace vlm {

AudioRing::AudioRing(int sampleRate, int channels, int64_t endFrame)
    : m_rate(sampleRate), m_channels(channels), m_end(endFrame) {}

// Empties the ring and moves it to a frame between 0 and the end. The gap count runs on.
void AudioRing::reset(int64_t frame) {
    std::lock_guard lock(m_mutex);
    m_samples.clear();
    m_readFrame = std::clamp<int64_t>(frame, 0, m_end);
}

int64_t AudioRing::writePosition() const {
    std::lock_guard lock(m_mutex);
    // Samples are interleaved, so dividing by the channels gives frames.
    return m_readFrame + static_cast<int64_t>(m_samples.size()) / m_channels;
}

int64_t AudioRing::readPosition() const {
    std::lock_guard lock(m_mutex);
    return m_readFrame;
}

int64_t AudioRing::gapFrames() const {
    std::lock_guard lock(m_mutex);
    return m_gapFrames;
}

// Appends only sound that joins on to what is held. With the next free frame at 1200, a block of
// 480 frames from 1100 loses its first 100 and adds 380; one from 1300 would leave a hole and is
// ignored, as is one that ends by 1200.
void AudioRing::push(const AudioBuffer& block) {
    const int64_t n = block.frameCount();
    if (n == 0 || block.channelCount() == 0)
        return;
    const int64_t at = static_cast<int64_t>(std::llround(block.startTime.toSeconds() * m_rate));
    std::lock_guard lock(m_mutex);
    // What the output already took (or passed in a gap) is not appended again: the block's tail goes on.
    const int64_t skip = m_readFrame + static_cast<int64_t>(m_samples.size()) / m_channels - at;
    if (skip < 0 || skip >= n)
        return;
    for (int64_t i = skip; i < n; ++i)
        for (int c = 0; c < m_channels; ++c)
            m_samples.push_back(block.channels[static_cast<size_t>(c % block.channelCount())][static_cast<size_t>(i)]);
}

// The caller holds m_mutex. A null `out` discards the frames instead of copying them.
void AudioRing::take(float* out, int64_t frames) {
    const int64_t have = std::min<int64_t>(frames, static_cast<int64_t>(m_samples.size()) / m_channels);
    const auto count = static_cast<size_t>(have * m_channels);
    if (out)
        std::copy_n(m_samples.begin(), count, out);
    m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<ptrdiff_t>(count));
    // With the end at 1000, reading at 900, 50 frames held and 200 asked for, 150 are missing but
    // only the 50 before the end count as a gap.
    const int64_t missing = frames - have;
    if (out)
        std::fill_n(out + count, static_cast<size_t>(missing * m_channels), 0.0f);
    // Silence past the end is the end, not a gap.
    m_gapFrames += std::clamp<int64_t>(std::min(m_readFrame + frames, m_end) - (m_readFrame + have), 0, missing);
    // Moves on by the full request, silence included, so sound that arrives late is trimmed by
    // push() and stays in time.
    m_readFrame += frames;
}

void AudioRing::read(float* out, int64_t frames) {
    std::lock_guard lock(m_mutex);
    take(out, frames);
}

void AudioRing::consumeUntil(int64_t frame) {
    std::lock_guard lock(m_mutex);
    if (frame > m_readFrame)
        take(nullptr, frame - m_readFrame);
}

void SteadyAudioOutput::start(int64_t fromUs) {
    m_fromUs = fromUs;
    m_startedAt = Steady::now().time_since_epoch().count();
    m_running = true;
}

void SteadyAudioOutput::stop() {
    // Read while still running; once m_running is false, positionUs() gives back the old start.
    m_fromUs = positionUs();
    m_running = false;
}

int64_t SteadyAudioOutput::positionUs() const {
    if (!m_running)
        return m_fromUs;
    const auto elapsed = Steady::now() - Steady::time_point(Steady::duration(m_startedAt.load()));
    return m_fromUs + std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
}

void SteadyAudioOutput::drain(AudioRing& ring) {
    // Microseconds to frames: 500,000 at 48 kHz is frame 24,000.
    if (m_running)
        ring.consumeUntil(positionUs() * ring.sampleRate() / 1'000'000);
}

namespace {

// What QAudioSink pulls: the ring's sound, silence where it has none.
class RingDevice final : public QIODevice {
public:
    RingDevice(AudioRing& ring, std::function<void(int64_t)> pulled) : m_ring(ring), m_pulled(std::move(pulled)) {}
    bool isSequential() const override { return true; }
    // A fixed large amount, since the ring fills up with silence and can meet any request.
    qint64 bytesAvailable() const override { return 1 << 20; }

protected:
    // Hands over whole frames only: for stereo floats a frame is 8 bytes, so a request for 100
    // bytes yields 12 frames, or 96 bytes.
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 frameBytes = static_cast<qint64>(sizeof(float)) * m_ring.channels();
        const int64_t frames = maxSize / frameBytes;
        m_ring.read(reinterpret_cast<float*>(data), frames);
        m_pulled(frames);
        return frames * frameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioRing& m_ring;
    std::function<void(int64_t)> m_pulled;
};

// The sound device's clock: what it has pulled, less what still waits in its buffer, moved on by the time
// since the last pull.
class SinkAudioOutput final : public PreviewAudioOutput {
public:
    SinkAudioOutput(AudioRing& ring, const QAudioDevice& device) : m_ring(ring) {
        QAudioFormat format;
        format.setSampleRate(ring.sampleRate());
        format.setChannelCount(ring.channels());
        format.setSampleFormat(QAudioFormat::Float);
        m_sink = std::make_unique<QAudioSink>(device, format);
        // A tenth of a second: 38,400 bytes for 48 kHz stereo.
        m_sink->setBufferSize(ring.sampleRate() / 10 * ring.channels() * static_cast<int>(sizeof(float)));
        m_device = std::make_unique<RingDevice>(ring, [this](int64_t frames) { pulled(frames); });
        m_device->open(QIODevice::ReadOnly);
    }
    // m_device is destroyed before m_sink, so the sink has to stop pulling from it first.
    ~SinkAudioOutput() override { m_sink->stop(); }

    void start(int64_t fromUs) override {
        // The clock is reset before the sink starts, because starting may already pull and
        // pulled() adds to these values.
        m_fromUs = fromUs;
        m_pulledFrames = 0;
        m_heardUs = fromUs;
        m_stampedAt = Steady::now().time_since_epoch().count();
        m_running = true;
        // A refusal is remembered: later starts go straight to the steady clock.
        if (!m_failed) {
            m_sink->start(m_device.get());
            // A device that refuses the stream would hold the clock still: the preview goes on silent instead.
            if (m_sink->error() != QAudio::NoError) {
                VLM_LOGW("The audio output refused the composed preview's sound: it plays silent on a steady clock");
                m_failed = true;
            }
        }
        if (m_failed)
            m_steady.start(fromUs);
    }
    void stop() override {
        m_heardUs = positionUs();
        m_running = false;
        if (m_failed)
            m_steady.stop();
        else
            m_sink->stop();
    }
    // A working sink empties the ring by its own pulls; only the steady clock needs this.
    void drain(AudioRing& ring) override {
        if (m_failed)
            m_steady.drain(ring);
    }
    int64_t positionUs() const override {
        if (m_failed)
            return m_steady.positionUs();
        if (!m_running)
            return m_heardUs;
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
                               Steady::now() - Steady::time_point(Steady::duration(m_stampedAt.load())))
                               .count();
        // Never past the sound handed over.
        const int64_t ceiling = m_fromUs + m_pulledFrames * 1'000'000 / m_ring.sampleRate();
        return std::min(m_heardUs + since, ceiling);
    }
    void setVolume(float volume) override { m_sink->setVolume(volume); }

private:
    using Steady = std::chrono::steady_clock;

    // On the main thread, from the sink's pull.
    void pulled(int64_t frames) {
        m_pulledFrames += frames;
        const int64_t buffered =
            (m_sink->bufferSize() - m_sink->bytesFree()) / (static_cast<int64_t>(sizeof(float)) * m_ring.channels());
        // Frames of this pull and those still buffered are not heard yet. With 9600 pulled in
        // total, 2400 of them just now, and 2400 buffered, 4800 have been heard: 100 ms after the
        // start at 48 kHz.
        m_heardUs = m_fromUs + std::max<int64_t>(0, m_pulledFrames - frames - buffered) * 1'000'000 / m_ring.sampleRate();
        m_stampedAt = Steady::now().time_since_epoch().count();
    }

    AudioRing& m_ring;
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<RingDevice> m_device;
    std::atomic<int64_t> m_fromUs{0};
    std::atomic<int64_t> m_pulledFrames{0};
    std::atomic<int64_t> m_heardUs{0};
    std::atomic<Steady::rep> m_stampedAt{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_failed{false};
    SteadyAudioOutput m_steady;
};

} // namespace

// The sink output keeps a reference to the ring, so the ring must outlive it.
std::unique_ptr<PreviewAudioOutput> makePreviewAudioOutput(AudioRing& ring) {
    const auto device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        // Logged once per process, however many previews are opened.
        static std::once_flag told;
        std::call_once(told, [] { VLM_LOGW("No audio output: the composed preview plays silent on a steady clock"); });
        return std::make_unique<SteadyAudioOutput>();
    }
    return std::make_unique<SinkAudioOutput>(ring, device);
}

} // namespace vlm
