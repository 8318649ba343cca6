/*
 * Checks the GoPro telemetry parser from MP4 file to sample values, errors and text output.
 * Synthetic tests build GPMF payloads in memory, wrap them in an MP4, write that into a temporary
 * directory and parse it from disk. Tests on recorded data instead compare the parser with small
 * decoders written here, which share no code with it, so a decoding mistake in the parser is not
 * repeated in the expected value. One of them also needs ffmpeg to extract the metadata track.
 * Synthetic payloads last 1.001 s unless a test sets another delta, and many expected times follow
 * from that number.
 */
#include "GoProParser/GpParser.h"
#include "GoProParser/GpResult.h"
#include "GoProParser/TelemetryTrack.h"
#include "GoProParser/tests/Mp4TestBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

using namespace vlm;
using namespace vlm::test;
using namespace vlm::test::gpmf;

namespace {

// An independent count of the samples of every key in concatenated GPMF payloads (no scaling, no checks).
void countSamples(const Bytes& b, size_t offset, size_t end, std::map<std::string, uint64_t>& counts) {
    // An item starts with 8 bytes: a 4-byte key, a type, an element size and a big-endian 16-bit
    // repeat count. A tail shorter than a header ends the walk.
    while (offset + 8 <= end) {
        // A zero word where a key should be is filler between items, so the walk moves on by one
        // word, not by a whole header.
        if (b[offset] == 0 && b[offset + 1] == 0 && b[offset + 2] == 0 && b[offset + 3] == 0) {
            offset += 4;
            continue;
        }
        const std::string key(reinterpret_cast<const char*>(&b[offset]), 4);
        const uint8_t type = b[offset + 4];
        const size_t size = b[offset + 5];
        const size_t repeat = size_t((b[offset + 6] << 8) | b[offset + 7]);
        // Data is padded to whole 32-bit words, but the header states the unpadded length: 3
        // samples of 6 bytes are 18 bytes and take up 20.
        const size_t padded = (size * repeat + 3) / 4 * 4;
        // Type 0 marks a container, whose data is more items. The end is clamped to the parent's,
        // so a container that claims too much cannot lead the walk past the enclosing range.
        if (type == 0)
            countSamples(b, offset + 8, std::min(end, offset + 8 + padded), counts);
        else
            counts[key] += repeat;
        // The step covers a container's contents too; they were counted in the recursive call and
        // must not be visited again.
        offset += 8 + padded;
    }
}

// The first "ACCL" item of the payloads, read by hand: its first raw sample, its stream's "SCAL" and "STNM".
struct RawAccl {
    double x = 0, y = 0, z = 0, scale = 0;
    std::string name;
};
// Walks depth first and stops at the first match. The scale and name are passed by value, so what
// one stream states reaches its own later items and nested ones but never a sibling stream. They
// must come before "ACCL" in the stream to be picked up.
bool firstAccl(const Bytes& b, size_t offset, size_t end, RawAccl& out, double scale = 1, std::string name = {}) {
    while (offset + 8 <= end) {
        const std::string key(reinterpret_cast<const char*>(&b[offset]), 4);
        const uint8_t type = b[offset + 4];
        const size_t size = b[offset + 5];
        const size_t repeat = size_t((b[offset + 6] << 8) | b[offset + 7]);
        const size_t padded = (size * repeat + 3) / 4 * 4;
        const uint8_t* data = &b[offset + 8];
        // Joins two big-endian bytes and goes through int16_t to get the sign back: 0xFF 0xFE
        // becomes -2, not 65534.
        auto s16 = [&](size_t i) { return double(int16_t((data[2 * i] << 8) | data[2 * i + 1])); };
        if (type == 0 && firstAccl(b, offset + 8, std::min(end, offset + 8 + padded), out, scale, name))
            return true;
        // Only the first scale value is taken, so the comparison made with it holds for streams
        // that scale their three axes alike.
        if (key == "SCAL" && type == 's')
            scale = s16(0);
        if (key == "STNM")
            name.assign(reinterpret_cast<const char*>(data), size * repeat);
        // Fills the result from the three axes of the first sample and ends the search; the true
        // return value passes up through every recursion level.
        if (key == "ACCL" && type == 's') {
            out = {s16(0), s16(1), s16(2), scale, name};
            return true;
        }
        offset += 8 + padded;
    }
    return false;
}

// An absent stream counts as 0 samples. That matches std::map's operator[] in the checks below,
// which yields 0 for a key the independent count never met.
template <class Stream>
size_t countOf(const std::optional<Stream>& s) {
    return s ? s->samples.size() : 0;
}

// The median spacing of a stream's sample times, as a rate.
template <class Samples>
double medianRate(const Samples& samples) {
    // Needs at least two samples, since the median is read from a list of differences that would
    // otherwise be empty.
    std::vector<double> steps;
    for (size_t i = 1; i < samples.size(); ++i)
        steps.push_back(samples[i].time - samples[i - 1].time);
    // Only the middle element has to be in its sorted place, so a partial sort is enough. The
    // median also keeps a few odd steps, such as those where one payload meets the next, from
    // shifting the rate.
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    return 1.0 / steps[steps.size() / 2];
}

// Builds a payload with one device and one accelerometer stream. Sample k holds (k, 2k, 3k) at a
// scale of 1. The unit is written as a single element as long as the string, so it must fit the
// one-byte size field, at most 255 bytes.
Bytes accelPayload(int samples, const std::string& siun = "m/s2", const std::string& device = "Camera",
                   std::vector<Bytes> extra = {}) {
    std::vector<int16_t> values;
    for (int k = 0; k < samples; ++k)
        for (int16_t v : {int16_t(k), int16_t(2 * k), int16_t(3 * k)})
            values.push_back(v);
    std::vector<Bytes> stream = {text("STNM", "Accelerometer"), item("SIUN", 'c', uint8_t(siun.size()), 1, Bytes(siun.begin(), siun.end())), numbers<int16_t>("SCAL", 's', {1})};
    // Extra items go in ahead of "ACCL", because in GPMF the items that describe a stream precede
    // its data.
    stream.insert(stream.end(), extra.begin(), extra.end());
    stream.push_back(numbers<int16_t>("ACCL", 's', values, 3));
    return nested("DEVC", {numbers<uint32_t>("DVID", 'L', {1}), text("DVNM", device), nested("STRM", stream)});
}

// Each call overwrites the same clip.mp4 in the directory, so one test can parse several files in
// turn but must not expect an earlier one to be still there.
GpParserResult parseBytes(const TempDir& dir, const Bytes& file) {
    const auto path = dir / "clip.mp4";
    mp4::write(path, file);
    return GpParser::parseFileAtPath(path.c_str());
}

// The default delta of 1001 at a time scale of 1000 makes each payload 1.001 s long.
GpParserResult parsePayloads(const TempDir& dir, const std::vector<Bytes>& payloads, uint32_t delta = 1001) {
    mp4::TrackSpec spec;
    spec.payloads = payloads;
    spec.delta = delta;
    return parseBytes(dir, mp4::goProFile(spec));
}

} // namespace

