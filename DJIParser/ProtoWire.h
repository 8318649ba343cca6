// A minimal reader of the Protocol Buffers wire format: one message's bytes become a flat list of fields
// (number, wire type, varint, byte range of the value). No schema and no copying: nested messages are read by
// calling it again with a field's range, so every offset is into the caller's buffer. Stateless; any thread.
#pragma once

#include "TYHelpers/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

namespace vlm::ProtoWire {

struct Field {
    int64_t number = 0;
    int64_t wireType = 0;
    uint64_t varint = 0;
    int64_t lower = 0; // half-open byte range of the value
    int64_t upper = 0;
    bool operator==(const Field&) const = default;
};

struct DecodeError : std::exception {
    const char* what() const noexcept override { return "protobuf wire format error"; }
};

// The fields of bytes[from, to), in order; throws DecodeError. Callers keep to within the buffer.
std::vector<Field> fields(std::span<const uint8_t> bytes, int64_t from, int64_t to);

// True when the bytes are well-formed UTF-8.
using vlm::isValidUtf8;

} // namespace vlm::ProtoWire
