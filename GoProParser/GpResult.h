// The GoPro telemetry as the rest of the application sees it: value types converted from the parser's result
// (GpParser.h). Times are seconds on the movie timeline, values in the units the file declares.
#pragma once

#include "GoProParser/GpParserResult.h" // GpAcclSample, GpCoriSample, GpGravSample

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

// "GPSU", the fix's UTC time as the camera writes it: always 16 characters ("yymmddhhmmss.sss"). Held in place,
// not as a string on the heap, because every GPS sample carries it.
struct GpGpsuText {
    std::array<char, 16> chars{};
    std::string_view view() const { return {chars.data(), chars.size()}; }
    std::string text() const { return std::string(view()); }
    bool operator==(const GpGpsuText&) const = default;
    bool operator==(std::string_view other) const { return view() == other; }
};

struct GpGps5Sample {
    double time = 0, latitude = 0, longitude = 0, altitude = 0, speed2d = 0, speed3d = 0;
    std::optional<int64_t> gpsf;
    std::optional<double> gpsp;
    std::optional<GpGpsuText> gpsu;
    bool operator==(const GpGps5Sample&) const = default;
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

GpResult toGpResult(const GpParserResult& result);
// The same, moving the samples out of the parser's result.
GpResult toGpResult(GpParserResult&& result);

GpResult parseGoProFile(const std::filesystem::path& url);
GpResult parseGoProFilePath(const std::string& path);

} // namespace vlm