TEST(GpParser, RealFilesAgreeWithTheFfmpegExtraction) {
    struct Case {
        const char* file;
        const char* device;
        double accelRateLow, accelRateHigh;
        size_t frameRateSamples; // CORI and GRAV come once per video frame (0: absent)
    } cases[] = {
        {"karma.mp4", "Camera", 190, 200, 0},
        {"max-heromode.mp4", "GoPro Max", 195, 200, 315},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = testdataDir() / "gopro" / c.file;
        const auto extracted = dir / (std::string(c.file) + ".bin");
        // The map option picks the fourth stream of the input, counted from 0, so the test relies
        // on the telemetry being there in these recordings. Stream copy to the raw data format
        // writes the packets back to back with no container around them.
        const std::string command = "ffmpeg -v error -y -i '" + path.string() + "' -map 0:3 -c copy -f data '" +
                                    extracted.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Bytes oracle = test::readBytes(extracted);
        ASSERT_FALSE(oracle.empty());

        // The payloads the track reader hands out are exactly the bytes ffmpeg copies.
        TelemetryTrackSource* source = TelemetryTrackOpen(path.c_str(), "meta", "gpmd", 0);
        ASSERT_NE(source, nullptr);
        Bytes concatenated;
        // The reader takes the buffer by reference and may replace it, so the variable has to be
        // reused for each read and the last value is the one to free.
        PayloadBuffer* buffer = PayloadBufferReserve(source, nullptr, 0);
        for (uint32_t i = 0; i < TelemetryTrackPayloadCount(source); ++i) {
            const uint32_t* words = TelemetryTrackReadPayload(source, buffer, i);
            ASSERT_NE(words, nullptr);
            const auto* bytes = reinterpret_cast<const uint8_t*>(words);
            // Copies the bytes out before the next read reuses the buffer, and takes the size from
            // the sample table so that nothing beyond the payload is compared.
            concatenated.insert(concatenated.end(), bytes, bytes + source->sampleSizes[i]);
        }
        PayloadBufferFree(source, buffer);
        TelemetryTrackClose(source);
        EXPECT_EQ(concatenated, oracle);

        std::map<std::string, uint64_t> counts;
        countSamples(oracle, 0, oracle.size(), counts);
        const GpParserResult result = GpParser::parseFileAtPath(path.c_str());
        ASSERT_TRUE(result.output);
        const auto& o = *result.output;
        EXPECT_EQ(o.deviceName(), c.device);
        EXPECT_EQ(countOf(o.accl), counts["ACCL"]);
        EXPECT_EQ(countOf(o.cori), counts["CORI"]);
        EXPECT_EQ(countOf(o.grav), counts["GRAV"]);
        EXPECT_EQ(countOf(o.gps5), counts["GPS5"]);
        ASSERT_TRUE(o.accl);
        const double rate = medianRate(o.accl->samples);
        EXPECT_GE(rate, c.accelRateLow);
        EXPECT_LE(rate, c.accelRateHigh);
        ASSERT_FALSE(o.accl->payloadInfos.empty());
        EXPECT_EQ(o.accl->payloadInfos.front().unitNames, std::vector<std::string>{"m/s²"});
        // At rest the accelerometer reads about one g.
        const auto& s = o.accl->samples.front();
        // The length of the vector does not change when axes are swapped or negated, so this check
        // and the scale check below need not know how the camera was mounted.
        const double magnitude = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        EXPECT_NEAR(magnitude, 9.81, 1.5);
        // The scale: axes may be reordered and turned, but the length is the raw length over "SCAL".
        RawAccl raw;
        ASSERT_TRUE(firstAccl(oracle, 0, oracle.size(), raw));
        EXPECT_NEAR(magnitude, std::sqrt(raw.x * raw.x + raw.y * raw.y + raw.z * raw.z) / raw.scale, 1e-9);
        // Element names are the stream name's parenthesised part, when it has one.
        const auto open = raw.name.find('('), close = raw.name.rfind(')');
        // With "Accelerometer (up/down, right/left, forward/back)" the loop cuts off "up/down" and
        // "right/left" at each ", ". What remains, "forward/back", has no separator after it and
        // is added last.
        if (open != std::string::npos && close != std::string::npos) {
            std::vector<std::string> names;
            std::string inner = raw.name.substr(open + 1, close - open - 1);
            for (size_t at; (at = inner.find(", ")) != std::string::npos; inner.erase(0, at + 2))
                names.push_back(inner.substr(0, at));
            names.push_back(inner);
            EXPECT_EQ(o.accl->payloadInfos.front().elementNames, names);
        }
        if (c.frameRateSamples) {
            // Allows two samples either way, as the number of orientation samples need not equal
            // the frame count exactly.
            EXPECT_NEAR(double(countOf(o.cori)), double(c.frameRateSamples), 2);
            EXPECT_NEAR(double(countOf(o.grav)), double(c.frameRateSamples), 2);
            EXPECT_NEAR(o.cori->samples.front().a, 1.0, 0.01); // a unit quaternion near identity
        }
    }
}

