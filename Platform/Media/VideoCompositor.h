// Our own compositor: draws each output frame of a composition from its video composition. For every frame time
// it finds the instruction, maps each visible layer's track to its source frame (a scaled stretch repeats
// frames: slow motion), and composes bottom to top. The pixel work stays in YUV 4:2:0: a single opaque layer
// whose frame already has the output's size and format is handed on as decoded (no copy); a layer that only
// needs scaling (and a crop of its overhang) to fill the frame goes through libswscale in slices on all CPUs,
// alone or under a fade; anything else is warped and blended plane by plane with OpenCV (warpAffine,
// addWeighted). Decoders are opened once per source track and run forward with frame threads. The video
// composition's overlay, when it has one, is blended over the composed frame last. One compositor belongs to
// one thread; its composers (see gather) may draw on others.
#pragma once

#include "Platform/Media/MediaComposition.h"
#include "Platform/Media/MovieExport.h"
#include "Platform/Media/SharedVideoDecodes.h"
#include "Platform/Media/VideoComposition.h"
#include "Platform/Media/VideoFrameReader.h"

#include <memory>
#include <string>
#include <vector>

namespace vlm {

class VideoCompositor : public VideoFrameSource {
public:
    // Keeps references to both; they must outlive the compositor. The render size must be even.
    VideoCompositor(const MediaComposition& composition, const VideoComposition& videoComposition);
    ~VideoCompositor() override;

    // The output frame at `time`. Throws MediaError when a source cannot be read.
    const AVFrame* frame(int64_t n, const MediaTime& time) override;

    // The same in two halves, so reading the sources of one frame overlaps with composing others: gather()
    // decodes a frame's layers on the compositor's thread (they hold their own references to the decoded
    // pictures, so the readers go on), compose() draws them on any thread through a composer of its own.
    struct Gathered;
    class Composer;
    std::shared_ptr<Gathered> gather(const MediaTime& time);
    // `scaleThreads`: slices of each scale (0: one per CPU; 1 where several composers share the CPUs).
    std::shared_ptr<Composer> makeComposer(int scaleThreads) const;
    // Owned by the composer (or the gathered frame), valid until its next compose or while `frame` lives.
    const AVFrame* compose(Composer& composer, const Gathered& frame);
    // While the render service keeps finished frames (FinishedFrames): for a frame that is one opaque layer
    // covering the output with no overlay on it, a key naming its source frame (the file as it is on disk), the
    // layer's place and the output's size; empty otherwise. Two frames with the same key compose to the same
    // bytes.
    static const std::string& pictureKey(const Gathered& frame);

    // Every time frames will be asked for, when known ahead (an export): the readers then leave out the source
    // frames none of them shows (a 60 fps source in a 30 fps render) where no other frame refers to them.
    void planFrames(const std::vector<MediaTime>& times);
    // In the render service, a planned export takes its source frames from decodes it shares with other renders
    // of the same files at the same time (SharedVideoDecodes), and reads on its own what they cannot give. It
    // leaves them once it stops asking: here, from any thread (a cancel), and by a skip other than none.
    void leaveShared();
    // The taker it shares decodes as (before planFrames), so its owner can tell when it waits for the others.
    void setSharedTaker(std::shared_ptr<SharedVideoDecodes::Taker> taker);
    // Which source frames the readers decode (a player behind its clock asks for fewer); new readers follow.
    void setSkip(VideoFrameReader::Skip skip);
    // The last frame drew the same source frames in the same places as the one before it, with no overlay:
    // the same picture.
    bool repeatedLast() const;

    struct Stats {
        int64_t passedThrough = 0; // decoded frames handed on unchanged
        int64_t scaled = 0;        // one layer scaled to fill the frame
        int64_t blended = 0;       // warped and/or blended layers
        int64_t black = 0;         // no instruction or no visible layer
        int64_t overlaid = 0;      // frames the overlay was drawn on
        int64_t decoded = 0;       // source frames decoded, by every reader so far
        int64_t seeks = 0;         // times a reader had to seek
        int64_t shared = 0;        // source frames taken from a decode shared with other renders
    };
    Stats stats() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vlm
