#include "Velmora/Models/Clip/ClipWork.h"

#include "TYHelpers/SerialQueue.h"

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

} // namespace

FileLook lookAtFile(const std::filesystem::path& path, const std::optional<OwnFile>& own) {
    FileLook look;
    std::error_code ec;
    if (!own) {
        // One call for the common case, a regular file; anything else there counts as there, as it always has.
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec)
            look.size = size;
        else if (!fileIsThere(path))
            return look;
        look.state = FileLook::State::there;
        return look;
    }
    look.identity = fileIdentity(path);
    if (!look.identity)
        return look;
    look.state = FileLook::State::replaced;
    if (own->refused && look.identity == own->refused)
        return look;
    // A link leads to some other file, whatever it is.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        return look;
    const auto file = openRegularFile(path, ec, false);
    if (!file) {
        // Gone meanwhile, or not to be read (no permission): missing, but not known to be another file.
        if (ec != notRegularFileError() && ec != std::errc::too_many_symbolic_link_levels)
            look = {};
        return look;
    }
    look.identity = fileIdentity(file->fd.get());
    if (file->size == 0)
        return look;
    if (own->size) {
        if (*own->size != file->size)
            return look;
    } else {
        const auto duration = durationOf(file->fd.get());
        if (!duration || !(std::abs(duration->toSeconds() - own->duration.toSeconds()) <= durationTolerance))
            return look;
    }
    look.state = FileLook::State::there;
    look.size = file->size;
    look.identity.reset();
    return look;
}

QCoro::Task<FileLook> lookAt(std::filesystem::path path, std::optional<OwnFile> own) {
    auto check = queue().run([&] { return lookAtFile(path, own); });
    FileLook found = co_await std::move(check);
    co_return found;
}

QCoro::Task<FilesFound> filesFound(std::vector<ImportFileRef> files, std::vector<std::optional<OwnFile>> own) {
    auto check = queue().run([&] {
        FilesFound found;
        found.paths.reserve(files.size());
        found.looks.reserve(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            found.paths.push_back(files[i]->pathText());
            found.looks.push_back(lookAtFile(std::filesystem::path(found.paths.back()), own[i]));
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
