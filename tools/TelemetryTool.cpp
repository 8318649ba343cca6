// vlm-telemetry FILE...: prints what the camera telemetry readers make of each file, for checking a camera
// file by hand: the GoPro parser's own log text (logResult), what the DJI and Insta360 parsers read, and the
// analyser's record with the moments its rules find.
#include "DJIParser/DjiResult.h"
#include "GoProParser/GpParser.h"
#include "Insta360Parser/Insta360Result.h"
#include "Platform/Log/Log.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "Telemetry/TelemetryHeuristics.h"
#include "TYHelpers/ToolArguments.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Each path on the command line goes through the GoPro, DJI and Insta360 parsers and then the
// analyser, whatever the earlier readers found, so one file gives four sections of output. The
// GoPro section arrives as log messages, which this logger turns into lines on stdout, while the
// other three print directly. Both routes share stdout's buffer, so main has to flush the
// dispatcher after the GoPro part to keep the sections in order. A reader that finds nothing
// prints that as its result, and the loop carries on with the next reader.
class StdoutLogger : public vlm::log::Logger {
public:
    void write(const vlm::log::Message& message) override { std::fputs((message.text + "\n").c_str(), stdout); }
};

// Rounds to three decimals, so 12.3456 prints as 12.346; an empty value stays distinct from a
// moment at 0.000.
std::string orNone(const std::optional<double>& v) { return v ? fmt::format("{:.3f}", *v) : "none"; }

const char* djiErrorName(vlm::DjiErrorCode::Kind k) {
    switch (k) {
    case vlm::DjiErrorCode::unsupportedDevice: return "unsupportedDevice";
    case vlm::DjiErrorCode::fileNotReadable: return "fileNotReadable";
    case vlm::DjiErrorCode::notAnMp4: return "notAnMp4";
    case vlm::DjiErrorCode::noDjiMetadataTrack: return "noDjiMetadataTrack";
    case vlm::DjiErrorCode::corruptData: return "corruptData";
    }
    // Reached only by a value outside the cases above. Leaving out a default lets the compiler
    // warn when a kind is added without a name here.
    return "";
}

void printDji(const char* path, size_t limit) {
    const auto r = vlm::parseDjiFilePath(path);
    if (!r.output) {
        // Relies on the parser setting errorCode whenever it leaves output empty, since it is
        // dereferenced unchecked.
        std::printf("DJI: error %s %s\n", djiErrorName(r.errorCode->kind), r.errorCode->protoName.c_str());
        return;
    }
    const auto& o = *r.output;
    std::printf("DJI: device \"%s\", proto \"%s\", duration %f, %zu accelerometer and %zu orientation samples\n",
                o.deviceName.c_str(), o.protoName.c_str(), o.duration, o.accl.size(), o.cori.size());
    // The limit shortens only the listing: with 5, a track of 3 samples prints all 3 and one of
    // 1000 prints indexes 0 to 4, while the summary above keeps the full counts.
    for (size_t i = 0; i < o.accl.size() && i < limit; ++i)
        std::printf("    ACCL [%zu] time: %f, x: %f, y: %f, z: %f\n", i, o.accl[i].time, o.accl[i].x, o.accl[i].y,
                    o.accl[i].z);
    for (size_t i = 0; i < o.cori.size() && i < limit; ++i)
        std::printf("    CORI [%zu] time: %f, a: %f, b: %f, c: %f, d: %f\n", i, o.cori[i].time, o.cori[i].a,
                    o.cori[i].b, o.cori[i].c, o.cori[i].d);
}

void printInsta360(const char* path, size_t limit) {
    const auto r = vlm::parseInsta360FilePath(path);
    if (!r.output) {
        // Only two outcomes are told apart, so a further error code would need its own branch to
        // be named correctly.
        std::printf("Insta360: error %s\n",
                    *r.errorCode == vlm::Insta360ErrorCode::fileNotReadable ? "fileNotReadable" : "noInsta360Trailer");
        return;
    }
    const auto& o = *r.output;
    std::printf("Insta360: device \"%s\", serial %s, firmware %s, duration %f, %zu accelerometer and %zu gyroscope "
                "samples\n",
                o.deviceName.c_str(), o.serialNumber.value_or("none").c_str(),
                o.firmwareVersion.value_or("none").c_str(), o.duration, o.accl.size(), o.gyro.size());
    for (size_t i = 0; i < o.accl.size() && i < limit; ++i)
        std::printf("    ACCL [%zu] time: %f, x: %f, y: %f, z: %f; GYRO x: %f, y: %f, z: %f\n", i, o.accl[i].time,
                    o.accl[i].x, o.accl[i].y, o.accl[i].z, o.gyro[i].x, o.gyro[i].y, o.gyro[i].z);
}

void printAnalysis(const char* path) {
    // Reads the file afresh from its path; nothing from the parser results printed earlier is
    // passed in.
    const auto d = vlm::TelemetryAnalyser::readFile(path);
    if (!d.camera) {
        std::printf("Analyser: no telemetry\n");
        return;
    }
    // The temporary string lives until the printf call ends, which keeps its c_str() pointer
    // valid.
    std::printf("Analyser: %s \"%s\", duration %f, %lld samples, %zu slices, %zu quaternions\n",
                std::string(d.camera->brand.text()).c_str(), d.camera->model.c_str(), d.duration,
                static_cast<long long>(d.nativeSampleCount), d.slices.size(), d.quaternions.size());
    // All four moments are computed from the same slices, and each can be missing independently of
    // the others.
    std::printf("    exit %s, opening %s, landing %s, canopy load %s\n", orNone(vlm::heuristicExit(d.slices)).c_str(),
                orNone(vlm::heuristicOpening(d.slices)).c_str(), orNone(vlm::heuristicLanding(d.slices)).c_str(),
                orNone(vlm::heuristicCanopyGForceStart(d.slices)).c_str());
}

} // namespace

constexpr const char* kUsage = "usage: vlm-telemetry [--samples N] FILE...";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage, {{"--samples", true}}))
        return *exit;
    size_t limit = 5;
    int first = 1;
    // With "--samples 20 a.mp4", limit becomes 20 and first 3, the index of the first file. Text
    // that does not start with a number parses as 0, which prints the summaries without samples.
    if (argc > 2 && std::strcmp(argv[1], "--samples") == 0) {
        limit = size_t(std::strtoull(argv[2], nullptr, 10));
        first = 3;
    }
    // Also catches "--samples 20" with no file after it, where first and argc are both 3.
    if (first >= argc) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    auto logger = std::make_shared<StdoutLogger>();
    // Level::all, so that no line of the GoPro report is filtered out by its level.
    vlm::log::Dispatcher::shared().addLogger(logger, vlm::log::Level::all);
    for (int i = first; i < argc; ++i) {
        std::printf("== %s\nGoPro:\n", argv[i]);
        // Puts the heading out before parsing starts, so a file that is slow or ends the process
        // can be identified even when stdout is a pipe.
        std::fflush(stdout);
        const auto result = vlm::GpParser::parseFileAtPath(argv[i]);
        vlm::GpParser::logResult(&result);
        // Must come before printDji, or GoPro lines still held by the dispatcher could appear
        // under a later section.
        vlm::log::Dispatcher::shared().flush();
        printDji(argv[i], limit);
        printInsta360(argv[i], limit);
        printAnalysis(argv[i]);
        std::fflush(stdout);
    }
    // Unreadable files and files without telemetry also end here with 0, because their errors are
    // part of the printed report.
    return 0;
}
