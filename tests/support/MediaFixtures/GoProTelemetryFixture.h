// GoPro movies with generated accelerometer telemetry: one GPMF payload per second of 200 samples along z
// whose magnitude follows a profile, in the "gpmd" track of a small movie of one frame per second.
#pragma once

#include "GoProParser/tests/GpmfTestWriter.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vlm::test {

// Payloads of one second each, 200 accelerometer samples along z with magnitude f(time).
inline std::vector<gpmf::Bytes> accelPayloads(int seconds, const std::function<double(double)>& f) {
    std::vector<gpmf::Bytes> payloads;
    for (int s = 0; s < seconds; ++s) {
        std::vector<int16_t> values;
        for (int k = 0; k < 200; ++k) {
            const double t = s + k / 200.0;
            values.push_back(0);
            values.push_back(0);
            values.push_back(int16_t(std::lround(f(t) * 100)));
        }
        payloads.push_back(gpmf::nested(
            "DEVC", {gpmf::numbers<uint32_t>("DVID", 'L', {1}), gpmf::text("DVNM", "HERO Test"),
                     gpmf::nested("STRM", {gpmf::text("STNM", "Accelerometer"), gpmf::numbers<int16_t>("SCAL", 's', {100}),
                                           gpmf::numbers<int16_t>("ACCL", 's', values, 3)})}));
    }
    return payloads;
}

// A movie (one frame per second, 64 x 36) at `path` whose "gpmd" data track carries the payloads, one per second.
inline void writeGoProMovie(const std::filesystem::path& path, const std::vector<gpmf::Bytes>& payloads) {
    MediaFixtureSpec spec;
    spec.width = 64;
    spec.height = 36;
    spec.frameRateNum = 1;
    spec.durationSeconds = double(payloads.size());
    FixtureDataTrack track;
    track.codecTag = "gpmd";
    track.timescale = 1000;
    for (size_t i = 0; i < payloads.size(); ++i)
        track.samples.push_back({double(i), 1.0, payloads[i]});
    spec.dataTracks.push_back(track);
    writeMediaFixture(path, spec);
}

} // namespace vlm::test
