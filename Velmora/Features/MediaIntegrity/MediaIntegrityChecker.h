// The integrity check of a jump's media: scans the video and then the audio track of every clip, keeps a
// report on each clip, censors the damaged stretches out of the edits and takes back the approval of an
// approved jump in which new damage turns up. Runs on the main thread, clip by clip; only the scans leave it.
// A project runs it once per run of the application after a failed render (Project::checkIntegrityIfNeeded).
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Project/Project.h"

#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <vector>

namespace vlm {

class MediaIntegrityChecker {
public:
    // The clip about to be scanned, its position (from 0) and the number of clips; before each clip.
    using Progress = std::function<void(const ClipRef& clip, std::size_t index, std::size_t count)>;

    // The clips in which damage was found, in scan order; empty when none. Never throws. A clip whose file is
    // missing is not scanned: its report says so (not clean) and it is not among the damaged clips.
    QCoro::Task<ClipList> validateTracks(ProjectRef project, Progress onProgress = {},
                                         CancellationToken token = {}) const;
};

} // namespace vlm
