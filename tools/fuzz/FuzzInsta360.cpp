// Insta360 trailer, metadata and motion records, and the movie-header search, on an arbitrary file image.
#include "Insta360Parser/Insta360Result.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    vlm::parseInsta360Stream(file, true);
    std::fclose(file);
    return 0;
}
