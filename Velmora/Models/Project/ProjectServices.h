// What a project needs of the subsystems built around it: its processing pipeline, its validation against
// the expectations of a finished jump, the media integrity scan of its clips, the jump on the web service and
// the training capture on approval. One provider in the dependency container; the application installs the
// real one at launch, tests a recording fake.
#pragma once

#include "Velmora/Models/Project/ProjectError.h"
#include "Velmora/Models/Project/ProjectProcessor.h"

#include <QCoroTask>
#include <QUuid>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class Project;
class VideoSources;

class ProjectServices {
public:
    virtual ~ProjectServices() = default;

    // A new processor with no project, no steps and no sequence task.
    virtual std::unique_ptr<ProjectProcessor> makeProcessor() = 0;
    // The project's problems against the current expectations, noBooking first when it has no booking.
    virtual std::vector<ProjectError> problems(const Project& project) = 0;
    // Scans every clip's tracks, records damaged ranges and may take an approval back; never throws.
    virtual QCoro::Task<void> validateTracks(std::shared_ptr<Project> project) = 0;

    // Looks the jump of the claim id up and updates it from the project, or creates it. Throws on failure.
    virtual QCoro::Task<void> fetchOrCreateJump(std::shared_ptr<Project> project, QUuid claimId,
                                                std::string uploadName) = 0;
    // Removes the jump of the claim id, retrying by itself; throws when it gives up.
    virtual QCoro::Task<void> destroyJump(QUuid claimId, std::optional<std::string> customerName) = 0;
    // Sends the favourite flag and comment of the jump. Throws on failure.
    virtual QCoro::Task<void> updateJump(QUuid claimId, bool favourite,
                                         std::optional<std::string> favouriteComment) = 0;
    // Starts the training capture of an approved jump; returns at once.
    virtual void captureTraining(std::shared_ptr<Project> project) = 0;
    // Allocates the clip types of the sources again across all cameras, placing points only where a type
    // changes (after a merge). Nothing unless the allocator is installed. Throws on failure.
    virtual QCoro::Task<void> reallocateTypes(std::shared_ptr<VideoSources> sources) {
        (void)sources;
        co_return;
    }
};

// Where the live services are not installed (tests, previews; LiveProjectServices in the programs): a
// processor without steps that never runs, validation of the booking and footage only, no scan, no capture,
// and jump calls that fail with "Jump service not available".
class UnwiredProjectServices final : public ProjectServices {
public:
    class Fail : public std::runtime_error {
    public:
        Fail() : std::runtime_error("Jump service not available") {}
    };

    std::unique_ptr<ProjectProcessor> makeProcessor() override;
    std::vector<ProjectError> problems(const Project& project) override;
    QCoro::Task<void> validateTracks(std::shared_ptr<Project> project) override;
    QCoro::Task<void> fetchOrCreateJump(std::shared_ptr<Project> project, QUuid claimId,
                                        std::string uploadName) override;
    QCoro::Task<void> destroyJump(QUuid claimId, std::optional<std::string> customerName) override;
    QCoro::Task<void> updateJump(QUuid claimId, bool favourite, std::optional<std::string> favouriteComment) override;
    void captureTraining(std::shared_ptr<Project> project) override;
};

// Live: LiveProjectServices, installed by LiveServices; tests and previews: UnwiredProjectServices.
struct ProjectServicesKey {
    using Value = std::shared_ptr<ProjectServices>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm
