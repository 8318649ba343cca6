// The provider of the dropzone's downloaded intro and outro clips that render planning receives with a jump's
// clips: the download-clip cache, made on first use and kept; previews and tests get a provider with no clips.
#pragma once

#include "RenderTypes/Perspectives.h"
#include "Velmora/Models/Clip/DownloadClipCache.h"

#include <memory>

namespace vlm {

class NoDownloadClips final : public DownloadClipProvider {
public:
    QCoro::Task<std::shared_ptr<Clipish>> downloadedClip(IdentityAsset) override { co_return {}; }
};

struct DownloadClipProviderKey {
    using Value = std::shared_ptr<DownloadClipProvider>;
    static Value liveValue() {
        static const Value cache = DownloadClipCache::make();
        return cache;
    }
    static Value previewValue() { return std::make_shared<NoDownloadClips>(); }
    static Value testValue() { return std::make_shared<NoDownloadClips>(); }
};

} // namespace vlm
