/*
 * Builds small GPMF items in memory and checks what the KLV functions make of them: scaling, axis
 * turns, matrices, argument checks and decompression. Most tests create an Item, which wraps the
 * given children in a DEVC/STRM pair and leaves its cursor on the wanted key, then read from that
 * cursor and compare with worked values. Items that modify the data, such as SCAL, stand before it
 * in the stream. For compression, the test-side encoder is set against the reader's decoder.
 */
#include "GoProParser/KlvReader.h"
#include "GoProParser/tests/GpmfTestWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace vlm;
using namespace vlm::test::gpmf;

namespace {

// The cursor works on the words in data, so these have to live as long as the cursor does. Member
// order matters too: data is initialised from bytes, which must therefore be declared first.
struct Item {
    explicit Item(const std::vector<Bytes>& streamChildren, const char (&sampleKey)[5])
        : bytes(nested("DEVC", {nested("STRM", streamChildren)})), data(words(bytes)) {
        EXPECT_EQ(KlvCursorInit(&cursor, data.data(), uint32_t(bytes.size())), KlvOk);
        EXPECT_EQ(KlvFindNext(&cursor, KlvKeyOf(sampleKey), KlvRecurse | KlvTolerant), KlvOk);
    }
    Bytes bytes;
    std::vector<uint32_t> data;
    KlvCursor cursor;
};

// Reads from the first sample on, as doubles. With no result pointer a read error fails the test
// here; with one, the caller judges the code. The -999 fill makes values that were not written
// stand out.
std::vector<double> readScaled(Item& item, uint32_t samples, uint32_t elements, uint32_t* result = nullptr) {
    std::vector<double> out(size_t(samples) * elements, -999);
    const uint32_t r = KlvReadScaled(&item.cursor, out.data(), out.size() * sizeof(double), 0, samples, 'd');
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, KlvOk);
    return out;
}

} // namespace

TEST(KlvReader, DividesByTheScale) {
    Item item({numbers<int16_t>("SCAL", 's', {418}), numbers<int16_t>("ACCL", 's', {4180, -418, 836}, 3)}, "ACCL");
    EXPECT_EQ(readScaled(item, 1, 3), (std::vector<double>{10.0, -1.0, 2.0}));
}

TEST(KlvReader, DividesEachElementByItsOwnScale) {
    Item item({numbers<int32_t>("SCAL", 'l', {10000000, 10000000, 1000, 1000, 100}),
               numbers<int32_t>("GPS5", 'l', {331267700, -1173273440, -22959, 1046, 100}, 5)},
              "GPS5");
    const auto v = readScaled(item, 1, 5);
    EXPECT_DOUBLE_EQ(v[0], 33.12677);
    EXPECT_DOUBLE_EQ(v[1], -117.327344);
    EXPECT_DOUBLE_EQ(v[2], -22.959);
    EXPECT_DOUBLE_EQ(v[3], 1.046);
    EXPECT_DOUBLE_EQ(v[4], 1.0);

    // Three divisors for five elements are neither one for all nor one for each, so the read must
    // report the mismatch.
    Item wrong({numbers<int32_t>("SCAL", 'l', {1, 2, 3}), numbers<int32_t>("GPS5", 'l', {1, 2, 3, 4, 5}, 5)}, "GPS5");
    uint32_t result;
    readScaled(wrong, 1, 5, &result);
    EXPECT_EQ(result, KlvErrScaleCount);
}

TEST(KlvReader, OrinOrioPairTurnsTheAxes) {
    // The two strings differ only in the case of the first letter, and a change of case flips the
    // sign: 1 becomes -1, while 2 and 3 stay.
    Item item({text("ORIN", "ZXY"), text("ORIO", "zXY"), numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3)}, "ACCL");
    EXPECT_EQ(readScaled(item, 1, 3), (std::vector<double>{-1, 2, 3}));
}

TEST(KlvReader, MatrixAppliesOnlyWhenItIsMoreThanASignedPermutation) {
    // Applied, this matrix would swap the first two values and negate the third, giving 2, 1, -3.
    // It only permutes and flips axes, so the reader leaves it out and 1, 2, 3 come back.
    Item permutation({numbers<int16_t>("MTRX", 's', {0, 1, 0, 1, 0, 0, 0, 0, -1}),
                      numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3)},
                     "ACCL");
    EXPECT_EQ(readScaled(permutation, 1, 3), (std::vector<double>{1, 2, 3}));
    // Factors other than 1 and -1 make this a real scaling, so it is applied: 4 * 0.5 = 2, 2 * 2 =
    // 4, 3 * 1 = 3.
    Item scaling({numbers<float>("MTRX", 'f', {0.5, 0, 0, 0, 2, 0, 0, 0, 1}), numbers<int16_t>("ACCL", 's', {4, 2, 3}, 3)},
                 "ACCL");
    EXPECT_EQ(readScaled(scaling, 1, 3), (std::vector<double>{2, 4, 3}));
}

