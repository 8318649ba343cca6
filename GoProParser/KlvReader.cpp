/*
 * Turns the item under a KlvCursor into samples, either as stored values in native byte order or
 * as values divided by their divisors and turned by an axis matrix. Compressed items are expanded
 * first, by looking up 16-bit windows of the bit stream in a table built once and shared. Scaling
 * has two steps: prepareScaling collects the sample source, types, divisors and matrix in a
 * ScaleSetup, then a loop specialised for doubles or a general loop writes the output. Failures
 * are returned as KlvResult codes, and output may already be partly written by then.
 */
#include "GoProParser/KlvReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace vlm {

namespace {

// Packs a code written as '0' and '1' characters into right-aligned bits plus a length. The length
// has to be kept because leading zeros and codes of different lengths cannot be told apart from
// the bits alone: "1100" becomes bits 12, length 4.
constexpr KlvDeltaCode codeOf(const char* s) {
    uint16_t bits = 0;
    uint8_t length = 0;
    for (; s[length]; ++length)
        bits = uint16_t((bits << 1) | (s[length] == '1'));
    return {bits, length};
}

} // namespace

// The position in this table is the meaning of the code: entry k stands for a delta of magnitude k
// + 1, and one sign bit follows it in the stream. So "10" then 0 is +1, and "1100" then 1 is -2.
// Reordering entries would change every decoded value.
const KlvDeltaCode kKlvDeltaCodes[38] = {
    codeOf("10"),              codeOf("1100"),            codeOf("11011"),           codeOf("11101"),
    codeOf("110100"),          codeOf("110101"),          codeOf("111110"),          codeOf("1110000"),
    codeOf("1110011"),         codeOf("1111000"),         codeOf("1111001"),         codeOf("1111011"),
    codeOf("11100100"),        codeOf("11100101"),        codeOf("11110100"),        codeOf("111000101"),
    codeOf("111000110"),       codeOf("111101010"),       codeOf("1110001000"),      codeOf("1110001110"),
    codeOf("1111010110"),      codeOf("1111111100"),      codeOf("11100010010"),     codeOf("11100011111"),
    codeOf("11110101110"),     codeOf("111000100111"),    codeOf("111000111101"),    codeOf("111101011111"),
    codeOf("1110001001101"),   codeOf("1110001111001"),   codeOf("1111010111101"),   codeOf("11100010011000"),
    codeOf("11100011110000"),  codeOf("11110101111000"),  codeOf("11110101111001"),  codeOf("111000100110010"),
    codeOf("111000100110011"), codeOf("111000111100011"),
};

// Entry z stands for kKlvZeroRunLengths[z] zero deltas, so both arrays have to stay in the same
// order. No sign bit follows these codes.
const KlvDeltaCode kKlvZeroRunCodes[4] = {
    codeOf("1111110"), codeOf("11111110"), codeOf("111111111"), codeOf("1111111101")};

// Fills one entry for each possible 16-bit window, so the decoder needs a single lookup per step.
// An entry merges as much as the window holds: an optional zero-run code, any single 0 bits after
// it, then at most one signed delta. A window starting 00101 gives run 2, delta -1 and 5 bits: two
// 0 bits, code "10", sign 1.
uint32_t KlvBuildDecodeTable(KlvDecodeTable* table) {
    if (!table)
        return KlvErrArgument;
    // Delta codes tried longest first.
    int order[38];
    for (int i = 0; i < 38; ++i)
        order[i] = i;
    // Sorts indices rather than the codes themselves, since the index k is still needed afterwards
    // to compute the delta.
    std::stable_sort(std::begin(order), std::end(order),
                     [](int a, int b) { return kKlvDeltaCodes[a].length > kKlvDeltaCodes[b].length; });
    for (uint32_t i = 0; i < 65536; ++i) {
        KlvDecodeEntry e;
        // The escape and end codes take the whole window and are tested before the ordinary
        // matching, so that their leading bits are not taken for a run or delta code.
        if (i == kKlvEscapeCode) {
            e.mode = 2;
            e.hasDelta = 1;
            e.bits = 16;
            table->entries[i] = e;
            continue;
        }
        if (i == kKlvEndCode) {
            e.mode = 1;
            e.bits = 16;
            table->entries[i] = e;
            continue;
        }
        // Takes length bits starting pos bits below the top of the window, right-aligned so that
        // they compare directly with a code's bits. The caller keeps pos + length at 16 or less,
        // otherwise the shift count would go negative.
        auto bitsAt = [i](uint32_t pos, uint32_t length) { return uint16_t((i >> (16 - pos - length)) & ((1u << length) - 1)); };
        uint32_t pos = 0;
        uint32_t run = 0;
        bool matched = false;
        for (int z = 3; z >= 0; --z) {
            const auto& c = kKlvZeroRunCodes[z];
            if (bitsAt(0, c.length) == c.bits) {
                run = kKlvZeroRunLengths[z];
                pos = c.length;
                matched = true;
                break;
            }
        }
        // Each single 0 bit is one zero delta and adds to the run of a preceding run code. The
        // all-zero window therefore becomes run 16 with 16 bits used and no delta.
        while (pos < 16 && ((i >> (15 - pos)) & 1) == 0) {
            ++run;
            ++pos;
            matched = true;
        }
        for (int k : order) {
            const auto& c = kKlvDeltaCodes[k];
            // A delta counts only if its sign bit is in the window too. Otherwise the entry covers
            // just the zeros before it, and the next lookup starts at the code itself. The longest
            // code has 15 bits, so with its sign it fits exactly when it starts a window.
            if (pos + c.length + 1 > 16)
                continue;
            if (bitsAt(pos, c.length) == c.bits) {
                const bool negative = bitsAt(pos + c.length, 1) != 0;
                e.delta = int16_t(negative ? -(k + 1) : (k + 1));
                e.hasDelta = 1;
                pos += c.length + 1;
                matched = true;
                break;
            }
        }
        // Mode 255 marks a window that starts with no known code; KlvDecompress fails when it
        // meets one. In a matched entry pos is at least 1, and the decoding loop relies on that to
        // move forward.
        if (!matched) {
            e.mode = 255;
            e.bits = 16;
        } else {
            e.mode = 0;
            e.run = uint8_t(run);
            e.bits = uint8_t(pos);
        }
        table->entries[i] = e;
    }
    return KlvOk;
}

