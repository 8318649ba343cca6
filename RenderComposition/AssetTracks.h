// The tracks the composition takes from its media files, with the log lines that explain a render that came
// out without a clip's sound or failed on a file: a clip asked for its sound that has none plays as silence
// (info line), and a file whose tracks cannot be loaded says whether it exists and can be read (error line)
// before its error goes on.
#pragma once

#include "Platform/Media/MediaAsset.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace vlm::assetTracks {

struct TrackPair {
    MediaTrack video;
    std::optional<MediaTrack> audio;
};

// "video" / "audio" / ..., as the log lines name a track's type.
const char* typeName(MediaType type);

// Runs `load`; when it throws, logs "Unable to load <type> track. File exists: <0|1>, Readable: <0|1> " for
// the file and throws the error on unchanged.
const MediaAsset& loadLogged(const std::filesystem::path& path, MediaType type,
                             const std::function<const MediaAsset&()>& load);

// The first video track and, when `withAudio`, the first audio track. Throws MediaError noSuchTrack without
// a video track; an asked-for audio track that is missing is logged and left out.
TrackPair trackPair(const MediaAsset& asset, bool withAudio);

} // namespace vlm::assetTracks
