// The telemetry of one clip file: on first use it reads the file through the GoPro, DJI and Insta360 parsers
// in turn, keeps what the first that recognises the file delivers (camera, duration, 20 Hz slices,
// orientation) and answers questions about it. Each analyser is an actor: its work runs on its own serial
// queue, never on the main thread; the awaiting caller resumes on the main thread and must keep the analyser
// alive until its answer arrives. Nothing throws: an unreadable or unknown file is simply without telemetry.
#pragma once

#include "Telemetry/CameraDetails.h"
#include "Telemetry/TelemetrySlice.h"
#include "TYHelpers/SerialQueue.h"

#include <QCoroTask>

#include <filesystem>
#include <optional>
#include <vector>

namespace vlm {

class TelemetryAnalyser {
public:
    struct TelemetryData {
        std::optional<CameraDetails> camera;
        double duration = 0;
        int64_t nativeSampleCount = 0;
        std::vector<TelemetrySlice> slices;
        std::vector<QuaternionSample> quaternions;
        bool operator==(const TelemetryData&) const = default;
    };

    static constexpr const char* heuristicVersion = "heuristic-2026-07";
    static constexpr double smoothingWindowSeconds = 2.0;
    static constexpr double exitThreshold = 8.5;
    static constexpr double exitMinimumDuration = 4.0;
    static constexpr double openingThreshold = 14.0;
    static constexpr double openingMinimumDuration = 3.0;
    static constexpr double openingRetryMinimumDuration = 2.0;
    static constexpr double canopyGForceThreshold = 15.0;

    explicit TelemetryAnalyser(std::filesystem::path url);
    TelemetryAnalyser(const TelemetryAnalyser&) = delete;
    TelemetryAnalyser& operator=(const TelemetryAnalyser&) = delete;

    const std::filesystem::path& url() const { return m_url; }

    // Reads the file afresh and does not keep the result.
    QCoro::Task<TelemetryData> analyse();
    // The rest load the data once (the first of them reads the file) and answer from it.
    QCoro::Task<std::optional<CameraDetails>> camera();
    QCoro::Task<bool> hasTelemetry();
    QCoro::Task<std::vector<TelemetrySlice>> slices();
    QCoro::Task<int64_t> nativeSampleCount();
    QCoro::Task<std::vector<QuaternionSample>> quaternions();
    QCoro::Task<std::optional<double>> exit();
    QCoro::Task<std::optional<double>> opening();
    QCoro::Task<std::optional<double>> landing();
    QCoro::Task<std::optional<double>> canopyGForceStart();
    QCoro::Task<std::optional<double>> pitchRotation(double from, double to);
    // The planner's question: the clip time in seconds of the first flip (the camera pitching more than 2 rad
    // within 1 to 1.5 s) between two clip times; nothing without orientation samples.
    QCoro::Task<std::optional<double>> firstFlipTime(double from, double to) { return pitchRotation(from, to); }

    // The loaded record, for callers on a worker thread; blocks until the analyser's queue has produced it.
    TelemetryData loadedData();

    // The reading itself (regular file check, then the three parsers), on the caller's thread.
    static TelemetryData readFile(const std::filesystem::path& url);

private:
    const TelemetryData& data(); // on the queue only

    std::filesystem::path m_url;
    std::optional<TelemetryData> m_data;
    SerialQueue m_queue;
};

} // namespace vlm
