// Opening a media file for the layer's readers, with FFmpeg's failures mapped to MediaError cases. Internal to
// Platform/Media.
#pragma once

#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/MediaAsset.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vlm::media {

// Opens and probes the file or throws MediaError (fileNotFound, cannotOpen, damaged, cancelled). With `limit`, an
// opening that reads past it is cannotOpen.
ff::FormatContext openOrThrow(const std::filesystem::path& path, const AVIOInterruptCB* interrupt = nullptr,
                              ff::ReadLimit* limit = nullptr);

// The stream at `index`, which must be of the given kind (any kind when `type` is none); throws noSuchTrack.
AVStream* streamOrThrow(AVFormatContext* context, int index);

// Byte offset just past the stream's last indexed sample; 0 when the container keeps no index.
int64_t indexedEnd(const AVStream* stream);

// The case's sentence with the file's name and the detail in brackets, for the readers' failures.
MediaError fileError(MediaError::Case kind, const std::filesystem::path& path, const std::string& detail,
                     int code = 0);

// The reader's track: the one at `index` when given (only if of `type`), else the first of `type`; throws
// noSuchTrack with `missing` as the detail.
MediaTrack chooseTrack(const MediaAsset& asset, std::optional<int> index, MediaType type,
                       const std::filesystem::path& path, const std::string& missing);

// A decoder for `stream`, with every other stream of the input discarded; throws decoderMissing.
ff::CodecContext openTrackDecoder(AVFormatContext* input, AVStream* stream, const std::filesystem::path& path,
                                  int threads = 0);

// The best presentation time the decoder knows for a frame, in stream units; AV_NOPTS_VALUE when none.
inline int64_t frameTimestamp(const AVFrame* frame) {
    return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}

// Presentation time of the stream's last indexed sample, in stream units; AV_NOPTS_VALUE without an index.
int64_t lastIndexedTimestamp(const AVStream* stream);

// False when a top-level box of an MP4/QuickTime file claims more bytes than the file holds. An Insta360
// trailer after the last box is no part of the boxes: they end where it begins.
bool topLevelBoxesComplete(const std::filesystem::path& path);

// Presentation time of the last key frame shown at or before `ts` (stream units), estimated from the index;
// AV_NOPTS_VALUE without one.
int64_t keyFrameBefore(AVStream* stream, int64_t ts);

// Stream ticks of a few frames: decoding that many is cheaper than flushing a decoder of `threads` threads.
int64_t seekMargin(const AVStream* stream, int threads);

MediaType mediaTypeOf(const AVStream* stream);

inline MediaTime streamTime(const AVStream* stream, int64_t timestamp) {
    return mediaTimeOf(timestamp, stream->time_base.num, stream->time_base.den);
}

// The stream timestamp at or before `time` (rounded down), for seeking and comparing.
int64_t streamTimestamp(const AVStream* stream, const MediaTime& time);

} // namespace vlm::media
