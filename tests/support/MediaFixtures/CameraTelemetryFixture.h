// A camera's telemetry as its maker writes it into a clip: a GoPro's "gpmd" or a DJI's "djmd" track of an
// accelerometer whose magnitude follows a profile (jumpAcceleration), with the maker's names.
#pragma once

#include "DJIParser/tests/DvtmTestWriter.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm::test {

enum class TelemetryMaker { none, goPro, dji };

inline const char* makerName(TelemetryMaker maker) {
    return maker == TelemetryMaker::goPro ? "GoPro" : maker == TelemetryMaker::dji ? "DJI" : "none";
}

struct CameraTelemetry {
    std::vector<FixtureDataTrack> tracks;
    std::optional<std::string> make;
    std::optional<std::string> model;
};

// Nothing for TelemetryMaker::none.
inline CameraTelemetry cameraTelemetry(TelemetryMaker maker, double seconds, const std::function<double(double)>& g) {
    CameraTelemetry out;
    if (maker == TelemetryMaker::goPro) {
        out.tracks.push_back(goProTrack(accelPayloads(int(std::ceil(seconds)), g)));
        out.make = "GoPro";
        out.model = "HERO Test";
    } else if (maker == TelemetryMaker::dji) {
        out.tracks.push_back(dvtm::djiTrack(seconds, g));
        out.make = "DJI";
        out.model = "OsmoAction5 Pro";
    }
    return out;
}

} // namespace vlm::test
