// Decodes the samples of a DJI "djmd" metadata track: each is a protobuf message with a header (proto name,
// device name) and frames carrying a microsecond timestamp, an orientation quaternion and an accelerometer
// reading in g. Stateless; throws ProtoWire::DecodeError where a sample or frame is not wire format.
#pragma once

#include "DJIParser/ByteSource.h"
#include "DJIParser/ProtoWire.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vlm::DvtmDecoder {

struct Quat {
    double w = 0, x = 0, y = 0, z = 0;
    bool operator==(const Quat&) const = default;
};
struct Accel {
    double x = 0, y = 0, z = 0;
    bool operator==(const Accel&) const = default;
};

struct Frame {
    int64_t timestampMicros = 0;
    std::optional<Quat> quat;
    std::optional<Accel> accel;
    bool operator==(const Frame&) const = default;
};

struct Decoded {
    std::string protoName;
    std::string deviceName;
    std::vector<Frame> frames;
};

// Also throws DecodeError where a sample's bytes cannot all be read.
Decoded decode(const std::vector<std::pair<int64_t, int64_t>>& sampleRanges, const ByteSource& data);
std::optional<Frame> decodeFrame(std::span<const uint8_t> bytes, int64_t from, int64_t to);

} // namespace vlm::DvtmDecoder
