/*
 * Splits a byte range into protobuf fields in one pass: a varint key gives the number and wire
 * type, the type decides where the value ends, and the next key starts there. Any malformed key,
 * length or type throws, which discards the fields gathered so far. Length-delimited values are
 * located but not opened.
 */
#include "DJIParser/ProtoWire.h"

namespace vlm::ProtoWire {

namespace {

// Reads a varint at pos; its bytes are bounded by the buffer. Returns the offset just past it.
int64_t readVarint(std::span<const uint8_t> bytes, int64_t pos, uint64_t& value) {
    value = 0;
    for (int k = 0; k < 10; ++k) {
        if (pos < 0 || uint64_t(pos) >= bytes.size())
            throw DecodeError();
        const uint8_t b = bytes[size_t(pos)];
        ++pos;
        // Seven bits a byte, lowest group first: 0x96 0x01 gives 0x16 | 1 << 7 = 150.
        value |= uint64_t(b & 0x7F) << (7 * k);
        if (!(b & 0x80))
            return pos;
    }
    throw DecodeError(); // a tenth byte that still continues
}

} // namespace

std::vector<Field> fields(std::span<const uint8_t> bytes, int64_t from, int64_t to) {
    std::vector<Field> out;
    if (from >= to)
        return out;
    if (from < 0)
        throw DecodeError();
    const int64_t length = int64_t(bytes.size());
    int64_t pos = from;
    while (pos < to) {
        if (pos >= length)
            throw DecodeError();
        uint64_t key;
        const int64_t p = readVarint(bytes, pos, key);
        // A key below 8 means field number 0, which protobuf does not allow.
        if (key < 8)
            throw DecodeError();
        Field f;
        f.number = int64_t(key >> 3);
        f.wireType = int64_t(key & 7);
        switch (f.wireType) {
        case 0: {
            if (p >= length)
                throw DecodeError();
            const int64_t q = readVarint(bytes, p, f.varint);
            f.lower = f.upper = q;
            pos = q;
            break;
        }
        case 1:
        case 5: {
            const int64_t n = f.wireType == 1 ? 8 : 4;
            // Bounded by the end of the range, and never past the buffer.
            if (p + n > to || p + n > length)
                throw DecodeError();
            f.lower = p;
            f.upper = p + n;
            pos = p + n;
            break;
        }
        case 2: {
            if (p >= length)
                throw DecodeError();
            uint64_t n;
            const int64_t s = readVarint(bytes, p, n);
            // Keeps to - s from going negative, which the unsigned cast below would turn into a
            // huge limit.
            if (s > to)
                throw DecodeError();
            // The unsigned comparison comes first, so n is known to fit the range before it is
            // cast to int64_t.
            if (n > uint64_t(to - s) || s + int64_t(n) > length)
                throw DecodeError();
            f.lower = s;
            f.upper = s + int64_t(n);
            pos = f.upper;
            break;
        }
        default:
            throw DecodeError();
        }
        out.push_back(f);
    }
    return out;
}

} // namespace vlm::ProtoWire
