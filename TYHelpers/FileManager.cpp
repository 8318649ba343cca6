/*
 * Wraps std::filesystem so that the queries report failure as nullopt or false and save as false,
 * while createTemporaryDirectory throws. The calls are independent of each other and need no
 * order. uniquePath only looks and creates nothing, so its answer holds for the moment of the
 * check.
 */
#include "TYHelpers/FileManager.h"

#include "TYHelpers/Bundle.h"
#include "TYHelpers/DataHelpers.h"

#include <QUuid>

#include <cstdio>
#include <cstdlib>

namespace vlm {

namespace fs = std::filesystem;

namespace {
fs::path xdgFolder(const char* variable, const fs::path& fallback) {
    // Unset, empty and relative values fall back to the folder under home: XDG_CACHE_HOME=cache
    // still gives ~/.cache.
    if (const char* v = std::getenv(variable); v && *v && fs::path(v).is_absolute())
        return v;
    return homeFolder() / fallback;
}
} // namespace

fs::path FileManager::documentsDirectory() { return xdgFolder("XDG_DOCUMENTS_DIR", "Documents"); }

fs::path FileManager::cachesDirectory() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

fs::path FileManager::createTemporaryDirectory(const std::optional<std::string>& folderName) {
    // The UUID is new on each call, so calls with the same folderName get separate folders.
    // folderName must be relative: appending an absolute path with /= replaces everything before
    // it.
    fs::path folder = fs::temp_directory_path() /
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    if (folderName)
        folder /= *folderName;
    fs::create_directories(folder);
    return folder;
}

std::optional<std::int64_t> FileManager::sizeOfFile(const fs::path& path) {
    std::error_code ec;
    // Follows symbolic links: a link gives its target's size, a dangling one nullopt.
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return std::nullopt;
    // Answered here because file_size is not meant for folders.
    if (fs::is_directory(status))
        return 0;
    auto size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return static_cast<std::int64_t>(size);
}

std::optional<std::chrono::system_clock::time_point> FileManager::modificationDateOfFile(const fs::path& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
}

bool FileManager::fileIsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool FileManager::save(const QByteArray& data, const fs::path& fullFilename, bool createDirectory, bool allowEmpty) {
    if (!allowEmpty && data.isEmpty()) {
        std::printf("attempted to save an empty file : %s\n", fullFilename.c_str());
        std::fflush(stdout);
        return false;
    }
    if (createDirectory) {
        std::error_code ec;
        fs::create_directories(fullFilename.parent_path(), ec);
        // Only printed: the write below is still tried, and its outcome alone decides the result.
        if (ec) {
            std::printf("unable to create directory: %s\n", ec.message().c_str());
            std::fflush(stdout);
        }
    }
    try {
        writeFileAtomically(fullFilename, data);
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

fs::path FileManager::uniquePath(const fs::path& base) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as a name already taken.
    if (!fs::exists(fs::symlink_status(base, ec)))
        return base;
    const fs::path folder = base.parent_path();
    const std::string stem = base.stem().string();
    std::string extension = base.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    for (unsigned n = 1;; ++n) {
        // Only the last extension is split off: "a.tar.gz" gives "a.tar_1.gz", and "notes" gives
        // "notes_1.".
        fs::path candidate = folder / (stem + "_" + std::to_string(n) + "." + extension);
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

} // namespace vlm
