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
    // Cut-short files and files with bytes after the last box (Insta360's trailer) still give a clip: finding
    // damage is the integrity scan's work.
    auto load = queue().run([&] { return MediaAsset::loadAllowingCutShort(path); });
    MediaAsset asset = co_await std::move(load);
    co_return asset;
}

QCoro::Task<std::optional<MediaOrientation>> loadOrientation(std::filesystem::path path) {
    auto load = queue().run([&]() -> std::optional<MediaOrientation> {
        try {
            return MediaAsset::loadAllowingCutShort(path).orientation();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    auto found = co_await std::move(load);
    co_return found;
}

QCoro::Task<bool> fileExists(std::filesystem::path path) {
    auto check = queue().run([&] {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    });
    const bool exists = co_await std::move(check);
    co_return exists;
}

} // namespace vlm::clipWork