// Axis turns that only pick and negate axes must give the bytes of the full product (-0 included), and what
// cannot be done that way (zero scales, repeated or unknown axes) must still be the product; without axis
// turns, the bytes of the general loop.
TEST(KlvReader, AxisTurnsGiveTheBytesOfTheFullProduct) {
    struct Case {
        // An empty string stands for a stream without orientation items.
        const char* orin;
        const char* orio;
        std::vector<int16_t> scal;
    };
    const Case cases[] = {
        {"XYZ", "XYZ", {418}},      {"ZXY", "zXY", {418}}, {"ZXY", "yzx", {-418}}, {"XYZ", "xyz", {-1}},
        {"ZXY", "ZXY", {3, -5, 7}}, {"XXY", "XYZ", {2}},   {"ZXY", "zXY", {0}},    {"ZXY", "zXY", {0, 1, -1}},
        {"XYZ", "ABC", {1}},        {"", "", {-418}},      {"", "", {3, -5, 7}},   {"", "", {0}},
    };
    // 150 samples: more than one run of the loops that work a chunk at a time.
    std::vector<int16_t> values;
    // Each pass adds three samples. They mix zeros, which turn into -0 when negated, with both
    // ends of the 16-bit range.
    for (int k = 0; k < 50; ++k)
        values.insert(values.end(), {0, int16_t(k), int16_t(-2 * k), 0, 0, 0, -32768, 32767, int16_t(7 - k)});
    const size_t n = values.size() / 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.orin) + " " + c.orio);
        std::vector<Bytes> items;
        if (*c.orin)
            items = {text("ORIN", c.orin), text("ORIO", c.orio)};
        items.push_back(numbers<int16_t>("SCAL", 's', c.scal));
        items.push_back(numbers<int16_t>("ACCL", 's', values, 3));
        Item item(items, "ACCL");
        // A buffer not aligned for doubles takes the general loop.
        std::vector<unsigned char> general(values.size() * sizeof(double) + 1);
        ASSERT_EQ(KlvReadScaled(&item.cursor, general.data() + 1, values.size() * sizeof(double), 0, uint32_t(n), 'd'),
                  KlvOk);
        const auto fast = readScaled(item, uint32_t(n), 3);
        // Compared as bytes because == would take -0 for 0 and would never match a NaN with
        // itself.
        EXPECT_EQ(std::memcmp(fast.data(), general.data() + 1, values.size() * sizeof(double)), 0);
        KlvStickyItems sticky;
        ASSERT_EQ(KlvGatherStickyItems(&item.cursor, &sticky), KlvOk);
        // Room for four doubles per sample while the reader fills three; the fourth must keep its
        // -999, which shows that the gap is stepped over and not written.
        std::vector<double> strided(n * 4, -999);
        ASSERT_EQ(KlvReadScaledStrided(&item.cursor, &sticky, strided.data(), 4, uint32_t(n)), KlvOk);
        for (size_t s = 0; s < n; ++s) {
            EXPECT_EQ(std::memcmp(&strided[s * 4], general.data() + 1 + s * 3 * sizeof(double), 3 * sizeof(double)), 0);
            EXPECT_EQ(strided[s * 4 + 3], -999);
        }
    }
}

