#include "DJIParser/DjiResult.h"
#include "DJIParser/DvtmDecoder.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace vlm;
using namespace vlm::test::bytes;

namespace {

// --- protobuf and MP4 writing for the tests ---

Bytes ffield(uint64_t number, float value) {
    Bytes out;
    appendVarint(out, (number << 3) | 5);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
    return out;
}
Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes header(const std::string& proto, const std::string& device) {
    return lengthField(1, lengthField(1, concat({lengthField(1, str(proto)), lengthField(10, str(device))})));
}
Bytes quat(float w, float x, float y, float z) { return lengthField(9, concat({ffield(1, w), ffield(2, x), ffield(3, y), ffield(4, z)})); }
Bytes accel(float x, float y, float z) { return lengthField(10, concat({ffield(1, 0), ffield(2, x), ffield(3, y), ffield(4, z)})); }
Bytes frame(std::optional<uint64_t> micros, const Bytes& sensors) {
    Bytes timing = micros ? lengthField(1, varintField(2, *micros)) : Bytes{};
    return lengthField(3, concat({timing, lengthField(2, sensors)}));
}


// An MP4 with one "djmd" track holding the samples (one chunk each); an mvhd only when asked.
Bytes djiFile(const std::vector<Bytes>& samples, std::optional<std::pair<uint32_t, uint32_t>> movie = {}) {
    Bytes head = box("ftyp", str("isom\0\0\0\0"));
    Bytes data;
    std::vector<uint32_t> offsets, sizes;
    for (const auto& s : samples) {
        offsets.push_back(uint32_t(head.size() + 8 + data.size()));
        sizes.push_back(uint32_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
    }
    Bytes stsd;
    appendBe(stsd, 0, 4), appendBe(stsd, 1, 4), appendBe(stsd, 16, 4);
    stsd.insert(stsd.end(), {'d', 'j', 'm', 'd'});
    stsd.resize(stsd.size() + 8, 0);
    Bytes stsz;
    appendBe(stsz, 0, 4), appendBe(stsz, 0, 4), appendBe(stsz, sizes.size(), 4);
    for (auto s : sizes)
        appendBe(stsz, s, 4);
    Bytes stco;
    appendBe(stco, 0, 4), appendBe(stco, offsets.size(), 4);
    for (auto o : offsets)
        appendBe(stco, o, 4);
    Bytes stsc;
    appendBe(stsc, 0, 4), appendBe(stsc, 1, 4), appendBe(stsc, 1, 4), appendBe(stsc, 1, 4), appendBe(stsc, 1, 4);
    const Bytes stbl = box("stbl", concat({box("stsd", stsd), box("stsc", stsc), box("stsz", stsz), box("stco", stco)}));
    Bytes moov = box("trak", box("mdia", box("minf", stbl)));
    if (movie) {
        Bytes mvhd;
        appendBe(mvhd, 0, 4), appendBe(mvhd, 0, 4), appendBe(mvhd, 0, 4), appendBe(mvhd, movie->first, 4), appendBe(mvhd, movie->second, 4);
        mvhd.resize(100, 0);
        moov = concat({box("mvhd", mvhd), moov});
    }
    return concat({head, box("mdat", data), box("moov", moov)});
}

std::optional<DjiErrorCode> errorOf(const Bytes& file) { return parseDjiData(file).errorCode; }

} // namespace

TEST(DvtmDecoder, DecodesAFrame) {
    const Bytes f = frame(5'000'000, concat({quat(1, 0, 0, 0), accel(0, 0, 1)}));
    const auto fields = ProtoWire::fields(f, 0, int64_t(f.size()));
    ASSERT_EQ(fields.size(), 1u);
    const auto decoded = DvtmDecoder::decodeFrame(f, fields[0].lower, fields[0].upper);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->timestampMicros, 5'000'000);
    EXPECT_EQ(decoded->quat, (DvtmDecoder::Quat{1, 0, 0, 0}));
    EXPECT_EQ(decoded->accel, (DvtmDecoder::Accel{0, 0, 1}));
}

