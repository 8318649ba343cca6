// What render planning may ask of a clip, whoever made it: the application's analysed clips and its clips made
// from a path alone. On top: exit-point arithmetic that lines cameras up on the exit, list queries and the
// sorter that cuts a list into runs of one type.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/CensorRange.h"
#include "RenderTypes/ClipType.h"
#include "RenderTypes/InterestPoint.h"
#include "RenderTypes/Orientation.h"

#include <QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class Clipish {
public:
    virtual ~Clipish() = default;

    virtual ClipType type() const = 0;
    virtual MediaTime duration() const = 0;
    // Absolute path of the clip's video file.
    virtual std::filesystem::path path() const = 0;
    virtual std::vector<std::shared_ptr<CensorRange>> censorRanges() const = 0;
    virtual std::optional<Orientation> orientation() const = 0;
    virtual std::optional<Orientation> trackPreferredOrientation() const = 0;
    virtual MediaTimeRange trimmedRange() const = 0;
    // The next four need the clip's interest points or analysis; a clip made from a path alone does not
    // support them, and asking it is a programming error.
    virtual std::shared_ptr<InterestPoint> interestPoint(InterestType type) const = 0;
    virtual QCoro::Task<std::optional<MediaTime>> bestSelfie(MediaTimeRange searchRange) = 0;
    virtual QCoro::Task<std::optional<MediaTimeRange>> bestSelfieRange(MediaTimeRange searchRange, MediaTime duration,
                                                                       bool portrait) = 0;
    virtual QCoro::Task<std::vector<double>> nonGreatMoments() = 0;
    // 0.5 (the middle) where the clip has no focus information.
    virtual QCoro::Task<double> focusCenter(MediaTime at) = 0;
    virtual std::optional<bool> listenToCustomer() const = 0;

    // The moment the jumper leaves the aircraft in a freefall clip: the exit point's location plus 0.4 s when
    // the accelerometer or the user placed it, plus 1.0 s when only the analysis did.
    std::optional<MediaTime> videoExitPoint() const;
    std::optional<MediaTime> exitOffsetFor(const MediaTime& time) const;
    std::optional<MediaTime> timeFor(const MediaTime& exitOffset) const;
};

using ClipishList = std::vector<std::shared_ptr<Clipish>>;

namespace clipish {
std::shared_ptr<Clipish> first(const ClipishList& clips, ClipType type);
bool has(const ClipishList& clips, ClipType type);
// Some clip's type is functional for `type` (a landing-and-interview clip provides a landing).
bool hasClipProvidingFunction(const ClipishList& clips, ClipType type);
} // namespace clipish

struct ClipishSorter {
    // Runs of adjacent clips of one type, in order; never an empty run.
    static std::vector<ClipishList> arrayOfArraysByType(const ClipishList& clips);
};

} // namespace vlm
