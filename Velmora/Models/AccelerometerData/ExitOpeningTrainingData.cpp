/*
 * Turns a training record into compact JSON text and reads it back. encoded() fills one writer per
 * section, puts the sections into a root writer and dumps the result; every floating-point number
 * passes a check on the way, so a bad one stops the encoding with its path in the message.
 * decoded() walks the same sections in the same order and throws at the first value that does not
 * fit, so a caller never receives a half-filled record. Both sides use the same field names and
 * the same coding, so a renamed field has to change in both.
 */
#include "Velmora/Models/AccelerometerData/ExitOpeningTrainingData.h"

#include "RenderTypes/ModelJSON.h"

#include <cmath>

namespace vlm {

namespace {

using Json = nlohmann::json;
using Record = ExitOpeningTrainingData;

const JsonCoding kCoding = JsonCoding::webRequest(); // snake-case keys, ISO 8601 dates

// The JSON library would write NaN or infinity as null without complaint, so the check has to come
// before the value enters the tree. The path names the exact spot, for example
// "telemetry.rows[2][0]" for the first value of the third row.
Json finite(double value, const std::string& where) {
    if (!std::isfinite(value))
        throw Record::EncodingError("Invalid value " + std::to_string(value) + " at " + where +
                                    ": a number that is not finite cannot be written");
    return value;
}

// An empty optional leaves the key out altogether, which decoded() reads back as empty. The path
// uses the key as written, such as "points[0].ai".
void setFinite(JsonWriter& w, const std::string& field, const std::optional<double>& value, const std::string& where) {
    if (value)
        w.set(field, finite(*value, where + "." + w.key(field)));
}

template <class E>
E enumValue(const JsonReader& r, const std::string& field) {
    // Enums travel as text, so a text unknown to E is an error and does not fall back to a
    // default. The message gives the key in its document form: clipType is reported as
    // "clip_type".
    const std::string text = r.required<std::string>(field);
    if (const auto value = enumFromText<E>(text))
        return *value;
    throw DecodingError("Cannot initialize " + std::string(EnumTexts<E>::name) + " from invalid value \"" + text +
                        "\" for key \"" + camelToSnake(field) + "\"");
}

JsonReader object(const Json& value, const std::string& context) {
    // Checked up front so that a section of the wrong kind is reported under its own name, before
    // any field is looked up in it.
    if (!value.is_object())
        throw DecodingError("Expected an object for \"" + context + "\"");
    return JsonReader(value, kCoding, context);
}

} // namespace

const std::vector<std::string>& ExitOpeningTrainingData::telemetryColumns() {
    // Built once, on first use, and valid until the program ends.
    // PendingAccelerometerData::makeTrainingData fills each row by position, so a change of order
    // here needs the same change there.
    static const std::vector<std::string> columns{"time", "meanMagnitude", "minMagnitude", "maxMagnitude",
                                                  "meanX", "meanY", "meanZ"};
    return columns;
}

std::string ExitOpeningTrainingData::encoded() const {
    JsonWriter clipWriter(kCoding);
    clipWriter.set("folderName", clip.folderName);
    clipWriter.set("fileName", clip.fileName);
    clipWriter.set("clipType", std::string(enumText(clip.clipType)));
    clipWriter.set("cameraBrand", clip.cameraBrand);
    clipWriter.set("cameraModel", clip.cameraModel);
    // finite sees only the number, so the path is spelled out here in the document's snake-case
    // form.
    clipWriter.set("durationSeconds", finite(clip.durationSeconds, "clip.duration_seconds"));

    JsonWriter telemetryWriter(kCoding);
    telemetryWriter.set("sliceRate", finite(telemetry.sliceRate, "telemetry.slice_rate"));
    telemetryWriter.set("nativeSampleCount", telemetry.nativeSampleCount);
    telemetryWriter.set("columns", telemetry.columns);
    // Built value by value, not handed over as a whole vector, so that each number is checked and
    // an error can name its row and column.
    Json rows = Json::array();
    for (std::size_t i = 0; i < telemetry.rows.size(); ++i) {
        Json row = Json::array();
        for (std::size_t j = 0; j < telemetry.rows[i].size(); ++j)
            row.push_back(finite(telemetry.rows[i][j],
                                 "telemetry.rows[" + std::to_string(i) + "][" + std::to_string(j) + "]"));
        rows.push_back(std::move(row));
    }
    telemetryWriter.set("rows", std::move(rows));

    JsonWriter detectorWriter(kCoding);
    setFinite(detectorWriter, "canopyGForceStart", detector.canopyGForceStart, "detector");

    // Starts as an array, because a default JSON value is null: a record without points is written
    // as [], which decoded() accepts.
    Json pointList = Json::array();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[i];
        const std::string where = "points[" + std::to_string(i) + "]";
        JsonWriter w(kCoding);
        w.set("type", std::string(enumText(p.type)));
        setFinite(w, "accelerometer", p.accelerometer, where);
        setFinite(w, "ai", p.ai, where);
        setFinite(w, "manual", p.manual, where);
        // Unlike the three source positions, the final one is always present and is required on
        // reading.
        w.set("final", finite(p.final, where + ".final"));
        w.set("unableToPosition", p.unableToPosition);
        pointList.push_back(w.take());
    }

