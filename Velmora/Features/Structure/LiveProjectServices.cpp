#include "Velmora/Features/Structure/LiveProjectServices.h"

#include "Velmora/Features/MediaIntegrity/MediaIntegrityChecker.h"
#include "Velmora/Models/AccelerometerData/PendingAccelerometerData.h"

namespace vlm {

QCoro::Task<void> LiveProjectServices::validateTracks(std::shared_ptr<Project> project) {
    const MediaIntegrityChecker checker;
    auto check = checker.validateTracks(std::move(project));
    co_await std::move(check);
}

void LiveProjectServices::captureTraining(std::shared_ptr<Project> project) {
    PendingAccelerometerData::capture(project);
}

} // namespace vlm
