/*
 * Counts the CPUs in the calling thread's affinity mask, falling back to the hardware count, and
 * never answers below 1.
 */
#include "TYHelpers/Processors.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace vlm {

int usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace vlm
