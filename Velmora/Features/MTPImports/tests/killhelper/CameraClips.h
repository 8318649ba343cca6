// The bytes of a scripted camera's clip, the same in the tests and in the kill helper's process.
#pragma once

#include "tests/support/ByteWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vlm::test {

inline std::string cameraBytes(const std::string& name, std::size_t size) {
    return namedBytes(name, size);
}

// The kill trials' camera: eight clips of one to four MiB.
inline std::vector<std::pair<std::string, std::size_t>> killTrialClips() {
    std::vector<std::pair<std::string, std::size_t>> clips;
    for (int i = 1; i <= 8; ++i)
        clips.emplace_back("GX01000" + std::to_string(i) + ".MP4", (std::size_t(1) << 20) + std::size_t(i) * 397'123);
    return clips;
}

} // namespace vlm::test
