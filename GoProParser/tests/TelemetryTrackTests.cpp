#include "GoProParser/TelemetryTrack.h"
#include "GoProParser/tests/Mp4TestBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vlm;
using namespace vlm::test;
using mp4::Bytes;

namespace {

struct Closer {
    void operator()(TelemetryTrackSource* s) const { TelemetryTrackClose(s); }
};
using Source = std::unique_ptr<TelemetryTrackSource, Closer>;

Source openBytes(const TempDir& dir, const Bytes& bytes, const char* name = "clip.mp4") {
    const auto path = dir / name;
    mp4::write(path, bytes);
    return Source(TelemetryTrackOpen(path.c_str(), "meta", "gpmd", 0));
}

Bytes payload(uint8_t fill, size_t size) { return Bytes(size, fill); }

// A file around a custom stbl (sizes and offsets given by the caller), for the table rules.
Bytes fileWithStbl(const std::vector<Bytes>& stblChildren, const Bytes& mdatPayload = Bytes(256, 0xAB)) {
    const Bytes head = mp4::ftyp();
    const Bytes mdat = mp4::box("mdat", mdatPayload);
    const Bytes stbl = mp4::box("stbl", gpmf::concat(stblChildren));
    const Bytes moov = mp4::box(
        "moov", {mp4::mvhd(1000, 1000),
                 mp4::box("trak", {mp4::box("mdia", {mp4::mdhd(1000, 1000), mp4::hdlr("meta"),
                                                     mp4::box("minf", {stbl})})})});
    return gpmf::concat({head, mdat, moov});
}

} // namespace

TEST(TelemetryTrack, OpensAGoProLikeFileAndHandsOutPayloadsWithTimes) {
    TempDir dir;
    mp4::TrackSpec spec;
    spec.payloads = {payload(1, 40), payload(2, 44), payload(3, 48)};
    auto source = openBytes(dir, mp4::goProFile(spec));
    ASSERT_TRUE(source);
    EXPECT_EQ(TelemetryTrackPayloadCount(source.get()), 3u);
    EXPECT_FLOAT_EQ(TelemetryTrackDuration(source.get()), 3.003f);
    PayloadBuffer* buffer = PayloadBufferReserve(source.get(), nullptr, 0);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(TelemetryTrackPayloadSize(source.get(), i), 40u + 4 * i);
        const uint32_t* words = TelemetryTrackReadPayload(source.get(), buffer, i);
        ASSERT_NE(words, nullptr);
        const auto* bytes = reinterpret_cast<const uint8_t*>(words);
        EXPECT_EQ(bytes[0], i + 1);
        EXPECT_EQ(bytes[39 + 4 * i], i + 1);
        double start = -1, end = -1;
        ASSERT_EQ(TelemetryTrackPayloadTime(source.get(), i, &start, &end), 0);
        EXPECT_DOUBLE_EQ(start, 1.001 * i);
        EXPECT_DOUBLE_EQ(end, 1.001 * (i + 1));
    }
    EXPECT_EQ(TelemetryTrackReadPayload(source.get(), buffer, 3), nullptr);
    EXPECT_EQ(TelemetryTrackPayloadSize(source.get(), 3), 0u);
    PayloadBufferFree(source.get(), buffer);
}

