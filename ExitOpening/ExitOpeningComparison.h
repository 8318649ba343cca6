// The three estimates of one exit or opening (telemetry thresholds, the exit/opening model, the vision
// analysis), which one the trimmer took, and why the model's was not used; logged as one line per point so the
// estimates can be compared across many jumps. Nothing is stored.
#pragma once

#include "ExitOpening/ExitOpeningDetector.h"
#include "RenderTypes/CameraType.h"
#include "RenderTypes/InterestType.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

// Why a model estimate is not used.
class ModelSilence : public std::exception {
public:
    enum Case { lowConfidence, noPrediction, untrainedHead, notPlaced };
    static constexpr double confidenceFloor = 0.2;

    static ModelSilence belowFloor(double peak) { return ModelSilence(lowConfidence, peak); }
    explicit ModelSilence(Case kind, double peak = 0);
    Case kind() const { return m_kind; }
    double peak() const { return m_peak; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    Case m_kind;
    double m_peak;
    std::string m_text;
};

struct ExitOpeningComparison {
    std::string clipFolder;
    std::string clipFile;
    CameraType camera = CameraType::handcam;
    InterestType point = InterestType::exit;
    std::optional<ExitOpeningDetector::Point> model;
    std::optional<ModelSilence> silence; // present exactly when model is absent
    std::optional<double> heuristic;
    std::optional<double> ai;

    // "ExitOpeningCompare camera=... point=... model=... confidence=... heuristic=... ai=... chosen=...
    // source=... modelMinusHeuristic=... folder=... file=..." and, when silent, ` silence="<reason>"`.
    std::string line() const;
    void log() const;

    // Single precision, the locale's decimal style with grouping, at most two fraction digits, none forced.
    static std::string number(double value);
};

} // namespace vlm
