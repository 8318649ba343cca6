/*
 * Sorts problems into those that need an edit and those that need a check, and tells whether
 * several jumps' footage overlaps. Project::listState asks needsEdit before needsCheck, so one
 * problem of the first group outweighs any number of the second.
 */
#include "Velmora/Models/Project/ProjectListState.h"

#include <algorithm>

namespace vlm {

namespace projectErrorGroup {

bool needsEdit(const ProjectError& error) {
    using C = ProjectError::Case;
    switch (error.kind()) {
    case C::interestPointNotPositioned:
    case C::missingClipType:
    case C::noClips:
    case C::editTooLong:
    case C::outOfOrder:
    case C::duplicateCameraTypes:
        return true;
    // Cases in neither group, such as lowFPS or freefallReadFromPicture, do not affect the list
    // state through these functions.
    default:
        return false;
    }
}

bool needsCheck(const ProjectError& error) {
    using C = ProjectError::Case;
    switch (error.kind()) {
    case C::missingProductPart:
    case C::noBooking:
    case C::shortFreefall:
    case C::overlyLongIntroInterview:
    case C::noMusic:
    case C::clipMissingAtPlan:
    case C::clipFileReplaced:
    case C::renderFailed:
    case C::stepFailed:
        return true;
    default:
        return false;
    }
}

} // namespace projectErrorGroup

bool overlapping(const std::vector<SourceTypes>& sourceTypes) {
    std::set<CameraType> seen;
    bool seenStills = false;
    for (const auto& types : sourceTypes) {
        if (types.hasManualStills && seenStills)
            return true;
        // Compared with earlier entries before its own types are added, so an entry never clashes
        // with itself; an empty list or a single entry gives false.
        for (const auto type : types.cameraTypes)
            if (seen.contains(type))
                return true;
        seen.insert(types.cameraTypes.begin(), types.cameraTypes.end());
        seenStills = seenStills || types.hasManualStills;
    }
    return false;
}

} // namespace vlm
