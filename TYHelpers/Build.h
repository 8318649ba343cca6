// What kind of build and process this is: debug or release (from the CMake build type), preview or test
// context, and whether a profiler launched us.
#pragma once

#include <string_view>

namespace vlm {

struct Build {
#ifdef VLM_DEBUG_BUILD
    static constexpr bool isDebug = true;
#else
    static constexpr bool isDebug = false;
#endif
    // The desktop program (as opposed to a mobile one): always true here.
    static constexpr bool isMacOS = true;
    // Debug builds follow the dependency context; release builds are never previews or tests.
    static bool isPreview();
    static bool isUnitTesting();
    // Decided once per process from "XPC_SERVICE_NAME".
    static bool isBeingProfiled();
    // Whether a service name is the one a profiler launches programs under.
    static bool isProfilerServiceName(std::string_view serviceName);
};

} // namespace vlm