TEST(GpParser, RawPayloadsOfEveryCameraAgreeWithAnIndependentCount) {
    for (const char* name : {"hero5.raw", "hero6.raw", "hero6+ble.raw", "karma.raw", "Fusion.raw"}) {
        SCOPED_TRACE(name);
        const Bytes raw = test::readBytes(testdataDir() / "gopro" / name);
        ASSERT_FALSE(raw.empty());
        std::map<std::string, uint64_t> counts;
        countSamples(raw, 0, raw.size(), counts);
        const auto data = words(raw);
        KlvCursor cursor;
        GpParserOutput output;
        std::vector<std::string> devices;
        // The length is cut down to whole 32-bit words, for example 1003 bytes to 1000. A return
        // value of 0 means success. No check in this test looks at sample times, so the 0.0 and
        // 1.0 passed here have no bearing on it.
        ASSERT_EQ(GpParser::parsePayload(cursor, data.data(), uint32_t(raw.size() & ~3u), 0.0, 1.0, output, devices), 0u);
        EXPECT_EQ(countOf(output.accl), counts["ACCL"]);
        EXPECT_EQ(countOf(output.gps5), counts["GPS5"]);
        EXPECT_FALSE(devices.empty());
        ASSERT_TRUE(output.accl);
        const auto& s = output.accl->samples.front();
        EXPECT_NEAR(std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z), 9.81, 2.5);
        // Not every recording has to contain GPS, so the range check runs only when the stream
        // exists; the count check above already covers its absence.
        if (output.gps5) {
            EXPECT_GE(std::fabs(output.gps5->samples.front().latitude), 1.0); // degrees, not raw integers
            EXPECT_LE(std::fabs(output.gps5->samples.front().latitude), 90.0);
        }
    }
}

