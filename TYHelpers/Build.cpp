/*
 * Answers questions about the running process, from the dependency context in debug builds and
 * from the environment for profiling.
 */
#include "TYHelpers/Build.h"

#include "TYHelpers/Dependencies.h"

#include <cstdlib>

namespace vlm {

bool Build::isPreview() {
    if constexpr (!isDebug)
        return false;
    return Dependencies::context() == DependencyContext::preview;
}

bool Build::isUnitTesting() {
    if constexpr (!isDebug)
        return false;
    return Dependencies::context() == DependencyContext::test;
}

bool Build::isProfilerServiceName(std::string_view serviceName) {
    return serviceName.starts_with("application.com.apple.dt.Instruments");
}

bool Build::isBeingProfiled() {
    // Set on the first call, so a later change to the variable goes unnoticed.
    static const bool profiled = [] {
        const char* name = std::getenv("XPC_SERVICE_NAME");
        return name && isProfilerServiceName(name);
    }();
    return profiled;
}

} // namespace vlm
