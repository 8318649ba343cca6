// vlm-telemetry-bench [MINUTES]: writes a GoPro-like movie of MINUTES (default 10) with a GPMF track like a
// MAX camera's (accelerometer and gyroscope at 200 Hz, orientation and gravity at 30 Hz, GPS at 18 Hz, one
// payload per second), parses its telemetry repeatedly and prints the rate in megabytes per second.
#include "GoProParser/GpResult.h"
#include "GoProParser/tests/GpmfTestWriter.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace vlm::test;

namespace {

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
    auto stream = [](const char* name, const char* units, std::vector<gpmf::Bytes> tail) {
        std::vector<gpmf::Bytes> items = {gpmf::text("STNM", name), gpmf::item("SIUN", 'c', 4, 1, {'m', '/', 's', 0xB2})};
        (void)units;
        items.insert(items.end(), tail.begin(), tail.end());
        return gpmf::nested("STRM", items);
    };
    return gpmf::nested(
        "DEVC",
        {gpmf::numbers<uint32_t>("DVID", 'L', {1}), gpmf::text("DVNM", "GoPro Max"),
         stream("Accelerometer", "m/s2",
                {gpmf::text("ORIN", "ZXY"), gpmf::text("ORIO", "ZXY"), gpmf::numbers<int16_t>("SCAL", 's', {418}),
                 gpmf::numbers<int16_t>("ACCL", 's', accl, 3)}),
         stream("Gyroscope", "rad/s", {gpmf::numbers<int16_t>("SCAL", 's', {939}), gpmf::numbers<int16_t>("GYRO", 's', gyro, 3)}),
         stream("Gravity Vector", "", {gpmf::numbers<int16_t>("SCAL", 's', {32767}), gpmf::numbers<int16_t>("GRAV", 's', grav, 3)}),
         stream("CameraOrientation", "", {gpmf::numbers<int16_t>("SCAL", 's', {32767}), gpmf::numbers<int16_t>("CORI", 's', cori, 4)}),
         stream("GPS (Lat., Long., Alt., 2D speed, 3D speed)", "",
                {gpmf::numbers<uint32_t>("GPSF", 'L', {3}), gpmf::numbers<uint16_t>("GPSP", 'S', {154}),
                 gpmf::numbers<int32_t>("SCAL", 'l', {10000000, 10000000, 1000, 1000, 100}),
                 gpmf::numbers<int32_t>("GPS5", 'l', gps, 5)})});
}

} // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int seconds = minutes * 60;
    const auto dir = std::filesystem::temp_directory_path() / "vlm-telemetry-bench";
    std::filesystem::create_directories(dir);
    const auto path = dir / "telemetry.mp4";

    MediaFixtureSpec spec;
    spec.width = 64;
    spec.height = 36;
    spec.frameRateNum = 1;
    spec.durationSeconds = seconds;
    spec.fastStart = false; // index at the end, as cameras write it
    FixtureDataTrack track;
    track.codecTag = "gpmd";
    track.timescale = 1000;
    size_t telemetryBytes = 0;
    for (int s = 0; s < seconds; ++s) {
        auto bytes = payload(s);
        telemetryBytes += bytes.size();
        track.samples.push_back({double(s), 1.0, std::move(bytes)});
    }
    spec.dataTracks.push_back(std::move(track));
    writeMediaFixture(path, spec);
    const double fileMb = double(std::filesystem::file_size(path)) / 1e6;

    std::vector<double> runs;
    size_t samples = 0;
    for (int i = 0; i < 15; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = vlm::parseGoProFile(path);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!result.output) {
            std::fprintf(stderr, "parse failed\n");
            return 1;
        }
        samples = result.output->accl->size() + result.output->cori->size() + result.output->grav->size() +
                  result.output->gps5->size();
        runs.push_back(took.count());
    }
    std::sort(runs.begin(), runs.end());
    const double median = runs[runs.size() / 2];
    std::printf("file: %d min, %.2f MB (telemetry %.2f MB in %d payloads), %zu samples read\n", minutes, fileMb,
                double(telemetryBytes) / 1e6, seconds, samples);
    std::printf("parse: median %.2f ms, best %.2f ms over %zu runs\n", median * 1e3, runs.front() * 1e3, runs.size());
    std::printf("rate: %.1f MB/s of telemetry payload, %.1f MB/s of file\n", double(telemetryBytes) / 1e6 / median,
                fileMb / median);
    std::filesystem::remove_all(dir);
    return 0;
}
