#include "DJIParser/DjiResult.h"
#include "DJIParser/DvtmDecoder.h"
#include "DJIParser/tests/DvtmTestWriter.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace vlm;
using namespace vlm::test::bytes;
using namespace vlm::test::dvtm;

namespace {

// --- protobuf and MP4 writing for the tests ---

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

namespace {

// The file's bytes, read as the parser reads them, with the file cut to `keep` bytes just before read number
// `cutBefore`: what a pulled card or another program truncating the clip does under the reader.
class CuttingSource final : public ByteSource {
public:
    CuttingSource(const std::filesystem::path& path, int cutBefore, std::uint64_t keep)
        : m_path(path), m_file(open(path)), m_cutBefore(cutBefore), m_keep(keep) {}
    std::uint64_t size() const override { return m_file.size(); }
    bool read(std::uint64_t at, std::size_t length, std::uint8_t* out) const override {
        if (m_reads++ == m_cutBefore)
            std::filesystem::resize_file(m_path, m_keep);
        return m_file.read(at, length, out);
    }
    int reads() const { return m_reads; }

private:
    static FileBytes open(const std::filesystem::path& path) {
        std::error_code error;
        auto file = openRegularFile(path, error);
        if (!file)
            throw std::runtime_error("unable to open " + path.string());
        return FileBytes(std::move(*file));
    }
    std::filesystem::path m_path;
    FileBytes m_file;
    int m_cutBefore;
    std::uint64_t m_keep;
    mutable int m_reads = 0;
};

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Enough samples that the sample table spans several read-ahead windows.
Bytes longDjiFile() {
    std::vector<Bytes> samples{concat({header("dvtm_ac204.proto", "Osmo"), frame(0, accel(0, 0, 1))})};
    for (int i = 1; i < 6000; ++i)
        samples.push_back(frame(uint64_t(i) * 20'000, concat({quat(1, 0, 0, 0), accel(0, float(i % 7), 1)})));
    return djiFile(samples);
}

} // namespace

// A file read from disk gives what the same bytes in memory give, reads straddling the read-ahead window
// included.
TEST(DjiParser, AFileReadsAsItsBytesInMemory) {
    const Bytes bytes = longDjiFile();
    ASSERT_GT(bytes.size(), 3u * 64 * 1024);
    test::TempDir dir;
    const auto path = dir / "long.mp4";
    writeFile(path, bytes);
    const auto fromFile = parseDjiFile(path);
    const auto fromMemory = parseDjiData(bytes);
    ASSERT_TRUE(fromFile.output);
    ASSERT_TRUE(fromMemory.output);
    EXPECT_EQ(fromFile.output->accl, fromMemory.output->accl);
    EXPECT_EQ(fromFile.output->cori, fromMemory.output->cori);
    EXPECT_EQ(fromFile.output->accl.size(), 6000u);

    std::error_code error;
    auto file = openRegularFile(path, error);
    ASSERT_TRUE(file);
    const FileBytes source(std::move(*file));
    for (const std::uint64_t at : {std::uint64_t(0), std::uint64_t(65534), std::uint64_t(65536 + 65533), std::uint64_t(bytes.size() - 4)}) {
        std::uint8_t got[4];
        ASSERT_TRUE(source.read(at, 4, got)) << at;
        EXPECT_TRUE(std::equal(got, got + 4, bytes.begin() + std::ptrdiff_t(at))) << at;
    }
    // An empty sample reads as empty wherever it lies inside the file.
    EXPECT_TRUE(source.read(10, 0, nullptr));
    EXPECT_FALSE(source.read(bytes.size() + 1, 0, nullptr));
    std::uint8_t past[4];
    EXPECT_FALSE(source.read(bytes.size() - 3, 4, past));
    EXPECT_FALSE(source.read(std::numeric_limits<std::uint64_t>::max() - 1, 4, past));
}

// Cut short at any point of the parse, to nothing or to part of itself, the file gives an error or what it
// held: never a crash (a mapped file would stop the program with a bus error here).
TEST(DjiParser, AFileCutShortWhileItIsReadIsAnErrorNotACrash) {
    const Bytes bytes = longDjiFile();
    test::TempDir dir;
    const auto path = dir / "cut.mp4";
    writeFile(path, bytes);
    const auto whole = parseDjiData(bytes);
    ASSERT_TRUE(whole.output);
    CuttingSource counting(path, -1, 0);
    ASSERT_TRUE(parseDjiBytes(counting).output);
    const int reads = counting.reads();
    ASSERT_GT(reads, 6000);
    int failed = 0;
    for (const std::uint64_t keep : {std::uint64_t(0), std::uint64_t(bytes.size() / 2), std::uint64_t(bytes.size() - 1)}) {
        for (int cut = 0; cut < reads; cut += reads / 40 + 1) {
            SCOPED_TRACE(testing::Message() << "keep " << keep << ", cut before read " << cut);
            writeFile(path, bytes);
            CuttingSource source(path, cut, keep);
            const auto result = parseDjiBytes(source);
            ASSERT_NE(result.output.has_value(), result.errorCode.has_value());
            if (result.output) {
                EXPECT_EQ(result.output->accl, whole.output->accl);
                continue;
            }
            ++failed;
            EXPECT_TRUE(result.errorCode->kind == DjiErrorCode::notAnMp4 ||
                        result.errorCode->kind == DjiErrorCode::noDjiMetadataTrack ||
                        result.errorCode->kind == DjiErrorCode::corruptData)
                << int(result.errorCode->kind);
        }
    }
    // Most cuts land where bytes are still to be read.
    EXPECT_GT(failed, 60);
}