TEST(TelemetryTrack, RefusesDamagedOrForeignFiles) {
    TempDir dir;
    mp4::TrackSpec good;
    good.payloads = {payload(1, 40)};
    const Bytes valid = mp4::goProFile(good);

    Bytes notFtyp = valid;
    std::memcpy(notFtyp.data() + 4, "free", 4);
    Bytes tabInType = valid;
    // The mdat follows the 20-byte ftyp; a tab in its type is no box type.
    tabInType[20 + 7] = '\t';
    Bytes tooLarge = valid;
    tooLarge[20 + 0] = 0x7F; // the mdat claims far more than the file holds
    Bytes truncated(valid.begin(), valid.end() - 30);

    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"63 bytes", Bytes(valid.begin(), valid.begin() + 63)},
        {"first box not ftyp", notFtyp},
        {"tab in a box type", tabInType},
        {"box larger than the file", tooLarge},
        {"moov cut short", truncated},
        {"no metadata track", [] {
             mp4::TrackSpec s;
             s.payloads = {Bytes(40, 1)};
             s.handler = "vide";
             return mp4::goProFile(s);
         }()},
        {"other sample format", [] {
             mp4::TrackSpec s;
             s.payloads = {Bytes(40, 1)};
             s.format = "fdsc";
             return mp4::goProFile(s);
         }()},
        {"zero track time scale", [] {
             mp4::TrackSpec s;
             s.payloads = {Bytes(40, 1)};
             s.timescale = 0;
             return mp4::goProFile(s);
         }()},
        {"fewer chunk offsets than payloads",
         fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{3, 1000}}), mp4::stsz({8, 8, 8}), mp4::stco({28, 36})})},
        {"stsz of 5,184,000 payloads",
         fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{1, 1000}}), mp4::stszFixed(8, 5184000), mp4::stco({28})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(openBytes(dir, c.bytes));
    }
    EXPECT_TRUE(openBytes(dir, valid));
}

TEST(TelemetryTrack, AcceptsTheLargestPayloadCountAndA9BoxTypes) {
    TempDir dir;
    // 5,183,999 payloads of one fixed size, with one payload per chunk expanded from a single chunk.
    auto source = openBytes(dir, fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{5183999, 1}}), mp4::stsc({{{1, 5183999, 1}}}),
                                               mp4::stszFixed(8, 5183999), mp4::stco({28})}));
    ASSERT_TRUE(source);
    EXPECT_EQ(TelemetryTrackPayloadCount(source.get()), 5183999u);

    mp4::TrackSpec spec;
    spec.payloads = {payload(1, 40)};
    Bytes file = mp4::goProFile(spec);
    const Bytes udta = mp4::box("\xA9" "x\ty", Bytes{0, 1, 2, 3});
    file.insert(file.end(), udta.begin(), udta.end());
    EXPECT_TRUE(openBytes(dir, file, "a9.mp4"));
}

TEST(TelemetryTrack, ExpandsChunksThroughTheChunkMap) {
    TempDir dir;
    // 8 payloads of growing size in two chunks of four.
    std::vector<uint32_t> sizes = {8, 12, 16, 20, 24, 28, 32, 36};
    const uint64_t chunk0 = 28, chunk1 = 120;
    auto source = openBytes(dir, fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{8, 100}}), mp4::stsc({{{1, 4, 1}}}),
                                               mp4::stsz(sizes), mp4::stco({chunk0, chunk1})}));
    ASSERT_TRUE(source);
    const std::vector<uint64_t> expected = {chunk0,      chunk0 + 8,  chunk0 + 20,      chunk0 + 36,
                                            chunk1,      chunk1 + 24, chunk1 + 24 + 28, chunk1 + 24 + 28 + 32};
    EXPECT_EQ(source->sampleOffsets, expected);

    // Interleaving writers change the payloads per chunk along the file: every entry counts.
    auto mixed = openBytes(dir, fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{6, 100}}),
                                              mp4::stsc({{{1, 2, 1}}, {{2, 1, 1}}, {{3, 3, 1}}}), mp4::stsz({8, 8, 8, 8, 8, 8}),
                                              mp4::stco({28, 100, 200})}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->sampleOffsets, (std::vector<uint64_t>{28, 36, 100, 200, 208, 216}));
}

