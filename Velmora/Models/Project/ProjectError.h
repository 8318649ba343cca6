// One problem found when a jump project is checked, with its user message, severity and sort rank, and the
// booked product part a project failed to deliver. Recomputed, never stored.
#pragma once

#include "RenderTypes/ClipType.h"
#include "RenderTypes/InterestType.h"

#include <compare>
#include <cstddef>
#include <string>
#include <variant>

namespace vlm {

enum class ProductPart { eitherVideo, selfie, videographer, vip, manualStills };

// A clip whose type rests on its picture alone (its telemetry, if any, showed no exit and opening), in a jump
// whose freefall was not found: it may be the freefall the colour rules misread.
struct MisreadClip {
    std::string fileName;
    ClipType type = ClipType::undetermined;
    bool operator==(const MisreadClip&) const = default;
};

namespace productPart {
// "Video clips", "Selfie video", "Videographer video", "Combo videos", "Manual stills".
std::string name(ProductPart p);
} // namespace productPart

class ProjectError {
public:
    enum class Case {
        interestPointNotPositioned,
        missingClipType,
        missingProductPart,
        noBooking,
        noClips,
        shortFreefall,
        editTooLong,
        notEnoughPaddingForCrossfade,
        lowFPS,
        notGoPro,
        notFullFrame,
        outOfOrder,
        combinedLandingAndInterview,
        overlyLongIntroInterview,
        duplicateCameraTypes,
        noMusic,
        freefallReadFromPicture,
        clipMissingAtPlan,
        clipFileReplaced,
        renderFailed,
        stepFailed,
    };
    enum class Severity { error, warning, notice };

    static ProjectError interestPointNotPositioned(InterestType type) { return {Case::interestPointNotPositioned, type}; }
    static ProjectError missingClipType(ClipType type) { return {Case::missingClipType, type}; }
    // The freefall was not found and `clip`, the likeliest freefall, was typed from its picture alone: says which
    // clip and what to do.
    static ProjectError freefallReadFromPicture(MisreadClip clip) { return {Case::freefallReadFromPicture, std::move(clip)}; }
    // The same advice without a clip's name: clips were typed from their picture alone, none of them the likeliest.
    static ProjectError freefallReadFromPicture() { return {Case::freefallReadFromPicture, std::monostate{}}; }
    // The clip of file `fileName` was missing (Hide) when this generation's movies were planned: they lack it.
    static ProjectError clipMissingAtPlan(std::string fileName) { return {Case::clipMissingAtPlan, std::move(fileName)}; }
    // Something other than the clip's own file is under its name: the clip stays missing.
    static ProjectError clipFileReplaced(std::string fileName) { return {Case::clipFileReplaced, std::move(fileName)}; }
    static ProjectError missingProductPart(ProductPart part) { return {Case::missingProductPart, part}; }
    // Renders would be silent; the reason is the music library's state ("the music library is empty ...").
    static ProjectError noMusic(std::string reason) { return {Case::noMusic, std::move(reason)}; }
    // A render that failed, with what came of it and why, in words staff can act on ("Main - could not be made:
    // the disk holding the projects is full: 0 bytes free").
    static ProjectError renderFailed(std::string what) { return {Case::renderFailed, std::move(what)}; }
    // Another processing step that failed (photos, analysis, upload), with why and what to do, in the same words
    // ("Photos could not be made: the disk holding the projects is full: 8192 bytes free. ...").
    static ProjectError stepFailed(std::string what) { return {Case::stepFailed, std::move(what)}; }
    // Clips out of order, with the clip types the main video would leave out because of it (display names,
    // in story order; empty when it leaves nothing out).
    static ProjectError outOfOrder(std::string leftOut) { return {Case::outOfOrder, std::move(leftOut)}; }
    // A case without payload; a payload case here is a programming error.
    static ProjectError plain(Case c);

    Case kind() const { return m_case; }
    const std::variant<std::monostate, InterestType, ClipType, ProductPart, std::string, MisreadClip>& payload() const { return m_payload; }

    std::string message() const;
    Severity severity() const;
    int sortRank() const;

    // Same case and payload.
    bool operator==(const ProjectError&) const = default;
    std::size_t hash() const;

private:
    ProjectError(Case c, std::variant<std::monostate, InterestType, ClipType, ProductPart, std::string, MisreadClip> payload)
        : m_case(c), m_payload(payload) {}

    Case m_case;
    std::variant<std::monostate, InterestType, ClipType, ProductPart, std::string, MisreadClip> m_payload;
};

// Ordering by sort rank alone: errors that differ only in payload are neither less nor greater.
inline bool operator<(const ProjectError& a, const ProjectError& b) { return a.sortRank() < b.sortRank(); }
inline bool operator<=(const ProjectError& a, const ProjectError& b) { return a.sortRank() <= b.sortRank(); }
inline bool operator>(const ProjectError& a, const ProjectError& b) { return a.sortRank() > b.sortRank(); }
inline bool operator>=(const ProjectError& a, const ProjectError& b) { return a.sortRank() >= b.sortRank(); }

} // namespace vlm

template <>
struct std::hash<vlm::ProjectError> {
    std::size_t operator()(const vlm::ProjectError& e) const noexcept { return e.hash(); }
};
