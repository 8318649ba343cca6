/*
 * Builds the folder paths once and wraps them in fixed providers for the dependency container.
 * Live values lie under the data folder, while preview and test values point to folders shipped as
 * resources. Calls for the same value share one provider object, and a resource folder is checked
 * only when its path is first asked for.
 */
#include "Velmora/Models/Folders/FolderProvider.h"

#include "TYHelpers/Bundle.h"
#include "TYHelpers/LogFatalError.h"

#include <string>

namespace vlm {

namespace {

std::filesystem::path bundleFolder(const char* name) {
    std::filesystem::path folder = std::filesystem::path(VLM_FOLDERS_RESOURCES) / name;
    std::error_code ec;
    // With an error code, a path that cannot be examined counts as missing and ends in the fatal
    // error instead of an exception.
    if (!std::filesystem::is_directory(folder, ec))
        logFatalError("Missing bundle folder " + folder.string());
    return folder;
}

FolderProviderRef fixed(const std::filesystem::path& path) { return std::make_shared<FixedFolderProvider>(path); }

} // namespace

std::filesystem::path ThrowingFolderProvider::path() const {
    // No return follows, because the fatal error ends the process.
    logFatalError("FolderProvider Not implemented");
}

namespace folders {

const std::filesystem::path& dataFolder() {
    // Taken once: the live folders below build on this copy, so they keep the same root for the
    // life of the process.
    static const std::filesystem::path folder = DataFolderKey::liveValue();
    return folder;
}

const std::filesystem::path& rawFootageUploads() {
    static const std::filesystem::path folder = dataFolder() / "raw_footage_uploads";
    return folder;
}

const std::filesystem::path& previewProjectsFolder() {
    static const std::filesystem::path folder = bundleFolder("PreviewProjects");
    return folder;
}

const std::filesystem::path& testClipsFolder() {
    static const std::filesystem::path folder = bundleFolder("Clips");
    return folder;
}

} // namespace folders

// Each value is made once, on first use (function-local statics are safe against concurrent first use).

FolderProviderRef ProjectFolderProviderKey::liveValue() {
    // Only the folder's path is made here, so a reader has to expect that it does not exist yet.
    static const FolderProviderRef value = fixed(folders::dataFolder() / "projects2");
    return value;
}
FolderProviderRef ProjectFolderProviderKey::previewValue() {
    static const FolderProviderRef value = fixed(folders::previewProjectsFolder());
    return value;
}
FolderProviderRef ProjectFolderProviderKey::testValue() {
    // The same path as the preview value, but a provider object of its own.
    static const FolderProviderRef value = fixed(folders::previewProjectsFolder());
    return value;
}

FolderProviderRef ImportFolderProviderKey::liveValue() {
    static const FolderProviderRef value = fixed(folders::dataFolder() / "imports");
    return value;
}
FolderProviderRef ImportFolderProviderKey::previewValue() {
    static const FolderProviderRef value = fixed(folders::previewProjectsFolder());
    return value;
}
FolderProviderRef ImportFolderProviderKey::testValue() {
    // Unlike the other two keys, imports use the clips folder in tests and the preview projects
    // only in previews.
    static const FolderProviderRef value = fixed(folders::testClipsFolder());
    return value;
}

FolderProviderRef RawFootageUploadsFolderProviderKey::liveValue() {
    static const FolderProviderRef value = fixed(folders::rawFootageUploads());
    return value;
}
FolderProviderRef RawFootageUploadsFolderProviderKey::previewValue() {
    static const FolderProviderRef value = fixed(folders::previewProjectsFolder());
    return value;
}
FolderProviderRef RawFootageUploadsFolderProviderKey::testValue() {
    static const FolderProviderRef value = fixed(folders::previewProjectsFolder());
    return value;
}

} // namespace vlm
