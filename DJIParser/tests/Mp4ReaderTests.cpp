/*
 * Builds small MP4 files in memory, box by box, and checks what Mp4Reader makes of them:
 * durations, sample ranges, tracks left out and tables refused. The helpers nest, from sample
 * table boxes through track() to file(), which puts the sample data at a fixed place so that
 * expected offsets can be written as plain numbers. The last test also measures allocations, for
 * which this program replaces the global operator new and delete; the replacement serves every
 * test here but records sizes only while a flag is set.
 */
#include "DJIParser/Mp4Reader.h"
#include "tests/support/ByteWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

using namespace vlm;
using namespace vlm::test::bytes;

namespace {




Bytes u32s(std::initializer_list<uint64_t> values) {
    Bytes out;
    for (auto v : values)
        appendBe(out, v, 4);
    return out;
}

// One sample entry of 16 bytes: its size, the four characters of the format and 8 zero bytes.
Bytes stsd(const char* format) {
    Bytes p = u32s({0, 1, 16});
    p.insert(p.end(), format, format + 4);
    p.resize(p.size() + 8, 0);
    return box("stsd", p);
}

// Each pair is a first chunk, counted from 1, and the samples per chunk from there on; the third
// word is the sample description index.
Bytes stsc(std::initializer_list<std::array<uint32_t, 2>> entries) {
    Bytes p = u32s({0, entries.size()});
    for (auto e : entries)
        appendBe(p, e[0], 4), appendBe(p, e[1], 4), appendBe(p, 1, 4);
    return box("stsc", p);
}

// The second zero word says that no common size applies, so one size per sample follows.
Bytes stsz(const std::vector<uint32_t>& sizes) {
    Bytes p = u32s({0, 0, sizes.size()});
    for (auto s : sizes)
        appendBe(p, s, 4);
    return box("stsz", p);
}

Bytes stco(const std::vector<uint32_t>& offsets) {
    Bytes p = u32s({0, offsets.size()});
    for (auto o : offsets)
        appendBe(p, o, 4);
    return box("stco", p);
}

Bytes track(const Bytes& stblChildren) {
    return box("trak", box("mdia", box("minf", box("stbl", stblChildren))));
}

// Version 0 layout: version and flags, two 32-bit times, then timescale and duration, padded to
// the full 100 bytes.
Bytes mvhd(uint32_t scale, uint32_t duration) {
    Bytes p = u32s({0, 0, 0, scale, duration});
    p.resize(100, 0);
    return box("mvhd", p);
}

// A file whose sample data area is `data` bytes of filler after an ftyp, then a moov with the given children.
Bytes file(const Bytes& moovChildren, size_t data = 200) {
    // The moov comes last, so the size of its tables never shifts the sample offsets.
    return concat({box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 0, 0}), box("mdat", Bytes(data, 0x55)), box("moov", moovChildren)});
}

std::vector<std::pair<int64_t, int64_t>> ranges(const Bytes& f, const char* format = "djmd") {
    const Mp4Reader reader(f);
    const auto* t = reader.track(format);
    EXPECT_NE(t, nullptr);
    // A missing track has already been recorded as a failure; the empty list lets the test go on
    // without a null dereference.
    return t ? t->sampleRanges : std::vector<std::pair<int64_t, int64_t>>{};
}

} // namespace

TEST(Mp4Reader, RefusesDataWithoutARecognisedBox) {
    EXPECT_THROW(Mp4Reader(Bytes{}), Mp4Error);
    EXPECT_THROW(Mp4Reader(box("abcd", Bytes(8, 0))), Mp4Error);
    // Read as a box size, "hell" is 0x68656C6C, far beyond these 11 bytes.
    EXPECT_THROW(Mp4Reader(Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}), Mp4Error);
    // The bytes are a temporary that ends with this statement, so the checks below ask only for
    // what the constructor stored.
    const Mp4Reader onlyFtyp(box("ftyp", Bytes(8, 0)));
    EXPECT_TRUE(onlyFtyp.isMp4());
    EXPECT_FALSE(onlyFtyp.duration());
    EXPECT_TRUE(onlyFtyp.tracks().empty());
}

TEST(Mp4Reader, ReadsTheMovieDuration) {
    EXPECT_EQ(Mp4Reader(file(mvhd(1000, 60000))).duration(), 60.0);
    EXPECT_FALSE(Mp4Reader(file(mvhd(0, 60000))).duration());
    // Version 1 widens both times to 64 bits, so the timescale 600 is the sixth word and a 64-bit
    // duration follows: 1200 / 600 = 2 seconds.
    Bytes v1 = u32s({0x01000000, 0, 0, 0, 0, 600});
    appendBe(v1, 1200, 8);
    v1.resize(112, 0);
    EXPECT_EQ(Mp4Reader(file(box("mvhd", v1))).duration(), 2.0);
}

