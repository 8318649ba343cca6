#include "Rendering/CompressionSettings.h"

namespace vlm {

std::optional<CompressionSettings> compressionSettings(Resolution resolution) {
    switch (resolution) {
    case Resolution::_4k:
        return CompressionSettings{25'000'000, std::nullopt, 30};
    case Resolution::_2_7k:
        return CompressionSettings{14'000'000, std::nullopt, 30};
    case Resolution::_1080p:
        return CompressionSettings{8'000'000, 41, 30};
    case Resolution::_720p:
        return CompressionSettings{5'000'000, 41, 30};
    case Resolution::vga:
    case Resolution::small:
        return std::nullopt;
    }
    return std::nullopt;
}

CompressionSettingsMissing::CompressionSettingsMissing(Resolution resolution)
    : std::runtime_error("Compression settings not configured for " + std::string(enumText(resolution))),
      m_resolution(resolution) {}

VideoEncoding renderVideoEncoding(const RenderFormat& format) {
    const auto settings = compressionSettings(format.resolution);
    if (!settings)
        throw CompressionSettingsMissing(format.resolution);
    const CGSize size = format.dimensions();
    VideoEncoding encoding;
    encoding.width = static_cast<int>(size.width);
    encoding.height = static_cast<int>(size.height);
    encoding.averageBitRate = settings->averageBitRate;
    encoding.profile = "high";
    encoding.level = settings->level;
    encoding.maxKeyFrameInterval = settings->maxKeyFrameInterval;
    encoding.frameRate = 30;
    // At these bit rates superfast keeps the picture of veryfast (PSNR 0.05-0.45 dB and SSIM 0.0008 lower on
    // camera footage scaled to 1080p) for about 60 % of the encoder's processor time, and the encoder is the
    // largest share of a render.
    encoding.preset = "superfast";
    return encoding;
}

AudioEncoding renderAudioEncoding() { return AudioEncoding{48000, 2, 156'000}; }

} // namespace vlm
