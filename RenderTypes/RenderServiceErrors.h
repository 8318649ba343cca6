// The render service's own errors as they reach the application (domain "Corrabin"); the client raises the same
// ones for what it checks itself, so callers see one error whichever side found the fault.
#pragma once

namespace vlm::renderServiceError {

inline constexpr const char* domain = "Corrabin";
enum Code : long long {
    listenerProxyFailed = 1,
    destinationNotAllowed = 2,
    renderFailed = 3,
    planRefused = 4, // a plan that cannot be a render (renderPlanCheck), or a source that is not a regular file
    musicRefused = 5, // the plan's music file cannot be played (renderPlanCheck::musicProblem)
};

} // namespace vlm::renderServiceError
