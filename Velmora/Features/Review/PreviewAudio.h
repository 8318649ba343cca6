// The composed preview's sound and clock. The mixer's thread fills an AudioRing a little ahead of playback; an
// output takes the sound from it and tells where playback stands: the sound is the one clock the picture
// follows. With an audio device that is Qt Multimedia's QAudioSink, pulling from the ring; without one (a
// machine with no sound server) a steady clock takes the sound at the pace it would be played. Tests put a
// clock of their own in place.
#pragma once

#include "Platform/Media/AudioSampleReader.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vlm {

// Interleaved float frames from a known output frame on. Thread-safe.
class AudioRing {
public:
    AudioRing(int sampleRate, int channels, int64_t endFrame);

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    int64_t endFrame() const { return m_end; }

    // Empty, reading and writing from `frame` (a seek).
    void reset(int64_t frame);
    // Appends a block of the mixer from where the ring ends: the part of it the output already passed is left
    // out, and a block wholly before the end, or starting after it (mixed before a seek), is dropped.
    void push(const AudioBuffer& block);
    int64_t writePosition() const;
    int64_t readPosition() const;
    // Fills `frames` frames; sound not mixed yet is silence, and counted as a gap when it lies before the end.
    void read(float* out, int64_t frames);
    // Takes the sound up to `frame` (an output without a device), counting what was missing as a gap.
    void consumeUntil(int64_t frame);
    // Frames of silence played for want of mixed sound.
    int64_t gapFrames() const;

private:
    void take(float* out, int64_t frames);

    const int m_rate;
    const int m_channels;
    const int64_t m_end;
    mutable std::mutex m_mutex;
    std::deque<float> m_samples;
    int64_t m_readFrame = 0;
    int64_t m_gapFrames = 0;
};

class PreviewAudioOutput {
public:
    virtual ~PreviewAudioOutput() = default;
    // Main thread: playback starts (again) at `fromUs`, taking sound from the ring's read position.
    virtual void start(int64_t fromUs) = 0;
    virtual void stop() = 0;
    // Any thread: where playback stands, in microseconds of the composition.
    virtual int64_t positionUs() const = 0;
    // Called often by the mixer's thread: an output without a device takes the sound its clock has passed.
    virtual void drain(AudioRing&) {}
    virtual void setVolume(float) {}
};

using PreviewAudioOutputFactory = std::function<std::unique_ptr<PreviewAudioOutput>(AudioRing&)>;

// The default audio device through QAudioSink, or a steady clock where there is none.
std::unique_ptr<PreviewAudioOutput> makePreviewAudioOutput(AudioRing& ring);

// A clock of a steady pace that takes the sound as it would be played.
class SteadyAudioOutput final : public PreviewAudioOutput {
public:
    void start(int64_t fromUs) override;
    void stop() override;
    int64_t positionUs() const override;
    void drain(AudioRing& ring) override;

private:
    using Steady = std::chrono::steady_clock;
    std::atomic<int64_t> m_fromUs{0};
    std::atomic<Steady::rep> m_startedAt{0};
    std::atomic<bool> m_running{false};
};

} // namespace vlm
