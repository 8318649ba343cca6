// Reads a filmer's QR card ("f:" followed by the card's text) from the first five seconds of a video (one
// frame at 1, 2, 3, 4 and 5 s, scaled to fit 1208 x 720) or from a still image (at most 1208 px). Every
// failure gives none. Each detection holds a permit of the service-wide VisionSemaphore; once the token is
// cancelled every further detection is refused, so a cancelled fetch ends with what it found so far.
#pragma once

#include "Platform/Vision/Vision.h"
#include "TYHelpers/Cancellation.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class VisionSemaphore;

class QRLoader {
public:
    explicit QRLoader(std::shared_ptr<VisionBackend> vision, VisionSemaphore* semaphore = nullptr);

    std::optional<std::string> fetchCodeFromVideo(const std::filesystem::path& path, const CancellationToken& token = {});
    std::optional<std::string> fetchCodeFromImage(const std::filesystem::path& path, const CancellationToken& token = {});
    // The first payload in detection order that begins with "f:" (case matters).
    std::optional<std::string> detectCode(const Image& image, const CancellationToken& token = {});

    // The frame times a video is read at, for a clip of the given duration (none: unknown).
    static std::vector<double> videoTimes(std::optional<double> durationSeconds);

private:
    std::shared_ptr<VisionBackend> m_vision;
    VisionSemaphore* m_semaphore;
};

} // namespace vlm
