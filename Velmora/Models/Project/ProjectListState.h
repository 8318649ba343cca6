// Where a jump stands in the pipeline as the project list shows it, how its problems weigh on that, and
// whether several jumps' footage may be merged into one.
#pragma once

#include "Velmora/Models/Project/ProjectError.h"
#include "Velmora/Models/Project/SourceTypes.h"

#include <vector>

namespace vlm {

// Readers compare by number: below 5 is not approved, 1 to 4 wait for the operator.
enum class ProjectListState {
    inProgress = 0,
    hasErrors = 1,
    stepFailed = 2,
    hasWarnings = 3,
    readyForReview = 4,
    approved = 5,
    uploading = 6,
    uploaded = 7,
};

namespace projectErrorGroup {
// Interest point not positioned, missing clip type, no clips, edit too long, out of order, duplicate cameras.
bool needsEdit(const ProjectError& error);
// Missing product part, no booking, short freefall, overly long intro interview.
bool needsCheck(const ProjectError& error);
} // namespace projectErrorGroup

// Whether the jumps described may not be merged: two share a camera type, or two have manual stills.
bool overlapping(const std::vector<SourceTypes>& sourceTypes);

} // namespace vlm