TEST(GpParser, MergesPayloadInfosThatDescribeTheSamplesAlike) {
    TempDir dir;
    auto same = parsePayloads(dir, {accelPayload(200), accelPayload(200)});
    ASSERT_TRUE(same.output);
    ASSERT_EQ(same.output->accl->payloadInfos.size(), 1u);
    // A range is a location and a length, not a start and an end. Two payloads of 200 samples with
    // equal descriptions become one entry covering 400.
    EXPECT_EQ(same.output->accl->payloadInfos[0].sampleIndexRange, (GpIndexRange{0, 400}));
    auto changed = parsePayloads(dir, {accelPayload(200), accelPayload(200, "g")});
    ASSERT_TRUE(changed.output);
    ASSERT_EQ(changed.output->accl->payloadInfos.size(), 2u);
    EXPECT_EQ(changed.output->accl->payloadInfos[0].sampleIndexRange, (GpIndexRange{0, 200}));
    // The second entry starts at sample 200 and is 200 long. A changed unit is enough to start a
    // new entry.
    EXPECT_EQ(changed.output->accl->payloadInfos[1].sampleIndexRange, (GpIndexRange{200, 200}));
    EXPECT_EQ(changed.output->accl->payloadInfos[1].unitNames, std::vector<std::string>{"g"});
}

