// The 4K clip the editor's benches open: GoPro-like H.264 (3840x2160, grain, 60 Mbit/s, a key frame every 5 s,
// B-frames), written on first use and kept (a partly written clip never takes its name).
#pragma once

#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <cstdio>
#include <filesystem>

namespace vlm::test {

inline void keepGoPro4KClip(const std::filesystem::path& path, double seconds) {
    if (std::filesystem::exists(path))
        return;
    MediaFixtureSpec spec;
    spec.width = 3840;
    spec.height = 2160;
    spec.durationSeconds = seconds;
    spec.keyFrameInterval = 150;
    spec.grain = 12;
    spec.bitRate = 60'000'000;
    std::fprintf(stderr, "writing %s ...\n", path.c_str());
    const std::filesystem::path partial = path.string() + ".part";
    writeMediaFixture(partial, spec);
    std::filesystem::rename(partial, path);
}

} // namespace vlm::test
