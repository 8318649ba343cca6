// The sound of a composition: every audio track's segments read from their files, resampled to the output rate,
// scaled by the track's volume curve and summed. A scaled (slow-motion) segment is played at varispeed: its
// source is resampled to fill the stretched length, so pitch falls with speed, as a tape slowed down. Reads go
// forward, block by block, for the movie export; a player moves them with seek(). One mixer belongs to one thread.
#pragma once

#include "Platform/Media/MediaComposition.h"
#include "Platform/Media/MovieExport.h"
#include "Platform/Media/RampedValue.h"

#include <map>
#include <memory>
#include <vector>

namespace vlm {

// Volume curve of one composition track: 1 until the first setting.
struct AudioMixInputParameters {
    explicit AudioMixInputParameters(int trackId) : trackId(trackId), volume(1.0f) {}
    int trackId;
    RampedValue<float> volume;

    void setVolume(float v, const MediaTime& at) { volume.set(v, at); }
    void setVolumeRamp(float from, float to, const MediaTimeRange& range) { volume.ramp(from, to, range); }
};

struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters; // tracks without parameters play at volume 1
};

class AudioMixer : public AudioSource {
public:
    // Keeps references to both; they must outlive the mixer.
    AudioMixer(const MediaComposition& composition, const AudioMix& mix, int sampleRate = 48000, int channelCount = 2);
    ~AudioMixer() override;

    // The next frames up to the composition's end; empty after it. Throws MediaError when a source cannot be read.
    AudioBuffer read(int64_t maxFrames) override;
    // Reading goes on from output frame `frame`; segments under it open their files at the matching place, or
    // read on to it when their reader stands a short way before it.
    void seek(int64_t frame);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vlm
