// A jump the local media server lists: booked, approved and uploaded, processed, with its renders and twenty
// photos on disk. Made through the shell's fixtures and put in their project list.
#pragma once

#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "Velmora/Models/Project/RenderedInfo.h"

#include <chrono>
#include <string>

namespace vlm::test {

inline ProjectRef servableJump(ShellEnv& env, const std::string& customer) {
    auto p = env.loaded(customer, {Camera(CameraType::videographer)}, false, booking(7, customer));
    p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
    for (const auto& type : p->videoSources()->availableRenderKinds(p->booking()))
        writeFile(*p->rendersFolder() / (type.id() + ".mp4"), "movie");
    for (int i = 0; i < 20; ++i)
        writeFile(*p->photosFolder() / ("photo" + std::to_string(i) + ".jpg"), "jpeg");
    ShellEnv::setState(p, ProjectListState::readyForReview);
    ShellEnv::setState(p, ProjectListState::uploaded);
    for (auto& step : ShellEnv::processorOf(p).steps)
        step->setStatus(StepStatus::done(), std::nullopt);
    p->setProcessingFinishedAt(std::chrono::system_clock::now());
    return p;
}

} // namespace vlm::test
