/*
 * Reads the process's soft descriptor limit, raising it first on request; both functions answer
 * 1024 when it cannot be read.
 */
#include "TYHelpers/OpenFiles.h"

#include <sys/resource.h>

#include <limits>

namespace vlm {

namespace {
std::size_t asCount(rlim_t value) {
    // Unlimited or very large values become INT_MAX.
    if (value == RLIM_INFINITY || value > rlim_t(std::numeric_limits<int>::max()))
        return std::size_t(std::numeric_limits<int>::max());
    return std::size_t(value);
}
} // namespace

std::size_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // Updated only on success, so a refused raise returns the old soft limit.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return asCount(limit.rlim_cur);
}

std::size_t openFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    return asCount(limit.rlim_cur);
}

} // namespace vlm
