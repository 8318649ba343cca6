// Decoded frames of one video track in their own YUV form, for the compositor and the movie export: the frame
// shown at each asked time, times asked mostly in rising order (one forward decode with frame threads; a time
// behind the current frame seeks back, and one past a later key frame seeks forward). Frames before the asked
// time that no later frame refers to are not decoded. Frames stay in the decoder's format, so a plain copy never
// passes through RGB. Frames that no asked time shows may be left out when the asked times are known ahead
// (`setShownTimes`). A player that falls behind may ask for fewer frames (`setSkip`): then the frame at a time is
// the last one decoded at or before it. One reader belongs to one thread at a time.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

struct AVFrame;

namespace vlm {

class VideoFrameReader {
public:
    using Fail = MediaError;

    // Opens the file and the track's decoder (the first video track when none is named). Throws Fail:
    // fileNotFound, cannotOpen, damaged, noSuchTrack, decoderMissing.
    // Which frames are decoded at all: every one; only those others refer to; only key frames. Going back from
    // key frames only resumes at the key frame before the next asked time (a seek); otherwise a change holds
    // from the frames the decoder has not been handed yet.
    enum class Skip { none, nonReference, nonKey };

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

    void setSkip(Skip skip);
    Skip skip() const;

    // Every time the reader will be asked for, when known ahead (a render of 60 fps footage at 30 fps): a frame
    // that none of them shows and no other frame refers to is then not decoded at all. The frames given stay
    // exact. An empty list, the default, decodes every frame as asked.
    void setShownTimes(const std::vector<MediaTime>& times);

    // Decoding in order for a caller that keeps the frames itself (a decode several renders share); not mixed with
    // frameAt. The next decoded frame, moved into `into`; false at the end. Throws Fail as frameAt does.
    bool readNext(AVFrame* into);
    // Moves the decoder on to the key frame before `time` when it lies well past the last frame read; frames
    // before that key frame are then never given. True when it moved.
    bool skipTo(const MediaTime& time);
    // readNext: the presentation times (stream units) of the samples handed over since the last call that the
    // decoder was let leave out, as no shown time needed them (reference frames among them are still decoded).
    std::vector<int64_t> takeLeftOut();
    int64_t streamTimestamp(const MediaTime& time) const;
    MediaTime streamTime(int64_t timestamp) const;

    const MediaTrack& track() const;
    int64_t decodedFrames() const;
    // Frames every reader of this process has decoded so far (the benches' count).
    static int64_t decodedInProcess();
    int seeks() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vlm
