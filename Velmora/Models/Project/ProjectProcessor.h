// The project's side of its processing pipeline: the calls a project makes on the processor it owns. The
// pipeline implements it; tests put a recording fake in its place.
#pragma once

#include "Velmora/Models/Project/ProcessStep.h"
#include "Velmora/Models/Project/ProcessStepType.h"

#include <QCoroTask>

#include <memory>
#include <string>

namespace vlm {

class Project;

class ProjectProcessor {
public:
    virtual ~ProjectProcessor() = default;

    // The owning project, held weakly.
    virtual void setProject(std::weak_ptr<Project> project) = 0;
    // Builds the steps once, after the project is set.
    virtual void addProcessSteps() = 0;
    // Whether a sequence task is running.
    virtual bool hasSequentialProcessingTask() const = 0;
    // Cancels a running sequence and starts a new one; nothing without a project.
    virtual void startSequentialProcessing() = 0;
    // Cancels the sequence, renews the rendered information when photos or renders are reset, resets the steps
    // from the first of that kind and starts again.
    virtual QCoro::Task<void> restart(ProcessStepType from, std::string reason) = 0;
    // Stops the sequence and every step's work.
    virtual void cancel() = 0;

    // A failed step that is not the upload step.
    virtual bool hasFailedStep() const = 0;
    // Every step that counts toward completion is done (true without steps).
    virtual bool allStepsDone() const = 0;
    // The render steps no longer match the project's render types (false without a project).
    virtual bool renderTypesChanged() const = 0;
    // The first step of a kind, or null.
    virtual ProcessStep* firstStep(ProcessStepType type) const = 0;
};

} // namespace vlm
