// The provider of the dropzone's downloaded intro and outro clips that render planning receives with a jump's
// clips. The download-clip cache answers through this key; until it is wired in, the live value has no clips.
#pragma once

#include "RenderTypes/Perspectives.h"

#include <memory>

namespace vlm {

class NoDownloadClips final : public DownloadClipProvider {
public:
    QCoro::Task<std::shared_ptr<Clipish>> downloadedClip(IdentityAsset) override { co_return {}; }
};

struct DownloadClipProviderKey {
    using Value = std::shared_ptr<DownloadClipProvider>;
    static Value liveValue() { return std::make_shared<NoDownloadClips>(); }
    static Value previewValue() { return liveValue(); }
    static Value testValue() { return liveValue(); }
};

} // namespace vlm
