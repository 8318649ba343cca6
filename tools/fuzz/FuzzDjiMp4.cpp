// DJI MP4 box reader and metadata decoder on an arbitrary file image.
#include "DJIParser/DjiResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlm::parseDjiData(std::span(data, size));
    return 0;
}
