/*
 * updateInfo() runs the whole chain: setAssets() fills the address map, downloadAll() fetches what
 * is absent, measureDurations() reads clip lengths, updatePosters() syncs the adverts, and the
 * settings record is then built from what is on disk. The address map is the shared state behind
 * folder(), path(), downloadIfMissing() and removeUnusedFolders(), so setAssets() has to come
 * first. An identity asset that cannot be fetched ends the update, while a poster that cannot be
 * fetched is only logged.
 */
#include "Velmora/Features/DropzoneProvider/IdentityAssetDownloader.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/URLHelpers.h"
#include "Platform/Media/MediaAsset.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/StringHelpers.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/DataFolders.h"

#include <set>

namespace vlm {

namespace fs = std::filesystem;

namespace {

// An empty result means the record has no address for the asset. outroLogo leaves the switch and
// is answered by the last line, which also gives the function a return on every path.
std::optional<QUrl> addressOf(const Dropzone& d, IdentityAsset asset) {
    switch (asset) {
    case IdentityAsset::intro:
        return d.introClipUrl;
    case IdentityAsset::introPortrait:
        return d.introPortraitClipUrl;
    case IdentityAsset::outro:
        return d.outroClipUrl;
    case IdentityAsset::logo:
        return d.logoUrl;
    case IdentityAsset::logoSmall:
        return d.watermarkLogoUrl;
    case IdentityAsset::outroLogo:
        break;
    }
    return d.outroLogoUrl;
}

// The fully encoded text includes the query, so the same path with another query gets another key.
// The hash is usable as a file name whatever characters the address holds.
std::string addressKey(const QUrl& url) { return text::md5String(url.toString(QUrl::FullyEncoded).toStdString()); }

// Dot names are skipped, which keeps unfinished ".<name>.download" files out of the results. A
// folder that cannot be read gives an empty or shorter list, so callers that delete by it delete
// less, not more. Collecting the names first also means no folder is changed while it is being
// iterated.
std::vector<std::string> visibleNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (!name.empty() && name.front() != '.')
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace

IdentityAssetDownloader::IdentityAssetDownloader(bool needsVideo, AssetDownloadPolicy policy,
                                                 std::optional<fs::path> identityFolder,
                                                 std::optional<fs::path> postersFolder)
    : m_needsVideo(needsVideo), m_policy(policy), m_identity(identityFolder.value_or(DataFolders::identity())),
      m_posters(postersFolder.value_or(DataFolders::posters())) {
    std::error_code ec;
    // Creates one level only and ignores failure; download() creates the full path again and
    // reports an error there.
    fs::create_directory(m_identity, ec);
}

std::string IdentityAssetDownloader::fileName(IdentityAsset asset) {
    // The extension follows the kind of asset, not the address: a logo served as ".jpg" is still
    // stored as ".png".
    return std::string(enumText(asset)) + (identityAsset::isVideo(asset) ? ".mp4" : ".png");
}

void IdentityAssetDownloader::setAssets(const Dropzone& dropzone) {
    m_assets.clear();
    for (auto asset : identityAsset::allCases()) {
        // Skipped clips stay out of the map, so path() gives nothing for them and the later steps
        // pass over them just as they do an asset without an address.
        if (identityAsset::isVideo(asset) && !m_needsVideo)
            continue;
        if (auto url = addressOf(dropzone, asset))
            m_assets[asset] = *url;
    }
}

std::optional<fs::path> IdentityAssetDownloader::folder(IdentityAsset asset) const {
    auto it = m_assets.find(asset);
    if (it == m_assets.end())
        return std::nullopt;
    // Two assets with the same address share a folder and are told apart by their file names.
    return m_identity / addressKey(it->second);
}

std::optional<fs::path> IdentityAssetDownloader::path(IdentityAsset asset) const {
    auto f = folder(asset);
    if (!f)
        return std::nullopt;
    return *f / fileName(asset);
}

QCoro::Task<void> IdentityAssetDownloader::download(QUrl url, fs::path destination, std::int64_t maxBytes,
                                                    AssetDownloadPolicy policy) {
    // Checked before anything is created on disk. Plain http passes only with the policy flag set
    // and a loopback host. The query is left out of the message because callers log it.
    const bool https = url.scheme() == QLatin1String("https");
    if (!url.isValid() || !(https || (policy.allowLoopbackHttp && url.scheme() == QLatin1String("http") && isLoopbackHost(url))))
        throw std::runtime_error("not an https address: " + url.toString(QUrl::RemoveQuery).toStdString());
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec)
        throw std::runtime_error("cannot create " + destination.parent_path().string() + ": " + ec.message());
    // Fetched under a hidden name and checked before it takes the real one.
    const fs::path part = destination.parent_path() / ("." + destination.filename().string() + ".download");
    URLRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    detail::ClientCore core(RequestTimeout::regular);
    auto loading = core.download(request, part, maxBytes);
    detail::HTTPResult result;
    // Only APIError is translated here; any other exception leaves with its own type.
    try {
        result = co_await std::move(loading);
    } catch (const APIError& e) {
        fs::remove(part, ec);
        throw std::runtime_error(e.errorDescription());
    }
    // An answer with an error status can arrive as a normal result, so the status is tested here:
    // 204 passes, 304 and 404 do not. A missing part file is refused as well.
    if (result.status < 200 || result.status > 299 || !fs::exists(part, ec)) {
        fs::remove(part, ec);
        throw std::runtime_error("HTTP status " + std::to_string(result.status));
    }
    if (fs::file_size(part, ec) == 0) {
        fs::remove(part, ec);
        throw std::runtime_error("zero byte resource");
    }
    // The part file lies in the destination's own folder, so the rename stays within one file
    // system and readers never see a half-written file under the real name.
    fs::rename(part, destination, ec);
    if (ec) {
        fs::remove(part, ec);
        throw std::runtime_error("cannot write " + destination.string());
    }
}

QCoro::Task<std::optional<fs::path>> IdentityAssetDownloader::downloadIfMissing(IdentityAsset asset) {
    auto target = path(asset);
    if (!target)
        co_return std::nullopt;
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as present and is not
    // fetched over.
    if (fs::symlink_status(*target, ec).type() != fs::file_type::not_found)
        co_return target;
    // With the default policy a clip may have 1 << 30 = 1,073,741,824 bytes and an image 64 << 20
    // = 67,108,864.
    const std::int64_t cap = identityAsset::isVideo(asset) ? m_policy.maxClipBytes : m_policy.maxImageBytes;
    std::string why;
    try {
        // at() cannot throw here, since path() returned a value only because the asset is in the
        // map.
        auto fetching = download(m_assets.at(asset), *target, cap, m_policy);
        co_await std::move(fetching);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty()) {
        VLM_LOGE("Error downloading intro clip: " + why);
        throw Fail("Unable to download intro clip: " + why);
    }
    co_return target;
}

QCoro::Task<void> IdentityAssetDownloader::downloadAll() {
    // One at a time, in allCases() order. If the third fails, the first two stay on disk and the
    // next update finds them present.
    for (auto asset : identityAsset::allCases()) {
        auto fetching = downloadIfMissing(asset);
        co_await std::move(fetching);
    }
}

void IdentityAssetDownloader::measureDurations() {
    for (auto asset : identityAsset::allCases()) {
        if (!identityAsset::isVideo(asset))
            continue;
        auto file = path(asset);
        std::error_code ec;
        if (!file || !fs::exists(*file, ec))
            continue;
        // A clip that cannot be loaded, or has no valid length, records nothing and does not stop
        // the update.
        try {
            const auto duration = MediaAsset::load(*file).duration();
            if (duration.isValid())
                m_assetDuration[asset] = duration.toSeconds();
        } catch (const std::exception&) {
        }
    }
}

QCoro::Task<void> IdentityAssetDownloader::updatePosters(const Dropzone& dropzone) {
    std::error_code ec;
    fs::create_directories(m_posters, ec);
    // Keyed by file name, so an address listed twice gives one entry and one download.
    std::map<std::string, QUrl> table;
    for (const auto& url : dropzone.tvAdvertUrls)
        table.emplace(addressKey(url) + ".png", url);
    // Stale posters go before new ones are fetched. With no advert addresses the table is empty
    // and every visible entry is removed.
    for (const auto& name : visibleNames(m_posters))
        if (!table.contains(name))
            fs::remove_all(m_posters / name, ec);
    for (const auto& [name, url] : table) {
        if (fs::exists(m_posters / name, ec))
            continue;
        // A failed poster does not stop the loop; its file stays absent, so the next update tries
        // it again.
        std::string why;
        try {
            auto fetching = download(url, m_posters / name, m_policy.maxImageBytes, m_policy);
            co_await std::move(fetching);
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!why.empty())
            VLM_LOGE("Error downloading poster: " + url.toString(QUrl::RemoveQuery).toStdString() + " " + why);
    }
}

std::map<IdentityAsset, IdentityAssetInfo> IdentityAssetDownloader::identityAssetInfos() const {
    std::map<IdentityAsset, IdentityAssetInfo> infos;
    for (auto asset : identityAsset::allCases()) {
        const bool video = identityAsset::isVideo(asset);
        if (video && !m_needsVideo)
            continue;
        auto file = path(asset);
        std::error_code ec;
        if (!file || !fs::exists(*file, ec))
            continue;
        if (!video) {
            // Images have no length, so they carry 0; a clip is listed only when a measured length
            // is known.
            infos[asset] = {*file, 0};
            continue;
        }
        if (auto it = m_assetDuration.find(asset); it != m_assetDuration.end())
            infos[asset] = {*file, it->second};
    }
    return infos;
}

// The record is taken by value so that the coroutine frame owns it across the suspensions below.
QCoro::Task<DZInfo> IdentityAssetDownloader::updateInfo(Dropzone dropzone) {
    setAssets(dropzone);
    auto downloading = downloadAll();
    co_await std::move(downloading);
    measureDurations();
    auto posters = updatePosters(dropzone);
    co_await std::move(posters);

    DZInfo info = dropzone.basicDZInfo();
    // Adverts are listed from disk after the sync, so a poster that failed to download is simply
    // absent. Their order is that of the directory listing, not of the record.
    for (const auto& name : visibleNames(m_posters))
        info.tvAdverts.push_back(m_posters / name);
    info.identityAssets = identityAssetInfos();
    if (auto it = m_assetDuration.find(IdentityAsset::outro); it != m_assetDuration.end())
        info.customLandscapeOutroLength = it->second;
    if (auto it = m_assetDuration.find(IdentityAsset::introPortrait); it != m_assetDuration.end())
        info.customPortraitOutroLength = it->second;
    co_return info;
}

// Relies on the map from the last setAssets(); called before it, the keep set would be empty and
// every visible folder would go. Loose files and dot names are left alone.
void IdentityAssetDownloader::removeUnusedFolders() {
    std::set<std::string> keep;
    for (const auto& [asset, url] : m_assets)
        keep.insert(addressKey(url));
    std::error_code ec;
    for (const auto& name : visibleNames(m_identity))
        if (!keep.contains(name) && fs::is_directory(m_identity / name, ec))
            fs::remove_all(m_identity / name, ec);
}

} // namespace vlm
