// The fixed encoder settings of every rendered or converted video: H.264 High with an average bit rate and a
// level per output resolution, a key frame at least every 30 frames, BT.709, x264's superfast preset; AAC-LC
// stereo at 48 kHz and 156 kb/s. VGA and small outputs have no settings: a request for them fails before
// anything is written.
#pragma once

#include "Platform/Media/MovieWriter.h"
#include "RenderTypes/Resolution.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

struct CompressionSettings {
    int64_t averageBitRate = 0; // bit/s
    std::optional<int> level;   // 41 for High 4.1; none for the automatic High level
    int maxKeyFrameInterval = 30;

    friend bool operator==(const CompressionSettings&, const CompressionSettings&) = default;
};

// Defined for 4K, 2.7K, 1080p and 720p; none for VGA and small.
std::optional<CompressionSettings> compressionSettings(Resolution resolution);

// A render format whose resolution has no compression settings.
class CompressionSettingsMissing : public std::runtime_error {
public:
    explicit CompressionSettingsMissing(Resolution resolution);
    Resolution resolution() const { return m_resolution; }

private:
    Resolution m_resolution;
};

// The writer's video settings for a render format: its dimensions (swapped for portrait) at 30 frames a
// second with its resolution's compression. Throws CompressionSettingsMissing.
VideoEncoding renderVideoEncoding(const RenderFormat& format);
// AAC-LC, 2 channels, 48000 Hz, 156000 bit/s, whatever the sources are.
AudioEncoding renderAudioEncoding();

} // namespace vlm
