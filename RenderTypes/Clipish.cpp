/*
 * Places a freefall clip's times relative to the jumper's exit, and searches or splits clip lists
 * by type. Both conversions rest on videoExitPoint and give nothing when it does. The list
 * functions read each entry directly, so no pointer in a list may be null.
 */
#include "RenderTypes/Clipish.h"

namespace vlm {

std::optional<MediaTime> Clipish::videoExitPoint() const {
    if (type() != ClipType::freefall)
        return std::nullopt;
    const auto point = interestPoint(InterestType::exit);
    if (!point)
        return std::nullopt;
    // What counts is whether a value is present, so a placement at 0.0 still selects 0.4. A
    // location of 12.0 gives 12.4 when placed by accelerometer or user, otherwise 13.0.
    const double delay = point->accelerometerLocationSeconds() || point->manualLocationSeconds() ? 0.4 : 1.0;
    return MediaTime::seconds(point->locationSeconds()) + MediaTime::seconds(delay);
}

std::optional<MediaTime> Clipish::exitOffsetFor(const MediaTime& time) const {
    const auto exit = videoExitPoint();
    if (!exit)
        return std::nullopt;
    return time - *exit;
}

// Inverse of exitOffsetFor: with the exit at 12.4, time 15.0 has offset 2.6, and 2.6 leads back to
// 15.0. Passing one clip's offset to another finds the matching moment there.
std::optional<MediaTime> Clipish::timeFor(const MediaTime& exitOffset) const {
    const auto exit = videoExitPoint();
    if (!exit)
        return std::nullopt;
    return *exit + exitOffset;
}

namespace clipish {

std::shared_ptr<Clipish> first(const ClipishList& clips, ClipType type) {
    for (const auto& c : clips)
        if (c->type() == type)
            return c;
    return nullptr;
}

bool has(const ClipishList& clips, ClipType type) { return first(clips, type) != nullptr; }

bool hasClipProvidingFunction(const ClipishList& clips, ClipType type) {
    for (const auto& c : clips)
        if (clipType::isFunctionalFor(c->type(), type))
            return true;
    return false;
}

} // namespace clipish

// Only neighbours are joined: freefall, freefall, canopy, freefall gives three runs of 2, 1 and 1.
std::vector<ClipishList> ClipishSorter::arrayOfArraysByType(const ClipishList& clips) {
    std::vector<ClipishList> runs;
    ClipishList current;
    for (const auto& clip : clips) {
        if (!current.empty() && clip->type() != current.front()->type()) {
            runs.push_back(std::move(current));
            // A moved-from vector has no specified content, so it is cleared before the next run
            // starts.
            current.clear();
        }
        current.push_back(clip);
    }
    if (!current.empty())
        runs.push_back(std::move(current));
    return runs;
}

} // namespace vlm