TEST(DvtmDecoder, KeepsOrDropsPartsAsTheRulesSay) {
    auto decode = [](const Bytes& f) {
        const auto fields = ProtoWire::fields(f, 0, int64_t(f.size()));
        return DvtmDecoder::decodeFrame(f, fields[0].lower, fields[0].upper);
    };
    // Two timestamps: the second counts.
    const Bytes twoStamps = lengthField(3, concat({lengthField(1, concat({varintField(2, 10), varintField(2, 20)})), lengthField(2, accel(0, 0, 1))}));
    EXPECT_EQ(decode(twoStamps)->timestampMicros, 20);
    // An accelerometer message without field 4 gives no reading.
    const Bytes noZ = frame(1, lengthField(10, concat({ffield(1, 0), ffield(2, 1), ffield(3, 2)})));
    EXPECT_FALSE(decode(noZ)->accel);
    // A later incomplete quaternion message drops an earlier complete one.
    const Bytes laterIncomplete = frame(1, concat({quat(1, 0, 0, 0), lengthField(9, concat({ffield(1, 1), ffield(2, 0), ffield(3, 0)}))}));
    EXPECT_FALSE(decode(laterIncomplete)->quat);
    // No timing message: no frame.
    EXPECT_FALSE(decode(frame(std::nullopt, accel(0, 0, 1))));
    // A damaged timing message is an error.
    const Bytes badTiming = lengthField(3, lengthField(1, Bytes{0x00}));
    EXPECT_THROW(decode(badTiming), ProtoWire::DecodeError);
}

TEST(DjiParser, ReadsSamplesInSecondsAndMetresPerSecondSquared) {
    const auto result = parseDjiData(djiFile({concat({header("dvtm_ac204.proto", "Osmo"), frame(5'000'000, concat({quat(1, 0, 0, 0), accel(0, 0, 1)}))}),
                                              frame(5'020'000, accel(0.5f, 0, 1)), frame(4'990'000, quat(0, 1, 0, 0))}));
    ASSERT_TRUE(result.output);
    EXPECT_FALSE(result.errorCode);
    const auto& o = *result.output;
    EXPECT_EQ(o.deviceName, "Osmo");
    EXPECT_EQ(o.protoName, "dvtm_ac204.proto");
    EXPECT_EQ(o.accl, (std::vector<DjiAcclSample>{{0, 0, 0, 9.80665}, {0.02, 0.5 * 9.80665, 0, 9.80665}}));
    EXPECT_EQ(o.cori, (std::vector<DjiCoriSample>{{0, 1, 0, 0, 0}, {-0.01, 0, 1, 0, 0}}));
    // Without a movie header the duration is the last accelerometer sample's time.
    EXPECT_DOUBLE_EQ(o.duration, 0.02);
    const auto withMovie = parseDjiData(djiFile({concat({header("dvtm_ac204.proto", "Osmo"), frame(1, accel(0, 0, 1))})}, {{1000, 60000}}));
    ASSERT_TRUE(withMovie.output);
    EXPECT_EQ(withMovie.output->duration, 60.0);
}

TEST(DjiParser, ErrorCodes) {
    const Bytes noStamps = frame(std::nullopt, accel(0, 0, 1));
    struct Case {
        const char* name;
        Bytes file;
        DjiErrorCode expected;
    } cases[] = {
        {"text file", str("just some text, not a movie at all"), {DjiErrorCode::notAnMp4, ""}},
        {"no djmd track", box("ftyp", str("isom\0\0\0\0")), {DjiErrorCode::noDjiMetadataTrack, ""}},
        {"supported proto, no timestamps", djiFile({concat({header("dvtm_ac204.proto", "x"), noStamps})}), {DjiErrorCode::corruptData, ""}},
        {"unknown proto, no timestamps", djiFile({concat({header("dvtm_zz999.proto", "x"), noStamps})}),
         {DjiErrorCode::unsupportedDevice, "dvtm_zz999.proto"}},
        {"no header, no timestamps", djiFile({noStamps}), {DjiErrorCode::unsupportedDevice, ""}},
        {"timestamps but no sensor data", djiFile({concat({header("dvtm_ac204.proto", "x"), frame(1, Bytes{})})}),
         {DjiErrorCode::unsupportedDevice, "dvtm_ac204.proto"}},
        {"damaged frame", djiFile({concat({header("dvtm_ac204.proto", "x"), lengthField(3, Bytes{0x0B})})}), {DjiErrorCode::corruptData, ""}},
        {"damaged sample", djiFile({Bytes{0x12, 0x7F, 0x01}}), {DjiErrorCode::corruptData, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.file), c.expected);
    }
    EXPECT_EQ(parseDjiFilePath("/nonexistent/clip.mp4").errorCode, (DjiErrorCode{DjiErrorCode::fileNotReadable, ""}));
}

