// vlm-telemetry-bench [RUNS]: GoPro telemetry parsing speed, ours against a plain C parse of the same payloads,
// on karma.mp4 and max-heromode.mp4 of tests/data (VLM_TESTDATA overrides where they are), on a
// generated 10-minute movie with a GPMF track like a MAX camera's (accelerometer and gyroscope at 200 Hz,
// orientation and gravity at 30 Hz, GPS at 18 Hz, one payload per second) and on a generated tiny movie of one
// payload with four accelerometer samples, whose time is the fixed cost of a file.
//
// Ours: parseGoProFile, what the telemetry analyser calls (file to value types).
// Peer: no GPMF parser library is packaged for Debian, so the peer is the straightforward C parse below, the
// way the reference C parser is used: open the file, read each payload, walk its key-length-value items and
// scale every "ACCL", "GRAV", "CORI" and "GPS5" sample to doubles by its stream's "SCAL" (and the "ORIN" to
// "ORIO" axis swap), into one reused buffer. It finds the payloads with our MP4 track reader, so the MP4 index
// walk costs both sides the same; the "walk" column is that walk alone (open, index, close).
//
// Both run in turn, RUNS rounds each (default 41), alternating which goes first; a round parses the file as
// many times as fill about 5 ms, so a small file's time is not lost in the clock's noise. The figures are
// medians: microseconds per file, megabytes per second of GPMF payload and the ratio of the two sides' times;
// "cpu ratio" is the ratio of the processor time the thread spent (user and system), which the scheduler's
// interruptions on a loaded machine do not move.
#include "GoProParser/GpResult.h"
#include "GoProParser/TelemetryTrack.h"
#include "GoProParser/tests/GpmfTestWriter.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "TYHelpers/ToolArguments.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace vlm::test;

