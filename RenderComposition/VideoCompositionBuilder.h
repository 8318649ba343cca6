// Lays a plan's video steps onto a composition and writes the video composition the compositor draws: steps
// alternate between video tracks A and B so a step can keep playing under the start of the next while it fades
// out; the source sound of each audio insert goes onto audio tracks A and B, alternating on its own; slow-motion
// steps are retimed on their track. Layer instructions frame each step (fill, fit or focus-point ramps) and fade
// the previous step out over it. Render size from the format, 1/30 s frames. One builder serves one build.
#pragma once

#include "Platform/Media/MediaComposition.h"
#include "Platform/Media/VideoComposition.h"
#include "RenderComposition/TransformCalculator.h"
#include "RenderTypes/RenderPlan.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

// One inserted step and what framing it needs.
struct TrackStep {
    CalculatedVideoStep step;
    int videoTrackId = 0;
    FramingSource source;
};

class VideoCompositionBuilder {
public:
    // Adds audio track A, audio track B, video track A and video track B to `composition`, in that order.
    // `extensionMovie` is the picture shown under the end title when the plan has no pre-rendered outro; none
    // (or a file without video) logs "Unable to load extensionMovie" and the build goes on without it.
    VideoCompositionBuilder(MediaComposition& composition, RenderFormat format,
                            std::optional<std::filesystem::path> extensionMovie = std::nullopt);

    // The whole build over the plan; returns the video composition. Throws MediaError when a clip cannot be
    // read, std::invalid_argument for unusable ranges or sizes.
    VideoComposition build(const RenderPlan& plan);

    std::vector<TrackStep> addAssetTracks(const std::vector<CalculatedVideoStep>& steps);
    void addVideoLayerInstructions(const std::vector<TrackStep>& steps);
    void configureVideoComposition();
    void extendVideoTrack(const RenderPlan& plan);
    // Logs the validator's findings on the plan's steps and the built video composition as one error line;
    // nothing when there are none. Never fails the build.
    void validate(const RenderPlan& plan) const;

    const CompositionTrack& audioTrackA() const { return *m_audioA; }
    const CompositionTrack& audioTrackB() const { return *m_audioB; }
    const CompositionTrack& videoTrackA() const { return *m_videoA; }
    const CompositionTrack& videoTrackB() const { return *m_videoB; }
    const VideoComposition& videoComposition() const { return m_videoComposition; }

    // Logs an audio insert that starts before the previously inserted sound ended; nothing for the first.
    static void warnIfAudioJoinOverlaps(const std::optional<MediaTime>& previousEnd, const MediaTime& nextStart,
                                        const std::string& clipName);

private:
    void applyFadeTransform(VideoCompositionLayerInstruction& layer, const TrackStep& step, const MediaTime& at) const;

    MediaComposition& m_composition;
    RenderFormat m_format;
    TransformCalculator m_tc;
    std::optional<std::filesystem::path> m_extensionMovie;
    VideoComposition m_videoComposition;
    CompositionTrack* m_audioA;
    CompositionTrack* m_audioB;
    CompositionTrack* m_videoA;
    CompositionTrack* m_videoB;
    CompositionTrack* m_activeAudio;
    CompositionTrack* m_activeVideo;
};

} // namespace vlm
