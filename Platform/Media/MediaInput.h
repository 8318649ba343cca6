// Opening a media file for the layer's readers, with FFmpeg's failures mapped to MediaError cases. Internal to
// Platform/Media.
#pragma once

#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/MediaAsset.h"

#include <filesystem>

namespace vlm::media {

// Opens and probes the file or throws MediaError (fileNotFound, cannotOpen, damaged, cancelled).
ff::FormatContext openOrThrow(const std::filesystem::path& path, const AVIOInterruptCB* interrupt = nullptr);

// The stream at `index`, which must be of the given kind (any kind when `type` is none); throws noSuchTrack.
AVStream* streamOrThrow(AVFormatContext* context, int index);

// Byte offset just past the stream's last indexed sample; 0 when the container keeps no index.
int64_t indexedEnd(const AVStream* stream);

// Presentation time of the stream's last indexed sample, in stream units; AV_NOPTS_VALUE without an index.
int64_t lastIndexedTimestamp(const AVStream* stream);

// False when a top-level box of an MP4/QuickTime file claims more bytes than the file holds.
bool topLevelBoxesComplete(const std::filesystem::path& path);

MediaType mediaTypeOf(const AVStream* stream);

inline MediaTime streamTime(const AVStream* stream, int64_t timestamp) {
    return mediaTimeOf(timestamp, stream->time_base.num, stream->time_base.den);
}

// The stream timestamp at or before `time` (rounded down), for seeking and comparing.
int64_t streamTimestamp(const AVStream* stream, const MediaTime& time);

} // namespace vlm::media
