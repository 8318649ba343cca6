// Decoded frames of one video track in their own YUV form, for the compositor and the movie export: the frame
// shown at each asked time, times asked mostly in rising order (one forward decode with frame threads; a time
// behind the current frame seeks back, and one past a later key frame seeks forward). Frames stay in the decoder's format, so a plain copy never passes
// through RGB. One reader belongs to one thread at a time.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"

#include <filesystem>
#include <memory>
#include <optional>

struct AVFrame;

namespace vlm {

class VideoFrameReader {
public:
    using Fail = MediaError;

    // Opens the file and the track's decoder (the first video track when none is named). Throws Fail:
    // fileNotFound, cannotOpen, damaged, noSuchTrack, decoderMissing.
    explicit VideoFrameReader(const std::filesystem::path& path, std::optional<int> trackIndex = std::nullopt);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The frame shown at `time` on the stream's timeline: the last one starting at or before it; the first
    // frame for earlier times, the last for times past the end. Owned by the reader and valid until the next
    // call. Throws Fail: decodeFailed, damaged (no frame at all).
    const AVFrame* frameAt(const MediaTime& time);
    // Presentation time of the frame that frameAt returned last.
    MediaTime frameTime() const;
    // True when the frame at `time` is reached by decoding on from the frame given last, without a seek.
    bool readsOnTo(const MediaTime& time) const;

    const MediaTrack& track() const;
    int64_t decodedFrames() const;
    int seeks() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vlm
