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
            if (s > to)
                throw DecodeError();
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

bool isValidUtf8(std::span<const uint8_t> b) {
    size_t i = 0;
    while (i < b.size()) {
        const uint8_t c = b[i];
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= b.size() || (b[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace vlm::ProtoWire