// A "SCAL" of every element type, one divisor or one per element, and one whose structure is not a whole
// number of its elements (its first element still divides).
TEST(KlvReader, ScalesByEveryDivisorType) {
    struct Case {
        const char* name;
        Bytes scal;
        std::vector<double> divisors; // per element
    };
    // The unsigned divisors 200, 50000 and 3000000000 lie above the signed range of their width,
    // so reading them as signed would show. In the last case 0x0008 gives the divisor 8 and 0x7F
    // is left over.
    const Case cases[] = {
        {"b", numbers<int8_t>("SCAL", 'b', {-2}), {-2, -2, -2}},
        {"B", numbers<uint8_t>("SCAL", 'B', {200}), {200, 200, 200}},
        {"s", numbers<int16_t>("SCAL", 's', {-400}), {-400, -400, -400}},
        {"S", numbers<uint16_t>("SCAL", 'S', {50000}), {50000, 50000, 50000}},
        {"l", numbers<int32_t>("SCAL", 'l', {-100000}), {-100000, -100000, -100000}},
        {"L", numbers<uint32_t>("SCAL", 'L', {3000000000u}), {3e9, 3e9, 3e9}},
        {"f", numbers<float>("SCAL", 'f', {0.5f}), {0.5, 0.5, 0.5}},
        {"s per element", numbers<int16_t>("SCAL", 's', {1, 2, 4}), {1, 2, 4}},
        {"s in 3 bytes", item("SCAL", 's', 3, 1, {0x00, 0x08, 0x7F}), {8, 8, 8}},
    };
    const std::vector<int16_t> raw = {4000, -6000, 8000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item item({c.scal, numbers<int16_t>("ACCL", 's', raw, 3)}, "ACCL");
        const auto v = readScaled(item, 1, 3);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(v[k], raw[k] / c.divisors[k]);
    }
}

TEST(KlvReader, RefusesRunsOutsideTheItem) {
    // Six values in threes make two samples, numbered 0 and 1. The refused reads below ask for a
    // third sample, start at sample 2, offer five doubles where six are needed, and name an
    // unknown output type.
    Item item({numbers<int16_t>("ACCL", 's', {1, 2, 3, 4, 5, 6}, 3)}, "ACCL");
    std::vector<double> out(9, -999);
    EXPECT_EQ(KlvReadScaled(&item.cursor, out.data(), out.size() * sizeof(double), 0, 3, 'd'), KlvErrArgument);
    EXPECT_EQ(out, std::vector<double>(9, -999));
    EXPECT_EQ(KlvReadScaled(&item.cursor, out.data(), out.size() * sizeof(double), 2, 1, 'd'), KlvErrArgument);
    EXPECT_EQ(KlvReadScaled(&item.cursor, out.data(), sizeof(double) * 5, 0, 2, 'd'), KlvErrArgument);
    EXPECT_EQ(KlvReadScaled(&item.cursor, out.data(), out.size() * sizeof(double), 0, 2, 'q'), KlvErrScaleType);
    int16_t native[6];
    // The unscaled read gives the item's own type in the machine's byte order, so six int16_t are
    // exactly enough; native[4] is the middle element of the second sample.
    ASSERT_EQ(KlvReadFormatted(&item.cursor, native, sizeof native, 0, 2), KlvOk);
    EXPECT_EQ(native[4], 5);
}

TEST(KlvReader, ScaleBufferIsCheckedAgainstTheScaleLength) {
    // 200 four-byte divisors do not fit the fixed scale buffer: refused, nothing read past it.
    std::vector<int32_t> divisors(200, 1);
    // The divisor count does not match the three elements either, so the test asks only for an
    // error and not for a particular one.
    Item item({numbers<int32_t>("SCAL", 'l', divisors), numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3)}, "ACCL");
    uint32_t result;
    readScaled(item, 1, 3, &result);
    EXPECT_NE(result, KlvOk);
}

TEST(KlvReader, DecodeTableHoldsTheSpecialCodes) {
    // An entry is looked up by 16 bits of the stream, with the code at the top: 0x8000 starts with
    // 100 and 0xA000 with 101. The bits field tells how many of them the entry uses up.
    const KlvDecodeTable* table = KlvSharedDecodeTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->entries[0xE3C4].mode, 2);
    EXPECT_EQ(table->entries[0xE3C5].mode, 1);
    // "10" + sign 0: delta +1 in 3 bits; "10" + sign 1: -1.
    EXPECT_EQ(table->entries[0x8000].delta, 1);
    EXPECT_EQ(table->entries[0x8000].bits, 3);
    EXPECT_EQ(table->entries[0xA000].delta, -1);
    // "1111110" (16 zeros) then "10"+"0": a run of 16 and a delta of +1.
    const auto& run = table->entries[0b1111110100000000];
    EXPECT_EQ(run.run, 16);
    EXPECT_EQ(run.delta, 1);
    EXPECT_EQ(run.bits, 10);
    // All zeros: sixteen zero deltas.
    EXPECT_EQ(table->entries[0].run, 16);
    EXPECT_EQ(table->entries[0].hasDelta, 0);
}

