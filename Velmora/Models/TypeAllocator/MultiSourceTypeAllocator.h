// Clip types of a whole jump: one type allocator per camera source, their passes called in a fixed order
// across the sources, the primary source chosen between the passes, the exit-interview fallback of a lone
// handcam and the jump's one landing-plus-interview. One progress node for the whole run. One run per object;
// main thread.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/TypeAllocator/TypeAllocator.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class MultiSourceTypeAllocator {
public:
    // A videographer with at least this many regular clips before its freefall is primary.
    static constexpr int videographerPrimaryRegularClips = 3;
    // The camera guess needs more than this many freefall frames in the best clip.
    static constexpr int probableCameraFreefallFrames = 8;

    explicit MultiSourceTypeAllocator(VideoSourcesRef videoSources);

    const VideoSourcesRef& videoSources() const { return m_videoSources; }
    const std::vector<std::unique_ptr<TypeAllocator>>& allocators() const { return m_allocators; }
    const std::shared_ptr<TYProgress>& tyProgress() const { return m_tyProgress; }

    // The whole run; throws CancellationError (before anything is applied) when cancelled. `force` places the
    // interest points of clips whose type did not change too.
    QCoro::Task<void> allocate(bool force, CancellationToken cancel = {});
    void choosePrimarySource();
    QCoro::Task<void> allocateInterviews();
    QCoro::Task<void> allocateLandingPlusExitInterview();

    // The camera the clips' freefall frames suggest: the clip with the most "h_freefall" and "v_freefall"
    // frames decides (handcam when it has fewer vertical than horizontal ones); none with 8 or fewer.
    static QCoro::Task<std::optional<CameraType>> probableCameraType(ClipList clips);

private:
    const VideoSourcesRef m_videoSources;
    std::vector<std::unique_ptr<TypeAllocator>> m_allocators;
    const std::shared_ptr<TYProgress> m_tyProgress;
};

} // namespace vlm