TEST(Mp4Reader, BoxSizeRules) {
    // Size 0 runs to the end of the data.
    const Bytes open = concat({box("ftyp", Bytes(8, 0)), Bytes{0, 0, 0, 0, 'm', 'o', 'o', 'v'}, mvhd(10, 50)});
    EXPECT_EQ(Mp4Reader(open).duration(), 5.0);
    // A 64-bit size of 8 ends the walk: the moov after it is not read.
    Bytes big = box("ftyp", Bytes(8, 0));
    // A size word of 1 announces a 64-bit size after the type. That makes the header 16 bytes, so
    // a size of 8 cannot even cover it.
    appendBe(big, 1, 4);
    big.insert(big.end(), {'f', 'r', 'e', 'e'});
    appendBe(big, 8, 8);
    const Bytes afterBad = concat({big, box("moov", mvhd(10, 50))});
    EXPECT_FALSE(Mp4Reader(afterBad).duration());
    // A moov whose second child overruns it keeps the first child, and the walk continues after the moov.
    Bytes broken = mvhd(10, 50);
    Bytes overrun;
    appendBe(overrun, 4000, 4);
    overrun.insert(overrun.end(), {'t', 'r', 'a', 'k'});
    // The result is 70 / 10 from the second moov, so a later mvhd also replaces the 50 / 10 read
    // from the first.
    const Bytes f = concat({box("ftyp", Bytes(8, 0)), box("moov", concat({broken, overrun})), box("moov", mvhd(10, 70))});
    EXPECT_EQ(Mp4Reader(f).duration(), 7.0);
}

