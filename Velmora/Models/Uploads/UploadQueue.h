// The application's upload queue: the project list's approved jumps (through the jump uploader), then the
// dropzone tasks' raw footage, the exported lessons and the training captures, each from its data folder.
#pragma once

#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Uploads/UploadManager.h"

#include <functional>
#include <memory>
#include <vector>

namespace vlm {

// Every kind's finder over the live data folders.
UploadSources liveUploadSources(std::function<std::vector<ProjectRef>()> projects);
// Makes the queue; its first pass runs from the event loop.
std::shared_ptr<UploadManager> startUploadQueue(std::function<std::vector<ProjectRef>()> projects);

} // namespace vlm