    JsonWriter reviewWriter(kCoding);
    reviewWriter.setDate("approvedAt", review.approvedAt);
    reviewWriter.set("creatorVersion", review.creatorVersion);

    JsonWriter w(kCoding);
    w.set("schemaVersion", schemaVersion);
    w.set("jumpUuid", uuidText(jumpUuid));
    w.set("camera", std::string(enumText(camera)));
    w.set("detectorVersion", detectorVersion);
    w.set("clip", clipWriter.take());
    w.set("telemetry", telemetryWriter.take());
    w.set("detector", detectorWriter.take());
    w.set("points", std::move(pointList));
    w.set("review", reviewWriter.take());
    // The platform encoder's form: compact, a slash inside a string escaped. A slash only occurs inside
    // strings in a JSON text, so escaping every one is exact.
    const std::string compact = w.take().dump();
    std::string out;
    // A lower bound, since each slash adds one character: "a/b" takes three characters before the
    // loop and four after it. A JSON parser reads the escaped slash back as a plain one.
    out.reserve(compact.size());
    for (const char c : compact) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

nlohmann::json ExitOpeningTrainingData::parseDocument(const std::string& document) {
    // Translates the library's exception, so that callers handle bad syntax and bad content as one
    // type. The pending record is parsed through here too.
    try {
        return Json::parse(document);
    } catch (const Json::exception& e) {
        throw DecodingError(std::string("The data is not valid JSON: ") + e.what());
    }
}

ExitOpeningTrainingData ExitOpeningTrainingData::decoded(const std::string& document) {
    const Json root = parseDocument(document);
    const JsonReader r = object(root, "record");
    Record record;
    // Taken over as read; it is not compared with currentSchemaVersion.
    record.schemaVersion = r.required<std::int64_t>("schemaVersion");
    record.jumpUuid = r.required<QUuid>("jumpUuid");
    record.camera = enumValue<CameraType>(r, "camera");
    record.detectorVersion = r.required<std::string>("detectorVersion");

    const JsonReader c = object(r.requiredValue("clip"), "clip");
    record.clip.folderName = c.required<std::string>("folderName");
    record.clip.fileName = c.required<std::string>("fileName");
    record.clip.clipType = enumValue<ClipType>(c, "clipType");
    record.clip.cameraBrand = c.required<std::string>("cameraBrand");
    record.clip.cameraModel = c.required<std::string>("cameraModel");
    record.clip.durationSeconds = c.required<double>("durationSeconds");

    const JsonReader t = object(r.requiredValue("telemetry"), "telemetry");
    record.telemetry.sliceRate = t.required<double>("sliceRate");
    record.telemetry.nativeSampleCount = t.required<std::int64_t>("nativeSampleCount");
    record.telemetry.columns = t.required<std::vector<std::string>>("columns");
    record.telemetry.rows = t.required<std::vector<std::vector<double>>>("rows");

    const JsonReader d = object(r.requiredValue("detector"), "detector");
    record.detector.canopyGForceStart = d.optional<double>("canopyGForceStart");

    const Json& points = r.requiredValue("points");
    // Needed before the loop: iterating a JSON object would visit its values, and iterating a
    // single number or string would visit that value once.
    if (!points.is_array())
        throw DecodingError("Expected an array for key \"points\"");
    for (const auto& item : points) {
        const JsonReader p = object(item, "points");
        // A fresh point for each item, so optionals left out of one item cannot keep the values of
        // the one before.
        InterestPointRecord point;
        point.type = enumValue<InterestType>(p, "type");
        point.accelerometer = p.optional<double>("accelerometer");
        point.ai = p.optional<double>("ai");
        point.manual = p.optional<double>("manual");
        point.final = p.required<double>("final");
        point.unableToPosition = p.required<bool>("unableToPosition");
        record.points.push_back(point);
    }

    const JsonReader v = object(r.requiredValue("review"), "review");
    // Optional, so a record without an approval date is still readable, while the version beside
    // it must be present.
    record.review.approvedAt = v.optional<Date>("approvedAt");
    record.review.creatorVersion = v.required<std::string>("creatorVersion");
    return record;
}

} // namespace vlm
