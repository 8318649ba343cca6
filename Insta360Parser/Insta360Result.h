// Insta360 telemetry: the trailer at the end of the camera's video files holds a record index, a protobuf
// metadata record (serial, camera type, firmware, first-frame time, sensor ranges) and a motion record
// (accelerometer and gyroscope samples). The parser seeks and reads only what it needs, never the whole file;
// everything behind a valid tail degrades to defaults instead of failing. Synchronous, no state, no logging.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct Insta360AcclSample {
    double time = 0, x = 0, y = 0, z = 0; // seconds, m/s²
    bool operator==(const Insta360AcclSample&) const = default;
};

struct Insta360GyroSample {
    double time = 0, x = 0, y = 0, z = 0; // seconds, degrees per second
    bool operator==(const Insta360GyroSample&) const = default;
};

enum class Insta360ErrorCode { fileNotReadable, noInsta360Trailer };

struct Insta360Output {
    std::string deviceName = "Insta360";
    std::optional<std::string> serialNumber;
    std::optional<std::string> firmwareVersion;
    double duration = 0;
    std::vector<Insta360AcclSample> accl;
    std::vector<Insta360GyroSample> gyro;
    bool operator==(const Insta360Output&) const = default;
};

struct Insta360Result {
    std::optional<Insta360Output> output;
    std::optional<Insta360ErrorCode> errorCode;
};

Insta360Result parseInsta360File(const std::filesystem::path& url);
Insta360Result parseInsta360Metadata(const std::filesystem::path& url);
Insta360Result parseInsta360FilePath(const std::string& path);
Insta360Result parseInsta360MetadataPath(const std::string& path);
// The reading itself on an open stream (tests and fuzzing use fmemopen); the stream is not closed.
Insta360Result parseInsta360Stream(std::FILE* file, bool full);

} // namespace vlm
