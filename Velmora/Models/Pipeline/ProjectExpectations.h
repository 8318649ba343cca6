// What a finished jump is expected to hold, from the dropzone's settings and the short-freefall setting, and
// the checks that turn a project into its problem list. Pure reads of the model; main thread.
#pragma once

#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Project/ProjectError.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <optional>
#include <vector>

namespace vlm {

class Project;

struct ProjectExpectations {
    bool encourage43Filming = true;
    bool editExpectsSelfieLanding = false;
    std::optional<double> maxInterviewOverride = std::nullopt;
    ShortFreefallLevel shortFreefallWarning = ShortFreefallLevel::regular;

    static ProjectExpectations current();
};

namespace expectations {
// The project's problems: no booking, the source checks, the clip checks once the analyse step is done, the
// steps' own problems, then the booked product parts the footage lacks; last the clips missing for a reason staff
// can act on (another file under the clip's name, a file away when the movies were planned); a freefall missing so
// is then not reported as not found.
std::vector<ProjectError> problems(const Project& project, const ProjectExpectations& expectations);
// Checks that need no analysis (each problem once).
std::vector<ProjectError> sourceProblems(const VideoSources& sources, const ProjectExpectations& expectations);
// Checks of the clips' content (each problem once).
std::vector<ProjectError> analysisProblems(const VideoSources& sources, const ProjectExpectations& expectations);
// One clip's checks, in the order found.
std::vector<ProjectError> clipProblems(const Clip& clip, const ProjectExpectations& expectations);
} // namespace expectations

} // namespace vlm
