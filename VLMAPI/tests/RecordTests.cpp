/*
 * Checks how service JSON becomes records and how upload parameters become JSON. The decoding
 * tests start from one complete jump, read it through kWeb, and then spoil one member at a time.
 * The encoding tests go the other way and compare whole JSON values, so a renamed, missing or
 * additional member fails them. Nothing is sent anywhere.
 */
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Jump.h"
#include "VLMAPI/UploadParams.h"

#include <gtest/gtest.h>

using namespace vlm;

namespace {

// With this coding dates are numbers of seconds since 1970, whole or fractional; the failure cases
// below expect a text date to be refused.
const auto kWeb = JsonCoding::webResponse();

nlohmann::json videoEditJson(const char* kind, const char* source, bool portrait) {
    return {{"jump_id", 9}, {"id", 1}, {"kind", kind}, {"render_source", source}, {"portrait", portrait},
            {"render_id", "0f8fad5b-d9cb-469f-a165-70867728950e"}, {"created_at", 1714564800}, {"updated_at", 1714564800.5}};
}

// The smallest change to this record can break several tests: upload_completed_at is left out on
// purpose, ignored_member must be skipped without an error, and the additional braces around the
// photo make an array holding one object.
nlohmann::json jumpJson() {
    return {{"id", 9},
            {"uuid", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
            {"booking_id", 77},
            {"created_at", 1714564800},
            {"updated_at", 1714564801},
            {"video_edits", {videoEditJson("main", "videographer", false), videoEditJson("main", "videographer", true)}},
            {"photos", {{{"id", 3}, {"stable_name", "p1"}, {"created_at", 1}, {"updated_at", 2}}}},
            {"ignored_member", "x"}};
}

TEST(Jump, ReadsTheServiceForm) {
    auto jump = JumpResponse::fromJson({{"jump", jumpJson()}}, kWeb).jump;
    EXPECT_EQ(jump.bookingId, 77);
    EXPECT_FALSE(jump.uploadCompletedAt.has_value());
    ASSERT_EQ(jump.photos.size(), 1u);
    EXPECT_EQ(jump.photos[0]->stableName, "p1");
    // Exact comparison works because .5 has an exact binary form; a decoder that cut dates to
    // whole seconds would fail here.
    EXPECT_EQ(secondsSince1970(jump.videoEdits[0].updatedAt), 1714564800.5);
    EXPECT_FALSE(jump.videoEdits[0].videoSize.has_value());

    // Both edits in the record match this kind and source, so the expected landscape one shows
    // that the first in list order wins.
    auto first = jump.videoEdit({RenderKind::main, RenderSource::videographer});
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->portrait);
    EXPECT_FALSE(jump.videoEdit({RenderKind::main, RenderSource::both}).has_value());
    EXPECT_FALSE(Jump{}.videoEdit({RenderKind::insta, RenderSource::selfie}).has_value());
}

TEST(Jump, DecodeFailures) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    };
    // Each case damages one member, and decoding must throw instead of filling in a default. The
    // bad uuid has the right digits but no hyphens.
    std::vector<Case> cases{
        {"no created_at", [](auto& j) { j.erase("created_at"); }},
        {"null id", [](auto& j) { j["id"] = nullptr; }},
        {"date as text", [](auto& j) { j["created_at"] = "2024-05-01T12:00:00Z"; }},
        {"id as text", [](auto& j) { j["booking_id"] = "77"; }},
        {"bad uuid", [](auto& j) { j["uuid"] = "6F9619FF8B86D011B42D00C04FC964FF"; }},
        {"unknown kind", [](auto& j) { j["video_edits"][0]["kind"] = "teaser"; }},
        {"bad photo", [](auto& j) { j["photos"][0].erase("stable_name"); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The change edits the record in place, so every case needs a fresh one.
        auto j = jumpJson();
        c.change(j);
        EXPECT_THROW(Jump::fromJson(j, kWeb), DecodingError);
    }
    auto withNull = jumpJson();
    // For an optional date an explicit null reads like a missing member, whereas the null id above
    // is an error.
    withNull["upload_completed_at"] = nullptr;
    EXPECT_FALSE(Jump::fromJson(withNull, kWeb).uploadCompletedAt.has_value());
}

// Sets no vip, featured, clip index or watermark value, so the body test also fixes their
// defaults: false and 0.
PhotoUploadParamsWrapper::Arguments photoArguments(std::int64_t width, std::int64_t height) {
    PhotoUploadParamsWrapper::Arguments a;
    a.jumpId = 9;
    a.clipType = ClipType::landingAndInterview;
    a.camera = StillsCameraType::handcam;
    a.stableName = "p1";
    a.requestedSeconds = 12.5;
    a.faceQuality = 0.9f;
    a.image = "signed-image";
    a.width = width;
    a.height = height;
    a.imageType = "jpg";
    return a;
}

TEST(PhotoUploadParams, BodyForm) {
    auto body = PhotoUploadParamsWrapper(photoArguments(600, 800)).toJson(APIRequest::defaultEncoder());
    // face_quality is expected as the double 0.9, although 0.9f simply widened would be
    // 0.89999997..., so the encoder has to write the float's short decimal form.
    nlohmann::json expected{{"photo",
                             {{"jump_id", 9}, {"clip_type", "landing_and_interview"}, {"camera", "handcam"}, {"vip", false},
                              {"stable_name", "p1"}, {"seconds", 12.5}, {"face_quality", 0.9}, {"featured", false},
                              {"portrait", true}, {"clip_index", 0}, {"image", "signed-image"}, {"has_watermark", false},
                              {"merch_store_example", false}, {"width", 600}, {"height", 800}, {"image_type", "jpg"}}}};
    EXPECT_EQ(body, expected);
    EXPECT_FALSE(PhotoUploadParamsWrapper(photoArguments(800, 600)).photo.portrait);
    // Portrait needs a height strictly above the width: 600x800 is portrait, 800x600 and the
    // square are not.
    EXPECT_FALSE(PhotoUploadParamsWrapper(photoArguments(600, 600)).photo.portrait);

    // JSON has no form for NaN, and the error must come while the request is being built.
    auto nan = photoArguments(1, 2);
    nan.requestedSeconds = std::nan("");
    EXPECT_THROW(APIRequest::withBody(HTTPMethod::post, QUrl("http://127.0.0.1/photos"), "1", PhotoUploadParamsWrapper(nan)),
                 EncodingError);
}

TEST(VideoEditParams, BodyForm) {
    auto id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    VideoEditParamsWrapper w(9, {RenderKind::insta, RenderSource::both}, std::nullopt, true, id, "signed-video");
    // The inner parentheses keep the macro from splitting the braced list at its commas. The id
    // goes in as lower-case text and is expected in upper case, and the empty optional leaves no
    // member.
    EXPECT_EQ(w.toJson(APIRequest::defaultEncoder()),
              (nlohmann::json{{"video_edit",
                               {{"jump_id", 9}, {"kind", "insta"}, {"render_source", "both"}, {"portrait", true},
                                {"render_id", "0F8FAD5B-D9CB-469F-A165-70867728950E"}, {"video", "signed-video"}}}}));
}

TEST(RawFootage, OptionalDates) {
    auto f = RawFootageResponse::fromJson(
                 {{"raw_footage", {{"id", 1}, {"booking_id", 2}, {"completed", true}, {"completed_at", nullptr},
                                   {"created_at", 0}, {"updated_at", 0}}}},
                 kWeb)
                 .rawFootage;
    EXPECT_TRUE(f.completed);
    EXPECT_FALSE(f.completedAt.has_value());
    // An absent date is written as no member at all, not as null.
    EXPECT_FALSE(f.toJson(kWeb).contains("completed_at"));
}

} // namespace
