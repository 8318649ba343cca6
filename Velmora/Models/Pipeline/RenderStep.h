// One render of a project: plans the render type's edit, has the render service write it into the project's
// renders folder ("<render type id>.mp4") and counts it done only when the service replied success and the file
// reads whole. Retried 5 times (10·n² s apart); from the first retry on, a failure runs the project's one-time
// media integrity scan so that the next attempt plans around damaged footage. A plan a customer would get
// broken is not rendered: one without footage, or a cut of the freefall without freefall footage, withdraws its
// type from the jump; one whose sound is music only with no music to play fails (and retries: music may come).
// A movie made without music (the plan found none: the clips' own sound plays in its place) is recorded as such
// in the rendered information, so that it is made again once music comes; when the library held tracks, none of
// them was long enough, and the jump says so. A render that fails puts its reason among the jump's problems; one
// that fails for good where a whole movie of its type is on disk (the one made before, without music) ends done
// with that movie kept. One that failed for want of room waits for room, one that missed a clip's file waits for
// the file: the pipeline tries it again once it has come. Each render is noted in the project's file before the
// service has it: a movie the service finishes after the application has ended is known at the next start for
// what it is (with or without music).
#pragma once

#include "DZInfo/DZInfoProvider.h"
#include "Music/MusicProvider.h"
#include "RenderTypes/RenderPlan.h"
#include "RenderTypes/RenderType.h"
#include "Velmora/Models/Pipeline/PipelineStep.h"

#include <filesystem>

namespace vlm {

class RenderStep final : public PipelineStep {
    Q_OBJECT

public:
    static constexpr double renderTimeout = 240;
    // The least room a first render waits for after a full disk: a movie of 5,000,000 bytes or less is refused
    // for upload as too short, so a render needs more than that.
    static constexpr std::int64_t roomForAMovie = 5'000'001;

    RenderStep(const std::shared_ptr<Project>& project, RenderType renderType);

    const RenderType& renderType() const { return m_renderType; }

    std::string title() const override;
    std::optional<std::string> statusText() const override;
    int maxRetries() const override { return 5; }
    std::vector<ProjectError> projectErrors() const override;
    bool isBlocked() const override;
    QCoro::Task<void> reset() override;
    AsyncSemaphore* semaphore() const override { return &stepSemaphores::render(); }

    // The music provider of the project's rendered information; throws projectDeallocated or noRenderedInfo.
    std::shared_ptr<MusicProvider> musicProvider() const;
    QCoro::Task<void> doRender(CancellationToken cancel);
    // The project's one-time media scan after a failed retry, with its finding logged. Never throws.
    static QCoro::Task<void> validateTracks(std::shared_ptr<Project> project);

    // Why the plan's movie is not offered for this jump at all (its type is withdrawn); none when it is.
    static std::optional<std::string> withdrawalReason(const RenderPlan& plan);
    // Whether the plan's sound is music only and it has no music to play: its movie would be silent throughout.
    static bool isSilentThroughout(const RenderPlan& plan);
    // Why the render of `movie` failed, in words staff can act on, and what it waits for: a full disk names the
    // disk holding the projects and its free bytes (and waits for room above them and above the movie made
    // before, or `roomForAMovie`), a clip of the plan (`clips`) gone from its place names the file (and waits for
    // it), a render service that cannot be reached says so; anything else gives the error's own text, without
    // control characters.
    static StepFailure failureReason(std::exception_ptr error, const std::filesystem::path& movie,
                                     const std::vector<std::filesystem::path>& clips = {});
    // The failure of the render of `type` among a jump's problems, as told there after "Render failed: ".
    static std::optional<std::string> failureOf(const std::vector<ProjectError>& problems, const RenderType& type);

protected:
    QCoro::Task<void> doWork(CancellationToken cancel) override;
    std::string className() const override { return "Velmora.RenderStep"; }

private:
    static StepStatus initialStatus(const Project& project, const RenderType& renderType);
    void setProjectErrors(std::vector<ProjectError> errors);

    RenderType m_renderType;
    std::shared_ptr<DZInfoProvider> m_dzInfoProvider;
    std::vector<ProjectError> m_projectErrors;
    // The last plan would have been silent throughout (cleared by a plan with sound, or by reset()).
    bool m_silentPlan = false;
    // The seconds of music the last movie needed, when it was made without music though the library held tracks
    // (cleared by a movie with music, or by reset()).
    std::optional<double> m_musicTooShortFor;
};

} // namespace vlm
