/*
 * Chooses the tracks a clip contributes to the composition, and wraps file loading so that a
 * failure is logged with the state of the file on disk. loadLogged takes the loading as a callback
 * and passes on the reference it returns, so the callback's owner must keep that asset alive.
 */
#include "RenderComposition/AssetTracks.h"

#include "Platform/Log/Log.h"

#include <unistd.h>

namespace vlm::assetTracks {

namespace fs = std::filesystem;

const char* typeName(MediaType type) {
    switch (type) {
    case MediaType::video: return "video";
    case MediaType::audio: return "audio";
    case MediaType::timecode: return "timecode";
    case MediaType::data: return "data";
    case MediaType::subtitle: return "subtitle";
    case MediaType::other: break;
    }
    return "other";
}

const MediaAsset& loadLogged(const fs::path& path, MediaType type, const std::function<const MediaAsset&()>& load) {
    try {
        return load();
    } catch (...) {
        // The error_code form keeps a failing lookup from throwing here, which would replace the
        // load's own error.
        std::error_code ec;
        const bool exists = fs::exists(path, ec);
        // Access is tested just for an existing file, so a missing one logs 0 for both.
        const bool readable = exists && ::access(path.c_str(), R_OK) == 0;
        VLM_LOGE(std::string("Unable to load ") + typeName(type) + " track. File exists: " + (exists ? "1" : "0") +
                 ", Readable: " + (readable ? "1" : "0") + " ");
        throw;
    }
}

TrackPair trackPair(const MediaAsset& asset, bool withAudio) {
    const auto video = asset.firstTrack(MediaType::video);
    if (!video)
        throw MediaError(MediaError::Case::noSuchTrack, MediaError::describe(MediaError::Case::noSuchTrack) + " (" +
                                                            asset.path().filename().string() + ": no video track)");
    if (!withAudio)
        return {*video, std::nullopt};
    const auto audio = asset.firstTrack(MediaType::audio);
    if (!audio)
        VLM_LOGI("Clip requested source audio but has no audio track - treating as silence");
    return {*video, audio};
}

} // namespace vlm::assetTracks
