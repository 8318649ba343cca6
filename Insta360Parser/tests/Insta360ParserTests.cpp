/*
 * Checks the parser against one recorded sample on disk and against small files assembled in
 * memory. The helpers build a minimal movie and compact motion data, a trailer is added to the
 * movie, and the bytes run through the stream parser; some checks call the metadata or motion
 * decoder directly.
 */
#include "Insta360Parser/Insta360Result.h"
#include "Insta360Parser/Insta360Trailer.h"
#include "Insta360Parser/tests/Insta360TestWriter.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace vlm;
using namespace vlm::test::bytes;
using namespace vlm::test::insta360;

namespace {

// The five 4-byte fields follow the version 0 movie header, which puts the timescale at byte 12
// and the duration at 16. The leading ftyp box makes the search step over a box before it meets
// moov.
Bytes movie(uint32_t timescale, uint32_t duration) {
    Bytes mvhd;
    for (uint64_t v : {uint64_t(0), uint64_t(0), uint64_t(0), uint64_t(timescale), uint64_t(duration)})
        appendBe(mvhd, v, 4);
    mvhd.resize(100, 0);
    Bytes out = box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 0, 0});
    const Bytes moov = box("moov", box("mvhd", mvhd));
    out.insert(out.end(), moov.begin(), moov.end());
    return out;
}

// Compact motion samples: microsecond times, raw values zero at 32768.
Bytes compact(const std::vector<uint64_t>& micros, uint16_t accelZ = 32768 + 1024) {
    Bytes out;
    for (auto t : micros) {
        appendLe(out, t, 8);
        // Apart from the z acceleration only the first gyroscope axis leaves zero: 16 steps, which
        // at a range of 2000 is 16 * 2000 / 32768 = 0.9765625 degrees per second.
        for (uint16_t v : {uint16_t(32768), uint16_t(32768), accelZ, uint16_t(32768 + 16), uint16_t(32768), uint16_t(32768)})
            appendLe(out, v, 2);
    }
    return out;
}

Insta360Result parseBytes(const Bytes& bytes, bool full = true) {
    std::FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    Insta360Result r = parseInsta360Stream(f, full);
    std::fclose(f);
    return r;
}

std::vector<uint64_t> everyMillisecond(int n, uint64_t from = 1'000'000) {
    std::vector<uint64_t> t;
    for (int i = 0; i < n; ++i)
        t.push_back(from + uint64_t(i) * 1000);
    return t;
}

} // namespace

TEST(Insta360Parser, ReadsTheOneRSample) {
    const auto path = test::testdataDir() / "insta360" / "one-r-sample.insv";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const Insta360Trailer trailer = Insta360Trailer::read(f);
    EXPECT_EQ(trailer.version, 3u);
    EXPECT_EQ(trailer.trailerSize, 28384u);
    std::vector<int> ids;
    for (const auto& r : trailer.records)
        ids.push_back(r.id);
    // No index at the end: the records come from the header walk, nearest the end first.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11}));
    // Record 3 holds 23,561 bytes, which is 1,178 samples of 20 bytes and one stray byte, so this
    // file exercises the compact attempt that tolerates a remainder.
    EXPECT_EQ(trailer.records[2].payloadSize, 23561u);
    std::fclose(f);

    const auto result = parseInsta360File(path);
    ASSERT_TRUE(result.output);
    const auto& o = *result.output;
    EXPECT_EQ(o.deviceName, "Insta360 OneR");
    EXPECT_EQ(o.serialNumber, "IAEAN00000XXXX");
    EXPECT_EQ(o.firmwareVersion, "v2.0.0_build11");
    EXPECT_DOUBLE_EQ(o.duration, 1.1);
    // 1,178 samples at 1 kHz; those before the first video frame are dropped.
    ASSERT_EQ(o.accl.size(), 1044u);
    ASSERT_EQ(o.gyro.size(), o.accl.size());
    EXPECT_NEAR(o.accl.front().time, 0.000232, 1e-9);
    EXPECT_NEAR(o.accl[1].time - o.accl[0].time, 0.001, 1e-9);
    EXPECT_NEAR(o.accl.back().time, 1.04, 0.005); // inside the 1.1 s clip
    // The mean length of the acceleration vector should be near gravity whatever way the camera
    // points, so a wrong range or unit would show here.
    double magnitude = 0;
    for (const auto& a : o.accl)
        magnitude += std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    EXPECT_NEAR(magnitude / double(o.accl.size()), 9.81, 0.5);
    EXPECT_EQ(o.gyro.front().time, o.accl.front().time);

    const auto metadataOnly = parseInsta360Metadata(path);
    ASSERT_TRUE(metadataOnly.output);
    EXPECT_EQ(metadataOnly.output->deviceName, "Insta360 OneR");
    EXPECT_EQ(metadataOnly.output->duration, 0);
    EXPECT_TRUE(metadataOnly.output->accl.empty());
}

