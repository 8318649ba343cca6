// Render plans of any length for wrapper tests and the transport benchmark.
#pragma once

#include "RenderTypes/DurationScale.h"
#include "RenderTypes/RenderPlan.h"

#include <memory>
#include <vector>

namespace vlm::test {

// Uses fixed values, so two plans of the same length have the same content. Only the step list
// grows with stepCount; zero or a negative count gives a plan without steps.
inline RenderPlan samplePlan(int stepCount) {
    auto s = [](double seconds) { return MediaTime::seconds(seconds); };
    const auto clip = std::make_shared<RenderClip>(QUrl::fromLocalFile("/footage/jump 7/GX010001.MP4"), ClipType::freefall, s(600),
                                                   Orientation::up, std::nullopt,
                                                   std::vector<FocusPoint>{{s(0), 0.5}, {s(2.5), 0.62}}, FocusPoint{s(9), 0.4});
    std::vector<CalculatedVideoStep> steps;
    for (int i = 0; i < stepCount; ++i) {
        // Step i spans i to i + 1.5 s and i to i + 1 s. Every third step has an extra range and
        // the two flags alternate, so the mix repeats after six steps: step 0 has 0.5 to 1 s with
        // false and true, step 3 has 3.5 to 4 s with true and false.
        steps.push_back({clip, MediaTimeRange::secondsFromTo(i, i + 1.5), MediaTimeRange::secondsFromTo(i, i + 1),
                         i % 3 == 0 ? std::optional(MediaTimeRange::secondsFromTo(i + 0.5, i + 1)) : std::nullopt, i % 2 == 1,
                         DurationScale::realtime(), i % 2 == 0, std::nullopt});
    }
    const std::vector<AudioInstruction> music = {AudioInstruction::fixed(0, s(0)), AudioInstruction::ramp(0, 0.8f, MediaTimeRange::secondsFromTo(2, 4))};
    const std::vector<AudioInstruction> source = {AudioInstruction::fixed(1, s(0))};
    const auto details = std::make_shared<DropzoneDisplayDetails>(
        "Skydive Velmora", QUrl("https://skydive.example/jumps"), "+44 1234 567890", "hello@skydive.example",
        std::filesystem::path("/data/logo.png"), std::nullopt, std::filesystem::path("/data/outro logo.png"));
    return RenderPlan(steps, s(31.25), s(4), s(6), std::nullopt, music, source, details, {RenderKind::main, RenderSource::both});
}

} // namespace vlm::test
