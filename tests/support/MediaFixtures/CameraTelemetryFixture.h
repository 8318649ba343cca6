// A camera's telemetry as its maker writes it into a clip: a GoPro's "gpmd" or a DJI's "djmd" track, or an
// Insta360's trailer after the movie, of an accelerometer whose magnitude follows a profile (jumpAcceleration),
// with the maker's names.
#pragma once

#include "DJIParser/tests/DvtmTestWriter.h"
#include "Insta360Parser/tests/Insta360TestWriter.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm::test {

enum class TelemetryMaker { none, goPro, dji, insta360 };

inline const char* makerName(TelemetryMaker maker) {
    switch (maker) {
    case TelemetryMaker::goPro: return "GoPro";
    case TelemetryMaker::dji: return "DJI";
    case TelemetryMaker::insta360: return "Insta360";
    case TelemetryMaker::none: break;
    }
    return "none";
}

struct CameraTelemetry {
    std::vector<FixtureDataTrack> tracks;
    std::vector<uint8_t> trailer; // after the movie's last box (MediaFixtureSpec::trailer)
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
    } else if (maker == TelemetryMaker::insta360) {
        // The camera names itself in its trailer, not in the movie's metadata.
        out.trailer = insta360::jumpTrailer(seconds, g);
    }
    return out;
}

// A clip's spec (MediaFixtureSpec, SceneClipSpec) given the camera's telemetry over `seconds`.
template <class Spec>
void addCameraTelemetry(Spec& spec, TelemetryMaker maker, double seconds, const std::function<double(double)>& g) {
    auto telemetry = cameraTelemetry(maker, seconds, g);
    spec.dataTracks = std::move(telemetry.tracks);
    spec.trailer = std::move(telemetry.trailer);
    spec.make = std::move(telemetry.make);
    spec.model = std::move(telemetry.model);
}

} // namespace vlm::test
