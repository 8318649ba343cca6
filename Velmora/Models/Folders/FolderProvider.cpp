#include "Velmora/Models/Folders/FolderProvider.h"

#include "Platform/Log/Log.h"

#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vlm {

namespace {

// Until the shared fatal-error helper lands: same line, then stop.
[[noreturn]] void stopWithFatalError(const std::string& message, const char* file, int line) {
    const std::string text = "FATAL: " + message + ", File: " + file + ", Line:" + std::to_string(line);
    ::vlm::log::write(::vlm::log::Error, text, file, __func__, line);
    ::vlm::log::Dispatcher::shared().flush();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
}

constexpr const char* kBundleIdentifier = "com.TessalySoftware.Velmora";

std::filesystem::path bundleFolder(const char* name) {
    std::filesystem::path folder = std::filesystem::path(VLM_FOLDERS_RESOURCES) / name;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        stopWithFatalError("Missing bundle folder " + folder.string(), __FILE__, __LINE__);
    return folder;
}

FolderProviderRef fixed(const std::filesystem::path& path) { return std::make_shared<FixedFolderProvider>(path); }

} // namespace

std::filesystem::path ThrowingFolderProvider::path() const {
    stopWithFatalError("FolderProvider Not implemented", __FILE__, __LINE__);
}

namespace folders {

const std::filesystem::path& dataFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path base =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
        return base / kBundleIdentifier;
    }();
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
    static const FolderProviderRef value = fixed(folders::dataFolder() / "projects2");
    return value;
}
FolderProviderRef ProjectFolderProviderKey::previewValue() {
    static const FolderProviderRef value = fixed(folders::previewProjectsFolder());
    return value;
}
FolderProviderRef ProjectFolderProviderKey::testValue() {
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
