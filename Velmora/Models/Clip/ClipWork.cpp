#include "Velmora/Models/Clip/ClipWork.h"

#include "TYHelpers/SerialQueue.h"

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

QCoro::Task<FilesFound> filesExist(std::vector<ImportFileRef> files) {
    auto check = queue().run([&] {
        FilesFound found;
        found.paths.reserve(files.size());
        found.exist.reserve(files.size());
        for (const auto& file : files) {
            found.paths.push_back(file->pathText());
            found.exist.push_back(fileIsThere(std::filesystem::path(found.paths.back())));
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
