// The camera information of a file, and of a source (read from its first clip).
#include "Velmora/Models/Project/VideoMediaSource.h"

#include "Platform/Log/Log.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "Velmora/Models/Clip/ClipWork.h"

#include <cmath>

namespace vlm {

namespace {

std::string sizeText(const std::optional<CameraInfo::Size>& size) {
    // A size that is not finite counts as unknown, because casting NaN or infinity to an integer
    // is undefined behaviour.
    if (!size || !std::isfinite(size->width) || !std::isfinite(size->height))
        return "unknown size";
    return std::to_string(static_cast<long long>(size->width)) + "x" +
           std::to_string(static_cast<long long>(size->height));
}

std::string fpsText(std::optional<float> fps) {
    if (!fps || !std::isfinite(*fps))
        return "unknown fps";
    // Rounded before the cast, so 29.97 reads as 30fps; the cast alone would cut it to 29.
    return std::to_string(static_cast<long long>(std::round(*fps))) + "fps";
}

} // namespace

QCoro::Task<CameraInfo> VideoMediaSource::readCameraInfo(std::filesystem::path path) {
    auto analyser = std::make_shared<TelemetryAnalyser>(path);
    const std::optional<CameraDetails> camera = co_await analyser->camera();

    std::optional<MediaTrack> track;
    // A throw while loading is logged and leaves track empty, so the brand and model from the
    // telemetry are still returned and only size and frame rate stay unknown.
    try {
        MediaAsset asset = co_await clipWork::loadAsset(path);
        track = asset.firstTrack(MediaType::video);
    } catch (const std::exception& e) {
        VLM_LOGE("Unable to load " + path.string() + ": " + e.what());
    }

    CameraInfo info;
    if (camera) {
        info.brand = std::string(camera->brand.text());
        info.model = camera->model;
    }
    if (track && track->naturalSize)
        info.resolution = CameraInfo::Size{track->naturalSize->width, track->naturalSize->height};
    if (track && track->nominalFrameRate)
        info.fps = static_cast<float>(*track->nominalFrameRate);
    co_return info;
}

QCoro::Task<void> VideoMediaSource::getCameraInfo() {
    // Keeps this source alive across the wait, even if its last owner lets go while the file is
    // being read.
    auto self = shared_from_this();
    // With no clips, the camera information already held stays and nothing is announced.
    if (m_clips.empty())
        co_return;
    const ClipRef first = m_clips.front();
    const auto path = first->path();
    auto reading = readCameraInfo(path);
    const CameraInfo info = co_await std::move(reading);
    setCameraInfo(info);

    // The clip count is taken after the wait, so it can differ from the count at the start; the
    // file named is the one actually read.
    VLM_LOGI(cameraType::description(m_cameraType) + " " + info.model.value_or("unknown camera") + ": " +
             sizeText(info.resolution) + " @ " + fpsText(info.fps) + ", " + std::to_string(m_clips.size()) +
             " clip(s) in " + path.parent_path().filename().string() + " (read from " + path.filename().string() +
             ")");
}

} // namespace vlm