TEST(GpParser, StampsSamplesEvenlyAcrossTheirPayload) {
    TempDir dir;
    auto result = parsePayloads(dir, {accelPayload(200), accelPayload(200)});
    ASSERT_TRUE(result.output);
    const auto& samples = result.output->accl->samples;
    ASSERT_EQ(samples.size(), 400u);
    // 200 samples share 1.001 s, so the step is 1.001 / 200 = 0.005005 s.
    EXPECT_DOUBLE_EQ(samples[1].time, 0.005005);
    // Sample 200 is the first of the second payload and takes that payload's start, so rounding in
    // the steps does not build up from one payload to the next.
    EXPECT_DOUBLE_EQ(samples[200].time, 1.001);
    EXPECT_NEAR(samples[201].time, 1.006005, 1e-12);
    EXPECT_NEAR(result.output->duration, 2.002, 1e-6);
    // Both payloads name the same device, which is listed once.
    EXPECT_EQ(result.output->deviceNames, std::vector<std::string>{"Camera"});
}

TEST(GpParser, InterpretsAccelerometerAxes) {
    TempDir dir;
    // Parses a single raw sample (1, 2, 3) and returns it as x, y, z. There is no "SCAL" item, so
    // the values arrive unscaled and show directly which channel went to which axis.
    auto one = [&](std::vector<Bytes> extra, const std::string& stnm) {
        const Bytes payload = nested("DEVC", {text("DVNM", "Camera"),
                                              nested("STRM", [&] {
                                                  std::vector<Bytes> s = {text("STNM", stnm)};
                                                  s.insert(s.end(), extra.begin(), extra.end());
                                                  s.push_back(numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3));
                                                  return s;
                                              }())});
        auto r = parsePayloads(dir, {payload});
        EXPECT_TRUE(r.output);
        // ASSERT macros need a function that returns void, so the lambda records the failure and
        // returns a default sample, and the caller's comparison then fails without touching an
        // empty optional.
        return r.output ? r.output->accl->samples.front() : GpParserAcclSample{};
    };
    // Each letter names the axis of the channel at its position: the first channel, 1, is Z, the
    // second, 2, is X and the third, 3, is Y, which gives x = 2, y = 3, z = 1.
    const auto orio = one({text("ORIO", "ZXY")}, "Accelerometer");
    EXPECT_EQ((std::array{orio.x, orio.y, orio.z}), (std::array{2.0, 3.0, 1.0}));
    // With no "ORIO" the element names decide: up/down is z, right/left is x and forward/back is
    // y, so the result is the same as for "ZXY".
    const auto named = one({}, "Accelerometer (up/down, right/left, forward/back)");
    EXPECT_EQ((std::array{named.x, named.y, named.z}), (std::array{2.0, 3.0, 1.0}));
    // With neither hint the channels are taken in order as x, y, z.
    const auto plain = one({}, "Accelerometer");
    EXPECT_EQ((std::array{plain.x, plain.y, plain.z}), (std::array{1.0, 2.0, 3.0}));
}

TEST(GpParser, ReadsUnitNamesAndDropsThemOnAnUnknownByte) {
    TempDir dir;
    // The byte 0xB2 is a superscript two in Latin-1, and the parser is expected to return it as
    // the "²" of this source's own encoding.
    auto good = parsePayloads(dir, {accelPayload(10, "m/s\xB2")});
    ASSERT_TRUE(good.output);
    EXPECT_EQ(good.output->accl->payloadInfos[0].unitNames, std::vector<std::string>{"m/s²"});
    auto odd = parsePayloads(dir, {accelPayload(10, "m/s\xB1")});
    ASSERT_TRUE(odd.output);
    // An unreadable unit costs only the names; the samples of that payload are kept.
    EXPECT_TRUE(odd.output->accl->payloadInfos[0].unitNames.empty());
    EXPECT_EQ(odd.output->accl->samples.size(), 10u);
}

