// The live provider of the dropzone's downloaded intro and outro clips: a listed identity asset becomes a
// PathClip; a portrait intro the dropzone does not list is converted from its landscape intro by the render
// service into "<intro name>.portrait.mp4" beside it (once; the file is reused). Clips are kept until the
// dropzone settings change. One load runs at a time. Main thread.
#pragma once

#include "RenderTypes/Perspectives.h"
#include "TYHelpers/AsyncSemaphore.h"
#include "Velmora/Models/Clip/PathClip.h"

#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace vlm {

class DZInfoProvider;
class TYObserver;

class DownloadClipCache final : public DownloadClipProvider, public std::enable_shared_from_this<DownloadClipCache> {
public:
    static constexpr double portraitTimeout = 60;
    // Converts `from` into a portrait video at `to`; throws what the render service or its transport throws.
    using Portraitise = std::function<QCoro::Task<void>(std::filesystem::path from, std::filesystem::path to)>;

    // Empty portraitise: the shared render client's, with a 60 s time-out.
    static std::shared_ptr<DownloadClipCache> make(Portraitise portraitise = {});

    QCoro::Task<std::shared_ptr<Clipish>> downloadedClip(IdentityAsset asset) override;
    // A new clip of the asset, or nothing; does not touch the cache.
    QCoro::Task<std::shared_ptr<PathClip>> loadClipIfItExists(IdentityAsset asset);

    // "intro.mp4" gives "intro.portrait.mp4" in the same folder.
    static std::filesystem::path portraitPath(const std::filesystem::path& intro);
    std::size_t cachedCount() const { return m_cachedClips.size(); }

private:
    explicit DownloadClipCache(Portraitise portraitise);
    void startObservingDropzone();

    Portraitise m_portraitise;
    std::map<IdentityAsset, std::shared_ptr<PathClip>> m_cachedClips;
    std::shared_ptr<TYObserver> m_dropzoneObserver;
    AsyncSemaphore m_loadClipSemaphore{1};
    std::shared_ptr<DZInfoProvider> m_dzInfoProvider;
};

} // namespace vlm
