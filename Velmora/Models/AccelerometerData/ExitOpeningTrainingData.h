// The training record of one camera's freefall clip, kept when a jump is approved: the clip's 20 Hz telemetry
// and where each source (telemetry, analysis, operator) placed the exit, opening and landing, for training the
// exit and opening detector. Written once as a compact JSON document with snake-case keys; absent values are
// left out, never written as null. Plain values; any thread.
#pragma once

#include "RenderTypes/CameraType.h"
#include "RenderTypes/ClipType.h"
#include "RenderTypes/InterestType.h"
#include "VLMAPI/JsonCoding.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

struct ExitOpeningTrainingData {
    struct ClipRecord {
        std::string folderName;
        std::string fileName;
        ClipType clipType = ClipType::freefall;
        std::string cameraBrand; // "goPro", "dji" or "insta360"
        std::string cameraModel;
        double durationSeconds = 0;
        bool operator==(const ClipRecord&) const = default;
    };
    struct TelemetryRecord {
        double sliceRate = 20;
        std::int64_t nativeSampleCount = 0;
        std::vector<std::string> columns;
        std::vector<std::vector<double>> rows;
        bool operator==(const TelemetryRecord&) const = default;
    };
    struct DetectorRecord {
        std::optional<double> canopyGForceStart;
        bool operator==(const DetectorRecord&) const = default;
    };
    struct InterestPointRecord {
        InterestType type = InterestType::exit;
        std::optional<double> accelerometer;
        std::optional<double> ai;
        std::optional<double> manual;
        double final = 0;
        bool unableToPosition = false;
        bool operator==(const InterestPointRecord&) const = default;
    };
    struct ReviewRecord {
        std::optional<Date> approvedAt;
        std::string creatorVersion;
        bool operator==(const ReviewRecord&) const = default;
    };

    // A value that cannot be written (a number that is not finite); says where.
    class EncodingError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr double sliceRateValue = 20;
    // The names of a row's seven values, in order.
    static const std::vector<std::string>& telemetryColumns();

    std::int64_t schemaVersion = currentSchemaVersion;
    QUuid jumpUuid;
    CameraType camera = CameraType::videographer;
    std::string detectorVersion;
    ClipRecord clip;
    TelemetryRecord telemetry;
    DetectorRecord detector;
    std::vector<InterestPointRecord> points;
    ReviewRecord review;
    bool operator==(const ExitOpeningTrainingData&) const = default;

    // The UTF-8 document. Throws EncodingError.
    std::string encoded() const;
    // The JSON value of a document's text; throws DecodingError when it is not JSON.
    static nlohmann::json parseDocument(const std::string& document);
    // Reads a document back; throws DecodingError for a missing or mistyped required value.
    static ExitOpeningTrainingData decoded(const std::string& document);
};

} // namespace vlm
