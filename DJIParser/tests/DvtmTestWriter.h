// Test-side writer of DJI "djmd" metadata: the protobuf header and per-frame records (timing, orientation,
// accelerometer in g), and a data track of a clip whose accelerometer magnitude follows a profile.
#pragma once

#include "tests/support/ByteWriter.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm::test::dvtm {

using bytes::appendVarint;
using bytes::concat;
using bytes::lengthField;
using bytes::varintField;
using bytes::Bytes;

inline Bytes ffield(uint64_t number, float value) {
    Bytes out;
    appendVarint(out, (number << 3) | 5);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
    return out;
}
inline Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes header(const std::string& proto, const std::string& device) {
    return lengthField(1, lengthField(1, concat({lengthField(1, str(proto)), lengthField(10, str(device))})));
}
inline Bytes quat(float w, float x, float y, float z) {
    return lengthField(9, concat({ffield(1, w), ffield(2, x), ffield(3, y), ffield(4, z)}));
}
inline Bytes accel(float x, float y, float z) {
    return lengthField(10, concat({ffield(1, 0), ffield(2, x), ffield(3, y), ffield(4, z)}));
}
inline Bytes frame(std::optional<uint64_t> micros, const Bytes& sensors) {
    Bytes timing = micros ? lengthField(1, varintField(2, *micros)) : Bytes{};
    return lengthField(3, concat({timing, lengthField(2, sensors)}));
}

// A "djmd" track of an Osmo Action over `seconds`: one record per frame at 25 frames a second, the
// accelerometer along z with magnitude g(time) in m/s², the header with the first record.
inline FixtureDataTrack djiTrack(double seconds, const std::function<double(double)>& g) {
    FixtureDataTrack track;
    track.codecTag = "djmd";
    track.timescale = 25000;
    const int frames = int(std::lround(seconds * 25));
    for (int i = 0; i < frames; ++i) {
        const double t = i / 25.0;
        Bytes record = frame(uint64_t(std::llround(t * 1e6)), concat({quat(1, 0, 0, 0), accel(0, 0, float(g(t) / 9.80665))}));
        if (i == 0)
            record = concat({header("dvtm_ac204.proto", "DJI OsmoAction5 Pro"), record});
        track.samples.push_back({t, 1 / 25.0, std::move(record)});
    }
    return track;
}

} // namespace vlm::test::dvtm
