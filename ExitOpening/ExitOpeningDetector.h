// The learned exit and opening finder: runs the "ExitOpening" ONNX model over a clip's 20 Hz telemetry slices
// in half-overlapping windows of 2048 and returns the best exit and the best opening at least 3 s after it, each
// refined to a fraction of a slice. The interest-point trimmer weighs it against the threshold rules; without a
// loadable model callers fall back to those rules. predict() runs on the caller's thread; no locking.
#pragma once

#include "Telemetry/TelemetrySlice.h"

#include <QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class TelemetryAnalyser;

class ExitOpeningDetector {
public:
    static constexpr int windowLength = 2048;
    static constexpr int outputLength = 2 * windowLength;
    static constexpr int minimumOpeningGap = 60; // slices (3 s) between exit and opening
    static constexpr const char* modelName = "ExitOpening";
    static constexpr const char* modelVersion = "model-2026-08";
    static constexpr const char* version = "model-2026-08+heuristic-2026-07";

    struct Point {
        double seconds = 0;
        double confidence = 0;
        bool operator==(const Point&) const = default;
    };
    struct Prediction {
        Point exit;
        Point opening;
        bool operator==(const Prediction&) const = default;
    };

    class Fail : public std::runtime_error {
    public:
        enum Case { modelMissing, traceTooShort, corruptTelemetry, unexpectedOutputSize, badOutput };
        Fail(Case kind, std::string text, long sample = 0, std::string channel = {}, long expected = 0, long got = 0);
        Case kind() const { return m_kind; }
        long sample() const { return m_sample; }
        const std::string& channel() const { return m_channel; }
        long expected() const { return m_expected; }
        long got() const { return m_got; }

    private:
        Case m_kind;
        long m_sample;
        std::string m_channel;
        long m_expected;
        long m_got;
    };

    // "ExitOpening.onnx" in the folder; modelMissing ("ExitOpening.onnx not in <folder>") when absent, the
    // loader's error when it does not load.
    static std::unique_ptr<ExitOpeningDetector> inFolder(const std::filesystem::path& folder);
    explicit ExitOpeningDetector(const std::filesystem::path& modelFile);
    ~ExitOpeningDetector();

    Prediction predict(const std::vector<TelemetrySlice>& slices) const;

    // The scoring steps on their own (tests): window starts for n slices and the decoding of averaged scores.
    static std::vector<int> windowStarts(int n);
    static Prediction decode(const std::vector<float>& exitScores, const std::vector<float>& openingScores);

private:
    struct Net;
    std::unique_ptr<Net> m_net;
};

// The application's one detector: loaded on first use from the model folder beside the programs; logs
// "ExitOpening: model loaded", or "ExitOpening: model unavailable, falling back to thresholds: " and the error,
// and then stays absent for the run.
class ExitOpeningModel {
public:
    static const ExitOpeningDetector* shared();
    // The folder the shared detector is loaded from: <program folder>/../share/velmora/application (the vision models live apart).
    static std::filesystem::path modelFolder();
    // Loads from a given folder with the same log lines (the shared detector uses modelFolder()).
    static std::unique_ptr<ExitOpeningDetector> load(const std::filesystem::path& folder);
};

// The detector's prediction over the analyser's slices (loaded if needed); errors pass through.
QCoro::Task<ExitOpeningDetector::Prediction> predictExitOpening(TelemetryAnalyser& analyser,
                                                                const ExitOpeningDetector& detector);

} // namespace vlm
