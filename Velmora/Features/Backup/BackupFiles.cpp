#include "Velmora/Features/Backup/BackupFiles.h"

#include "Platform/Log/Log.h"
#include "Velmora/Features/Backup/BackupFail.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vlm::backup {

namespace fs = std::filesystem;

namespace {

bool copyMatches(const fs::path& copy, const std::string& expectedMd5) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(copy, ec)))
        return false;
    const auto md5 = FileCopier::md5OfFile(copy);
    return md5 && *md5 == expectedMd5;
}

// The named file is a regular file of the length written (not something put there meanwhile).
bool isTheCopyWritten(const fs::path& copy, std::uint64_t bytes) {
    std::error_code ec;
    const auto status = fs::symlink_status(copy, ec);
    return !ec && fs::is_regular_file(status) && fs::file_size(copy, ec) == bytes && !ec;
}

// The copy's pages are clean after the flush; a backup of gigabytes should not push out what this machine uses.
void dropCachedPages(const fs::path& copy) {
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void removeExisting(const fs::path& copy) {
    std::error_code ec;
    const auto status = fs::symlink_status(copy, ec);
    if (!fs::exists(status))
        return;
    if (fs::is_directory(status))
        throw fs::filesystem_error("A folder stands where the copy goes", copy,
                                   std::make_error_code(std::errc::is_a_directory));
    fs::remove(copy); // throws
}

} // namespace

void copyVerified(const FileCopier& copier, const fs::path& source, const fs::path& copyFolder,
                  const std::string& expectedMd5) {
    const fs::path copy = copyFolder / source.filename();
    // A copy already on the drive (an interrupted or failed earlier pass) is kept only for its content.
    if (copyMatches(copy, expectedMd5))
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        removeExisting(copy);
        const auto result = copier.copy(source, copyFolder);
        // The copier hashed the very bytes it wrote and flushed them before the copy took its name; reading the
        // copy back would come from the page cache and check nothing more.
        if (result.md5 == expectedMd5 && isTheCopyWritten(copy, result.bytes)) {
            dropCachedPages(copy);
            return;
        }
        VLM_LOGE(fmt::format("Size mismatch on video: {} -> {}", source.string(), copy.string()));
    }
    // Never leave a copy that does not match under the file's name.
    std::error_code ec;
    fs::remove(copy, ec);
    throw BackupFail::backupNotValidated();
}

void copyAllVerified(const FileCopier& copier, const std::vector<VerifiedCopy>& files, const fs::path& copyFolder,
                     const Landed& landed) {
    // Several copies under way at a time (as many as the plan has): while one waits for its flush, the next ones
    // are read, hashed and written side by side. (One at a time hashed at one core's MD5 speed and left the disk
    // idle during every flush.) A copy that has not begun when an earlier one failed never starts.
    const std::size_t underWay = std::max<std::size_t>(1, copier.copyPlan().atOnce);
    std::atomic<bool> failed{false};
    std::vector<std::future<void>> copies(files.size());
    auto start = [&](std::size_t index) {
        const auto& file = files[index];
        copies[index] = std::async(std::launch::async, [&copier, &file, &copyFolder, &failed, &landed] {
            if (failed)
                return;
            try {
                copyVerified(copier, file.source, copyFolder, file.md5);
                if (landed)
                    landed(file);
            } catch (...) {
                failed = true;
                throw;
            }
        });
    };
    for (std::size_t i = 0; i < std::min(files.size(), underWay); ++i)
        start(i);
    for (std::size_t index = 0; index < files.size(); ++index) {
        try {
            copies[index].get();
        } catch (...) {
            // The failed copy has stopped the rest from starting; those under way end before the error goes up.
            for (auto& copy : copies)
                if (copy.valid())
                    copy.wait();
            throw;
        }
        if (index + underWay < files.size())
            start(index + underWay);
    }
}

std::optional<std::string> sourceMd5(const fs::path& file, const Checksums& recorded) {
    if (const auto it = recorded.find(file.filename().string()); it != recorded.end())
        return it->second;
    return FileCopier::md5OfFile(file);
}

Checksums readChecksums(const fs::path& file) {
    Checksums checksums;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (auto parsed = importpaths::parseChecksumLine(line))
            checksums[parsed->first] = parsed->second;
    }
    return checksums;
}

void writeChecksums(const fs::path& file, const Checksums& checksums) {
    std::string text;
    for (const auto& [name, md5] : checksums)
        text += importpaths::checksumLine(md5, name);
    importpaths::writeWhole(file, text);
}

void removeLeftoverTemporaries(const fs::path& copyFolder) {
    std::error_code ec;
    for (fs::directory_iterator it(copyFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (importpaths::isLeftoverTemporary(name) || name.starts_with(FileCopier::temporaryPrefix)) {
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

bool isFootageOrPhoto(const fs::path& path) {
    static constexpr std::array<std::string_view, 32> types{
        "mp4", "mov", "png", "jpg", "jpeg", "insv", "insp", "lrv", "heic", "heif", "dng", "gpr", "avi", "mts",
        "m2ts", "mkv", "m4v", "360", "braw", "r3d", "mxf", "arw", "cr2", "cr3", "nef", "raf", "orf", "rw2",
        "raw", "tif", "tiff", "webp"};
    std::string ext = path.extension().string();
    if (ext.size() < 2)
        return false;
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(types.begin(), types.end(), ext) != types.end();
}

bool holdsFootage(const fs::path& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec)
        return true;
    for (fs::recursive_directory_iterator end; it != end;) {
        if (isFootageOrPhoto(it->path()))
            return true;
        it.increment(ec);
        if (ec)
            return true;
    }
    return false;
}

bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool isFileEntry(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

} // namespace vlm::backup