TEST(GpParser, ErrorCodesAndTheirValueForms) {
    TempDir dir;
    struct Case {
        const char* name;
        GpParserResult result;
        uint32_t code;
        std::optional<GpErrorCode> value;
    } cases[] = {
        {"not a file", GpParser::parseFileAtPath((dir / "missing.mp4").c_str()), 1, GpErrorCode::invalidFileOrNoGpmfData},
        {"no path", GpParser::parseFileAtPath(nullptr), 1, GpErrorCode::invalidFileOrNoGpmfData},
        {"track of 0.0005 s", parsePayloads(dir, {accelPayload(4)}, 1), 2, GpErrorCode::zeroDuration},
        {"payload not starting with DEVC", parsePayloads(dir, {nested("STRM", {text("STNM", "x")})}), 6, GpErrorCode::other},
    };
    // A 1 ms track at time scale 1000 is 0.001 s; a shorter one needs a finer scale.
    {
        mp4::TrackSpec spec;
        spec.payloads = {accelPayload(4)};
        spec.timescale = 10000;
        spec.delta = 5;
        // Replaces the third entry by its index, so the order of the table matters. 5 units at
        // 10000 per second are 0.0005 s, which must be reported as a zero duration although the
        // track has a payload.
        cases[2].result = parseBytes(dir, mp4::goProFile(spec));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.result.output);
        EXPECT_EQ(c.result.errorCode, c.code);
        const GpResult value = toGpResult(c.result);
        EXPECT_FALSE(value.output);
        EXPECT_EQ(value.errorCode, c.value);
    }
}

TEST(GpParser, MetadataTrackWithoutKnownStreamsGivesAnEmptyOutput) {
    TempDir dir;
    const Bytes payload = nested("DEVC", {text("DVNM", "Camera"),
                                          nested("STRM", {text("STNM", "Gyroscope"), numbers<int16_t>("GYRO", 's', {1, 2, 3}, 3)})});
    auto result = parsePayloads(dir, {payload});
    ASSERT_TRUE(result.output);
    EXPECT_NEAR(result.output->duration, 1.001, 1e-6);
    EXPECT_FALSE(result.output->accl || result.output->cori || result.output->gps5 || result.output->grav);
    // The payload does name a device, but the list stays empty because none of its streams is one
    // the parser extracts.
    EXPECT_TRUE(result.output->deviceNames.empty());
    const GpResult value = toGpResult(result);
    ASSERT_TRUE(value.output);
    EXPECT_EQ(value.output->deviceName, "");
    EXPECT_FALSE(value.output->accl);
}

TEST(GpParser, DescribesAResultInTheLogFormat) {
    GpParserOutput o;
    o.deviceNames = {"Camera"};
    o.duration = 1.5;
    o.accl.emplace();
    GpParserPayloadInfo info;
    info.deviceName = "Camera";
    info.orin = "ZXY";
    info.elementNames = {"up/down"};
    info.unitNames = {"m/s²"};
    info.sampleIndexRange = {0, 1};
    o.accl->payloadInfos.push_back(info);
    o.accl->samples.push_back({0.25, 1, 2, 3});
    o.gps5.emplace();
    // The GPS sample itself is given no fix value. The "gpsf: 3" expected on its line comes from
    // this entry, whose range covers sample 0, while the two fields left unset are printed as nil.
    GpParserGps5ExtraInfo extra;
    extra.gpsf = 3;
    extra.sampleIndexRange = {0, 1};
    o.gps5->gps5ExtraInfos.push_back(extra);
    GpParserGps5Sample g;
    g.time = 0.5;
    g.latitude = 33.1;
    o.gps5->samples.push_back(g);
    GpParserResult result;
    result.output = o;
    EXPECT_EQ(GpParser::describe(result),
              "Output:\n"
              "    Device names:\n"
              "        [0] Camera\n"
              "    Duration: 1.500000\n"
              "    ACCL:\n"
              "        Payload infos:\n"
              "            [0]:\n"
              "                Device name: Camera\n"
              "                ORIN: ZXY\n"
              "                Elements:\n"
              "                    [0] up/down\n"
              "                Units:\n"
              "                    [0] m/s²\n"
              "                Sample index range: {location: 0, length: 1}\n"
              "        Samples:\n"
              "            [0] time: 0.250000, x: 1.000000, y: 2.000000, z: 3.000000\n"
              "    GPS5:\n"
              "        Payload infos:\n"
              "        GPS5 extra infos:\n"
              "            [0]:\n"
              "                GPSF: 3\n"
              "                Sample index range: {location: 0, length: 1}\n"
              "        Samples:\n"
              "            [0] time: 0.500000, lat: 33.100000, lon: 0.000000, alt: 0.000000, 2D speed: 0.000000, 3D "
              "speed: 0.000000, gpsf: 3, gpsp: nil, gpsu: nil\n");
    GpParserResult failed;
    failed.errorCode = 3;
    EXPECT_EQ(GpParser::describe(failed), "Error: MissingPayload\n");
}

