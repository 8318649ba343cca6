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
    MediaAsset asset = co_await queue().run([&] { return MediaAsset::load(path); });
    co_return asset;
}

QCoro::Task<std::optional<MediaOrientation>> loadOrientation(std::filesystem::path path) {
    auto found = co_await queue().run([&]() -> std::optional<MediaOrientation> {
        try {
            return MediaAsset::load(path).orientation();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    co_return found;
}

QCoro::Task<bool> fileExists(std::filesystem::path path) {
    const bool exists = co_await queue().run([&] {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    });
    co_return exists;
}

} // namespace vlm::clipWork
