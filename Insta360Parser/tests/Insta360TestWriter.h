// Test-side writer of Insta360 trailers: records packed with their headers (payload, format, id, size), an
// optional index record, and the 72-byte tail with the trailer's size and the format identifier; the metadata
// and full-layout motion records; and the trailer of a camera whose accelerometer magnitude follows a profile.
#pragma once

#include "tests/support/ByteWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm::test::insta360 {

using bytes::appendLe;
using bytes::Bytes;
using bytes::lengthField;
using bytes::varintField;

struct Record {
    uint8_t id;
    Bytes payload;
};

inline constexpr char identifier[] = "8db42d694ccc418790edff439fe026bf";

// `prefix` (the movie), then the records, the index record when asked for, and the tail; the tail declares the
// trailer's true size unless `declaredSize` says otherwise.
inline Bytes trailerFile(const Bytes& prefix, const std::vector<Record>& records, bool withIndex,
                         std::optional<uint32_t> declaredSize = {}) {
    Bytes out = prefix;
    const size_t start = out.size();
    Bytes index;
    for (const auto& r : records) {
        const size_t offset = out.size() - start;
        out.insert(out.end(), r.payload.begin(), r.payload.end());
        out.push_back(0);    // format
        out.push_back(r.id); // id
        appendLe(out, r.payload.size(), 4);
        index.push_back(r.id);
        index.push_back(0);
        appendLe(index, r.payload.size(), 4);
        appendLe(index, offset, 4);
    }
    if (withIndex) {
        out.insert(out.end(), index.begin(), index.end());
        out.push_back(0);
        out.push_back(0);
        appendLe(out, index.size(), 4);
    }
    Bytes tail(32, 0);
    appendLe(tail, declaredSize.value_or(uint32_t(out.size() - start + 72)), 4);
    appendLe(tail, 3, 4);
    tail.insert(tail.end(), identifier, identifier + 32);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The metadata record (id 1): serial number, camera type, firmware, the first frame's time and the ranges.
inline Bytes metadata(const std::string& camera, std::optional<uint64_t> firstFrame, std::optional<uint64_t> accelRange,
                      std::optional<uint64_t> gyroRange, Bytes serial = Bytes{'S', 'N', '1'}) {
    auto text = [](uint64_t number, const std::string& s) { return lengthField(number, Bytes(s.begin(), s.end())); };
    Bytes out = lengthField(1, serial);
    const Bytes cam = text(2, camera), fw = text(3, "v1.0");
    out.insert(out.end(), cam.begin(), cam.end());
    out.insert(out.end(), fw.begin(), fw.end());
    if (firstFrame) {
        const Bytes f = varintField(24, *firstFrame);
        out.insert(out.end(), f.begin(), f.end());
    }
    Bytes ranges;
    if (accelRange) {
        const Bytes a = varintField(1, *accelRange);
        ranges.insert(ranges.end(), a.begin(), a.end());
    }
    if (gyroRange) {
        const Bytes g = varintField(2, *gyroRange);
        ranges.insert(ranges.end(), g.begin(), g.end());
    }
    const Bytes r = lengthField(65, ranges);
    out.insert(out.end(), r.begin(), r.end());
    return out;
}

// One full-layout motion sample: the time in milliseconds, the accelerometer in g and the gyroscope in rad/s.
inline void appendFullSample(Bytes& out, uint64_t millis, const double (&values)[6]) {
    appendLe(out, millis, 8);
    for (double v : values) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        appendLe(out, bits, 8);
    }
}

// Full-layout samples at the given times: 1 g along z, a slow turn about x.
inline Bytes full(const std::vector<uint64_t>& millis) {
    Bytes out;
    for (auto t : millis)
        appendFullSample(out, t, {0.0, 0.0, 1.0, 0.5, 0.0, 0.0});
    return out;
}

// The trailer of an Insta360 One R over `seconds`: its metadata and 200 motion samples a second, the
// accelerometer along z with magnitude g(time) in m/s². Append it to a movie.
inline Bytes jumpTrailer(double seconds, const std::function<double(double)>& g) {
    Bytes motion;
    for (int i = 0; i < int(std::lround(seconds * 200)); ++i) {
        const double t = i / 200.0;
        appendFullSample(motion, uint64_t(i) * 5, {0.0, 0.0, g(t) / 9.80665, 0.0, 0.0, 0.0});
    }
    return trailerFile({}, {{1, metadata("Insta360 OneR", std::nullopt, std::nullopt, std::nullopt)}, {3, motion}}, false);
}

} // namespace vlm::test::insta360
