// Clip types of one camera source of a jump from the clips' vision analyses: QR cards, short clips hidden,
// the freefall, the interview before the jump, plain footage, the landing, canopy flight (handcam), the
// interview after the jump. Proposals are made in passes on analysed clips; only apply() writes them into the
// clips and the source. The multi-source allocator calls the passes in a fixed order; main thread, one pass at
// a time.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/TypeAllocator/AnalysedClip.h"

#include <QCoroTask>

#include <memory>

namespace vlm {

class TypeAllocator {
public:
    // More than this many "h_freefall" frames make a handcam freefall; a videographer needs at least
    // `videographerFreefallFrames` "v_freefall" frames and more than `freefallFrames` with "v_opened".
    static constexpr int freefallFrames = 8;
    static constexpr int videographerFreefallFrames = 4;
    // Clips shorter than this (seconds) are hidden unless they show a QR card.
    static constexpr double shortClipSeconds = 3;

    // Copies the source's clips and camera type as they are now.
    explicit TypeAllocator(VideoMediaSourceRef source);

    const VideoMediaSourceRef& videoMediaSource() const { return m_videoMediaSource; }
    const ClipList& clips() const { return m_clips; }
    CameraType cameraType() const { return m_cameraType; }
    const std::shared_ptr<TYProgress>& tyProgress() const { return m_tyProgress; }
    const AnalysedClipList& analysedClips() const { return m_analysedClips; }
    void setAnalysedClips(AnalysedClipList clips) { m_analysedClips = std::move(clips); }

    // Pass 1: loads the analyses, then QR clips, short clips, the freefall, the intro interview and the clips
    // before the freefall. Throws CancellationError after loading when cancelled.
    QCoro::Task<void> allocateUpToFreefall(CancellationToken cancel = {});
    // Pass 2: the landing, canopy (handcam) or hidden clips before the landing (videographer), the exit
    // interview and the rest. Throws CancellationError at its end when cancelled.
    QCoro::Task<void> allocateAfterFreefall(CancellationToken cancel = {});
    // A lone handcam without landing or exit interview: its last canopy clip is the exit interview.
    void useLastCanopyAsExitInterview();
    // Places the landing clip's interest points and makes it landing-plus-interview when a face talks at the
    // landing point.
    QCoro::Task<void> setLandingPlusExitInterviewIfAppropriate();
    // Writes the canopy count and the proposed types; clips whose type changed (all with force) get their
    // interest points placed again, one after another.
    QCoro::Task<void> apply(bool force);

    // The building blocks of the passes.
    AnalysedClipRef findFreefall();
    void findIntroInterview();
    AnalysedClipRef findHandcamLanding();
    AnalysedClipRef findVideographerLanding();
    void findCanopy();
    void findExitInterview();

private:
    AnalysedClipList undetermined() const;
    AnalysedClipRef first(ClipType type) const;
    // The analysed clips before `clip` (found by the clip's id); all of them when it is null.
    AnalysedClipList before(const AnalysedClipRef& clip) const;
    AnalysedClipList after(const AnalysedClipRef& clip) const;

    const VideoMediaSourceRef m_videoMediaSource;
    const ClipList m_clips;
    const CameraType m_cameraType;
    const std::shared_ptr<TYProgress> m_tyProgress;
    AnalysedClipList m_analysedClips;
};

} // namespace vlm
