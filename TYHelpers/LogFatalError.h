// For states the program cannot go on from (programming errors): logs "FATAL: <message>, File: <file>,
// Line:<line>" at error severity, which is written before the call goes on, then stops the process.
#pragma once

#include <string>

namespace vlm {

[[noreturn]] void logFatalError(const std::string& message, const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE());

} // namespace vlm