TEST(Insta360Parser, FilesWithoutATrailer) {
    test::TempDir dir;
    EXPECT_EQ(parseInsta360File(dir.path()).errorCode, Insta360ErrorCode::fileNotReadable);
    EXPECT_EQ(parseInsta360File(dir / "missing.insv").errorCode, Insta360ErrorCode::fileNotReadable);
    const auto plain = dir / "plain.mp4";
    const Bytes mp4 = movie(1000, 5000);
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(mp4.data()), std::streamsize(mp4.size()));
    EXPECT_EQ(parseInsta360File(plain).errorCode, Insta360ErrorCode::noInsta360Trailer);
    // One byte short of the 72-byte tail.
    EXPECT_EQ(parseBytes(Bytes(71, 0)).errorCode, Insta360ErrorCode::noInsta360Trailer);
    Bytes wrongId = trailerFile(movie(1000, 5000), {}, false);
    // The last byte belongs to the identifier, so one flipped bit there makes the tail invalid.
    wrongId.back() ^= 1;
    EXPECT_EQ(parseBytes(wrongId).errorCode, Insta360ErrorCode::noInsta360Trailer);
}

TEST(Insta360Parser, TrailerSizesWithoutRecords) {
    const std::vector<Record> records = {{1, metadata("Cam", {}, 16, 2000)}};
    // 77 is below the minimum of a tail and one record header, 78 leaves no room for a payload,
    // and 10,000,000 exceeds the file. The tail is valid each time, so the defaults come back
    // along with the 5 s read from the movie header.
    for (uint32_t declared : {77u, 78u, 10'000'000u}) {
        SCOPED_TRACE(declared);
        const auto r = parseBytes(trailerFile(movie(1000, 5000), records, true, declared));
        ASSERT_TRUE(r.output);
        EXPECT_EQ(r.output->deviceName, "Insta360");
        EXPECT_FALSE(r.output->serialNumber);
        EXPECT_TRUE(r.output->accl.empty());
        EXPECT_EQ(r.output->duration, 5.0);
    }
}

TEST(Insta360Parser, IndexOrderOrWalkOrderPicksTheRecord) {
    const Bytes first = compact(everyMillisecond(10, 1'000'000));
    const Bytes second = compact(everyMillisecond(20, 5'000'000));
    const std::vector<Record> records = {{1, metadata("Cam", {}, 16, 2000)}, {3, first}, {3, second}};
    // Through the index the first entry wins; by the walk, the record nearest the end.
    EXPECT_EQ(parseBytes(trailerFile(movie(1000, 1000), records, true)).output->accl.size(), 10u);
    EXPECT_EQ(parseBytes(trailerFile(movie(1000, 1000), records, false)).output->accl.size(), 20u);
    // An index whose entries all fail the header check falls back to the walk.
    Bytes broken = trailerFile(movie(1000, 1000), records, true);
    // Behind the index entries lie their 6-byte header and the 72-byte tail; three records make 3
    // * 10 = 30 bytes of entries. Byte 2 of an entry is the low byte of its stored size.
    const size_t indexStart = broken.size() - 72 - 6 - 30;
    for (size_t e = 0; e < 3; ++e)
        broken[indexStart + e * 10 + 2] ^= 0x40; // sizes no longer match the headers
    EXPECT_EQ(parseBytes(broken).output->accl.size(), 20u);
}

TEST(Insta360Parser, MetadataFields) {
    // Neither byte can occur in valid UTF-8, so the serial number must be absent while the
    // firmware version beside it survives.
    const Bytes badSerial = {0xFF, 0xFE};
    auto r = parseBytes(trailerFile(movie(1000, 1000), {{1, metadata("", {}, 16, 2000, badSerial)}}, true));
    ASSERT_TRUE(r.output);
    EXPECT_EQ(r.output->deviceName, "Insta360");
    EXPECT_FALSE(r.output->serialNumber);
    EXPECT_EQ(r.output->firmwareVersion, "v1.0");
    const auto m = ExtraMetadata::fromProtobuf(metadata("X3", 123, 8, 0));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->cameraType, "X3");
    EXPECT_EQ(m->firstFrameTimestampMicros, 123u);
    EXPECT_EQ(m->accelRangeG, 8.0);
    EXPECT_FALSE(m->gyroRangeDegreesPerSecond); // 0 is no range
    // A zero key means field number 0, which protobuf does not allow, so the whole message is
    // refused.
    EXPECT_FALSE(ExtraMetadata::fromProtobuf(Bytes{0x00}));
}

