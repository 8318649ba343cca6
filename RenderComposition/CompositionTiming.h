// Diagnostics of a plan's timing, run before the composition is built: plan times that are not finite, or that
// miss the 120-per-second edit grid by a hair (the kind of drift that leaves one-frame gaps or overlaps between
// steps). They only log; a plan with findings still renders.
#pragma once

#include "RenderTypes/RenderPlan.h"

#include <string>
#include <vector>

namespace vlm {

// One line per plan time that is not finite, or lies less than 1e-6 s from a 1/120 s grid point without being
// on it: the crescendo, the music range, every video step's main and fade range, every music and source
// instruction. Empty when all is well.
std::vector<std::string> compositionTimingIssues(const RenderPlan& plan);

// Logs the findings of compositionTimingIssues as one error line; logs nothing without findings.
void assertNoCompositionTimingDrift(const RenderPlan& plan, const char* file = __builtin_FILE(),
                                    int line = __builtin_LINE());

// "%.9fs[value/timescale]": the form in which the diagnostics write a time.
std::string timingText(const MediaTime& t);

} // namespace vlm