TEST(Mp4Reader, ExpandsSampleRangesFromTheChunkMap) {
    // The mdat's filler starts at 16 + 8 = 24.
    struct Case {
        const char* name;
        Bytes stsc;
        std::vector<uint32_t> offsets;
        std::vector<uint32_t> sizes;
        // In the third case chunks 1 and 2 hold one sample and chunks 3 and 4 two, so the samples
        // at 60 and 90 are each followed directly by another. In the fourth, the first entry still
        // covers chunk 1 once before the second starts there again, hence 24 to 28 twice.
        std::vector<std::pair<int64_t, int64_t>> expected;
    } cases[] = {
        {"two per chunk, last chunk partly filled", stsc({{1, 2}}), {24, 60, 100}, {10, 10, 10, 10, 10},
         {{24, 34}, {34, 44}, {60, 70}, {70, 80}, {100, 110}}},
        {"sizes run out", stsc({{1, 2}}), {24, 60, 100}, {10, 10, 10, 10}, {{24, 34}, {34, 44}, {60, 70}, {70, 80}}},
        {"entries change the chunk size", stsc({{1, 1}, {3, 2}}), {24, 40, 60, 90}, {5, 5, 5, 5, 5, 5},
         {{24, 29}, {40, 45}, {60, 65}, {65, 70}, {90, 95}, {95, 100}}},
        {"a first chunk repeated reads chunk 1 twice", stsc({{1, 1}, {1, 2}}), {24, 60}, {4, 4, 4, 4, 4},
         {{24, 28}, {24, 28}, {28, 32}, {60, 64}, {64, 68}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ranges(file(track(concat({stsd("djmd"), c.stsc, stsz(c.sizes), stco(c.offsets)})))), c.expected);
    }
}

TEST(Mp4Reader, FixedSampleSizes) {
    // A nonzero second word is the size of every sample, here 100 for 3 samples, and no list
    // follows.
    Bytes fixed = box("stsz", u32s({0, 100, 3}));
    // The ranges reach 324, so the filler is raised to 400 bytes; the default 200 would end at
    // 224.
    EXPECT_EQ(ranges(file(track(concat({stsd("djmd"), stsc({{1, 3}}), fixed, stco({24})})), 400)),
              (std::vector<std::pair<int64_t, int64_t>>{{24, 124}, {124, 224}, {224, 324}}));
}

TEST(Mp4Reader, InconsistentTablesThrow) {
    struct Case {
        const char* name;
        Bytes stbl;
    } cases[] = {
        {"first chunk 0", concat({stsd("djmd"), stsc({{0, 1}}), stsz({4}), stco({24})})},
        {"sample past the end", concat({stsd("djmd"), stsc({{1, 1}}), stsz({400}), stco({24})})},
        {"chunk table larger than its box", concat({stsd("djmd"), stsc({{1, 1}}), stsz({4}), box("stco", u32s({0, 1000, 24}))})},
        {"fixed size count above the data size", concat({stsd("djmd"), stsc({{1, 1}}), box("stsz", u32s({0, 4, 100000})), stco({24})})},
        {"co64 offset of 2^63", [] {
             Bytes p = u32s({0, 1});
             // One more than int64_t can hold, the type in which ranges are kept.
             appendBe(p, uint64_t(1) << 63, 8);
             return concat({stsd("djmd"), stsc({{1, 1}}), stsz({4}), box("co64", p)});
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Mp4Reader(file(track(c.stbl))), Mp4Error);
    }
}

TEST(Mp4Reader, IncompleteTracksAreLeftOutAndTheFirstOfAFormatWins) {
    // Without an stsc the sample table is incomplete, so two of the three tracks remain. Offsets
    // 30 and 40 tell those two apart.
    const Bytes noStsc = track(concat({stsd("djmd"), stsz({4}), stco({24})}));
    const Bytes first = track(concat({stsd("djmd"), stsc({{1, 1}}), stsz({4}), stco({30})}));
    const Bytes second = track(concat({stsd("djmd"), stsc({{1, 1}}), stsz({4}), stco({40})}));
    const Mp4Reader reader(file(concat({noStsc, first, second})));
    ASSERT_EQ(reader.tracks().size(), 2u);
    ASSERT_NE(reader.track("djmd"), nullptr);
    EXPECT_EQ(reader.track("djmd")->sampleRanges.front().first, 30);
    EXPECT_EQ(reader.track("avc1"), nullptr);
    // Reads outside the data, before its start or far past its end, give an empty optional and do
    // not throw.
    EXPECT_FALSE(reader.readUInt32(-1));
    EXPECT_FALSE(reader.readUInt64(int64_t(reader.tracks().size()) + 1000000));
}

namespace {

// The largest single allocation made while `watching` is set (this test program's operator new counts them).
std::atomic<bool> watching{false};
std::atomic<size_t> largestAllocation{0};

} // namespace

// Must not allocate through new itself, or it would call itself again.
void* operator new(size_t size) {
    if (watching.load(std::memory_order_relaxed)) {
        size_t seen = largestAllocation.load(std::memory_order_relaxed);
        // A failed exchange reloads `seen`, so the loop ends once this size is stored or another
        // thread has recorded one at least as large.
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which would look like a failure, so an empty request asks for one
    // byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory now comes from malloc, so delete has to be replaced as well, in its plain and sized
// forms.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

// A table with more entries than the reader ever places is refused before anything is sized from its count:
// a hostile count bounded only by its box must not cost memory in proportion to it.
TEST(Mp4Reader, TablesAboveTheSampleCapAreRefusedBeforeTheyAreRead) {
    constexpr uint32_t entries = 10'000'001;
    // A table box of `entries` entries of `width` bytes, every entry `value`, after `head` words.
    auto table = [&](const char* type, std::initializer_list<uint64_t> head, size_t width, uint32_t value) {
        Bytes p = u32s(head);
        const size_t at = p.size();
        p.resize(at + size_t(entries) * width, 0);
        for (size_t i = 0; i < entries; ++i)
            for (size_t k = 0; k < width; k += 4) {
                // For the 12-byte chunk map k runs over 0, 4 and 8: the first word gets `value`
                // and the other two get 1.
                const uint32_t v = k == 0 || width == 4 ? value : 1;
                // Big-endian, low 16 bits only; the upper two bytes stay zero from the resize,
                // which is enough for the values 4, 24 and 1.
                p[at + i * width + k + 3] = uint8_t(v);
                p[at + i * width + k + 2] = uint8_t(v >> 8);
            }
        return box(type, p);
    };
    struct Case {
        const char* name;
        // A function, so that each table of 40 to 120 MB is built only when its case runs and not
        // all three at once.
        std::function<Bytes()> stbl;
    } cases[] = {
        {"sample sizes", [&] { return concat({stsd("djmd"), stsc({{1, 1}}), table("stsz", {0, 0, entries}, 4, 4), stco({24})}); }},
        {"chunk offsets", [&] { return concat({stsd("djmd"), stsc({{1, 1}}), stsz({4}), table("stco", {0, entries}, 4, 24)}); }},
        {"chunk map", [&] { return concat({stsd("djmd"), table("stsc", {0, entries}, 12, 1), stsz({4}), stco({24})}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before `watching` is set, because the file's own buffers would otherwise be
        // counted.
        const Bytes f = file(track(c.stbl()));
        // The record only ever grows, so each case has to start it again from zero.
        largestAllocation = 0;
        watching = true;
        bool threw = false;
        try {
            Mp4Reader reader(f);
        } catch (const Mp4Error&) {
            threw = true;
        }
        watching = false;
        EXPECT_TRUE(threw);
        // The limit is 1 MiB; even one byte per entry would take about 10 MB.
        EXPECT_LT(largestAllocation.load(), size_t(1) << 20);
    }
}
