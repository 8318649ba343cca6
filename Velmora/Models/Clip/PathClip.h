// A clip made straight from a media file, with no imported file, analysis or editing behind it: the dropzone's
// intro and outro videos placed by render planning. Questions that need interest points or analysis are
// programming errors for it.
#pragma once

#include "RenderTypes/Clipish.h"

#include <QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>

namespace vlm {

class PathClip : public Clipish, public std::enable_shared_from_this<PathClip> {
public:
    // None when the file does not exist (silently) or its duration cannot be loaded (logged).
    static QCoro::Task<std::shared_ptr<PathClip>> build(std::filesystem::path path, ClipType type);

    ClipType type() const override { return m_type; }
    void setType(ClipType t) { m_type = t; }
    MediaTime duration() const override { return m_duration; }
    std::filesystem::path path() const override { return m_path; }
    std::vector<std::shared_ptr<CensorRange>> censorRanges() const override { return {}; }
    std::optional<Orientation> orientation() const override { return m_orientation; }
    std::optional<Orientation> trackPreferredOrientation() const override { return m_trackPreferredOrientation; }
    // The whole file for an intro; otherwise from the cross-fade (at most the duration) to the end.
    MediaTimeRange trimmedRange() const override;
    std::shared_ptr<InterestPoint> interestPoint(InterestType type) const override;
    QCoro::Task<std::optional<MediaTime>> bestSelfie(MediaTimeRange searchRange) override;
    QCoro::Task<std::optional<MediaTimeRange>> bestSelfieRange(MediaTimeRange searchRange, MediaTime duration,
                                                               bool portrait) override;
    QCoro::Task<std::vector<double>> nonGreatMoments() override;
    QCoro::Task<double> focusCenter(MediaTime at) override;
    std::optional<bool> listenToCustomer() const override { return std::nullopt; }

    // Reads the video orientation of the file; keeps both values absent when there is none.
    QCoro::Task<void> updateOrientation();

private:
    PathClip(std::filesystem::path path, ClipType type, MediaTime duration);

    const std::filesystem::path m_path;
    ClipType m_type;
    MediaTime m_duration;
    std::optional<Orientation> m_orientation;
    std::optional<Orientation> m_trackPreferredOrientation;
};

} // namespace vlm