TEST(Insta360Parser, MotionLayouts) {
    // The 280-byte case fits both layouts, 14 * 20 and 5 * 56, and must fall through to the full
    // one. With a single range the compact layout is skipped, and 40 bytes are too few for a full
    // sample. The 601 bytes of the stray-byte case are a multiple of neither size, so only the
    // later attempts can read them.
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<double> accelRange, gyroRange;
        size_t samples;
    } cases[] = {
        {"compact", compact(everyMillisecond(14)), 16.0, 2000.0, 14},
        {"280 bytes of full samples fail as compact first", full({1000, 1010, 1020, 1030, 1040}), 16.0, 2000.0, 5},
        {"40 bytes with one range", compact(everyMillisecond(2)), 16.0, std::nullopt, 0},
        {"equal consecutive times", compact({1000, 2000, 2000, 3000}), 16.0, 2000.0, 0},
        {"one sample", compact({1000}), 16.0, 2000.0, 0},
        {"intervals above a second", compact({1'000'000, 3'000'000, 5'000'000}), 16.0, 2000.0, 0},
        {"compact with a stray trailing byte", [] {
             Bytes b = compact(everyMillisecond(30));
             b.push_back(0);
             return b;
         }(), 16.0, 2000.0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GyroRecord::samples(c.payload, c.accelRange, c.gyroRange).size(), c.samples);
    }
    const auto s = GyroRecord::samples(compact(everyMillisecond(3)), 16.0, 2000.0);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_DOUBLE_EQ(s[0].accelZ, 1024 * 16.0 / 32768 * 9.80665);
    EXPECT_DOUBLE_EQ(s[0].gyroX, 16 * 2000.0 / 32768);
    // Without ranges only the 56-byte layout is open; its times are milliseconds, so 1010 becomes
    // 1.01 s.
    const auto f = GyroRecord::samples(full({1000, 1010}), std::nullopt, std::nullopt);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_DOUBLE_EQ(f[1].time, 1.01);
    EXPECT_DOUBLE_EQ(f[0].accelZ, 9.80665);
    EXPECT_DOUBLE_EQ(f[0].gyroX, 0.5 * 57.29577951308232);
}

TEST(Insta360Parser, FirstFrameTimeSetsTheOrigin) {
    const Bytes motion = compact(everyMillisecond(10, 1'000'000)); // 1.000 .. 1.009 s
    auto times = [&](std::optional<uint64_t> firstFrame) {
        const auto r = parseBytes(trailerFile(movie(1000, 1000), {{1, metadata("Cam", firstFrame, 16, 2000)}, {3, motion}}, true));
        std::vector<double> t;
        for (const auto& a : r.output->accl)
            t.push_back(std::round(a.time * 1e6) / 1e6);
        // Rounding to whole microseconds removes the floating-point residue of the subtraction, so
        // the literals can be compared exactly.
        return t;
    };
    EXPECT_EQ(times(1'004'500), (std::vector<double>{0.0005, 0.0015, 0.0025, 0.0035, 0.0045}));
    // At 2 s the first frame lies after the last sample at 1.009 s, so it is ignored and all ten
    // samples stay.
    const auto outside = times(2'000'000);
    ASSERT_EQ(outside.size(), 10u);
    EXPECT_EQ(outside.front(), 0.0);
}

TEST(Insta360Parser, MovieDurationLimits) {
    const std::vector<Record> records = {{1, metadata("Cam", {}, 16, 2000)}};
    // A zero timescale cannot be divided by, and a day is the longest duration accepted: 86401 s
    // gives 0 while 86400 s passes. The last check is not a full parse, so the movie header is
    // left unread.
    EXPECT_EQ(parseBytes(trailerFile(movie(0, 5000), records, true)).output->duration, 0);
    EXPECT_EQ(parseBytes(trailerFile(movie(1, 86401), records, true)).output->duration, 0);
    EXPECT_EQ(parseBytes(trailerFile(movie(1, 86400), records, true)).output->duration, 86400);
    EXPECT_EQ(parseBytes(trailerFile(movie(1000, 5000), records, true), false).output->duration, 0);
}