TEST(TelemetryTrack, TakesThePayloadDurationFromTheRepeatedEntries) {
    TempDir dir;
    auto source = openBytes(dir, fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{100, 1001}, {1, 500}}),
                                               mp4::stszFixed(2, 101), mp4::stco({28})}) );
    // One chunk offset for 101 payloads without a chunk map cannot index them.
    EXPECT_FALSE(source);
    source = openBytes(dir, fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{100, 1001}, {1, 500}}), mp4::stsc({{{1, 101, 1}}}),
                                          mp4::stszFixed(2, 101), mp4::stco({28})}));
    ASSERT_TRUE(source);
    EXPECT_NEAR(source->duration, 100.6, 1e-9);
    EXPECT_DOUBLE_EQ(source->payloadDuration, 1001);
    double start, end;
    ASSERT_EQ(TelemetryTrackPayloadTime(source.get(), 100, &start, &end), 0);
    EXPECT_NEAR(start, 100.1, 1e-9);
    EXPECT_NEAR(end, 100.6, 1e-9); // capped at the track duration
}

TEST(TelemetryTrack, EditListShiftsPayloadTimes) {
    TempDir dir;
    mp4::TrackSpec spec;
    spec.payloads = {payload(1, 40), payload(2, 40)};
    // The metadata track starts 0.5 s into the movie (an empty edit of 300 units at 600 per second). The edit
    // list follows the mdia, so the track's own handler and time scale are in force.
    Bytes file = mp4::goProFile(spec);
    const Bytes edts = mp4::elst({{300, 0xFFFFFFFF}, {1200, 0}});
    // Place the edts at the end of the trak: grow the trak and moov sizes.
    auto findBox = [&](const char* type) {
        for (size_t i = 0; i + 8 <= file.size(); ++i)
            if (std::memcmp(file.data() + i + 4, type, 4) == 0)
                return i;
        return size_t(0);
    };
    const size_t moov = findBox("moov"), trak = findBox("trak");
    auto grow = [&](size_t at) {
        uint32_t size = (uint32_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        size += uint32_t(edts.size());
        file[at] = uint8_t(size >> 24), file[at + 1] = uint8_t(size >> 16), file[at + 2] = uint8_t(size >> 8),
        file[at + 3] = uint8_t(size);
    };
    grow(moov);
    grow(trak);
    file.insert(file.end(), edts.begin(), edts.end());
    auto source = openBytes(dir, file);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->metadataEditOffset, 300);
    double start, end;
    ASSERT_EQ(TelemetryTrackPayloadTime(source.get(), 1, &start, &end), 0);
    EXPECT_NEAR(start, 1.001 + 0.5, 1e-9);
    EXPECT_NEAR(end, 2.002 + 0.5, 1e-9);
}

TEST(TelemetryTrack, SecondMdatEndsTheWalk) {
    TempDir dir;
    mp4::TrackSpec spec;
    spec.payloads = {payload(1, 40)};
    Bytes file = mp4::goProFile(spec);
    // A second mdat before the moov: the moov after it is never read, so there is no track.
    const Bytes mdat2 = mp4::box("mdat", Bytes(16, 0));
    Bytes moved(file.begin(), file.begin() + 20 + 8 + 40);
    moved.reserve(file.size() + mdat2.size());
    moved.insert(moved.end(), mdat2.begin(), mdat2.end());
    moved.insert(moved.end(), file.begin() + 20 + 8 + 40, file.end());
    EXPECT_FALSE(openBytes(dir, moved));
}

TEST(TelemetryTrack, PayloadRunningPastTheEndCannotBeRead) {
    TempDir dir;
    auto source = openBytes(dir, fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{2, 1000}}), mp4::stsz({16, 64}),
                                               mp4::stco({28, 100000})}));
    ASSERT_TRUE(source);
    PayloadBuffer* buffer = PayloadBufferReserve(source.get(), nullptr, 0);
    EXPECT_NE(TelemetryTrackReadPayload(source.get(), buffer, 0), nullptr);
    EXPECT_EQ(TelemetryTrackReadPayload(source.get(), buffer, 1), nullptr);
    PayloadBufferFree(source.get(), buffer);
    // A size no file of this length can hold is refused before anything is allocated.
    EXPECT_EQ(PayloadBufferReserve(source.get(), nullptr, 0xFFFFFF00u), nullptr);
}

