/*
 * Hands message, file and line to logFatalError, which must not return.
 */
#include "RenderTypes/ProgrammingError.h"

#include "TYHelpers/LogFatalError.h"

namespace vlm {

void programmingError(const std::string& message, const char* file, unsigned line) {
    logFatalError(message, file, line);
}

} // namespace vlm
