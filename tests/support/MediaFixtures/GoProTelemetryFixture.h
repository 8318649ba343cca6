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

// Payloads of one second each, 200 accelerometer samples along z with magnitude f(time), from the named device.
inline std::vector<gpmf::Bytes> accelPayloads(int seconds, const std::function<double(double)>& f,
                                              const std::string& deviceName = "HERO Test") {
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
            "DEVC", {gpmf::numbers<uint32_t>("DVID", 'L', {1}), gpmf::text("DVNM", deviceName),
                     gpmf::nested("STRM", {gpmf::text("STNM", "Accelerometer"), gpmf::numbers<int16_t>("SCAL", 's', {100}),
                                           gpmf::numbers<int16_t>("ACCL", 's', values, 3)})}));
    }
    return payloads;
}

// A "gpmd" data track of the payloads, one a second.
inline FixtureDataTrack goProTrack(const std::vector<gpmf::Bytes>& payloads) {
    FixtureDataTrack track;
    track.codecTag = "gpmd";
    track.timescale = 1000;
    for (size_t i = 0; i < payloads.size(); ++i)
        track.samples.push_back({double(i), 1.0, payloads[i]});
    return track;
}

// The accelerometer's magnitude (m/s²) through a jump, as a camera on the jumper feels it: about 1 g with the
// engine's shake in the aircraft; at the exit a drop towards 0 g, rising back to 1 g over 10 s as the air
// slows the fall to terminal speed; the opening shock, 4 g for some 5 s; swaying under canopy; the landing's
// jolt, then rest. Landing at or before the opening leaves it out.
inline std::function<double(double)> jumpAcceleration(double exit, double opening, double landing = 0) {
    return [=](double t) {
        constexpr double g = 9.8;
        if (t < exit)
            return g + 0.4 * std::sin(t * 40);
        if (t < exit + 10 && t < opening)
            return 0.5 + (g - 0.5) * (t - exit) / 10;
        if (t < opening)
            return g + 0.6 * std::sin(t * 3.3);
        if (t < opening + 5)
            return g + 3 * g * std::sin(M_PI * (t - opening) / 5);
        if (landing <= opening || t < landing)
            return g + 2.0 * std::sin(t * 0.9);
        if (t < landing + 1)
            return 2.5 * g;
        return g;
    };
}

// A movie (one frame per second, 64 x 36) at `path` whose "gpmd" data track carries the payloads, one per second.
inline void writeGoProMovie(const std::filesystem::path& path, const std::vector<gpmf::Bytes>& payloads) {
    MediaFixtureSpec spec;
    spec.width = 64;
    spec.height = 36;
    spec.frameRateNum = 1;
    spec.durationSeconds = double(payloads.size());
    spec.dataTracks.push_back(goProTrack(payloads));
    writeMediaFixture(path, spec);
}

} // namespace vlm::test
