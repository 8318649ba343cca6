// What the GoPro parser reads out of one file, before it is turned into the value types of GpResult.h:
// per stream the samples with their times and, per run of payloads that describe them alike, the device,
// axis order, element names and units. Plain values; a result with an error code has no output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct GpIndexRange {
    uint64_t location = 0;
    uint64_t length = 0;
    bool operator==(const GpIndexRange&) const = default;
};

struct GpParserPayloadInfo {
    std::optional<std::string> deviceName;
    std::optional<std::string> orin;
    std::optional<std::string> orio;
    std::vector<std::string> elementNames;
    std::vector<std::string> unitNames;
    GpIndexRange sampleIndexRange;
};

struct GpParserGps5ExtraInfo {
    std::optional<int64_t> gpsf;
    std::optional<int64_t> gpsp;
    std::optional<std::string> gpsu;
    GpIndexRange sampleIndexRange;
};

// The accelerometer, orientation and gravity samples are the value types of GpResult.h themselves, so the
// parser builds them in place and the conversion moves them.
struct GpAcclSample {
    double time = 0, x = 0, y = 0, z = 0;
    bool operator==(const GpAcclSample&) const = default;
};
struct GpCoriSample {
    double time = 0, a = 0, b = 0, c = 0, d = 0;
    bool operator==(const GpCoriSample&) const = default;
};
struct GpGravSample {
    double time = 0, v1 = 0, v2 = 0, v3 = 0;
    bool operator==(const GpGravSample&) const = default;
};
using GpParserAcclSample = GpAcclSample;
using GpParserCoriSample = GpCoriSample;
using GpParserGravSample = GpGravSample;

// The GPS extras ("GPSF", "GPSP", "GPSU") of a sample are those of the stream's extra info whose range holds
// it (gps5ExtraOf): kept per range, not per sample.
struct GpParserGps5Sample {
    double time = 0, latitude = 0, longitude = 0, altitude = 0, speed2d = 0, speed3d = 0;
};

template <class Sample>
struct GpParserStream {
    std::vector<GpParserPayloadInfo> payloadInfos;
    std::vector<GpParserGps5ExtraInfo> gps5ExtraInfos; // "GPS5" only
    std::vector<Sample> samples;
};

// The extra info whose sample index range holds index, or nullptr.
inline const GpParserGps5ExtraInfo* gps5ExtraOf(const GpParserStream<GpParserGps5Sample>& stream, size_t index) {
    const auto& infos = stream.gps5ExtraInfos;
    auto it = std::upper_bound(infos.begin(), infos.end(), uint64_t(index),
                               [](uint64_t i, const GpParserGps5ExtraInfo& e) { return i < e.sampleIndexRange.location; });
    if (it == infos.begin())
        return nullptr;
    --it;
    return index - it->sampleIndexRange.location < it->sampleIndexRange.length ? &*it : nullptr;
}

struct GpParserOutput {
    std::vector<std::string> deviceNames;
    double duration = 0;
    std::optional<GpParserStream<GpParserAcclSample>> accl;
    std::optional<GpParserStream<GpParserCoriSample>> cori;
    std::optional<GpParserStream<GpParserGps5Sample>> gps5;
    std::optional<GpParserStream<GpParserGravSample>> grav;

    std::string deviceName() const { return deviceNames.empty() ? std::string() : deviceNames.front(); }
};

// Error codes of a parse.
enum GpParserErrorCode : uint32_t {
    GpParserErrorNone = 0,
    GpParserErrorInvalidFileOrNoGpmfData = 1,
    GpParserErrorZeroDuration = 2,
    GpParserErrorMissingPayload = 3,
    GpParserErrorUnknownGpmfType = 4,
    GpParserErrorCorruptData = 5,
    GpParserErrorOther = 6,
};

struct GpParserResult {
    std::optional<GpParserOutput> output;
    uint32_t errorCode = 0;
};

} // namespace vlm
