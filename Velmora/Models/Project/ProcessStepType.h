// The kinds of a project's processing steps, in pipeline order; a restart from a kind resets the first step
// of that kind and every step after it.
#pragma once

#include <string>

namespace vlm {

enum class ProcessStepType { findBooking, analyse, photos, render, upload };

namespace processStepType {
// "findBooking", "analyse", "photos", "render", "upload".
std::string name(ProcessStepType type);
} // namespace processStepType

} // namespace vlm
