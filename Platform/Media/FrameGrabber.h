// Frames of a video file at given times, as RGBA pictures scaled down to fit a size: the grabber behind
// thumbnails, the analysis run (a frame every 0.5 s), QR reading and photo extraction. With a tolerance of 0 the
// frame is the one shown at the requested time (the last frame starting at or before it); a tolerance lets it
// take a cheaper nearby frame. A list of times is served in one forward pass, going to a key frame only where
// that skips decoding: on from an IDR key frame (or an HEVC open-GOP one, its leading pictures left out) without a
// seek, by a seek otherwise. One grabber belongs to one thread at a time; it keeps its file and decoder open.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/VideoImage.h"
#include "TYHelpers/Geometry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class FrameGrabber {
public:
    using Fail = MediaError;

    struct Options {
        // Frames are scaled down, aspect kept, to fit this size (after turning, when turning). A zero width or
        // height leaves that side unbounded; frames are never scaled up.
        CGSize maximumSize{0, 0};
        // Turn frames by the track's display matrix so they come out upright.
        bool applyPreferredTransform = false;
        // Which video track (stream index); the first video track when none.
        std::optional<int> trackIndex;
        // Decoder threads; 0: as many as the cores.
        int decoderThreads = 0;
    };

    // One requested time and what came of it: the picture (carrying its frame's time), or the error.
    struct Result {
        MediaTime requestedTime;
        std::optional<VideoImage> image;
        std::optional<MediaError> error;
    };

    // Work counters, so callers and tests can see what a batch cost.
    struct Stats {
        int seeks = 0;
        int64_t decodedFrames = 0;   // frames that came out of the decoder
        int64_t decodedPictures = 0; // pictures the decoder made, with those made ahead and dropped by a seek
        int64_t packetsRead = 0;     // packets of the track read from the file
    };

    // Opens the file and its video decoder. Throws Fail: fileNotFound, cannotOpen, damaged, noSuchTrack (no
    // video track), decoderMissing.
    FrameGrabber(const std::filesystem::path& path, Options options);
    explicit FrameGrabber(const std::filesystem::path& path) : FrameGrabber(path, Options{}) {}
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;
    FrameGrabber(FrameGrabber&&) noexcept;
    FrameGrabber& operator=(FrameGrabber&&) noexcept;

    // How far from the requested time a frame may be; 0 and 0 ask for exact frames. Until set, the key frame
    // before the time will do where reaching the time needs a seek (cheap previews); otherwise frames are exact.
    void setTolerance(MediaTime before, MediaTime after);

    // Previews of a long clip (the trimmer strip): each time gets the key frame at or before it, and only key
    // frames are decoded, each read as its one packet and decoded once, without the deblocking filter; times in
    // one group of pictures share one decode. A stream without an index of key frames gets exact frames. Set
    // before the first frame.
    void setKeyFramesOnly(bool keyFramesOnly);

    // Frames decoded on the way to a requested time, each converted as an answer would be, go to `passed` as
    // the decoder moves past them, so a caller can keep them for later times nearby (dragging over a clip). Only
    // frames the decoder makes anyway: those it may skip are still skipped. Called on the requesting thread.
    void setPassedFrames(std::function<void(VideoImage&&)> passed);

    // Asked before every packet read: true ends the request with Fail cancelled. Called on the requesting thread.
    void setStop(std::function<bool()> stop);

    // The frame at `time`. Times from 0 to the track's end are served (the end gives the last frame).
    // Throws Fail: timeOutOfRange, decodeFailed, damaged.
    VideoImage image(const MediaTime& time);

    // Every time of the list, in ascending time order, to `deliver`; one forward pass over the file. Knowing
    // the next time, the decoder skips frames in between that nothing refers to and, where a seek follows,
    // decodes nothing past the frame it needs. `deliver` returns false to stop early. Failures of single
    // frames come as results with an error.
    void forEachImage(const std::vector<MediaTime>& times, const std::function<bool(Result&&)>& deliver);

    // The same, collected in the order of `times`.
    std::vector<Result> images(const std::vector<MediaTime>& times);

    const MediaTrack& track() const;
    // End of the video track on the asset's timeline.
    MediaTime trackEnd() const;
    Stats stats() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vlm
