/*
 * Turns the estimates for one point into a single line of key=value fields and logs it. line()
 * picks the chosen value by presence alone, in the order model, heuristic, ai, so whoever fills
 * the struct must leave model empty when it is declined. Numbers, including the peak in a silence
 * reason, go through number() and follow the default QLocale.
 */
#include "ExitOpening/ExitOpeningComparison.h"

#include "Platform/Log/Log.h"

#include <QLocale>

namespace vlm {

namespace {

// Only lowConfidence uses the peak. The floor is spelled out in the text, so it has to change
// together with confidenceFloor.
std::string silenceText(ModelSilence::Case kind, double peak) {
    switch (kind) {
    case ModelSilence::lowConfidence:
        return "peak " + ExitOpeningComparison::number(peak) + " is below the 0.2 floor";
    case ModelSilence::noPrediction:
        return "no prediction - missing telemetry or the model failed";
    case ModelSilence::untrainedHead:
        return "videographer opening is not a trained head";
    case ModelSilence::notPlaced:
        return "not a point the model places";
    }
    return {};
}

std::string optionalNumber(const std::optional<double>& value) {
    return value ? ExitOpeningComparison::number(*value) : "-";
}

const char* pointText(InterestType point) {
    switch (point) {
    case InterestType::exit:
        return "exit";
    case InterestType::opening:
        return "opening";
    case InterestType::landing:
        break;
    }
    return "landing";
}

} // namespace

// The text is built once, here, so what() can hand out a pointer without allocating; its number
// keeps the locale in force at construction.
ModelSilence::ModelSilence(Case kind, double peak) : m_kind(kind), m_peak(peak), m_text(silenceText(kind, peak)) {}

std::string ExitOpeningComparison::number(double value) {
    QString text = QLocale().toString(double(float(value)), 'f', 2);
    const QString point = QLocale().decimalPoint();
    // Trims only behind a decimal point, so zeros of a whole number survive: "12.00" becomes "12."
    // and then "12", and "1,234.50" becomes "1,234.5".
    if (text.contains(point)) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text.toStdString();
}

std::string ExitOpeningComparison::line() const {
    const std::optional<double> modelSeconds = model ? std::optional<double>(model->seconds) : std::nullopt;
    const std::optional<double> confidence = model ? std::optional<double>(model->confidence) : std::nullopt;
    const std::optional<double> chosen = modelSeconds ? modelSeconds : heuristic ? heuristic : ai;
    // Must follow the same order as chosen above. The tests are for presence, so an estimate of 0
    // seconds still counts.
    const char* source = modelSeconds ? "model" : heuristic ? "heuristic" : ai ? "ai" : "none";
    // Positive when the model places the point later: 12.5 against 12 gives 0.5.
    const std::optional<double> difference =
        modelSeconds && heuristic ? std::optional<double>(*modelSeconds - *heuristic) : std::nullopt;
    std::string text = "ExitOpeningCompare";
    text += std::string(" camera=") + (camera == CameraType::handcam ? "handcam" : "videographer");
    text += std::string(" point=") + pointText(point);
    text += " model=" + optionalNumber(modelSeconds);
    text += " confidence=" + optionalNumber(confidence);
    text += " heuristic=" + optionalNumber(heuristic);
    text += " ai=" + optionalNumber(ai);
    text += " chosen=" + optionalNumber(chosen);
    text += std::string(" source=") + source;
    text += " modelMinusHeuristic=" + optionalNumber(difference);
    text += " folder=" + clipFolder;
    text += " file=" + clipFile;
    if (silence)
        text += " silence=\"" + std::string(silence->what()) + "\"";
    return text;
}

void ExitOpeningComparison::log() const {
    VLM_LOGI(line());
}

} // namespace vlm
