/*
 * Reports to the log if its level admits errors, and to standard error regardless, then aborts.
 */
#include "TYHelpers/LogFatalError.h"

#include "Platform/Log/Log.h"

#include <cstdio>
#include <cstdlib>

namespace vlm {

void logFatalError(const std::string& message, const char* file, unsigned line) {
    if (log::Dispatcher::shared().globalLevel() & log::Error)
        VLM_LOGE("FATAL: " + message + ", File: " + file + ", Line:" + std::to_string(line));
    std::fprintf(stderr, "Fatal error: %s: file %s, line %u\n", message.c_str(), file, line);
    // Flushed by hand because abort need not flush streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace vlm
