/*
 * Logs a key the first time it is reported: insert tells whether it is new, and the mutex guards
 * the shared set.
 */
#include "TYHelpers/NotInstalled.h"

#include "Platform/Log/Log.h"

#include <mutex>
#include <set>
#include <string>

namespace vlm {

void reportNotInstalled(const char* key) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(key).second)
        VLM_LOGE(std::string(key) + ": no live service installed; it answers as unavailable");
}

} // namespace vlm
