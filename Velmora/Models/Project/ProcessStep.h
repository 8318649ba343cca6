// What a project reads and sets of one of its processing steps; the pipeline's steps implement it.
#pragma once

#include "Velmora/Models/Project/ProcessStepType.h"
#include "Velmora/Models/Project/StepStatus.h"

#include <QUuid>

#include <memory>

#include <optional>

namespace vlm {

class TYProgress;

class ProcessStep {
public:
    virtual ~ProcessStep() = default;
    virtual ProcessStepType type() const = 0;
    virtual StepStatus status() const = 0;
    // A run id ties a status to the run that set it; none resets the step's run.
    virtual void setStatus(StepStatus status, std::optional<QUuid> runId) = 0;
    // The progress of the running step, when it measures one.
    virtual std::shared_ptr<TYProgress> runProgress() const { return nullptr; }
};

} // namespace vlm
