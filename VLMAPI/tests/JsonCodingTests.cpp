/*
 * Pins down the canonical text form of UUIDs and the lookup of JSON members under two key styles.
 * Qt serves as the reference for the UUID text, and a list of near misses marks what must give no
 * value. The reader cases run the same expectations over one record in both spellings, so callers
 * ask for a single member name whatever the wire format.
 */
#include "VLMAPI/JsonCoding.h"

#include <gtest/gtest.h>

#include <QString>

using namespace vlm;

namespace {

TEST(UuidText, WritesAndReadsWhatQtWritesAndReads) {
    std::vector<QUuid> uuids{QUuid(), QUuid::fromString(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")),
                             QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))};
    for (int i = 0; i < 200; ++i)
        uuids.push_back(QUuid::createUuid());
    for (const auto& uuid : uuids) {
        // Qt writes lower case, so the expected text is raised to capitals: uuidText writes
        // capitals, while uuidFromText takes both.
        const std::string qt = uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
        SCOPED_TRACE(qt);
        EXPECT_EQ(uuidText(uuid), qt);
        EXPECT_EQ(uuidFromText(qt), uuid);
        const std::string lower = uuid.toString(QUuid::WithoutBraces).toStdString();
        EXPECT_EQ(uuidFromText(lower), uuid);
    }
}

TEST(UuidText, RefusesAnythingButTheCanonicalForm) {
    // Several of these have the right length of 36, such as the one whose first hyphen has moved
    // to the end, so counting characters would not refuse them.
    for (const char* text : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
                             "{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb-469f-a165-70867728950e-",
                             "0f8fad5b-d9cb-469f-a165_70867728950e", "0f8fad5g-d9cb-469f-a165-70867728950e",
                             "0f8fad5b-d9cb-469f-a165-7086772895 e", "0f8fad5bd9cb469fa16570867728950e"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(uuidFromText(text).has_value());
    }
}

TEST(JsonReader, FindsMembersUnderEitherKeyStyleAndTakesNullAsAbsent) {
    const nlohmann::json plain = {{"jumpOn", "2026-12-15"}, {"id", 7}, {"gone", nullptr}};
    const nlohmann::json snake = {{"jump_on", "2026-12-15"}, {"id", 7}, {"gone", nullptr}};
    for (const auto& [json, coding] : {std::pair{plain, JsonCoding::plain()}, std::pair{snake, JsonCoding::webResponse()}}) {
        SCOPED_TRACE(json.dump());
        const JsonReader r(json, coding, "Test");
        EXPECT_EQ(r.required<std::string>("jumpOn"), "2026-12-15");
        EXPECT_EQ(r.required<std::int64_t>("id"), 7);
        EXPECT_FALSE(r.has("gone"));
        EXPECT_FALSE(r.has("missing"));
        EXPECT_THROW(r.requiredValue("gone"), DecodingError);
    }
    // Plain keys are the member names as they stand.
    EXPECT_FALSE(JsonReader(snake, JsonCoding::plain()).has("jumpOn"));
    // The root must be an object, and the constructor itself throws otherwise.
    EXPECT_THROW(JsonReader(nlohmann::json::array(), JsonCoding::plain()), DecodingError);
}

} // namespace
