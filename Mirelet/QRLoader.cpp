/*
 * A video becomes single frames and a still image one scaled, upright picture, and both go through
 * detectCode. There the backend runs under a permit, and an exception becomes an empty result, so
 * the video loop moves on to its next frame. The first accepted payload ends the search.
 */
#include "Mirelet/QRLoader.h"

#include "Mirelet/VisionSemaphore.h"
#include "Platform/Imaging/ImageFile.h"
#include "Thumbnailer/Thumbnailer.h"
#include "Platform/Media/MediaAsset.h"

namespace vlm {

// The semaphore is borrowed, so one passed in must outlive the loader; null selects the
// process-wide one.
QRLoader::QRLoader(std::shared_ptr<VisionBackend> vision, VisionSemaphore* semaphore)
    : m_vision(std::move(vision)), m_semaphore(semaphore ? semaphore : &VisionSemaphore::shared()) {}

std::vector<double> QRLoader::videoTimes(std::optional<double> durationSeconds) {
    std::vector<double> times;
    for (int n = 1; n <= 5; ++n) {
        // A 3.5 s clip gives 1, 2, 3; a 0.8 s clip gives nothing; an unknown duration gives all
        // five times.
        if (durationSeconds && n > *durationSeconds)
            break;
        times.push_back(n);
    }
    return times;
}

std::optional<std::string> QRLoader::fetchCodeFromVideo(const std::filesystem::path& path, const CancellationToken& token) {
    std::optional<double> duration;
    try {
        auto asset = MediaAsset::load(path);
        if (asset.duration().isValid())
            duration = asset.duration().toSeconds();
    } catch (const MediaAsset::Fail&) {
        // The frames are tried all the same.
    }
    const auto times = videoTimes(duration);
    if (times.empty())
        return std::nullopt;
    Thumbnailer thumbnailer(path, CGSize{1208, 720}, std::nullopt, true);
    for (double t : times) {
        auto frame = thumbnailer.image(MediaTime::seconds(t));
        if (!frame)
            continue;
        // The matrix copies nothing: it points into the frame's pixels, so frame must stay alive
        // until detectCode returns.
        cv::Mat pixels(frame->height, frame->width, CV_8UC4, frame->pixels.data(), std::size_t(frame->bytesPerRow()));
        if (auto code = detectCode(Image(pixels), token))
            return code;
    }
    return std::nullopt;
}

std::optional<std::string> QRLoader::fetchCodeFromImage(const std::filesystem::path& path, const CancellationToken& token) {
    ImageReadOptions options;
    options.maxPixelSize = 1208;
    options.applyOrientation = true;
    auto image = ImageFile::read(path, options);
    if (!image || image->isNull())
        return std::nullopt;
    return detectCode(*image, token);
}

std::optional<std::string> QRLoader::detectCode(const Image& image, const CancellationToken& token) {
    std::vector<std::string> payloads;
    try {
        // The permit lives to the end of the try block, so it is back before the payloads are
        // searched.
        auto permit = m_semaphore->acquire(token);
        payloads = m_vision->detectQRCodes(image);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    for (const auto& payload : payloads)
        if (payload.rfind("f:", 0) == 0)
            return payload;
    return std::nullopt;
}

} // namespace vlm
