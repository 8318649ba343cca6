/*
 * Logs the begin and end of a named interval when signposts are enabled; start returns the
 * function that ends it, and a process-wide id pairs the two lines.
 */
#include "TYHelpers/Signposter.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Build.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace vlm {

bool Signposter::isEnabled() {
    // Evaluated once, at first use; changing the environment variable later has no effect.
    static const bool enabled = std::getenv("VLM_SIGNPOSTS") != nullptr || Build::isBeingProfiled();
    return enabled;
}

std::function<void()> Signposter::start(const std::string& name, const std::string& subsystem,
                                        const std::string& category) {
    static std::atomic<std::uint64_t> nextId{1};
    const std::uint64_t id = nextId++;
    const std::string where = " [" + subsystem + "/" + category + "] id " + std::to_string(id);
    if (isEnabled())
        VLM_LOGD("Signpost begin: " + name + where);
    // Shared because copies of the returned function copy their captures: the first call through
    // any copy ends the interval, and later ones log the error suffix.
    auto open = std::make_shared<std::atomic<bool>>(true);
    return [open, name, where] {
        const bool wasOpen = open->exchange(false);
        if (isEnabled())
            VLM_LOGD("Signpost end: " + name + where + (wasOpen ? "" : " [Error] Interval already ended"));
    };
}

} // namespace vlm
