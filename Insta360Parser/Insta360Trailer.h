// The trailer of an Insta360 file: a 72-byte tail with the trailer size and the format identifier, and the
// records in front of it, found through the record index or by walking their headers back to front.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct Insta360Trailer {
    struct Record {
        uint8_t id = 0;
        uint8_t format = 0;
        uint64_t payloadOffset = 0;
        uint32_t payloadSize = 0;
        bool operator==(const Record&) const = default;
    };
    enum class TrailerError { noTrailer, corrupt };
    struct Failure : std::exception {
        explicit Failure(TrailerError e) : error(e) {}
        TrailerError error;
        const char* what() const noexcept override { return "Insta360 trailer unreadable"; }
    };

    // The file's last bytes: the trailer's size (the tail included) and version, and the format identifier.
    using Tail = std::array<uint8_t, 72>;
    struct TailFields {
        uint32_t trailerSize = 0;
        uint32_t version = 0;
    };
    // None when the bytes do not end in the format identifier.
    static std::optional<TailFields> readTail(const Tail& tail);

    uint32_t version = 0;
    uint32_t trailerSize = 0;
    std::vector<Record> records;
    std::FILE* file = nullptr; // not owned

    // Throws Failure(noTrailer) when the file has no valid tail.
    static Insta360Trailer read(std::FILE* file);
    // The payload of the first record with this id; none when there is no such record. Throws Failure(corrupt)
    // when it cannot be read as declared.
    std::optional<std::vector<uint8_t>> payload(uint8_t id) const;
};

// The metadata record (id 1).
struct ExtraMetadata {
    std::optional<std::string> serialNumber;
    std::optional<std::string> cameraType;
    std::optional<std::string> firmwareVersion;
    std::optional<uint64_t> firstFrameTimestampMicros;
    std::optional<double> accelRangeG;
    std::optional<double> gyroRangeDegreesPerSecond;

    // Absent when the message does not decode.
    static std::optional<ExtraMetadata> fromProtobuf(const std::vector<uint8_t>& bytes);
};

// The motion record (id 3).
namespace GyroRecord {
struct Sample {
    double time = 0;
    double accelX = 0, accelY = 0, accelZ = 0;
    double gyroX = 0, gyroY = 0, gyroZ = 0;
};
std::vector<Sample> samples(const std::vector<uint8_t>& payload, std::optional<double> accelRangeG,
                            std::optional<double> gyroRangeDegreesPerSecond);
} // namespace GyroRecord

// Seconds of the MP4 movie header, 0 when not found.
double insta360MovieDuration(std::FILE* file);

} // namespace vlm
