// Test-side writers of binary fixtures: big- and little-endian integers, protobuf varints and length-delimited
// fields, and MP4 boxes, appended to a byte vector.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::test::bytes {

using Bytes = std::vector<uint8_t>;

inline void appendBe(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline void appendLe(Bytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline void appendVarint(Bytes& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(uint8_t(value | 0x80));
        value >>= 7;
    }
    out.push_back(uint8_t(value));
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A protobuf field of wire type 0.
inline Bytes varintField(uint64_t number, uint64_t value) {
    Bytes out;
    appendVarint(out, number << 3);
    appendVarint(out, value);
    return out;
}

// A protobuf field of wire type 2 (bytes, text or a nested message).
inline Bytes lengthField(uint64_t number, const Bytes& payload) {
    Bytes out;
    appendVarint(out, (number << 3) | 2);
    appendVarint(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// An MP4 box with a 32-bit size; type is its four-character code.
inline Bytes box(std::string_view type, const Bytes& payload) {
    Bytes out;
    out.reserve(8 + payload.size());
    appendBe(out, payload.size() + 8, 4);
    out.insert(out.end(), type.begin(), type.begin() + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace vlm::test::bytes

namespace vlm::test {

// Bytes that differ per name (clips of scripted cards and cameras), the same in every process.
inline std::string namedBytes(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    std::uint64_t x = 1469598103934665603ULL;
    for (char c : name)
        x = (x ^ std::uint8_t(c)) * 1099511628211ULL;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = char(x);
    }
    return bytes;
}

} // namespace vlm::test
