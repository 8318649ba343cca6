// The process's open-file limit. Debian starts programs with a soft limit of 1,024 under a much higher hard
// limit; servers raise the soft limit at start and keep their connection caps well below what it allows.
#pragma once

#include <cstddef>

namespace vlm {

// Raises the soft limit on open files to the hard limit; returns the soft limit in force afterwards.
std::size_t raiseOpenFileLimit();
// The soft limit on open files now (a large number when unlimited).
std::size_t openFileLimit();

} // namespace vlm
