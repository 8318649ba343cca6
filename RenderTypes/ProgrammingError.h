// Programming errors in the render model (a forbidden value, a question a type cannot answer) stop the
// process with a fatal message; they are never reported as recoverable errors.
#pragma once

#include <string>

namespace vlm {

[[noreturn]] void programmingError(const std::string& message, const char* file = __builtin_FILE(),
                                   unsigned line = __builtin_LINE());

} // namespace vlm
