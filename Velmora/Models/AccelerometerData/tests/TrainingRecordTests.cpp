/*
 * Pins down the two JSON documents of a capture, the training record and "pending.json", by
 * encoding a fixed sample, checking text and keys, and decoding it again. Each test starts from a
 * fresh sample() and changes only what it is about, so a failure points to that change. The
 * expected texts follow from the values in sample(), and altering one there means altering the
 * checks that quote it.
 */
#include "Velmora/Models/AccelerometerData/ExitOpeningTrainingData.h"
#include "Velmora/Models/AccelerometerData/PendingAccelerometerData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlm;
using Json = nlohmann::json;
using Record = ExitOpeningTrainingData;

namespace {

// The values are picked to hit encoding edges: a slash and a hash in the folder name, a lower-case
// UUID, a date with 750 milliseconds, a detector without a value, and one point with no sources
// beside one with two of three.
Record sample() {
    Record r;
    r.jumpUuid = QUuid::fromString(QStringLiteral("0e5b7a44-1c2d-4e3f-8a9b-0c1d2e3f7f3a"));
    r.camera = CameraType::handcam;
    r.detectorVersion = "model-2026-08+heuristic-2026-07";
    r.clip = {"2024_0511_0839#A/B", "GX010042.MP4", ClipType::landingAndInterview, "goPro", "HERO12 Black", 12.346};
    r.telemetry = {20, 2304, Record::telemetryColumns(), {{0, 9.81, 9.7, 9.9, 0.1, -0.2, 9.8}, {0.05, 1, 1, 1, 0, 0, 1}}};
    r.detector = {std::nullopt};
    // After the type come the telemetry, AI, manual and final times, then the flag for a point
    // that could not be positioned. The second point has 40.25 from telemetry, no AI value, and
    // 41.0 by hand, which is also its final time.
    r.points = {{InterestType::exit, std::nullopt, std::nullopt, std::nullopt, 3.5, false},
                {InterestType::opening, 40.25, std::nullopt, 41.0, 41.0, true}};
    r.review = {Date(std::chrono::milliseconds(1'715'416'740'750)), "mac:3.1:742"};
    return r;
}

// Sorted, so that comparing key lists does not depend on the order in the document. Comparing the
// whole list also catches a key that should have been left out.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(TrainingRecord, TheDocument) {
    const std::string text = sample().encoded();
    // Compact, slashes escaped, upper-case UUID, whole-second UTC date.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Checked in the raw text, because parsing turns an escaped slash back into a plain one and
    // the difference would be lost.
    EXPECT_NE(text.find(R"("folder_name":"2024_0511_0839#A\/B")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("jump_uuid":"0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F7F3A")"), std::string::npos);
    // The sample's 750 milliseconds are cut off, not rounded: the time stays 08:39:00 and does not
    // become 08:39:01.
    EXPECT_NE(text.find(R"("approved_at":"2024-05-11T08:39:00Z")"), std::string::npos) << text;

    const Json j = Json::parse(text);
    EXPECT_EQ(keys(j), (std::vector<std::string>{"camera", "clip", "detector", "detector_version", "jump_uuid",
                                                 "points", "review", "schema_version", "telemetry"}));
    EXPECT_EQ(j["schema_version"], 1);
    EXPECT_EQ(j["camera"], "handcam");
    EXPECT_EQ(keys(j["clip"]), (std::vector<std::string>{"camera_brand", "camera_model", "clip_type",
                                                         "duration_seconds", "file_name", "folder_name"}));
    EXPECT_EQ(j["clip"]["clip_type"], "landing_and_interview");
    EXPECT_EQ(j["clip"]["camera_brand"], "goPro");
    EXPECT_EQ(keys(j["telemetry"]), (std::vector<std::string>{"columns", "native_sample_count", "rows", "slice_rate"}));
    EXPECT_EQ(j["telemetry"]["columns"], Json({"time", "meanMagnitude", "minMagnitude", "maxMagnitude", "meanX",
                                               "meanY", "meanZ"}));
    // nlohmann compares numbers by value, so the whole numbers here match the doubles of the row.
    EXPECT_EQ(j["telemetry"]["rows"][1], Json({0.05, 1, 1, 1, 0, 0, 1}));
    // A detector without a value is still written, as an empty object, so readers can count on the
    // key.
    EXPECT_EQ(j["detector"], Json::object());
    // A point placed by nobody: type, final and flag only; placed by telemetry and hand: no "ai".
    EXPECT_EQ(keys(j["points"][0]), (std::vector<std::string>{"final", "type", "unable_to_position"}));
    EXPECT_EQ(keys(j["points"][1]),
              (std::vector<std::string>{"accelerometer", "final", "manual", "type", "unable_to_position"}));
    EXPECT_EQ(j["points"][1]["type"], "opening");
    EXPECT_EQ(keys(j["review"]), (std::vector<std::string>{"approved_at", "creator_version"}));

    // Optional values with and without a value.
    Record other = sample();
    other.detector.canopyGForceStart = 61.25;
    other.review.approvedAt.reset();
    other.points.clear();
    other.telemetry.rows.clear();
    const Json o = Json::parse(other.encoded());
    EXPECT_EQ(o["detector"], Json({{"canopy_g_force_start", 61.25}}));
    EXPECT_EQ(o["review"], Json({{"creator_version", "mac:3.1:742"}}));
    EXPECT_EQ(o["points"], Json::array());
    EXPECT_EQ(o["telemetry"]["rows"], Json::array());
    EXPECT_EQ(o["telemetry"]["columns"].size(), 7u);
    // No part of the sample's text contains "null", so finding it would mean that an absent value
    // was written out.
    EXPECT_EQ(other.encoded().find("null"), std::string::npos);
}

TEST(TrainingRecord, ANumberThatIsNotFiniteFailsTheWholeRecord) {
    Record r = sample();
    // Row 1, column 4 is meanX of the second row, counted from zero, and the error message must
    // name that very place.
    r.telemetry.rows[1][4] = std::nan("");
    try {
        (void)r.encoded();
        ADD_FAILURE() << "encoded a NaN";
    } catch (const Record::EncodingError& e) {
        EXPECT_NE(std::string(e.what()).find("telemetry.rows[1][4]"), std::string::npos) << e.what();
    }
    // Infinity is refused as well, and in an optional point value as much as in a telemetry row.
    // JSON has no form for either number.
    Record p = sample();
    p.points[1].manual = INFINITY;
    EXPECT_THROW((void)p.encoded(), Record::EncodingError);
}

TEST(TrainingRecord, ReadingBack) {
    Record expected = sample();
    // The round trip loses the 750 milliseconds, so the expected record must drop them too before
    // comparing.
    expected.review.approvedAt = Date(std::chrono::seconds(1'715'416'740)); // written to the whole second
    EXPECT_EQ(Record::decoded(sample().encoded()), expected);

    Json j = Json::parse(sample().encoded());
    // A null and a missing key must both read as no value, though the encoder itself only leaves
    // keys out.
    j["review"]["approved_at"] = nullptr;
    j["points"][1].erase("manual");
    const Record lenient = Record::decoded(j.dump());
    EXPECT_FALSE(lenient.review.approvedAt);
    EXPECT_FALSE(lenient.points[1].manual);

    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    // Each change breaks one rule of the format. A version of 1.5 must fail and not be cut to 1,
    // and an unknown camera or clip type must not fall back to a default.
    const Case failures[] = {
        {"unknown camera", [](Json& d) { d["camera"] = "drone"; }},
        {"point without final", [](Json& d) { d["points"][0].erase("final"); }},
        {"schema version not whole", [](Json& d) { d["schema_version"] = 1.5; }},
        {"bad uuid", [](Json& d) { d["jump_uuid"] = "jump"; }},
        {"bad date", [](Json& d) { d["review"]["approved_at"] = "yesterday"; }},
        {"clip type not in the list", [](Json& d) { d["clip"]["clip_type"] = "freeFall"; }},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        // Parsed anew for each case, so that one change cannot hide behind another.
        Json d = Json::parse(sample().encoded());
        c.change(d);
        EXPECT_THROW(Record::decoded(d.dump()), DecodingError);
    }
}

TEST(TrainingRecord, RoundingToTheMillisecond) {
    struct Case {
        double value, expected;
    };
    // The halves show the direction: -0.0005 goes to -0.001 and not to zero, 2.0005 goes up to
    // 2.001. The comparison is exact, so the result must be the same double as the literal.
    for (const auto& c : {Case{0.12345, 0.123}, Case{-0.0005, -0.001}, Case{2.0005, 2.001}, Case{12.3456, 12.346}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(PendingAccelerometerData::roundedToMillis(c.value), c.expected);
    }
}

TEST(TrainingRecord, ThePendingRecord) {
    PendingAccelerometerData pending;
    pending.jumpUuid = sample().jumpUuid;
    pending.perspectives = {{CameraType::videographer, 1, "model-2026-08+heuristic-2026-07", "videographer.zip"}};
    const Json j = Json::parse(pending.encoded());
    // This document has camel-case keys, unlike the snake-case training record, so the two key
    // styles must not be mixed up.
    EXPECT_EQ(keys(j), (std::vector<std::string>{"jumpUuid", "perspectives"}));
    EXPECT_EQ(j["jumpUuid"], "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F7F3A");
    EXPECT_EQ(j["perspectives"][0], Json({{"camera", "videographer"},
                                          {"schemaVersion", 1},
                                          {"detectorVersion", "model-2026-08+heuristic-2026-07"},
                                          {"zipFileName", "videographer.zip"}}));
    EXPECT_EQ(PendingAccelerometerData::decoded(pending.encoded()), pending);
    Json bad = j;
    bad["perspectives"][0]["camera"] = "drone";
    EXPECT_THROW(PendingAccelerometerData::decoded(bad.dump()), DecodingError);
    // Starts again from the good document, so that the missing file name is the only cause of the
    // second failure.
    bad = j;
    bad["perspectives"][0].erase("zipFileName");
    EXPECT_THROW(PendingAccelerometerData::decoded(bad.dump()), DecodingError);
}
