/*
 * Turns a raw-footage task into a packed upload folder in two steps. canFulfill resolves the
 * requested files through locateFile and stores the locators on the task; fulfill then reads those
 * locators, so it must run after a canFulfill that returned true for the same task object. Imports
 * win over backup drives, and one missing file makes the whole task unfulfillable.
 */
#include "Velmora/Features/DropzoneTasks/RawFootageFulfilment.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Uploads/RawFootageUploadFolder.h"
#include "Velmora/Models/Folders/FolderProvider.h"

#include <cstdio>

namespace vlm::rawFootage {

namespace fs = std::filesystem;

bool isPlainComponent(const std::string& name) {
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the
    // string would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

namespace {
bool itemExists(const fs::path& path) {
    // An error, such as a folder that may not be read, counts as not found, so the search goes on
    // to the next place.
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}
} // namespace

void locateFile(FileLocator& locator, const BackupFolders& backupFolders) {
    // Cleared first so that a path from an earlier search cannot survive a miss or a refused name.
    locator.path.reset();
    if (!isPlainComponent(locator.folderName) || !isPlainComponent(locator.fileName))
        return;
    const fs::path inImports = importsFolder()->path() / locator.folderName / locator.fileName;
    if (itemExists(inImports)) {
        locator.path = inImports;
        VLM_LOGI("Found file in imports: " + inImports.string());
        return;
    }
    if (!backupFolders)
        return;
    for (const auto& folder : *backupFolders) {
        const fs::path onDrive = folder / "imports" / locator.folderName / locator.fileName;
        if (itemExists(onDrive)) {
            locator.path = onDrive;
            VLM_LOGI("Found file on backup drive: " + onDrive.string());
            return;
        }
        std::printf("Unable to find: %s\n", onDrive.string().c_str());
    }
}

bool canFulfill(RawFootageTask& task, const BackupFolders& backupFolders) {
    std::vector<std::shared_ptr<FileLocator>> locators;
    for (const auto& file : task.taskInfo.files) {
        auto locator = std::make_shared<FileLocator>(file);
        locateFile(*locator, backupFolders);
        if (!locator->path) {
            VLM_LOGI("File not found for task " + std::to_string(task.id) + ": " + file.folderName + "/" + file.fileName);
            // Drops locators left from an earlier success, so that fulfill throws instead of
            // packing stale paths.
            task.fileLocators.reset();
            return false;
        }
        locators.push_back(std::move(locator));
    }
    task.fileLocators = std::move(locators);
    return true;
}

void fulfill(RawFootageTask& task, CancellationToken token) {
    VLM_LOGI("Fulfilling task " + std::to_string(task.id));
    if (!task.fileLocators)
        throw RawFootageUploadFolder::Fail(RawFootageUploadFolder::Fail::Case::filesNotAvailable);
    const auto folder = RawFootageUploadFolder::forTask(task.bookingId, task.id);
    folder.create();
    folder.zipFiles(*task.fileLocators, token);
    TaskMetadata metadata;
    metadata.taskId = task.id;
    metadata.bookingId = task.bookingId;
    metadata.rawFootageId = task.rawFootageId;
    metadata.createdAt = std::chrono::floor<std::chrono::seconds>(Dependencies::get<ClockKey>()->now());
    metadata.files = *task.fileLocators;
    folder.saveMetadata(metadata);
    VLM_LOGI("Task " + std::to_string(task.id) + " fulfilled successfully");
}

} // namespace vlm::rawFootage
