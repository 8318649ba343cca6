// What a plan must be before anything renders it: the application checks a plan before sending it and the render
// service checks it again, with its source files, before opening them. A plan that fails gets a sentence that
// says what is wrong with it instead of an empty or endless movie.
#pragma once

#include "RenderTypes/RenderPlan.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vlm::renderPlanCheck {

// No recipe makes a render this long (the longest, a full edit with every story clip, stays well under it).
inline constexpr double maxRenderSeconds = 30 * 60;
// Rounding between the plan's times and a container's: a step may end this far past its clip.
inline constexpr double clipEndSlack = 0.1;

// The first thing that makes the plan unrenderable, as a sentence; none for a plan that can be rendered: at least
// one step, each with a length on both timelines, its source range inside its clip (as the plan gives the clip's
// length), and the whole render no longer than maxRenderSeconds.
std::optional<std::string> problem(const RenderPlan& plan);

// "Not a file that can be rendered: <path>" unless the path leads to a regular file.
std::optional<std::string> sourceFileProblem(const std::filesystem::path& path);

// "The music file cannot be played: <path> (<why>)" when the plan's music is no piece of music the renderer can
// play (unplayableAudio); none for a plan without music. Reads at most a bounded part of the file.
std::optional<std::string> musicProblem(const RenderPlan& plan);

// The same with the sources themselves: each clip's file a regular file (a pipe or a device would hold the
// renderer in open()) whose probed length holds its steps. Probes each clip once (through its asset).
std::optional<std::string> sourceProblem(const RenderPlan& plan);

} // namespace vlm::renderPlanCheck
