// Brings the dropzone's branding files onto this machine and turns a dropzone record of the web service into
// the settings record. Each identity asset (intro, portrait intro and outro clips, three logos) lives in
// "identity"/<MD5 of its address>/<fixed file name>, each advert poster as "posters2"/<MD5>.png, so a changed
// address is fetched again and an unchanged one never twice. Clip lengths are measured from the files.
//
// Only a whole, non-empty, successful (2xx) answer from an https address becomes a file, size-capped and put
// in place by rename: an error page never stands as "logo.png", and a failed file is fetched at the next
// update. Folders of addresses the record no longer names are removed by removeUnusedFolders(), which the
// owner calls only once the new record is kept, so the record in use never names a removed file. Main thread.
#pragma once

#include "DZInfo/DZInfo.h"
#include "RenderTypes/IdentityAsset.h"
#include "VLMAPI/Dropzone.h"

#include <QCoroTask>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

struct AssetDownloadPolicy {
    // Tests serve files from loopback over plain http.
    bool allowLoopbackHttp = false;
    std::int64_t maxClipBytes = std::int64_t(1) << 30;
    std::int64_t maxImageBytes = std::int64_t(64) << 20;
};

class IdentityAssetDownloader {
public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { unableToDownload };
        explicit Fail(std::string message) : std::runtime_error(std::move(message)) {}
        Case which() const { return Case::unableToDownload; }
    };

    // Folders default to the data folder's "identity" and "posters2".
    explicit IdentityAssetDownloader(bool needsVideo, AssetDownloadPolicy policy = {},
                                     std::optional<std::filesystem::path> identityFolder = std::nullopt,
                                     std::optional<std::filesystem::path> postersFolder = std::nullopt);

    static std::string fileName(IdentityAsset asset);

    // Fetches what is missing, measures the clips, brings the posters in line and builds the record. Throws
    // Fail (the first asset that cannot be fetched ends the update) or CancellationError.
    QCoro::Task<DZInfo> updateInfo(Dropzone dropzone);
    // Deletes the identity folders of addresses the last update did not name.
    void removeUnusedFolders();

    void setAssets(const Dropzone& dropzone);
    QCoro::Task<void> downloadAll();
    QCoro::Task<std::optional<std::filesystem::path>> downloadIfMissing(IdentityAsset asset);
    void measureDurations();
    QCoro::Task<void> updatePosters(const Dropzone& dropzone);
    std::map<IdentityAsset, IdentityAssetInfo> identityAssetInfos() const;
    std::optional<std::filesystem::path> folder(IdentityAsset asset) const;
    std::optional<std::filesystem::path> path(IdentityAsset asset) const;

    // Fetches the address into `destination` (whole file, by rename). Throws std::runtime_error saying why.
    static QCoro::Task<void> download(QUrl url, std::filesystem::path destination, std::int64_t maxBytes,
                                      AssetDownloadPolicy policy);

private:
    bool m_needsVideo;
    AssetDownloadPolicy m_policy;
    std::filesystem::path m_identity;
    std::filesystem::path m_posters;
    std::map<IdentityAsset, QUrl> m_assets;
    std::map<IdentityAsset, double> m_assetDuration;
};

} // namespace vlm