TEST(DjiParser, UnknownProtoNameWithDataIsReadAndNamesWaitForValidText) {
    const Bytes badName = lengthField(1, lengthField(1, lengthField(1, Bytes{0xFF, 0xFE})));
    const auto result = parseDjiData(djiFile({concat({badName, frame(1, accel(0, 0, 1))}),
                                              concat({header("dvtm_new.proto", "Cam"), frame(2, accel(0, 0, 1))})}));
    ASSERT_TRUE(result.output);
    EXPECT_EQ(result.output->protoName, "dvtm_new.proto");
    EXPECT_EQ(result.output->deviceName, "Cam");
    EXPECT_EQ(result.output->accl.size(), 2u);
}

TEST(DjiParser, ReadsTheOsmoActionMetadataTrackWrappedInAnMp4) {
    // The real track is one message: the header (fields 1 and 2) and 82 per-frame records (field 3). Each
    // record becomes one sample of the fixture's metadata track, the header going with the first.
    const Bytes track = test::readBytes(test::testdataDir() / "dji" / "action5pro-djmd.bin");
    ASSERT_FALSE(track.empty());
    const auto fields = ProtoWire::fields(track, 0, int64_t(track.size()));
    Bytes head;
    std::vector<Bytes> records;
    // Fields follow one another: each one's bytes run from the end of the previous value to its own end.
    int64_t start = 0;
    for (const auto& f : fields) {
        const Bytes bytes(track.begin() + start, track.begin() + f.upper);
        start = f.upper;
        if (f.number == 3)
            records.push_back(bytes);
        else
            head.insert(head.end(), bytes.begin(), bytes.end());
    }
    ASSERT_EQ(records.size(), 82u);

    test::MediaFixtureSpec spec;
    spec.frameRateNum = 24000;
    spec.frameRateDen = 1001;
    spec.frameCount = 82;
    spec.width = 160;
    spec.height = 90;
    test::FixtureDataTrack data;
    data.codecTag = "djmd";
    data.timescale = 24000;
    for (size_t i = 0; i < records.size(); ++i) {
        test::FixtureDataSample s;
        s.time = double(i) * 1001 / 24000;
        s.duration = 1001.0 / 24000;
        s.bytes = i == 0 ? concat({head, records[i]}) : records[i];
        data.samples.push_back(std::move(s));
    }
    spec.dataTracks.push_back(std::move(data));
    test::TempDir dir;
    const auto path = dir / "osmo.mp4";
    test::writeMediaFixture(path, spec);

    const auto result = parseDjiFile(path);
    ASSERT_TRUE(result.output) << (result.errorCode ? int(result.errorCode->kind) : -1);
    const auto& o = *result.output;
    EXPECT_EQ(o.protoName, "dvtm_ac204.proto");
    EXPECT_EQ(o.deviceName, "DJI OsmoAction5 Pro");
    ASSERT_EQ(o.accl.size(), 82u);
    ASSERT_EQ(o.cori.size(), 82u);
    // One record per frame at 23.976 frames per second.
    const double span = o.accl.back().time - o.accl.front().time;
    EXPECT_NEAR(81 / span, 24000.0 / 1001, 0.05);
    for (size_t i = 1; i < o.accl.size(); ++i)
        EXPECT_NEAR(o.accl[i].time - o.accl[i - 1].time, 1001.0 / 24000, 0.002);
    // A hand-held camera: about one g on average, and unit quaternions.
    double sum = 0;
    for (const auto& a : o.accl)
        sum += std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    EXPECT_NEAR(sum / double(o.accl.size()), 9.81, 1.0);
    const auto& q = o.cori.front();
    EXPECT_NEAR(q.a * q.a + q.b * q.b + q.c * q.c + q.d * q.d, 1.0, 0.01);
    EXPECT_NEAR(o.duration, 82 * 1001.0 / 24000, 0.1);
}
