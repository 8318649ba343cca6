/*
 * Pins down how ProtoWire splits a byte range into protobuf fields, which input it refuses with
 * DecodeError and which bytes it accepts as UTF-8. Expected fields are written as number, wire
 * type, varint value, then the lower and upper payload offsets. Offsets count from the start of
 * the whole buffer, so a payload range can be passed straight back in to read a nested message.
 */
#include "DJIParser/ProtoWire.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vlm;
using Bytes = std::vector<uint8_t>;

namespace {

// A negative end stands for the whole buffer, so a table row gives a real end only when the range
// must stop earlier.
std::vector<ProtoWire::Field> read(const Bytes& b, int64_t from = 0, int64_t to = -1) {
    return ProtoWire::fields(b, from, to < 0 ? int64_t(b.size()) : to);
}

} // namespace

TEST(ProtoWire, ReadsEachWireType) {
    // A varint field has lower and upper both just past its last byte: in 08 96 01 the key 08 is
    // field 1, type 0, the value is 0x16 + (1 << 7) = 150, and both offsets are 3. In a ten-byte
    // varint the tenth byte supplies only bit 63, so 01 and 7F give the same value.
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<ProtoWire::Field> fields;
    } cases[] = {
        {"empty range", {}, {}},
        {"varint 150", {0x08, 0x96, 0x01}, {{1, 0, 150, 3, 3}}},
        {"length-delimited", {0x12, 0x03, 'a', 'b', 'c'}, {{2, 2, 0, 2, 5}}},
        {"empty length-delimited at the end", {0x08, 0x01, 0x12, 0x00}, {{1, 0, 1, 2, 2}, {2, 2, 0, 4, 4}}},
        {"32-bit", {0x0D, 1, 2, 3, 4}, {{1, 5, 0, 1, 5}}},
        {"64-bit", {0x09, 1, 2, 3, 4, 5, 6, 7, 8}, {{1, 1, 0, 1, 9}}},
        {"ten-byte varint, last byte 0x01", {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
         {{1, 0, uint64_t(1) << 63, 11, 11}}},
        {"ten-byte varint, last byte 0x7F", {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F},
         {{1, 0, uint64_t(1) << 63, 11, 11}}},
        {"large field number", {0xF8, 0xFF, 0xFF, 0xFF, 0x0F, 0x05}, {{536870911, 0, 5, 6, 6}}},
        {"duplicates kept in order", {0x08, 0x01, 0x08, 0x02}, {{1, 0, 1, 2, 2}, {1, 0, 2, 4, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.bytes), c.fields);
    }
}

TEST(ProtoWire, RefusesMalformedMessages) {
    // The last two rows have enough bytes in the buffer but not in the range: the 32-bit payload
    // covers offsets 1 to 5 while the range ends at 4.
    struct Case {
        const char* name;
        Bytes bytes;
        int64_t to;
    } cases[] = {
        {"key 0", {0x00}, -1},
        {"start group", {0x0B}, -1},
        {"end group", {0x0C}, -1},
        {"wire type 6", {0x0E}, -1},
        {"wire type 7", {0x0F}, -1},
        {"length beyond the end", {0x12, 0x04, 'a', 'b', 'c'}, -1},
        {"32-bit with three bytes", {0x0D, 1, 2, 3}, -1},
        {"64-bit cut short", {0x09, 1, 2, 3, 4, 5, 6, 7}, -1},
        {"eleven-byte varint", {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, -1},
        {"varint running off the buffer", {0x08, 0x80}, -1},
        {"key running off the buffer", {0x80}, -1},
        {"length varint ending at the range end", {0x08, 0x01, 0x12, 0x03, 'a', 'b', 'c'}, 3},
        {"32-bit value past the range end", {0x0D, 1, 2, 3, 4}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(read(c.bytes, 0, c.to), ProtoWire::DecodeError);
    }
}

TEST(ProtoWire, NestedReadsReportOffsetsIntoTheOuterBuffer) {
    // Field 1 holds a message with field 2 = varint 7 and field 3 = "hi".
    const Bytes b = {0x0A, 0x06, 0x10, 0x07, 0x1A, 0x02, 'h', 'i'};
    const auto outer = read(b);
    ASSERT_EQ(outer.size(), 1u);
    // The outer payload is 2 to 8, yet the inner offsets are not rebased to zero: "hi" is reported
    // at 6 to 8.
    const auto inner = ProtoWire::fields(b, outer[0].lower, outer[0].upper);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0], (ProtoWire::Field{2, 0, 7, 4, 4}));
    EXPECT_EQ(inner[1], (ProtoWire::Field{3, 2, 0, 6, 8}));
}

TEST(ProtoWire, AVarintMayRunPastTheRangeButNotThePayload) {
    // Range ends inside the varint value: it is still returned and reading stops after it.
    const Bytes b = {0x08, 0x96, 0x01};
    // The value starts at offset 1 and its last byte sits at offset 2, just outside the range.
    const auto f = read(b, 0, 2);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].varint, 150u);
}

TEST(ProtoWire, ChecksUtf8) {
    // One character of each encoded length, from one to four bytes.
    const Bytes good = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
    EXPECT_TRUE(ProtoWire::isValidUtf8(good));
    // In order: a byte that never occurs in UTF-8, a cut-off sequence, an overlong zero, a
    // surrogate, and a continuation byte without a lead.
    for (const Bytes& bad : {Bytes{0xFF}, Bytes{0xC3}, Bytes{0xC0, 0x80}, Bytes{0xED, 0xA0, 0x80}, Bytes{'a', 0x80}}) {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(ProtoWire::isValidUtf8(bad));
    }
}