namespace {

// --- the generated file ------------------------------------------------------------------------------------

gpmf::Bytes payload(int second) {
    std::vector<int16_t> accl, gyro, grav, cori;
    std::vector<int32_t> gps;
    for (int k = 0; k < 200; ++k) {
        const double t = second + k / 200.0;
        accl.insert(accl.end(), {int16_t(400 * std::sin(t)), int16_t(300 * std::cos(t)), int16_t(4100)});
        gyro.insert(gyro.end(), {int16_t(k), int16_t(-k), int16_t(k / 2)});
    }
    for (int k = 0; k < 30; ++k) {
        grav.insert(grav.end(), {int16_t(100), int16_t(32000), int16_t(2000)});
        cori.insert(cori.end(), {int16_t(32000), int16_t(100), int16_t(-300), int16_t(200)});
    }
    for (int k = 0; k < 18; ++k)
        gps.insert(gps.end(), {331267700 + second * 10 + k, -1173273440, -22959, 1046, 1000});
    auto stream = [](const char* name, std::vector<gpmf::Bytes> tail) {
        std::vector<gpmf::Bytes> items = {gpmf::text("STNM", name), gpmf::item("SIUN", 'c', 4, 1, {'m', '/', 's', 0xB2})};
        items.insert(items.end(), tail.begin(), tail.end());
        return gpmf::nested("STRM", items);
    };
    return gpmf::nested(
        "DEVC",
        {gpmf::numbers<uint32_t>("DVID", 'L', {1}), gpmf::text("DVNM", "GoPro Max"),
         stream("Accelerometer",
                {gpmf::text("ORIN", "ZXY"), gpmf::text("ORIO", "ZXY"), gpmf::numbers<int16_t>("SCAL", 's', {418}),
                 gpmf::numbers<int16_t>("ACCL", 's', accl, 3)}),
         stream("Gyroscope", {gpmf::numbers<int16_t>("SCAL", 's', {939}), gpmf::numbers<int16_t>("GYRO", 's', gyro, 3)}),
         stream("Gravity Vector", {gpmf::numbers<int16_t>("SCAL", 's', {32767}), gpmf::numbers<int16_t>("GRAV", 's', grav, 3)}),
         stream("CameraOrientation", {gpmf::numbers<int16_t>("SCAL", 's', {32767}), gpmf::numbers<int16_t>("CORI", 's', cori, 4)}),
         stream("GPS (Lat., Long., Alt., 2D speed, 3D speed)",
                {gpmf::numbers<uint32_t>("GPSF", 'L', {3}), gpmf::numbers<uint16_t>("GPSP", 'S', {154}),
                 gpmf::numbers<int32_t>("SCAL", 'l', {10000000, 10000000, 1000, 1000, 100}),
                 gpmf::numbers<int32_t>("GPS5", 'l', gps, 5)})});
}

// One payload of four accelerometer samples: nearly all of its time is what any file costs.
gpmf::Bytes tinyPayload() {
    return gpmf::nested("DEVC", {gpmf::numbers<uint32_t>("DVID", 'L', {1}), gpmf::text("DVNM", "Camera"),
                                 gpmf::nested("STRM", {gpmf::numbers<int16_t>("SCAL", 's', {418}),
                                                       gpmf::numbers<int16_t>("ACCL", 's', {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 3)})});
}

void writeTelemetryFile(const std::filesystem::path& path, int seconds, gpmf::Bytes (*payloadOf)(int)) {
    MediaFixtureSpec spec;
    spec.width = 64;
    spec.height = 36;
    spec.frameRateNum = 1;
    spec.durationSeconds = seconds;
    spec.fastStart = false; // index at the end, as cameras write it
    FixtureDataTrack track;
    track.codecTag = "gpmd";
    track.timescale = 1000;
    for (int s = 0; s < seconds; ++s)
        track.samples.push_back({double(s), 1.0, payloadOf(s)});
    spec.dataTracks.push_back(std::move(track));
    writeMediaFixture(path, spec);
}

// --- the peer: a plain C parse ----------------------------------------------------------------------------

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

double element(const uint8_t* p, char type) {
    switch (type) {
    case 'b': return double(int8_t(p[0]));
    case 'B': return double(p[0]);
    case 's': return double(int16_t((p[0] << 8) | p[1]));
    case 'S': return double(uint16_t((p[0] << 8) | p[1]));
    case 'l': return double(int32_t(be32(p)));
    case 'L': return double(be32(p));
    case 'f': {
        const uint32_t bits = be32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    default: return 0;
    }
}

int typeSize(char type) {
    switch (type) {
    case 'b': case 'B': case 'c': return 1;
    case 's': case 'S': return 2;
    case 'l': case 'L': case 'f': return 4;
    default: return 0;
    }
}

struct PeerState {
    double* out = nullptr;
    size_t capacity = 0;
    size_t samples = 0;
    double checksum = 0;
};

// One stream's items: remembers SCAL, ORIN and ORIO, scales the samples of the wanted keys.
void peerStream(PeerState& st, const uint8_t* p, size_t size) {
    double scal[8] = {1};
    int scalCount = 1;
    const uint8_t* orin = nullptr;
    const uint8_t* orio = nullptr;
    size_t pos = 0;
    while (pos + 8 <= size) {
        const uint8_t* h = p + pos;
        const char type = char(h[4]);
        const int ssize = h[5];
        const int repeat = (h[6] << 8) | h[7];
        const size_t bytes = size_t(ssize) * repeat;
        const size_t padded = (bytes + 3) & ~size_t(3);
        if (pos + 8 + padded > size)
            return;
        const uint8_t* data = h + 8;
        const int ts = typeSize(type);
        if (std::memcmp(h, "SCAL", 4) == 0 && ts) {
            scalCount = std::min(8, int(bytes / size_t(ts)));
            for (int i = 0; i < scalCount; ++i)
                scal[i] = element(data + i * ts, type);
        } else if (std::memcmp(h, "ORIN", 4) == 0 && bytes == 3) {
            orin = data;
        } else if (std::memcmp(h, "ORIO", 4) == 0 && bytes == 3) {
            orio = data;
        } else if ((std::memcmp(h, "ACCL", 4) == 0 || std::memcmp(h, "GRAV", 4) == 0 ||
                    std::memcmp(h, "CORI", 4) == 0 || std::memcmp(h, "GPS5", 4) == 0) &&
                   ts) {
            const int elements = ssize / ts;
            const size_t n = size_t(elements) * repeat;
            if (n > st.capacity) {
                st.out = static_cast<double*>(std::realloc(st.out, n * sizeof(double)));
                st.capacity = n;
            }
            for (size_t k = 0; k < n; ++k) {
                const int e = int(k % size_t(elements));
                st.out[k] = element(data + k * size_t(ts), type) / scal[scalCount > 1 ? std::min(e, scalCount - 1) : 0];
            }
            if (orin && orio && elements == 3) {
                // Output axis i is the input axis of the same letter; a case change negates it.
                int from[3] = {0, 1, 2};
                double sign[3] = {1, 1, 1};
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        if ((orio[i] | 32) == (orin[j] | 32)) {
                            from[i] = j;
                            sign[i] = orio[i] == orin[j] ? 1 : -1;
                        }
                for (size_t s = 0; s < size_t(repeat); ++s) {
                    double* v = st.out + s * 3;
                    const double in[3] = {v[0], v[1], v[2]};
                    for (int i = 0; i < 3; ++i)
                        v[i] = sign[i] * in[from[i]];
                }
            }
            st.samples += repeat;
            if (n)
                st.checksum += st.out[n - 1];
        }
        pos += 8 + padded;
    }
}

// Walks nested items (type 0) down to the streams.
void peerWalk(PeerState& st, const uint8_t* p, size_t size, int depth) {
    size_t pos = 0;
    while (pos + 8 <= size && depth < 8) {
        const uint8_t* h = p + pos;
        const size_t bytes = size_t(h[5]) * ((h[6] << 8) | h[7]);
        const size_t padded = (bytes + 3) & ~size_t(3);
        if (pos + 8 + padded > size)
            return;
        if (h[4] == 0) {
            if (std::memcmp(h, "STRM", 4) == 0)
                peerStream(st, h + 8, bytes);
            else
                peerWalk(st, h + 8, bytes, depth + 1);
        }
        pos += 8 + padded;
    }
}

size_t peerParse(const char* path, double& checksum) {
    vlm::TelemetryTrackSource* source = vlm::TelemetryTrackOpen(path, "meta", "gpmd", 0);
    if (!source)
        return 0;
    std::FILE* file = std::fopen(path, "rb");
    PeerState st;
    uint8_t* buffer = nullptr;
    size_t bufferSize = 0;
    const uint32_t count = vlm::TelemetryTrackPayloadCount(source);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t size = vlm::TelemetryTrackPayloadSize(source, i);
        if (size > bufferSize) {
            buffer = static_cast<uint8_t*>(std::realloc(buffer, size));
            bufferSize = size;
        }
        if (fseeko(file, off_t(source->sampleOffsets[i]), SEEK_SET) != 0 || std::fread(buffer, 1, size, file) != size)
            break;
        peerWalk(st, buffer, size, 0);
    }
    std::fclose(file);
    std::free(buffer);
    std::free(st.out);
    vlm::TelemetryTrackClose(source);
    checksum = st.checksum;
    return st.samples;
}

// --- ours ----------------------------------------------------------------------------------------------------

size_t oursParse(const char* path) {
    const auto result = vlm::parseGoProFilePath(path);
    if (!result.output)
        return 0;
    const auto& o = *result.output;
    return (o.accl ? o.accl->size() : 0) + (o.cori ? o.cori->size() : 0) + (o.grav ? o.grav->size() : 0) +
           (o.gps5 ? o.gps5->size() : 0);
}

size_t payloadBytes(const char* path) {
    vlm::TelemetryTrackSource* source = vlm::TelemetryTrackOpen(path, "meta", "gpmd", 0);
    size_t total = 0;
    for (uint32_t i = 0; source && i < vlm::TelemetryTrackPayloadCount(source); ++i)
        total += vlm::TelemetryTrackPayloadSize(source, i);
    vlm::TelemetryTrackClose(source);
    return total;
}

double seconds(auto f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall time, and the processor time of this thread (user and system): on a loaded machine a round the
// scheduler interrupts is slower on the wall but not on the processor.
struct Timing {
    double wall = 0, cpu = 0;
};

Timing timed(auto f) {
    const double cpu = threadCpuSeconds();
    const double wall = seconds(f);
    return {wall, threadCpuSeconds() - cpu};
}

// How many parses make a round of about 5 ms, from the slower side's first times.
int repeatsPerRound(double slowest) { return std::clamp(int(0.005 / std::max(slowest, 1e-7)), 1, 10000); }

} // namespace

constexpr const char* kUsage = "usage: vlm-telemetry-bench [runs=41]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
    const char* env = std::getenv("VLM_TESTDATA");
    const std::filesystem::path data = env ? env : VLM_TESTDATA_DIR;
    const auto dir = std::filesystem::temp_directory_path() / ("vlm-telemetry-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto longFile = dir / "ten-minutes.mp4";
    writeTelemetryFile(longFile, 600, payload);
    const auto tinyFile = dir / "tiny.mp4";
    writeTelemetryFile(tinyFile, 1, [](int) { return tinyPayload(); });

    const std::pair<const char*, std::filesystem::path> files[] = {{"karma", data / "gopro/karma.mp4"},
                                                                    {"MAX", data / "gopro/max-heromode.mp4"},
                                                                    {"10-min", longFile},
                                                                    {"tiny", tinyFile}};
    std::printf("load %s, %d usable cores, %d rounds\n", loadAverage().c_str(), usableCores(), runs);
    std::printf("%-7s %10s %8s %9s %9s %9s %10s %10s %6s %9s\n", "file", "payload", "samples", "walk us", "ours us",
                "peer us", "ours MB/s", "peer MB/s", "ratio", "cpu ratio");
    int failures = 0;
    for (const auto& [name, path] : files) {
        const std::string p = path.string();
        const double mb = double(payloadBytes(p.c_str())) / 1e6;
        double checksum = 0;
        const size_t peerSamples = peerParse(p.c_str(), checksum);
        const size_t ourSamples = oursParse(p.c_str());
        if (ourSamples == 0 || ourSamples != peerSamples) {
            std::fprintf(stderr, "%s: ours read %zu samples, the peer %zu\n", name, ourSamples, peerSamples);
            ++failures;
            continue;
        }
        const int repeats = repeatsPerRound(std::max(seconds([&] { oursParse(p.c_str()); }),
                                                     seconds([&] { peerParse(p.c_str(), checksum); })));
        auto perFile = [&](auto parse) {
            const Timing t = timed([&] {
                for (int k = 0; k < repeats; ++k)
                    parse();
            });
            return Timing{t.wall / repeats, t.cpu / repeats};
        };
        auto walk = [&] { vlm::TelemetryTrackClose(vlm::TelemetryTrackOpen(p.c_str(), "meta", "gpmd", 0)); };
        std::vector<double> ours, peer, oursCpu, peerCpu, walks;
        for (int i = 0; i < runs; ++i) {
            // Alternate which side goes first, so neither always runs on a warmed cache.
            auto run = [&](auto parse, std::vector<double>& wall, std::vector<double>& cpu) {
                const Timing t = perFile(parse);
                wall.push_back(t.wall);
                cpu.push_back(t.cpu);
            };
            auto runOurs = [&] { run([&] { oursParse(p.c_str()); }, ours, oursCpu); };
            auto runPeer = [&] { run([&] { peerParse(p.c_str(), checksum); }, peer, peerCpu); };
            if (i % 2) {
                runOurs();
                runPeer();
            } else {
                runPeer();
                runOurs();
            }
            walks.push_back(perFile(walk).wall);
        }
        const double o = median(ours), q = median(peer);
        std::printf("%-7s %7.3f MB %8zu %9.1f %9.1f %9.1f %10.1f %10.1f %6.2f %9.2f\n", name, mb, ourSamples,
                    median(walks) * 1e6, o * 1e6, q * 1e6, mb / o, mb / q, q / o, median(peerCpu) / median(oursCpu));
    }
    std::filesystem::remove_all(dir);
    return failures ? 1 : 0;
}