// A batch of payloads in one buffer: the same bytes as payload-by-payload reads, in table order whatever their
// order in the file, each padded with zeros to whole words; one outside the file is marked unread; tables whose
// payloads together outgrow the file are refused. The same through a stream without a file descriptor, and for
// a batch from the middle read into the buffer of the one before.
TEST(TelemetryTrack, ReadsABatchOfPayloadsIntoOneBuffer) {
    TempDir dir;
    Bytes data(256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    const uint64_t base = mp4::ftyp().size() + 8;
    // Out of file order, with gaps, an odd size, two payloads sharing bytes, and one past the end.
    const std::vector<uint32_t> sizes = {10, 16, 7, 20, 8, 12};
    const std::vector<uint64_t> offsets = {base + 100, base + 0, base + 40, base + 200, base + 100, base + 4000};
    const Bytes file = fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{6, 100}}), mp4::stsc({{1, 1, 1}}),
                                     mp4::stsz(sizes), mp4::stco(offsets)},
                                    data);
    const auto path = dir / "all.mp4";
    mp4::write(path, file);
    auto check = [&](TelemetryTrackSource* source, TelemetryPayloads& all, uint32_t first, uint32_t count) {
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(TelemetryTrackReadPayloads(source, first, count, all));
        ASSERT_EQ(all.entries.size(), count);
        for (size_t i = first; i < first + count; ++i) {
            SCOPED_TRACE(i);
            const auto& e = all.entries[i - first];
            if (i == 5) {
                EXPECT_FALSE(e.read);
                continue;
            }
            ASSERT_TRUE(e.read);
            EXPECT_EQ(e.size, TelemetryTrackPayloadSize(source, uint32_t(i)));
            const auto* bytes = reinterpret_cast<const uint8_t*>(all.words.get() + e.word);
            const Bytes expected(file.begin() + long(offsets[i]), file.begin() + long(offsets[i] + sizes[i]));
            EXPECT_EQ(Bytes(bytes, bytes + sizes[i]), expected);
            for (size_t pad = sizes[i]; pad % 4; ++pad)
                EXPECT_EQ(bytes[pad], 0);
            EXPECT_LE(e.word + (sizes[i] + 3) / 4, all.wordCount);
        }
    };
    Source fromPath(TelemetryTrackOpen(path.c_str(), "meta", "gpmd", 0));
    TelemetryPayloads reused;
    check(fromPath.get(), reused, 0, 6);
    check(fromPath.get(), reused, 2, 3);
    EXPECT_FALSE(TelemetryTrackReadPayloads(fromPath.get(), 4, 3, reused)); // past the last payload
    Bytes copy = file;
    std::FILE* stream = fmemopen(copy.data(), copy.size(), "rb");
    Source fromStream(TelemetryTrackOpenStream(stream, copy.size(), "meta", "gpmd", true));
    TelemetryPayloads fresh;
    check(fromStream.get(), fresh, 0, 6);

    // Forty payloads of the whole data area: more than the file holds.
    std::vector<uint32_t> big(40, 256);
    std::vector<uint64_t> same(40, base);
    auto overlapping = openBytes(dir, fileWithStbl({mp4::stsd("gpmd"), mp4::stts({{40, 100}}), mp4::stsc({{1, 1, 1}}),
                                                    mp4::stsz(big), mp4::stco(same)},
                                                   data),
                                 "overlap.mp4");
    ASSERT_TRUE(overlapping);
    TelemetryPayloads all;
    EXPECT_FALSE(TelemetryTrackReadPayloads(overlapping.get(), 0, 40, all));
    EXPECT_TRUE(all.entries.empty());
}

