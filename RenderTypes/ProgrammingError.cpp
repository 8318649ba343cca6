#include "RenderTypes/ProgrammingError.h"

#include "Platform/Log/Log.h"

#include <cstdio>
#include <cstdlib>

namespace vlm {

void programmingError(const std::string& message) {
    VLM_LOGE(message);
    std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace vlm
