// DJI action-camera telemetry: the "djmd" metadata track of an MP4 file decoded into accelerometer samples
// (m/s²) and orientation quaternions, each stamped with seconds since the first frame. Synchronous, no state:
// any thread, several files at once. Every failure is an error code, never an exception.
#pragma once

#include "DJIParser/ByteSource.h"

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vlm {

struct DjiAcclSample {
    double time = 0, x = 0, y = 0, z = 0;
    bool operator==(const DjiAcclSample&) const = default;
};

struct DjiCoriSample {
    double time = 0, a = 0, b = 0, c = 0, d = 0;
    bool operator==(const DjiCoriSample&) const = default;
};

struct DjiErrorCode {
    enum Kind { unsupportedDevice, fileNotReadable, notAnMp4, noDjiMetadataTrack, corruptData };
    Kind kind;
    std::string protoName; // unsupportedDevice only
    bool operator==(const DjiErrorCode&) const = default;
};

struct DjiOutput {
    std::string deviceName;
    std::string protoName;
    double duration = 0;
    std::vector<DjiAcclSample> accl;
    std::vector<DjiCoriSample> cori;
};

struct DjiResult {
    std::optional<DjiOutput> output;
    std::optional<DjiErrorCode> errorCode;
};

const std::set<std::string>& supportedProtoNames();

DjiResult parseDjiFile(const std::filesystem::path& url);
DjiResult parseDjiFilePath(const std::string& path);
// The same on a file's bytes already in memory (tests and fuzzing), or on any source of them.
DjiResult parseDjiData(std::span<const uint8_t> data);
DjiResult parseDjiBytes(const ByteSource& data);

} // namespace vlm