const KlvDecodeTable* KlvSharedDecodeTable() {
    // The initialiser of a function-local static runs once even when several threads arrive
    // together, and the table is only read afterwards. It is not freed, so cursors can hold the
    // pointer for the life of the process. If the allocation fails, the null is kept and every
    // later call returns it.
    static const KlvDecodeTable* table = [] {
        auto* t = new (std::nothrow) KlvDecodeTable;
        if (t)
            KlvBuildDecodeTable(t);
        return t;
    }();
    return table;
}

namespace {

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// Bits of the compressed stream, most significant first; bits past the end read as zero, and consuming
// past the end is the caller's error.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Loads three bytes because 16 bits at an arbitrary bit position can touch three of them. At
    // bit 5 it loads bits 0 to 23, shifts out the last 3, and the cast drops the first 5, leaving
    // bits 5 to 20.
    uint16_t peek16() const {
        uint32_t v = 0;
        for (int i = 0; i < 3; ++i) {
            const size_t byte = m_bit / 8 + size_t(i);
            v = (v << 8) | (byte < m_size ? m_data[byte] : 0);
        }
        return uint16_t(v >> (8 - m_bit % 8));
    }
    // Advances even when it returns false, so the reader is of no further use until setBit. As
    // peek16 supplies zeros past the end, and zeros are valid codes, this result is what stops
    // decoding of a stream that was cut short.
    bool consume(size_t bits) {
        m_bit += bits;
        return m_bit <= m_size * 8;
    }
    size_t bit() const { return m_bit; }
    void setBit(size_t bit) { m_bit = bit; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_bit = 0;
};

bool outputTypeValid(uint32_t t) {
    switch (t) {
    case 'b': case 'B': case 's': case 'S': case 'l': case 'L': case 'f': case 'd':
        return true;
    default:
        return false;
    }
}

size_t outputTypeSize(uint32_t t) {
    switch (t) {
    case 'b': case 'B': return 1;
    case 's': case 'S': return 2;
    case 'l': case 'L': case 'f': return 4;
    case 'd': return 8;
    default: return 0;
    }
}

// Reads one element of type t: big-endian from the payload, or native from a converted buffer.
bool readElement(const uint8_t* p, uint32_t t, bool native, double& value, bool& isInteger) {
    // Integer types leave this true and 'f' clears it, for divideAs to use. Values are copied with
    // memcpy because p need not be aligned. There is no case for 'd', so that type returns false
    // and callers that accept it must load it themselves.
    isInteger = true;
    switch (t) {
    case 'b': value = int8_t(p[0]); return true;
    case 'B': value = p[0]; return true;
    case 's': { int16_t v; if (native) std::memcpy(&v, p, 2); else v = int16_t(be16(p)); value = v; return true; }
    case 'S': { uint16_t v; if (native) std::memcpy(&v, p, 2); else v = be16(p); value = v; return true; }
    case 'l': { int32_t v; if (native) std::memcpy(&v, p, 4); else v = int32_t(be32(p)); value = v; return true; }
    case 'L': { uint32_t v; if (native) std::memcpy(&v, p, 4); else v = be32(p); value = v; return true; }
    case 'f': {
        uint32_t bits;
        if (native) std::memcpy(&bits, p, 4); else bits = be32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        value = f;
        isInteger = false;
        return true;
    }
    // A double holds integers exactly only up to 2^53, so larger 64-bit values are rounded here.
    case 'j': { int64_t v; if (native) std::memcpy(&v, p, 8); else v = int64_t(be64(p)); value = double(v); return true; }
    case 'J': { uint64_t v; if (native) std::memcpy(&v, p, 8); else v = be64(p); value = double(v); return true; }
    default: return false;
    }
}

// Converts a double to an integer type without an out-of-range cast, which would be undefined
// behaviour. NaN becomes 0, values beyond a limit take that limit, and the rest truncate toward
// zero: for uint8_t, 300.7 gives 255 and 3.9 gives 3.
template <class T>
T clampTo(double v) {
    if (std::isnan(v))
        return T(0);
    if (v <= double(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(v);
}

// Writes through memcpy, so out may have any alignment. An unknown type writes nothing;
// prepareScaling rejects those before a scaling loop starts.
void storeOutput(uint8_t* out, uint32_t t, double value) {
    switch (t) {
    case 'b': { int8_t v = clampTo<int8_t>(value); std::memcpy(out, &v, 1); break; }
    case 'B': { uint8_t v = clampTo<uint8_t>(value); std::memcpy(out, &v, 1); break; }
    case 's': { int16_t v = clampTo<int16_t>(value); std::memcpy(out, &v, 2); break; }
    case 'S': { uint16_t v = clampTo<uint16_t>(value); std::memcpy(out, &v, 2); break; }
    case 'l': { int32_t v = clampTo<int32_t>(value); std::memcpy(out, &v, 4); break; }
    case 'L': { uint32_t v = clampTo<uint32_t>(value); std::memcpy(out, &v, 4); break; }
    case 'f': { float v = float(value); std::memcpy(out, &v, 4); break; }
    case 'd': std::memcpy(out, &value, 8); break;
    }
}

// value / divisor as the output type computes it.
double divideAs(uint32_t outputType, double value, bool valueInteger, double divisor, bool divisorInteger) {
    // Floating outputs keep the fraction, and a zero divisor gives infinity or NaN as usual. For
    // 'f' both operands are narrowed first, so the quotient is a single-precision one and can
    // differ in the last digits from a narrowed double quotient.
    if (outputType == 'd')
        return value / divisor;
    if (outputType == 'f')
        return double(float(value) / float(divisor));
    // Integer outputs truncate toward zero, so 7 / 2 gives 3 and -7 / 2 gives -3. A zero divisor
    // gives 0, and a negative quotient becomes 0 for the unsigned types.
    double q;
    if (valueInteger && divisorInteger) {
        if (divisor == 0)
            return 0;
        q = std::trunc(value / divisor);
    } else {
        q = divisor == 0 ? 0 : std::trunc(value / divisor);
    }
    if ((outputType == 'B' || outputType == 'S' || outputType == 'L') && q < 0)
        q = 0;
    return q;
}

// The payload of the item under a cursor as a bounded byte range.
struct ItemData {
    // Points into the cursor's payload and owns nothing, so it is valid only while that buffer is.
    // The size stops at the buffer end and can be smaller than the item's header states.
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};
ItemData itemData(const KlvCursor* c) { return {KlvRawData(c), klv::boundedDataBytes(c)}; }

// Checks the stated payload against both the words left in the level and the bytes left in the
// buffer. The second test demands every stated byte, which is why callers that pass this check can
// index size x repeat bytes from KlvRawData.
bool fitsLevel(const KlvCursor* c) {
    const uint64_t n = uint64_t(klv::outerStructSize(c)) * klv::outerRepeat(c);
    return n / 4 + 2 <= klv::wordsAvailable(c) && klv::boundedDataBytes(c) == n;
}

// The expanded "TYPE" string of a complex item, or false.
bool complexTypes(const KlvCursor* c, uint32_t flags, char (&types)[64], size_t& count) {
    // Searches with a copy, so the caller's cursor stays on the sample item whatever the result.
    KlvCursor copy = *c;
    if (KlvFindEarlier(&copy, KlvKeyOf("TYPE"), flags) != KlvOk)
        return false;
    const ItemData d = itemData(&copy);
    // Carries the room in types into the call and the number of expanded types out of it. A
    // description that expands to more than 64 types cannot be held.
    size_t capacity = sizeof types;
    if (!d.bytes || KlvExpandTypeString(reinterpret_cast<const char*>(d.bytes), d.size, types, capacity) != KlvOk)
        return false;
    count = capacity;
    return true;
}

} // namespace

// Expands a compressed item into out, still in big-endian order; KlvReadFormatted swaps it later.
// The payload holds a 4-byte inner header (type, sample size n, 16-bit repeat) and the first
// sample uncompressed. Then each channel follows on its own: a multiplier, the coded deltas and an
// end code. Sample 0 is therefore the starting value of every channel.
uint32_t KlvDecompress(KlvCursor* c, void* outVoid, size_t outSize) {
    if (!c || !outVoid || outSize == 0)
        return KlvErrArgument;
    if (!c->decodeTable)
        c->decodeTable = KlvSharedDecodeTable();
    if (!c->decodeTable)
        return KlvErrArgument;
    auto* out = static_cast<uint8_t*>(outVoid);
    // Clears the whole buffer up front, so bytes that no channel writes read as zero rather than
    // as old contents.
    std::memset(out, 0, outSize);
    const ItemData d = itemData(c);
    if (!d.bytes || d.size < 4)
        return KlvErrArgument;
    const uint32_t t = d.bytes[0];
    const uint32_t n = d.bytes[1];
    const uint32_t repeat = be16(d.bytes + 2);
    const uint32_t b = KlvTypeSize(t);
    if (b == 0)
        return KlvErrArgument;
    // The compressed data follows the inner header.
    const uint8_t* data = d.bytes + 4;
    const size_t count = d.size - 4;
    if (count < n)
        return KlvErrArgument;
    if (b != 1 && b != 2 && b != 4)
        return KlvErrArgument; // 8- and 16-byte elements are not compressed
    if (n > outSize)
        return KlvErrArgument;
    std::memcpy(out, data, n);
    // A sample smaller than one element has no channels to decode, so the copied bytes are the
    // whole result.
    if (n < b)
        return KlvOk;
    // Four-byte elements are coded as two independent 16-bit channels, upper half first, each with
    // its own multiplier and deltas. For n = 12 and b = 4 that makes 2 * (12 / 4) = 6 channels.
    // Carries do not pass between the halves, which the mask ensures.
    const uint32_t channelBytes = b == 1 ? 1 : 2;
    const uint32_t channels = b == 4 ? 2 * (n / 4) : n / b;
    const uint32_t mask = channelBytes == 1 ? 0xFFu : 0xFFFFu;
    const auto& table = c->decodeTable->entries;

    // Places a channel value at sample * n + channel * channelBytes and refuses anything that
    // would end past outSize. All decoded values go through here, because run lengths come from
    // the stream and can exceed the room in out. The 64-bit offset keeps the product from
    // wrapping.
    auto write = [&](uint64_t sample, uint32_t channel, uint32_t value) -> bool {
        const uint64_t offset = sample * n + uint64_t(channel) * channelBytes;
        if (offset + channelBytes > outSize)
            return false;
        if (channelBytes == 1) {
            out[offset] = uint8_t(value);
        } else {
            out[offset] = uint8_t(value >> 8);
            out[offset + 1] = uint8_t(value);
        }
        return true;
    };

    size_t bytePos = n;
    BitReader bits(data, count);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const uint8_t* first = out + uint64_t(ch) * channelBytes;
        uint32_t value = channelBytes == 1 ? first[0] : be16(first);
        uint32_t q;
        if (channelBytes == 1) {
            if (bytePos + 1 > count)
                return KlvErrArgument;
            q = data[bytePos];
            bytePos += 1;
        } else {
            if (bytePos + 2 > count)
                return KlvErrArgument;
            q = be16(data + bytePos);
            bytePos += 2;
        }
        // Codes start on an even byte, so a one-byte multiplier may be followed by a padding byte.
        // With n = 4 the multiplier is at byte 4 and the codes begin at byte 6; with n = 3 it is
        // at byte 3 and they begin at byte 4.
        bytePos = (bytePos + 1) & ~size_t(1);
        if (bytePos >= count)
            return KlvErrArgument;
        bits.setBit(bytePos * 8);
        // k is the next sample to write and starts at 1 because sample 0 was copied above. Every
        // pass consumes at least one bit or returns, and consume fails past the end, so the loop
        // ends even on a stream without an end code.
        uint64_t k = 1;
        for (;;) {
            const KlvDecodeEntry& e = table[bits.peek16()];
            if (e.mode == 0) {
                // Zero deltas come first in the stream: they repeat the running value, then the delta applies.
                for (uint32_t j = 0; j < e.run; ++j)
                    if (!write(k + j, ch, value))
                        return KlvErrArgument;
                if (e.hasDelta) {
                    // The arithmetic is unsigned and wraps within the channel width, which suits
                    // signed and unsigned types alike. With value 100, q 10, run 2 and delta -1 at
                    // k = 5, samples 5 and 6 get 100, sample 7 gets 90 and k becomes 8. In a
                    // 16-bit channel, 2 - 5 gives 0xFFFD, which reads as -3 when signed.
                    value = (value + q * uint32_t(int32_t(e.delta))) & mask;
                    if (!write(k + e.run, ch, value))
                        return KlvErrArgument;
                    k += e.run + 1;
                } else {
                    k += e.run;
                }
                if (!bits.consume(e.bits))
                    return KlvErrArgument;
            } else if (e.mode == 2) {
                if (!bits.consume(16))
                    return KlvErrArgument;
                // The escape code is followed by a plain signed delta of the channel's width, for
                // changes the code table cannot express. It is still multiplied by q, like the
                // coded ones.
                int32_t raw;
                if (channelBytes == 1) {
                    raw = int8_t(bits.peek16() >> 8);
                    if (!bits.consume(8))
                        return KlvErrArgument;
                } else {
                    raw = int16_t(bits.peek16());
                    if (!bits.consume(16))
                        return KlvErrArgument;
                }
                value = (value + q * uint32_t(raw)) & mask;
                if (!write(k, ch, value))
                    return KlvErrArgument;
                ++k;
            } else if (e.mode == 1) {
                if (!bits.consume(16))
                    return KlvErrArgument;
                // The end code may come early, meaning that the value no longer changes: the
                // remaining samples up to repeat take the last one.
                for (uint64_t j = k; j < repeat; ++j)
                    if (!write(j, ch, value))
                        return KlvErrArgument;
                // The next channel starts at the following 16-bit boundary. If 37 bits are used,
                // (37 + 15) / 16 * 2 gives byte 6. Positions count from data, so this value can
                // index it directly.
                bytePos = (bits.bit() + 15) / 16 * 2;
                break;
            } else {
                return KlvErrArgument;
            }
        }
    }
    return KlvOk;
}

// Copies sampleCount samples from firstSample to the start of out, reversing each element's bytes
// so that it is native on a little-endian host. A compressed item is expanded into out itself, so
// out then has to hold the whole item even when only a few samples are wanted.
uint32_t KlvReadFormatted(KlvCursor* c, void* outVoid, size_t outSize, uint32_t firstSample, uint32_t sampleCount) {
    if (!c || !outVoid)
        return KlvErrArgument;
    const uint32_t outer = klv::outerType(c);
    if (outer == 0 || outer == 255)
        return KlvErrStructure;
    if (!fitsLevel(c))
        return KlvErrStructure;
    auto* out = static_cast<uint8_t*>(outVoid);
    const uint8_t* source;
    uint32_t size, repeat, type;
    if (outer == '#') {
        if (KlvDecompress(c, out, outSize) != KlvOk)
            return KlvErrArgument;
        type = KlvType(c);
        size = KlvStructSize(c);
        repeat = KlvRepeat(c);
        source = out;
        if (uint64_t(size) * repeat > outSize)
            return KlvErrArgument;
    } else {
        type = outer;
        size = klv::outerStructSize(c);
        repeat = klv::outerRepeat(c);
        source = KlvRawData(c);
    }
    // Both checks are done in 64 bits, so a large firstSample plus sampleCount cannot wrap round
    // and pass.
    if (outSize < uint64_t(size) * sampleCount)
        return KlvErrArgument;
    if (uint64_t(firstSample) + sampleCount > repeat)
        return KlvErrArgument;

    char types[64];
    size_t typeCount = 0;
    uint32_t elementSize = 0;
    // A structure with mixed types is accepted only if its described types add up to exactly the
    // stated size; otherwise the elements would be split at the wrong bytes.
    if (type == '?') {
        if (!complexTypes(c, KlvRecurse | KlvTolerant, types, typeCount) ||
            KlvStructSizeOfTypeString(types, typeCount) != size)
            return KlvErrTypeDescriptor;
    } else {
        elementSize = KlvTypeSize(type);
        if (elementSize == 0)
            return KlvErrArgument;
    }

    // Goes through a temporary because dst and src are the same bytes when a compressed item is
    // read from its first sample. Its 16 bytes are the largest element size.
    auto swapCopy = [](uint8_t* dst, const uint8_t* src, uint32_t bytes, bool swap) {
        uint8_t tmp[16];
        std::memcpy(tmp, src, bytes);
        if (swap)
            std::reverse(tmp, tmp + bytes);
        std::memcpy(dst, tmp, bytes);
    };
    // Must run upwards: for a compressed item source is out, and row s is filled from row
    // firstSample + s, which is never earlier. A row is thus read before anything overwrites it.
    for (uint32_t s = 0; s < sampleCount; ++s) {
        const uint8_t* src = source + uint64_t(firstSample + s) * size;
        uint8_t* dst = out + uint64_t(s) * size;
        uint32_t offset = 0;
        if (type == '?') {
            for (size_t i = 0; i < typeCount && offset < size; ++i) {
                const uint32_t t = uint8_t(types[i]);
                const uint32_t bytes = KlvTypeSize(t);
                if (offset + bytes > size)
                    break;
                // Only 2-, 4- and 8-byte numbers are reversed. 'F' takes four bytes but is text,
                // so its characters keep their order.
                swapCopy(dst + offset, src + offset, bytes, (bytes == 2 || bytes == 4 || bytes == 8) && t != 'F');
                offset += bytes;
            }
        } else {
            const bool swap = (elementSize == 2 || elementSize == 4 || elementSize == 8) && type != 'F';
            for (; offset + elementSize <= size; offset += elementSize)
                swapCopy(dst + offset, src + offset, elementSize, swap);
        }
        // Keeps the bytes that do not form a whole element, unswapped: a 7-byte sample of 2-byte
        // elements has one left over. The ranges can overlap, hence memmove.
        if (offset < size)
            std::memmove(dst + offset, src + offset, size - offset);
    }
    return KlvOk;
}

uint32_t KlvGatherStickyItems(const KlvCursor* cursor, KlvStickyItems* items) {
    if (!cursor || !items)
        return KlvErrArgument;
    std::fill(std::begin(items->found), std::end(items->found), false);
    // Set before the early returns too, since finding nothing, as for a cursor at level 0, is
    // still a completed search.
    items->gathered = true;
    // The walk of KlvFindEarlier (current container, tolerant) done once for every key: each item is the
    // first of its key before the cursor, with the cursor as that search would leave it.
    KlvCursor c = *cursor;
    if (c.level == 0 || c.position >= c.wordCount)
        return KlvOk;
    const uint32_t i = c.level;
    c.levelSeek[i] = c.position;
    // Returns to the first word after the container's two-word header. The words stepped over are
    // given back to levelRemaining, so that the level's budget matches the earlier position. With
    // the container at word 10 and the cursor at 30, first is 12 and the budget grows by 18.
    const uint64_t first = uint64_t(c.levelStart[i - 1]) + 2;
    if (first > c.position)
        return KlvOk;
    c.levelRemaining[i] += uint32_t(c.position - first);
    c.position = uint32_t(first);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.data);
    while (c.position < c.levelSeek[i] && c.level == i) {
        if (uint64_t(c.position) + 1 < c.wordCount) {
            // Builds the key byte by byte in memory order, the form KlvKeyOf produces, so the
            // comparison does not depend on the host's byte order.
            const uint32_t key = uint32_t(bytes[4 * uint64_t(c.position)]) |
                                 (uint32_t(bytes[4 * uint64_t(c.position) + 1]) << 8) |
                                 (uint32_t(bytes[4 * uint64_t(c.position) + 2]) << 16) |
                                 (uint32_t(bytes[4 * uint64_t(c.position) + 3]) << 24);
            const int k = KlvStickyItems::indexOf(key);
            // The first item of a key wins; later duplicates are ignored. The whole cursor is
            // stored because readers need its level state as well as its position.
            if (k >= 0 && !items->found[k]) {
                items->found[k] = true;
                items->at[k] = c;
            }
        }
        // A failed step ends the walk but not the call: the items found up to there stay valid and
        // the result is still KlvOk.
        if (KlvNext(&c, KlvTolerant) != KlvOk)
            break;
    }
    return KlvOk;
}

