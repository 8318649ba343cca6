/*
 * Hands out clips for the dropzone's identity assets and keeps each one built until the dropzone
 * info changes. A request is answered from the map when it can be; otherwise the asset's listed
 * file is built into a clip under a semaphore. The portrait intro has a second way: when it is not
 * listed, it is converted from the intro and stored beside it, where later loads find it.
 */
#include "Velmora/Models/Clip/DownloadClipCache.h"

#include "DZInfo/DZInfoManager.h"
#include "Platform/Log/Log.h"
#include "RenderClient/XPCRenderClient.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "TYObserver/TYObserver.h"

namespace vlm {

namespace fs = std::filesystem;

DownloadClipCache::DownloadClipCache(Portraitise portraitise)
    : m_portraitise(std::move(portraitise)), m_dzInfoProvider(Dependencies::get<DZInfoProviderKey>()) {}

// Observation starts only once a shared pointer owns the cache, because weak_from_this gives an
// empty pointer before that.
std::shared_ptr<DownloadClipCache> DownloadClipCache::make(Portraitise portraitise) {
    if (!portraitise)
        portraitise = [](fs::path from, fs::path to) -> QCoro::Task<void> {
            auto client = XPCRenderClient::shared();
            auto call = client->portratitise(std::move(from), std::move(to), portraitTimeout);
            co_await std::move(call);
        };
    auto cache = std::shared_ptr<DownloadClipCache>(new DownloadClipCache(std::move(portraitise)));
    cache->startObservingDropzone();
    return cache;
}

void DownloadClipCache::startObservingDropzone() {
    std::weak_ptr<DownloadClipCache> weak = weak_from_this();
    // The callback holds the cache weakly, so observing does not keep it alive.
    m_dropzoneObserver = TYObserver::make(DZInfoManager::changedNotification, nullptr, [weak](const Notification&) {
        if (auto self = weak.lock())
            self->m_cachedClips.clear();
    });
}

fs::path DownloadClipCache::portraitPath(const fs::path& intro) {
    // "intro.mp4" becomes "intro.portrait.mp4" in the same folder.
    return intro.parent_path() / (intro.stem().string() + ".portrait.mp4");
}

QCoro::Task<std::shared_ptr<Clipish>> DownloadClipCache::downloadedClip(IdentityAsset asset) {
    if (auto it = m_cachedClips.find(asset); it != m_cachedClips.end())
        co_return it->second;
    auto load = loadClipIfItExists(asset);
    auto clip = co_await std::move(load);
    // A missing clip is not remembered, so the next request tries again, including a conversion
    // that failed.
    if (clip)
        m_cachedClips[asset] = clip;
    co_return clip;
}

QCoro::Task<std::shared_ptr<PathClip>> DownloadClipCache::loadClipIfItExists(IdentityAsset asset) {
    auto wait = m_loadClipSemaphore.wait();
    co_await std::move(wait);
    // Released on every way out, so a failed load never blocks the next.
    struct Release {
        AsyncSemaphore& semaphore;
        ~Release() { semaphore.signal(); }
    } release{m_loadClipSemaphore};

    // A copy, so the iterators below stay valid across the awaits even if the dropzone info
    // changes meanwhile.
    const auto assets = m_dzInfoProvider->info().identityAssets;
    if (auto listed = assets.find(asset); listed != assets.end()) {
        auto build = PathClip::build(listed->second.path, identityAsset::clipType(asset));
        co_return co_await std::move(build);
    }
    if (asset != IdentityAsset::introPortrait)
        co_return std::shared_ptr<PathClip>();
    const auto intro = assets.find(IdentityAsset::intro);
    if (intro == assets.end())
        co_return std::shared_ptr<PathClip>();
    const auto portrait = portraitPath(intro->second.path);
    std::error_code error;
    // A portrait already on disk is used without a new conversion. With the error code, exists
    // reports a failed check as false instead of throwing.
    if (!fs::exists(portrait, error)) {
        std::exception_ptr failure;
        try {
            auto convert = m_portraitise(intro->second.path, portrait);
            co_await std::move(convert);
        } catch (...) {
            failure = std::current_exception();
        }
        // A failed conversion is logged and gives no clip, whereas an exception from
        // PathClip::build reaches the caller.
        if (failure) {
            VLM_LOGE("Failed to portraitise video: " + errorDescription(failure));
            co_return std::shared_ptr<PathClip>();
        }
    }
    // Checked again because a conversion may end without an error and still leave no file.
    if (!fs::exists(portrait, error))
        co_return std::shared_ptr<PathClip>();
    auto build = PathClip::build(portrait, identityAsset::clipType(IdentityAsset::introPortrait));
    co_return co_await std::move(build);
}

} // namespace vlm
