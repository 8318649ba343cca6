/*
 * Turns a bare media file into a clip: build() checks that the file exists, loads a finite
 * duration, makes the object and then reads its orientation. A missing file or duration ends the
 * build with null, while a missing orientation still gives a clip. Questions about interest points
 * or analysis go to logFatalError.
 */
#include "Velmora/Models/Clip/PathClip.h"

#include "Platform/Log/Log.h"
#include "RenderTypes/RenderConstants.h"
#include "TYHelpers/LogFatalError.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipWork.h"

#include <cmath>

namespace vlm {

PathClip::PathClip(std::filesystem::path path, ClipType type, MediaTime duration)
    : m_path(std::move(path)), m_type(type), m_duration(duration) {}

QCoro::Task<std::shared_ptr<PathClip>> PathClip::build(std::filesystem::path path, ClipType type) {
    const bool exists = co_await clipWork::fileExists(path);
    if (!exists)
        co_return {};
    std::optional<MediaTime> duration;
    std::string error;
    try {
        MediaAsset asset = co_await clipWork::loadAsset(path);
        duration = asset.duration();
    } catch (const std::exception& e) {
        error = e.what();
    }
    // A duration that loads but is infinite or not a number is treated as a failed load, because
    // trimmedRange() does arithmetic with it.
    if (duration && !std::isfinite(duration->toSeconds())) {
        duration.reset();
        error = "The duration is not a number";
    }
    if (!duration) {
        VLM_LOGE("Unable to load duration. " + error + " - " + path.string());
        co_return {};
    }
    // The constructor is private, so make_shared cannot call it. The shared_ptr must exist before
    // updateOrientation(), which calls shared_from_this().
    auto clip = std::shared_ptr<PathClip>(new PathClip(std::move(path), type, *duration));
    co_await clip->updateOrientation();
    co_return clip;
}

QCoro::Task<void> PathClip::updateOrientation() {
    // Keeps the clip alive across the wait, since members are written after it.
    auto self = shared_from_this();
    // When nothing is found both fields stay as they were, so a later call does not clear an
    // earlier value.
    const auto found = toOrientation(co_await clipWork::loadOrientation(m_path));
    if (!found)
        co_return;
    m_orientation = found;
    m_trackPreferredOrientation = found;
}

MediaTimeRange PathClip::trimmedRange() const {
    if (m_type == ClipType::introClip)
        return {MediaTime::zero(), m_duration};
    // The cap keeps the length from going negative: were the cross-fade 1 s, a 0.4 s file would
    // give start 0.4 and length 0.
    const MediaTime start = min(RenderConstants::defaultCrossFade(), m_duration);
    return {start, m_duration - start};
}

std::shared_ptr<InterestPoint> PathClip::interestPoint(InterestType) const {
    logFatalError("Not implemented - interestPoint");
}

QCoro::Task<std::optional<MediaTime>> PathClip::bestSelfie(MediaTimeRange) {
    logFatalError("Not implemented - bestSelfie");
}

QCoro::Task<std::optional<MediaTimeRange>> PathClip::bestSelfieRange(MediaTimeRange, MediaTime, bool) {
    logFatalError("Not implemented - bestSelfieRange");
}

QCoro::Task<std::vector<double>> PathClip::nonGreatMoments() { logFatalError("Not implemented - nonGreatMoments"); }

QCoro::Task<double> PathClip::focusCenter(MediaTime) { co_return 0.5; }

} // namespace vlm
