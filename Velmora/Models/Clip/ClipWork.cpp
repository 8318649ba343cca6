#include "Velmora/Models/Clip/ClipWork.h"

#include "TYHelpers/FileDigest.h"
#include "TYHelpers/SerialQueue.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <system_error>

namespace vlm::clipWork {

namespace {
SerialQueue& queue() {
    // Never destroyed: jobs may still be queued when static objects go.
    static auto* q = new SerialQueue("ClipWork");
    return *q;
}
} // namespace

QCoro::Task<MediaAsset> loadAsset(std::filesystem::path path) {
    // Cut-short files and files with stray bytes after the last box still give a clip (an Insta360's trailer is
    // no such bytes): finding damage is the integrity scan's work.
    auto load = queue().run([&] { return MediaAsset::loadAllowingCutShort(path); });
    MediaAsset asset = co_await std::move(load);
    co_return asset;
}

namespace {
std::optional<MediaOrientation> orientationOf(const std::filesystem::path& path) {
    try {
        return MediaAsset::readOrientation(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool fileIsThere(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}
} // namespace

QCoro::Task<std::optional<MediaOrientation>> loadOrientation(std::filesystem::path path) {
    auto load = queue().run([&] { return orientationOf(path); });
    auto found = co_await std::move(load);
    co_return found;
}

QCoro::Task<bool> fileExists(std::filesystem::path path) {
    auto check = queue().run([&] { return fileIsThere(path); });
    const bool found = co_await std::move(check);
    co_return found;
}

namespace {

// The probe's duration of the open file, read through the descriptor so that it is the file that was checked;
// none when it is no movie.
std::optional<MediaTime> durationOf(int fd) {
    try {
        return MediaAsset::loadAllowingCutShort("/proc/self/fd/" + std::to_string(fd)).duration();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Beyond the probe's rounding of one file's duration.
constexpr double durationTolerance = 0.05;

// The MD5 the import recorded for the file in its folder's list; none where it recorded none.
std::optional<std::string> recordedMd5(const std::filesystem::path& path) {
    const auto sums = importpaths::readChecksumList(path.parent_path() / ImportFolder::checksumsName);
    const auto found = sums.find(path.filename().string());
    if (found == sums.end())
        return std::nullopt;
    return found->second;
}

// Whether the open file's content has the MD5; none when it cannot be read to its end (a drive that went).
std::optional<bool> hasMd5(int fd, const std::string& md5) {
    try {
        const auto digest = filedigest::md5(fd).hex();
        return std::equal(digest.begin(), digest.end(), md5.begin(), md5.end(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What is under a clip's name opened as its own file must be: a regular file (no link, no FIFO, no folder), not
// empty. None with `look` saying what is there instead: another file (replaced, with what it is), or nothing to
// go by (gone, or not to be read).
std::optional<RegularFile> openCandidate(const std::filesystem::path& path, const std::optional<FileIdentity>& refused,
                                         FileLook& look) {
    look = {};
    look.identity = fileIdentity(path);
    if (!look.identity)
        return std::nullopt;
    look.state = FileLook::State::replaced;
    if (refused && look.identity == refused)
        return std::nullopt;
    std::error_code ec;
    // A link leads to some other file, whatever it is.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        return std::nullopt;
    auto file = openRegularFile(path, ec, false);
    if (!file) {
        // Gone meanwhile, or not to be read (no permission): missing, but not known to be another file.
        if (ec != notRegularFileError() && ec != std::errc::too_many_symbolic_link_levels)
            look = {};
        return std::nullopt;
    }
    look.identity = fileIdentity(file->fd.get());
    if (file->size == 0)
        return std::nullopt;
    return file;
}

// The candidate is the clip's file unless the import recorded another MD5 for it.
FileLook checkedAgainstImport(const std::optional<std::string>& md5, const RegularFile& file, FileLook look) {
    if (md5) {
        const auto same = hasMd5(file.fd.get(), *md5);
        if (!same)
            return {};
        if (!*same) {
            look.notAsImported = true;
            return look;
        }
    }
    look.state = FileLook::State::there;
    look.size = file.size;
    return look;
}

} // namespace

FileLook lookAtFile(const std::filesystem::path& path, const std::optional<OwnFile>& own,
                    const std::optional<FileIdentity>& seen) {
    FileLook look;
    if (!own) {
        // One call for the common case, a regular file; anything else there counts as there, as it always has.
        look.identity = regularFileIdentity(path);
        if (!look.identity && !fileIsThere(path))
            return look;
        look.state = FileLook::State::there;
        if (!look.identity)
            return look;
        look.size = std::uint64_t(look.identity->size);
        // Written or renamed over since it was last seen: only then is the file hashed again.
        if (!seen || look.identity == seen)
            return look;
        const auto md5 = recordedMd5(path);
        if (!md5)
            return look;
        const auto file = openCandidate(path, std::nullopt, look);
        return file ? checkedAgainstImport(md5, *file, look) : look;
    }
    const auto file = openCandidate(path, own->refused, look);
    if (!file)
        return look;
    if (own->size) {
        if (*own->size != file->size)
            return look;
    } else {
        const auto duration = durationOf(file->fd.get());
        if (!duration || !(std::abs(duration->toSeconds() - own->duration.toSeconds()) <= durationTolerance))
            return look;
    }
    return checkedAgainstImport(recordedMd5(path), *file, look);
}

QCoro::Task<FileLook> lookAt(std::filesystem::path path, std::optional<OwnFile> own, std::optional<FileIdentity> seen) {
    auto check = queue().run([&] { return lookAtFile(path, own, seen); });
    FileLook found = co_await std::move(check);
    co_return found;
}

QCoro::Task<FilesFound> filesFound(std::vector<FileToLookAt> files) {
    auto check = queue().run([&] {
        FilesFound found;
        found.paths.reserve(files.size());
        found.looks.reserve(files.size());
        for (const auto& f : files) {
            found.paths.push_back(f.file->pathText());
            found.looks.push_back(lookAtFile(std::filesystem::path(found.paths.back()), f.own, f.seen));
        }
        return found;
    });
    auto found = co_await std::move(check);
    co_return found;
}

QCoro::Task<std::vector<std::optional<MediaOrientation>>> loadOrientations(std::vector<std::string> paths) {
    auto load = queue().run([&] {
        std::vector<std::optional<MediaOrientation>> found;
        found.reserve(paths.size());
        for (const auto& path : paths)
            found.push_back(orientationOf(std::filesystem::path(path)));
        return found;
    });
    auto found = co_await std::move(load);
    co_return found;
}

} // namespace vlm::clipWork
