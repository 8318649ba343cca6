// The second step: every clip gets its vision analysis (one after another), the clip types are allocated when
// clips were newly analysed or are still undetermined, the problems are recomputed and the rendered
// information is made current (renewed exactly when the allocation ran). Its completion is what "all steps
// done" means. An allocation that fails tells why among the jump's problems.
#pragma once

#include "Velmora/Models/Pipeline/PipelineStep.h"

namespace vlm {

class AnalyseStep final : public PipelineStep {
    Q_OBJECT

public:
    explicit AnalyseStep(const std::shared_ptr<Project>& project);

    std::optional<std::string> statusText() const override;
    bool countsTowardsDone() const override { return true; }
    QCoro::Task<void> reset() override;
    AsyncSemaphore* semaphore() const override { return &stepSemaphores::analyse(); }

    // Why the allocation failed, in words staff can act on: a write that found no room waits for room on the
    // disk holding `folder`; anything else gives the error's text and says how to analyse again.
    static StepFailure failureReason(const std::exception& error, const std::filesystem::path& folder);

    // Throws ProcessStepFail: projectDeallocated, analysisFailed.
    QCoro::Task<void> doAnalysis(CancellationToken cancel);

protected:
    QCoro::Task<void> doWork(CancellationToken cancel) override { return doAnalysis(cancel); }
    std::string className() const override { return "Velmora.AnalyseStep"; }
};

} // namespace vlm
