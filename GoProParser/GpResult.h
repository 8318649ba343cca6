// The GoPro telemetry as the rest of the application sees it: value types converted from the parser's result
// (GpParser.h). Times are seconds on the movie timeline, values in the units the file declares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct GpAcclSample {
    double time = 0, x = 0, y = 0, z = 0;
    bool operator==(const GpAcclSample&) const = default;
};

struct GpCoriSample {
    double time = 0, a = 0, b = 0, c = 0, d = 0;
    bool operator==(const GpCoriSample&) const = default;
};

struct GpGps5Sample {
    double time = 0, latitude = 0, longitude = 0, altitude = 0, speed2d = 0, speed3d = 0;
    std::optional<int64_t> gpsf;
    std::optional<double> gpsp;
    std::optional<std::string> gpsu;
    bool operator==(const GpGps5Sample&) const = default;
};

struct GpGravSample {
    double time = 0, v1 = 0, v2 = 0, v3 = 0;
    bool operator==(const GpGravSample&) const = default;
};

enum class GpErrorCode { invalidFileOrNoGpmfData, zeroDuration, missingPayload, unknownGpmfType, corruptData, other };

struct GpOutput {
    std::string deviceName;
    double duration = 0;
    std::optional<std::vector<GpAcclSample>> accl;
    std::optional<std::vector<GpCoriSample>> cori;
    std::optional<std::vector<GpGps5Sample>> gps5;
    std::optional<std::vector<GpGravSample>> grav;
};

struct GpResult {
    std::optional<GpOutput> output;
    std::optional<GpErrorCode> errorCode;
};

struct GpParserResult;
GpResult toGpResult(const GpParserResult& result);

GpResult parseGoProFile(const std::filesystem::path& url);
GpResult parseGoProFilePath(const std::string& path);

} // namespace vlm