// The box tree is read through a window of the file: tables of the wanted track that start before the window's
// end and run past it, tables larger than the window, and a foreign track's table larger than the window to skip
// give the same sizes, offsets and times, opened by path (a descriptor) and as a stream without one.
TEST(TelemetryTrack, ReadsTablesAcrossAndBeyondTheWindow) {
    TempDir dir;
    struct Case {
        uint32_t payloads;
        std::vector<size_t> paddings; // filler in the moov before the tracks, moving the tables along the window
    };
    std::vector<size_t> near16k;
    for (size_t pad = 16384 - 400; pad <= 16384 + 64; pad += 4)
        near16k.push_back(pad);
    const Case cases[] = {{3, near16k}, {40, near16k}, {6000, {0, 100, 16000, 30000}}};
    for (const Case& c : cases) {
        const Bytes head = mp4::ftyp();
        std::vector<uint32_t> sizes;
        std::vector<uint64_t> offsets;
        Bytes data;
        for (uint32_t i = 0; i < c.payloads; ++i) {
            offsets.push_back(head.size() + 8 + data.size());
            sizes.push_back(4 + 4 * (i % 3));
            data.insert(data.end(), sizes.back(), uint8_t(i));
        }
        const Bytes video = mp4::box(
            "trak", {mp4::box("mdia", {mp4::mdhd(600, 600), mp4::hdlr("vide"),
                                       mp4::box("minf", {mp4::box("stbl", {mp4::stsd("avc1"),
                                                                           mp4::stsz(std::vector<uint32_t>(5000, 9))})})})});
        const Bytes meta = mp4::box(
            "trak", {mp4::box("mdia", {mp4::mdhd(1000, c.payloads * 1001), mp4::hdlr("meta"),
                                       mp4::box("minf", {mp4::box("stbl", {mp4::stsd("gpmd"), mp4::stts({{c.payloads, 1001}}),
                                                                           mp4::stsc({{1, 1, 1}}), mp4::stsz(sizes),
                                                                           mp4::stco(offsets)})})})});
        for (const size_t pad : c.paddings) {
            SCOPED_TRACE(::testing::Message() << c.payloads << " payloads, " << pad << " bytes before the tracks");
            const Bytes moov = mp4::box("moov", {mp4::mvhd(1000, c.payloads * 1001), mp4::box("free", Bytes(pad, 0)),
                                                 video, meta});
            Bytes file = gpmf::concat({head, mp4::box("mdat", data), moov});
            const auto path = dir / "window.mp4";
            mp4::write(path, file);
            std::FILE* stream = fmemopen(file.data(), file.size(), "rb");
            const Source sources[] = {Source(TelemetryTrackOpen(path.c_str(), "meta", "gpmd", 0)),
                                      Source(TelemetryTrackOpenStream(stream, file.size(), "meta", "gpmd", true))};
            for (const Source& source : sources) {
                ASSERT_TRUE(source);
                ASSERT_EQ(TelemetryTrackPayloadCount(source.get()), c.payloads);
                EXPECT_EQ(source->sampleOffsets, offsets);
                EXPECT_EQ(source->sampleSizes, sizes);
                EXPECT_FLOAT_EQ(TelemetryTrackDuration(source.get()), 1.001f * float(c.payloads));
                double start = -1, end = -1;
                ASSERT_EQ(TelemetryTrackPayloadTime(source.get(), c.payloads - 1, &start, &end), 0);
                EXPECT_NEAR(start, 1.001 * (c.payloads - 1), 1e-9);
                TelemetryPayloads all;
                ASSERT_TRUE(TelemetryTrackReadPayloads(source.get(), 0, c.payloads, all));
                const uint32_t last = c.payloads - 1;
                ASSERT_TRUE(all.entries[last].read);
                EXPECT_EQ(reinterpret_cast<const uint8_t*>(all.words.get() + all.entries[last].word)[0], uint8_t(last));
            }
        }
    }
}