// One damaged payload costs only its own samples: the others are kept, at their own times, and the skip is
// logged. Only a file whose every payload is damaged still fails.
TEST(GpParser, SkipsADamagedPayloadAndKeepsTheRest) {
    TempDir dir;
    const Bytes good = accelPayload(10);
    // A nested item that claims more words than its payload holds.
    Bytes overlong = good;
    // Byte 7 is the low byte of the repeat count in the outermost header. Only the claim grows;
    // the payload keeps its real length.
    overlong[7] = uint8_t(overlong[7] + 8);
    // Three payloads of 10 samples; the middle one is damaged in the way the case says.
    struct Case {
        const char* name;
        // Each file is built when its case runs, so a failed check inside a builder is reported
        // under that case's name. The lambdas refer to the payloads above, which outlive the loop.
        std::function<Bytes()> file;
    } cases[] = {
        {"nested item longer than its payload",
         [&] {
             mp4::TrackSpec spec;
             spec.payloads = {good, overlong, good};
             return mp4::goProFile(spec);
         }},
        {"payload missing its last byte",
         [&] {
             mp4::TrackSpec spec;
             spec.payloads = {good, good, good};
             Bytes file = mp4::goProFile(spec);
             // The table lists the middle payload one byte short.
             const Bytes table = mp4::stsz({uint32_t(good.size()), uint32_t(good.size()), uint32_t(good.size())});
             // Finds the table by its serialised bytes, so the test does not need to know where
             // the builder puts the box.
             const auto at = std::search(file.begin(), file.end(), table.begin(), table.end());
             EXPECT_NE(at, file.end());
             if (at != file.end())
                 at[24 + 3] = uint8_t(at[24 + 3] - 1);
             return file;
         }},
        {"payload outside the file",
         [&] {
             mp4::TrackSpec spec;
             spec.payloads = {good, good, good};
             Bytes file = mp4::goProFile(spec);
             // The payloads follow the ftyp box and the 8-byte header of the media data box, so
             // the second one starts one payload length after that.
             const uint64_t second = mp4::ftyp().size() + 8 + good.size();
             const Bytes table = mp4::stco({second - good.size(), second, second + good.size()});
             const auto at = std::search(file.begin(), file.end(), table.begin(), table.end());
             EXPECT_NE(at, file.end());
             if (at != file.end())
                 at[16 + 4] = 0x7F; // the middle offset, far past the end
             return file;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture has to exist before the parse, or the skip message would be missed.
        LogCapture log;
        const auto result = parseBytes(dir, c.file());
        if (!result.output) {
            ADD_FAILURE() << "no output: " << GpParser::errorName(result.errorCode);
            continue;
        }
        EXPECT_EQ(result.errorCode, 0u);
        ASSERT_TRUE(result.output->accl);
        const auto& samples = result.output->accl->samples;
        ASSERT_EQ(samples.size(), 20u);
        EXPECT_DOUBLE_EQ(samples[0].time, 0.0);
        EXPECT_NEAR(samples[10].time, 2.002, 1e-9); // the third payload's own start
        // The first and third payloads become neighbours once the middle one is gone, and their
        // equal descriptions merge into one range with no gap.
        EXPECT_EQ(result.output->accl->payloadInfos.size(), 1u);
        EXPECT_EQ(result.output->accl->payloadInfos[0].sampleIndexRange, (GpIndexRange{0, 20}));
        EXPECT_EQ(result.output->deviceNames, std::vector<std::string>{"Camera"});
        const auto lines = log.texts();
        // The message counts payloads from 1, so the middle one is number 2. Exactly one such line
        // is expected for each damaged payload.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("GoPro telemetry: skipped payload 2 of 3"); }),
                  1)
            << ::testing::PrintToString(lines);
    }
    // Every payload damaged: the file has no telemetry to keep.
    mp4::TrackSpec spec;
    spec.payloads = {overlong, overlong};
    const auto none = parseBytes(dir, mp4::goProFile(spec));
    EXPECT_FALSE(none.output);
    EXPECT_EQ(none.errorCode, uint32_t(GpParserErrorOther));
}

// A payload rolled back after its GPS samples were read leaves nothing of its GPS extras behind: the next
// payload that states the same extras as the rolled-back one starts its own entry.
TEST(GpParser, ARolledBackPayloadLeavesNoGpsExtrasBehind) {
    TempDir dir;
    auto gps = [](const std::string& gpsu) {
        // The time string must be exactly 16 characters, the element size given here. The ten
        // integers below make two samples of five elements.
        return nested("STRM", {text("STNM", "GPS"), item("GPSU", 'U', 16, 1, Bytes(gpsu.begin(), gpsu.end())),
                               numbers<int32_t>("SCAL", 'l', {10, 10, 10, 10, 10}),
                               numbers<int32_t>("GPS5", 'l', {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5)});
    };
    // A stream whose two "SCAL" values cannot scale three elements fails the payload after its GPS was read.
    const Bytes badAccl = nested("STRM", {numbers<int16_t>("SCAL", 's', {1, 2}), numbers<int16_t>("ACCL", 's', {1, 2, 3}, 3)});
    const std::string a = "191118234514.000", b = "191118234516.470";
    mp4::TrackSpec spec;
    // The same GPS time appears in the second and third payloads, but the second fails on its
    // accelerometer stream after its GPS has been read. If that entry survived the rollback, the
    // third payload could be taken as its continuation.
    spec.payloads = {nested("DEVC", {text("DVNM", "Camera"), gps(a)}),
                     nested("DEVC", {text("DVNM", "Camera"), gps(b), badAccl}),
                     nested("DEVC", {text("DVNM", "Camera"), gps(b)})};
    const auto result = parseBytes(dir, mp4::goProFile(spec));
    ASSERT_TRUE(result.output);
    ASSERT_TRUE(result.output->gps5);
    const auto& stream = *result.output->gps5;
    // Two samples each from the first and third payloads; the two from the failed payload are
    // gone.
    ASSERT_EQ(stream.samples.size(), 4u);
    EXPECT_DOUBLE_EQ(stream.samples[2].time, 2.002);
    ASSERT_EQ(stream.gps5ExtraInfos.size(), 2u);
    EXPECT_EQ(stream.gps5ExtraInfos[0].gpsu, a);
    EXPECT_EQ(stream.gps5ExtraInfos[0].sampleIndexRange, (GpIndexRange{0, 2}));
    EXPECT_EQ(stream.gps5ExtraInfos[1].gpsu, b);
    // The entry starts at sample 2, right after the first payload's samples, which shows that the
    // rollback also reset the index.
    EXPECT_EQ(stream.gps5ExtraInfos[1].sampleIndexRange, (GpIndexRange{2, 2}));
    const GpResult value = toGpResult(result);
    ASSERT_TRUE(value.output && value.output->gps5);
    // The value form carries the time on each sample, so the lookup by range is checked on both
    // sides of the border: sample 1 is the last of the first range and sample 2 the first of the
    // second.
    EXPECT_EQ(value.output->gps5->at(1).gpsu, a);
    EXPECT_EQ(value.output->gps5->at(2).gpsu, b);
}
