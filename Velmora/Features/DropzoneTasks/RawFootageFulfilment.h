// Finding the camera files a raw-footage task asks for, and packing them into the task's upload folder.
// A file is looked for in the imports folder, then in each backup drive's "imports" copy, in the given order;
// folder and file names must each be one plain path component, so a request never reaches outside those
// folders. Blocking file work: call these off the main thread.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Api/DropzoneTask.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace vlm {

// Backup folders of the drives whose mode is backup or retired, in the drive list's order; none when there
// is no such drive.
using BackupFolders = std::optional<std::vector<std::filesystem::path>>;

namespace rawFootage {

// Not empty, not "." or "..", no "/", "\" or NUL.
bool isPlainComponent(const std::string& name);
// Sets the locator's path to the first match, or clears it.
void locateFile(FileLocator& locator, const BackupFolders& backupFolders);
// Locates every requested file in order; true (with the task's fileLocators set) when all were found.
bool canFulfill(RawFootageTask& task, const BackupFolders& backupFolders);
// Packs the located files into the task's upload folder and writes its record last. Throws
// RawFootageUploadFolder::Fail (filesNotAvailable without located files) or CancellationError.
void fulfill(RawFootageTask& task, CancellationToken token = {});

} // namespace rawFootage
} // namespace vlm