namespace {

// What scaling an item needs, found once: where its samples are, their types, the divisors and the matrix.
struct ScaleSetup {
    // Points into the payload when native is false, or into the caller's work buffer when it is
    // true. Either one has to outlive this setup.
    const uint8_t* source = nullptr;
    bool native = false;
    uint32_t outer = 0, size = 0, repeat = 0, elements = 0, elementType = 0;
    char types[64] = {};
    size_t typeCount = 0;
    uint32_t divisorCount = 1;
    double divisors[256]; // the first divisorCount are set
    bool divisorInteger[256];
    bool hasMatrix = false;
    double matrixSmall[256]; // set when hasMatrix
    std::vector<double> matrixLarge; // an "ORIN"/"ORIO" pair of more than 16 axes
    // Points into the object itself unless the large matrix is in use, so a copied ScaleSetup
    // would still refer to the matrix of the original. Pass it by reference.
    double* matrix = matrixSmall;
};

// Checks the request and fills st in the order source, divisors, matrix. The later steps compare
// their counts with st.elements, so the element count has to be settled first. When it returns
// KlvOk, the requested samples lie within the item.
uint32_t prepareScaling(KlvCursor* c, const KlvStickyItems& sticky, ScaleSetup& st, std::vector<uint8_t>& work,
                        size_t outSize, uint32_t firstSample, uint32_t sampleCount, uint32_t outputType) {
    const uint32_t outer = klv::outerType(c);
    st.outer = outer;
    // Without a "SCAL" item everything is divided by this integer 1, which also lets integer
    // outputs keep their exact value.
    st.divisors[0] = 1.0;
    st.divisorInteger[0] = true;
    if (outer == 0 || outer == 255)
        return KlvErrArgument;
    if (!fitsLevel(c))
        return KlvErrStructure;
    if (outer == '?') {
        st.size = klv::outerStructSize(c);
        st.repeat = klv::outerRepeat(c);
        if (uint64_t(firstSample) + sampleCount > st.repeat)
            return KlvErrArgument;
        if (!complexTypes(c, KlvRecurse | KlvTolerant, st.types, st.typeCount) ||
            KlvStructSizeOfTypeString(st.types, st.typeCount) != st.size)
            return KlvErrTypeDescriptor;
        st.elements = uint32_t(st.typeCount);
        st.source = KlvRawData(c);
    } else if (outer == '#') {
        st.size = KlvStructSize(c);
        st.repeat = KlvRepeat(c);
        try {
            work.resize(size_t(st.size) * st.repeat + 12);
        } catch (const std::bad_alloc&) {
            return KlvErrArgument;
        }
        // Expands every sample, not just the requested ones, because deltas can be followed only
        // from the start. The scaling loops apply firstSample afterwards, as they do for
        // uncompressed items.
        if (KlvReadFormatted(c, work.data(), work.size(), 0, st.repeat) != KlvOk)
            return KlvErrArgument;
        st.elements = KlvElementsInStruct(c);
        st.elementType = KlvType(c);
        if (KlvTypeSize(st.elementType) == 0)
            return KlvErrArgument;
        if (uint64_t(firstSample) + sampleCount > st.repeat)
            return KlvErrArgument;
        st.source = work.data();
        st.native = true;
    } else {
        st.size = klv::outerStructSize(c);
        st.repeat = klv::outerRepeat(c);
        if (uint64_t(firstSample) + sampleCount > st.repeat)
            return KlvErrArgument;
        st.elementType = outer;
        if (KlvTypeSize(st.elementType) == 0)
            return KlvErrArgument;
        st.elements = st.size / KlvTypeSize(st.elementType);
        st.source = KlvRawData(c);
    }
    const uint32_t elements = st.elements;
    // An unknown output type has size 0 and so passes this size test; the check below then reports
    // it as KlvErrScaleType.
    if (outSize < uint64_t(elements) * outputTypeSize(outputType) * sampleCount ||
        uint64_t(st.size) * sampleCount > uint64_t(st.size) * st.repeat)
        return KlvErrArgument;
    if (!outputTypeValid(outputType))
        return KlvErrScaleType;

    // Divisors from "SCAL" in the same container.
    if (sticky.found[KlvStickyItems::scal]) {
        const KlvCursor& item = sticky.at[KlvStickyItems::scal];
        const uint32_t t = klv::outerType(&item);
        if (!(t == 'b' || t == 'B' || t == 's' || t == 'S' || t == 'l' || t == 'L' || t == 'f'))
            return KlvErrScaleType;
        const uint32_t scalRepeat = klv::outerRepeat(&item);
        // One "SCAL" entry serves all elements; with several there must be exactly one per
        // element. Three elements accept a repeat of 1 or 3 but not 2.
        if (scalRepeat >= 2 && scalRepeat != elements)
            return KlvErrScaleCount;
        const uint32_t ts = KlvTypeSize(t);
        const uint32_t structSize = klv::outerStructSize(&item);
        // Whole elements inside the level are read where they lie, big-endian: the values the formatted copy
        // would hold. Anything else goes through that copy and its checks.
        alignas(8) uint8_t buffer[256];
        const uint8_t* values = buffer;
        bool native = true;
        if (structSize % ts == 0 && uint64_t(structSize) * scalRepeat <= sizeof buffer && fitsLevel(&item)) {
            values = KlvRawData(&item);
            native = false;
        } else {
            KlvCursor copy = item;
            const uint32_t result = KlvReadFormatted(&copy, buffer, sizeof buffer, 0, scalRepeat);
            if (result != KlvOk)
                return result;
        }
        // Both paths above accept at most 256 bytes, so count, and with it wanted, cannot exceed
        // the 256 divisor slots. With a repeat of 1 only the first value is used, even if the
        // structure holds more. An empty item gives count 0 and is rejected below.
        const uint32_t count = structSize * scalRepeat / ts;
        const uint32_t wanted = scalRepeat >= 2 ? elements : 1;
        if (count < wanted)
            return KlvErrScaleCount;
        st.divisorCount = wanted;
        for (uint32_t i = 0; i < wanted; ++i) {
            double v;
            bool isInt;
            readElement(values + size_t(i) * ts, t, native, v, isInt);
            st.divisors[i] = v;
            st.divisorInteger[i] = isInt;
        }
    }

    // The axis matrix, if any.
    bool decided = false;
    if (sticky.found[KlvStickyItems::mtrx]) {
        KlvCursor copy = sticky.at[KlvStickyItems::mtrx];
        const uint32_t t = klv::outerType(&copy);
        if (!outputTypeValid(t))
            return KlvErrScaleType;
        const uint32_t ts = KlvTypeSize(t);
        const uint64_t bytes = uint64_t(klv::outerStructSize(&copy)) * klv::outerRepeat(&copy);
        // Demands exactly one entry per pair of axes. Entries take at least one byte, so the
        // 256-byte limit also keeps the matrix within the fixed arrays used here.
        if (bytes / ts != uint64_t(elements) * elements || bytes > 256)
            return KlvErrScaleCount;
        alignas(8) uint8_t buffer[256];
        const uint32_t result = KlvReadFormatted(&copy, buffer, sizeof buffer, 0, klv::outerRepeat(&copy));
        if (result != KlvOk)
            return result;
        double m[256];
        bool applies = false;
        for (size_t i = 0; i < size_t(elements) * elements; ++i) {
            double v = 0;
            bool isInt;
            // readElement has no case for 'd', so doubles are copied out directly; the formatted
            // copy has already put them in native order.
            if (t == 'd')
                std::memcpy(&v, buffer + i * 8, 8);
            else
                readElement(buffer + i * ts, t, true, v, isInt);
            m[i] = v;
            // A matrix made up only of -1, 0 and 1 is passed over here, and the axis letters below
            // decide instead; without those letters no turning takes place. A single entry such as
            // 0.5 is enough for the matrix to be used.
            if (v != -1 && v != 0 && v != 1)
                applies = true;
        }
        if (applies) {
            std::copy(m, m + size_t(elements) * elements, st.matrix);
            st.hasMatrix = true;
            decided = true;
        }
    }
    if (!decided && sticky.found[KlvStickyItems::orin] && sticky.found[KlvStickyItems::orio]) {
        const KlvCursor& orin = sticky.at[KlvStickyItems::orin];
        const KlvCursor& orio = sticky.at[KlvStickyItems::orio];
        const ItemData in = itemData(&orin), io = itemData(&orio);
        const uint64_t ioSize = uint64_t(klv::outerStructSize(&orio)) * klv::outerRepeat(&orio);
        const uint64_t inSize = uint64_t(klv::outerStructSize(&orin)) * klv::outerRepeat(&orin);
        // Needs one axis letter per element in both items and more than one axis. If the sizes
        // disagree, the samples are left unturned and no error is returned.
        if (ioSize == elements && inSize == ioSize && ioSize > 1 && in.size >= inSize && io.size >= ioSize) {
            if (size_t(elements) * elements > std::size(st.matrixSmall)) {
                st.matrixLarge.assign(size_t(elements) * elements, 0.0);
                st.matrix = st.matrixLarge.data();
            }
            std::fill(st.matrix, st.matrix + size_t(elements) * elements, 0.0);
            st.hasMatrix = true;
            for (uint32_t i = 0; i < elements; ++i)
                for (uint32_t j = 0; j < elements; ++j) {
                    // Rows follow the "ORIO" letters and columns the "ORIN" letters. Equal letters
                    // give 1; the same letter in the other case, 32 apart in ASCII, gives -1. With
                    // input "YxZ" and output "XYZ", the result is (-v1, v0, v2). A letter without
                    // a partner leaves a row of zeros.
                    const uint8_t a = io.bytes[i], b = in.bytes[j];
                    if (a == b)
                        st.matrix[i * elements + j] = 1;
                    else if (a + 32 == b || b + 32 == a)
                        st.matrix[i * elements + j] = -1;
                }
        }
    }
    return KlvOk;
}

template <class T>
T loadBe(const uint8_t* p) {
    if constexpr (sizeof(T) == 1) {
        return T(p[0]);
    } else if constexpr (sizeof(T) == 2) {
        return T(uint16_t((p[0] << 8) | p[1]));
    } else if constexpr (std::is_same_v<T, float>) {
        // The float case has to come before the general 4-byte one: the bits are reinterpreted
        // here, whereas T(be32(p)) would convert the integer's value.
        const uint32_t bits = be32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    } else if constexpr (sizeof(T) == 4) {
        return T(be32(p));
    } else {
        return T(be64(p));
    }
}

template <class T>
T loadNative(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether the matrix only picks and negates axes (each row at most one entry, 1 or -1) and every value is finite
// (integer elements, finite divisors not near zero): then row i is sign[i] * value[from[i]] plus the zeros the
// product adds, which only turn a -0 into +0, so the product needs no sums.
template <class T, uint32_t E>
bool signedPermutation(const ScaleSetup& st, uint32_t (&from)[E], double (&sign)[E]) {
    // Floating samples may be infinite or NaN, and a zero matrix entry times either gives NaN in
    // the full product. Picking one axis would lose that, so only integers qualify.
    if (!std::is_integral_v<T>)
        return false;
    // With divisors of at least 1e-200, even a 32-bit sample gives a quotient near 4e209, well
    // inside the range of a double, so no infinity can arise.
    for (uint32_t e = 0; e < (st.divisorCount > 1 ? E : 1); ++e)
        if (!std::isfinite(st.divisors[e]) || !(std::fabs(st.divisors[e]) >= 1e-200))
            return false;
    for (uint32_t i = 0; i < E; ++i) {
        from[i] = 0;
        sign[i] = 0.0;
        bool picked = false;
        for (uint32_t j = 0; j < E; ++j) {
            const double m = st.matrix[i * E + j];
            // Only +0 counts as an empty entry. A -0 falls through to the next test, which refuses
            // it, and the full product is used. A row with no entry keeps sign 0 and so produces
            // 0.
            if (m == 0 && !std::signbit(m))
                continue;
            if ((m != 1 && m != -1) || picked)
                return false;
            picked = true;
            from[i] = j;
            sign[i] = m;
        }
    }
    return true;
}

// The scaling loop for doubles from one element type: each value divided by its divisor, then turned by the
// matrix; sample s goes to out + s * stride. The same arithmetic as the general loop, with no type switch; E is
// the element count when it is known at compile time (0: st.elements), so small samples stay in registers.
template <class T, bool Native, uint32_t E>
void scaleToDoubles(const ScaleSetup& st, uint32_t firstSample, uint32_t sampleCount, double* out, size_t stride) {
    const uint32_t elements = E ? E : st.elements;
    const uint8_t* src = st.source + uint64_t(firstSample) * st.size;
    const bool perElement = st.divisorCount > 1;
    double values[E ? E : 256];
    if constexpr (E != 0) {
        uint32_t from[E];
        double sign[E];
        const bool turn = st.hasMatrix && signedPermutation<T, E>(st, from, sign);
        // Flat reading is right only if samples touch each other with no bytes left over, hence
        // the exact size test. Work goes in chunks so that flat stays small: 150 samples are
        // handled as 64, 64 and 22.
        if ((turn || !st.hasMatrix) && !perElement && st.size == E * sizeof(T)) {
            // One divisor and packed samples: the values divided in one flat run a chunk at a time (the
            // divisions go in pairs), then picked.
            constexpr uint32_t kChunk = 64;
            double flat[kChunk * E];
            const double divisor = st.divisors[0];
            for (uint32_t s0 = 0; s0 < sampleCount; s0 += kChunk) {
                const uint32_t m = std::min(kChunk, sampleCount - s0);
                for (uint32_t k = 0; k < m * E; ++k) {
                    const T raw = Native ? loadNative<T>(src + k * sizeof(T)) : loadBe<T>(src + k * sizeof(T));
                    flat[k] = double(raw) / divisor;
                }
                if (turn) {
                    // The full product starts its sum at +0, so it never returns -0 here. Adding
                    // 0.0 gives the same result when a value of 0 is multiplied by a sign of -1.
                    for (uint32_t s = 0; s < m; ++s, out += stride)
                        for (uint32_t i = 0; i < E; ++i)
                            out[i] = sign[i] * flat[s * E + from[i]] + 0.0;
                } else {
                    for (uint32_t s = 0; s < m; ++s, out += stride)
                        for (uint32_t i = 0; i < E; ++i)
                            out[i] = flat[s * E + i];
                }
                src += size_t(m) * st.size;
            }
            return;
        }
        // Covers the cases the flat run cannot: one divisor per element, or samples with bytes
        // after the last element.
        if (turn) {
            for (uint32_t s = 0; s < sampleCount; ++s, src += st.size, out += stride) {
                for (uint32_t e = 0; e < E; ++e) {
                    const T raw = Native ? loadNative<T>(src + e * sizeof(T)) : loadBe<T>(src + e * sizeof(T));
                    values[e] = double(raw) / st.divisors[perElement ? e : 0];
                }
                for (uint32_t i = 0; i < E; ++i)
                    out[i] = sign[i] * values[from[i]] + 0.0;
            }
            return;
        }
    }
    for (uint32_t s = 0; s < sampleCount; ++s, src += st.size, out += stride) {
        // All elements are divided before any output is written, because each matrix row below may
        // read every one of them.
        for (uint32_t e = 0; e < elements; ++e) {
            const T raw = Native ? loadNative<T>(src + e * sizeof(T)) : loadBe<T>(src + e * sizeof(T));
            values[e] = double(raw) / st.divisors[perElement ? e : 0];
        }
        if (st.hasMatrix) {
            for (uint32_t i = 0; i < elements; ++i) {
                double sum = 0;
                for (uint32_t j = 0; j < elements; ++j)
                    sum += st.matrix[i * elements + j] * values[j];
                out[i] = sum;
            }
        } else {
            for (uint32_t e = 0; e < elements; ++e)
                out[e] = values[e];
        }
    }
}

template <class T>
void scaleToDoubles(const ScaleSetup& st, uint32_t firstSample, uint32_t sampleCount, double* out, size_t stride) {
    // Turns the two run-time facts, byte order and element count, into template arguments once per
    // call, so that the inner loops do not test them for each sample.
    auto run = [&]<uint32_t E>() {
        if (st.native)
            scaleToDoubles<T, true, E>(st, firstSample, sampleCount, out, stride);
        else
            scaleToDoubles<T, false, E>(st, firstSample, sampleCount, out, stride);
    };
    switch (st.elements) {
    case 3: run.template operator()<3>(); break;
    case 4: run.template operator()<4>(); break;
    case 5: run.template operator()<5>(); break;
    default: run.template operator()<0>(); break;
    }
}

// Doubles from a plain element type, without the general loop; false for the types it does not cover.
bool scaleToDoublesFast(const ScaleSetup& st, uint32_t firstSample, uint32_t sampleCount, double* out, size_t stride) {
    // The 255 limit keeps elements within the fixed values array, and the size test keeps each
    // read inside its own sample. Returning false is not an error: nothing has been written, and
    // the caller goes on to scaleGeneral.
    if (st.outer == '?' || st.elements == 0 || st.elements > 255 || st.size < st.elements * KlvTypeSize(st.elementType))
        return false;
    switch (st.elementType) {
    case 'b': scaleToDoubles<int8_t>(st, firstSample, sampleCount, out, stride); return true;
    case 'B': scaleToDoubles<uint8_t>(st, firstSample, sampleCount, out, stride); return true;
    case 's': scaleToDoubles<int16_t>(st, firstSample, sampleCount, out, stride); return true;
    case 'S': scaleToDoubles<uint16_t>(st, firstSample, sampleCount, out, stride); return true;
    case 'l': scaleToDoubles<int32_t>(st, firstSample, sampleCount, out, stride); return true;
    case 'L': scaleToDoubles<uint32_t>(st, firstSample, sampleCount, out, stride); return true;
    case 'f': scaleToDoubles<float>(st, firstSample, sampleCount, out, stride); return true;
    default: return false;
    }
}

// The general loop: any element type (complex structures too), any output type.
uint32_t scaleGeneral(const ScaleSetup& st, uint32_t firstSample, uint32_t sampleCount, uint8_t* out,
                      uint32_t outputType, size_t strideBytes) {
    const size_t outElement = outputTypeSize(outputType);
    const uint32_t elements = st.elements;
    double values[256];
    for (uint32_t s = 0; s < sampleCount; ++s) {
        const uint8_t* src = st.source + uint64_t(firstSample + s) * st.size;
        uint8_t* dst = out + uint64_t(s) * strideBytes;
        uint32_t offset = 0;
        // The matrix applies only to samples of one type; mixing axes of a structure with several
        // types would make no sense. A text element clears the flag as well.
        bool single = st.outer != '?' || st.typeCount == 1;
        for (uint32_t e = 0; e < elements; ++e) {
            const uint32_t t = st.outer == '?' ? uint8_t(st.types[e % st.typeCount]) : st.elementType;
            const uint32_t ts = KlvTypeSize(t);
            if (offset + ts > st.size)
                return KlvErrArgument;
            const double divisor = st.divisorCount > 1 ? st.divisors[e] : st.divisors[0];
            const bool divisorInt = st.divisorCount > 1 ? st.divisorInteger[e] : st.divisorInteger[0];
            // Text is copied unscaled and therefore needs a 4-byte output element to hold its four
            // characters.
            if (t == 'F') {
                if (outElement != 4)
                    return KlvErrScaleType;
                std::memcpy(dst + size_t(e) * outElement, src + offset, 4);
                values[e] = 0;
                single = false;
            } else {
                double v;
                bool isInt;
                if (!readElement(src + offset, t, st.native, v, isInt))
                    return KlvErrScaleType;
                // The unclamped quotient is kept for the matrix while the stored copy is clamped.
                // For 'b' output, 1000 / 1 is stored as 127 but enters the product as 1000.
                // Integer outputs are truncated before the product: 7 / 2 enters as 3.
                values[e] = divideAs(outputType, v, isInt, divisor, divisorInt);
                storeOutput(dst + size_t(e) * outElement, outputType, values[e]);
            }
            offset += ts;
        }
        // Overwrites the quotients stored above. It reads from values and not from dst, so a row
        // already written cannot affect the next one.
        if (st.hasMatrix && single) {
            for (uint32_t i = 0; i < elements; ++i) {
                double sum = 0;
                // For 'f' each product and the sum are formed in single precision, which can
                // differ slightly from a double sum narrowed at the end.
                if (outputType == 'f') {
                    float fs = 0;
                    for (uint32_t j = 0; j < elements; ++j)
                        fs += float(st.matrix[i * elements + j]) * float(values[j]);
                    sum = fs;
                } else {
                    for (uint32_t j = 0; j < elements; ++j)
                        sum += st.matrix[i * elements + j] * values[j];
                }
                storeOutput(dst + size_t(i) * outElement, outputType, sum);
            }
        }
    }
    return KlvOk;
}

} // namespace

// Scales the first sampleCount samples into rows that start stride doubles apart, leaving any
// doubles between rows untouched. The caller supplies the gathered items, which have to come from
// the same stream as c, since their divisors and matrix are applied to its samples.
uint32_t KlvReadScaledStrided(KlvCursor* c, const KlvStickyItems* sticky, double* out, size_t stride,
                              uint32_t sampleCount) {
    if (!c || !out || !sticky)
        return KlvErrArgument;
    // Holds the expanded samples that st.source points to, so it has to live until the scaling
    // loop is done.
    std::vector<uint8_t> work;
    ScaleSetup st;
    const uint32_t elements = KlvElementsInStruct(c);
    if (stride < elements)
        return KlvErrArgument;
    const uint32_t result =
        prepareScaling(c, *sticky, st, work, size_t(elements) * sizeof(double) * sampleCount, 0, sampleCount, 'd');
    if (result != KlvOk)
        return result;
    // The stride and the output size were checked against KlvElementsInStruct, but the loops write
    // st.elements values per row, so both counts must agree.
    if (st.elements != elements)
        return KlvErrArgument;
    if (scaleToDoublesFast(st, 0, sampleCount, out, stride))
        return KlvOk;
    return scaleGeneral(st, 0, sampleCount, reinterpret_cast<uint8_t*>(out), 'd', stride * sizeof(double));
}

uint32_t KlvReadScaled(KlvCursor* c, void* outVoid, size_t outSize, uint32_t firstSample, uint32_t sampleCount,
                       uint32_t outputType) {
    if (!c || !outVoid)
        return KlvErrArgument;
    // Gathers the items itself, so it works from the cursor alone at the cost of one walk over the
    // container. Callers that already hold them can avoid the walk with KlvReadScaledStrided.
    KlvStickyItems sticky;
    KlvGatherStickyItems(c, &sticky);
    std::vector<uint8_t> work;
    ScaleSetup st;
    const uint32_t result = prepareScaling(c, sticky, st, work, outSize, firstSample, sampleCount, outputType);
    if (result != KlvOk)
        return result;
    auto* out = static_cast<uint8_t*>(outVoid);
    // The fast loop writes through a double pointer and so needs an aligned buffer. An unaligned
    // one takes the general loop, which stores by memcpy. Rows are packed here, with the element
    // count as stride.
    if (outputType == 'd' && reinterpret_cast<uintptr_t>(outVoid) % alignof(double) == 0 &&
        scaleToDoublesFast(st, firstSample, sampleCount, static_cast<double*>(outVoid), st.elements))
        return KlvOk;
    return scaleGeneral(st, firstSample, sampleCount, out, outputType, size_t(st.elements) * outputTypeSize(outputType));
}

} // namespace vlm
