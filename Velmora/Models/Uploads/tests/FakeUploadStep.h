// An upload step for the queue's tests, as the pipeline's behaves towards the queue.
#pragma once

#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "Velmora/Models/Uploads/ProjectUpload.h"

#include <utility>
#include <vector>

namespace vlm::test {

// An upload step as the pipeline's behaves towards the queue: its own setter turns done into waiting, and a
// reset (setting ready) ends the run an upload belongs to.
class FakeUploadStep final : public FakeStep, public UploadStepUpdates {
public:
    FakeUploadStep() : FakeStep(ProcessStepType::upload) {}
    // Puts one in place of the processor's upload step.
    static void install(FakeProcessor& processor) {
        for (auto& step : processor.steps)
            if (step->type() == ProcessStepType::upload)
                step = std::make_unique<FakeUploadStep>();
    }
    void setStatus(StepStatus status, std::optional<QUuid> runId) override {
        if (runId && *runId != run)
            return;
        if (status.kind() == StepStatus::Case::ready)
            run = QUuid::createUuid();
        FakeStep::setStatus(status.kind() == StepStatus::Case::done ? StepStatus::waitingForUpload() : status, runId);
    }
    QUuid beginUpload() override {
        setStatus(StepStatus::running(), run);
        return run;
    }
    void markUploadDone(const QUuid& r) override {
        if (current(r))
            FakeStep::setStatus(StepStatus::done(), r);
    }
    void uploadDidFail(std::exception_ptr, const QUuid& r) override {
        if (current(r)) {
            ++failures;
            setStatus(StepStatus::failed(), r);
        }
    }
    bool requeueCancelledUpload(const QUuid& r) override {
        if (!current(r))
            return false;
        setStatus(StepStatus::waitingForUpload(), r);
        return true;
    }
    void setUploadProgress(std::int64_t uploaded, std::int64_t total) override { progress.emplace_back(uploaded, total); }

    QUuid run = QUuid::createUuid();
    int failures = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;

private:
    bool current(const QUuid& r) const { return r == run && status().kind() == StepStatus::Case::running; }
};

} // namespace vlm::test