TEST(KlvReader, CompressedItemWhoseChannelsAllEndAtOnceRepeatsTheFirstSample) {
    Bytes raw;
    for (int k = 0; k < 5; ++k)
        for (int16_t v : {int16_t(100), int16_t(-7), int16_t(300)})
            appendBe(raw, uint16_t(v), 2);
    // Every sample equals the first: the encoder writes only end codes.
    Bytes same(raw.begin(), raw.begin() + 6);
    for (int k = 1; k < 5; ++k)
        same.insert(same.end(), raw.begin(), raw.begin() + 6);
    Item item({numbers<int16_t>("SCAL", 's', {1}), compressed("ACCL", 's', 6, same)}, "ACCL");
    // Type and repeat count must describe the data as it is after decompression, not the packed
    // bytes.
    EXPECT_EQ(KlvType(&item.cursor), uint32_t('s'));
    EXPECT_EQ(KlvRepeat(&item.cursor), 5u);
    const auto v = readScaled(item, 5, 3);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(v[size_t(k) * 3], 100);
        EXPECT_EQ(v[size_t(k) * 3 + 1], -7);
        EXPECT_EQ(v[size_t(k) * 3 + 2], 300);
    }
}

TEST(KlvReader, CompressionRoundTrip) {
    std::mt19937 rng(7);
    struct Case {
        const char* name;
        char type;
        int bytesPerElement;
        int elements;
        int samples;
        int maxStep;     // deltas up to this size
        double zeroShare; // share of repeated values (zero deltas, runs)
    } cases[] = {
        {"signed 16-bit, small steps", 's', 2, 3, 400, 5, 0.2},
        {"signed 16-bit, long zero runs", 's', 2, 3, 600, 3, 0.97},
        {"signed 16-bit, large steps need escapes", 's', 2, 3, 300, 5000, 0.1},
        {"unsigned 16-bit, every code length", 'S', 2, 2, 500, 38, 0.3},
        {"signed 8-bit", 'b', 1, 4, 300, 60, 0.4},
        {"unsigned 8-bit", 'B', 1, 1, 300, 20, 0.5},
        {"signed 32-bit as two channels", 'l', 4, 2, 300, 100000, 0.3},
        {"unsigned 32-bit", 'L', 4, 1, 200, 40, 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int structSize = c.bytesPerElement * c.elements;
        std::vector<int64_t> current(size_t(c.elements), 0);
        Bytes raw;
        std::uniform_int_distribution<int> step(-c.maxStep, c.maxStep);
        std::uniform_real_distribution<double> coin(0, 1);
        for (int k = 0; k < c.samples; ++k) {
            for (int e = 0; e < c.elements; ++e) {
                // The first sample stays at zero. Later, an element keeps its value with
                // probability zeroShare and otherwise takes a random step: at 0.97 about three
                // values in a hundred move, giving long runs.
                if (k > 0 && coin(rng) >= c.zeroShare)
                    current[size_t(e)] += step(rng);
                // The running value may leave the range of the type; only its low bytes are
                // stored, so in one byte -1 becomes 255 and the delta wraps around.
                appendBe(raw, uint64_t(current[size_t(e)]), c.bytesPerElement);
            }
        }
        Item item({compressed("DATA", c.type, uint8_t(structSize), raw)}, "DATA");
        std::vector<uint8_t> out(raw.size() + 64);
        ASSERT_EQ(KlvDecompress(&item.cursor, out.data(), out.size()), KlvOk);
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.begin()));
    }
}

TEST(KlvReader, DamagedCompressedStreamsFailCleanly) {
    Bytes raw;
    for (int k = 0; k < 50; ++k)
        appendBe(raw, uint16_t(k * 3), 2);
    Bytes item = compressed("DATA", 's', 2, raw);
    // Truncate the bit stream: the end code is lost.
    Bytes cut(item.begin(), item.end() - 4);
    // Bytes 6 and 7 hold the repeat count, high byte first. Setting it to the shortened payload
    // length makes the header agree with the bytes present, which leaves the damage for the
    // decoder to find.
    cut[6] = 0;
    cut[7] = uint8_t(cut.size() - 8);
    for (const Bytes& damaged : {cut}) {
        Item it({damaged}, "DATA");
        std::vector<uint8_t> out(raw.size());
        EXPECT_EQ(KlvDecompress(&it.cursor, out.data(), out.size()), KlvErrArgument);
    }
    // An output too small for the samples is refused rather than overrun.
    Item it({item}, "DATA");
    std::vector<uint8_t> small(20);
    EXPECT_EQ(KlvDecompress(&it.cursor, small.data(), small.size()), KlvErrArgument);
}
