/*
 * Pins down the card text format and the JSON and display forms of the two records. Text cases run
 * from tables whose row name is traced, so a failure tells which row broke. JSON is compared as
 * exact text and also read back, so a renamed key fails even if writing and reading still agree
 * with each other.
 */
#include "Velmora/Models/Components/CameraInfo.h"
#include "Velmora/Models/Components/QRInfo.h"

#include <gtest/gtest.h>

#include <limits>

namespace vlm {
namespace {

TEST(QRInfo, ParsesCardTexts) {
    struct Case {
        const char* name;
        std::string code;
        std::optional<QRInfo> expected;
    };
    // The rows separate two kinds of fault. A wrong prefix or number of parts refuses the whole
    // card, whereas an unreadable filmer number, such as "12a", a lone plus or twenty digits, just
    // leaves the filmer empty. The largest and smallest rows sit exactly on the 64-bit limits and
    // must still parse.
    const Case cases[] = {
        {"videographer with filmer", "f:abc:123:v", QRInfo{CameraType::videographer, 123, "abc"}},
        {"no filmer, other letter", "f:abc::x", QRInfo{CameraType::handcam, std::nullopt, "abc"}},
        {"filmer with a letter", "f:abc:12a:v", QRInfo{CameraType::videographer, std::nullopt, "abc"}},
        {"filmer with a space", "f:abc: 12:v", QRInfo{CameraType::videographer, std::nullopt, "abc"}},
        {"lone plus", "f:abc:+:v", QRInfo{CameraType::videographer, std::nullopt, "abc"}},
        {"plus sign", "f:abc:+7:v", QRInfo{CameraType::videographer, 7, "abc"}},
        {"minus sign", "f:abc:-7:v", QRInfo{CameraType::videographer, -7, "abc"}},
        {"largest", "f:abc:9223372036854775807:v", QRInfo{CameraType::videographer, INT64_MAX, "abc"}},
        {"smallest", "f:abc:-9223372036854775808:v", QRInfo{CameraType::videographer, INT64_MIN, "abc"}},
        {"twenty digits", "f:abc:12345678901234567890:v", QRInfo{CameraType::videographer, std::nullopt, "abc"}},
        {"upper-case V is handcam", "f:abc:1:V", QRInfo{CameraType::handcam, 1, "abc"}},
        {"empty camera part", "f:abc:1:", QRInfo{CameraType::handcam, 1, "abc"}},
        {"f and three colons", "f:::", QRInfo{CameraType::handcam, std::nullopt, ""}},
        {"upper-case F", "F:abc:1:v", std::nullopt},
        {"three parts", "f:abc:1", std::nullopt},
        {"five parts", "f:abc:1:v:", std::nullopt},
        {"link with a colon", "f:https://x.example:1:v", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRInfo::fromCode(c.code), c.expected);
    }
}

TEST(QRInfo, JsonWritesFilmerOnlyWhenPresentAndRequiresTheRest) {
    const QRInfo full{CameraType::videographer, 42, "jump-7"};
    // The library's default object sorts its keys, so the expected text is in alphabetical order
    // whatever the order of writing.
    EXPECT_EQ(nlohmann::json(full).dump(), R"({"cameraType":"videographer","filmerId":42,"link":"jump-7"})");
    const QRInfo noFilmer{CameraType::handcam, std::nullopt, "x"};
    EXPECT_EQ(nlohmann::json(noFilmer).dump(), R"({"cameraType":"handcam","link":"x"})");
    EXPECT_EQ(nlohmann::json(full).get<QRInfo>(), full);
    EXPECT_EQ(nlohmann::json::parse(R"({"cameraType":"handcam","link":"x"})").get<QRInfo>(), noFilmer);

    // Two texts each lack a required key; the third has both, but names a camera type that does
    // not exist.
    for (const char* broken : {R"({"link":"x"})", R"({"cameraType":"handcam"})",
                               R"({"cameraType":"selfie","link":"x"})"}) {
        SCOPED_TRACE(broken);
        EXPECT_ANY_THROW(nlohmann::json::parse(broken).get<QRInfo>());
    }
}

TEST(CameraInfo, DisplayText) {
    struct Case {
        const char* name;
        CameraInfo info;
        std::optional<std::string> expected;
    };
    // Numbers are cut, not rounded: 59.94 gives 59 and 2702.9 gives 2702. One unusable side drops
    // the whole size, so an endless width hides the good height of 1080, and with 1e30 as the rate
    // no text is left at all.
    const Case cases[] = {
        {"size and rate", {std::nullopt, std::nullopt, CameraInfo::Size{3840, 2160}, 59.94f}, "3840x2160, 59fps"},
        {"rate alone", {std::nullopt, std::nullopt, std::nullopt, 25.0f}, "25fps"},
        {"size rounded down", {std::nullopt, std::nullopt, CameraInfo::Size{2702.9, 1520.5}, std::nullopt},
         "2702x1520"},
        {"brand and model only", {"GoPro", "HERO12 Black", std::nullopt, std::nullopt}, std::nullopt},
        {"rate not a number: left out",
         {std::nullopt, std::nullopt, CameraInfo::Size{1920, 1080}, std::numeric_limits<float>::quiet_NaN()},
         "1920x1080"},
        {"size endless, rate past every whole number: nothing to show",
         {std::nullopt, std::nullopt, CameraInfo::Size{std::numeric_limits<double>::infinity(), 1080}, 1e30f},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.displayText(), c.expected);
    }
}

TEST(CameraInfo, JsonKeysAreAllOptional) {
    // A rate of 50 is exact as a float and prints as 50.0; 59.94f would show its float error once
    // widened to double.
    const CameraInfo full{"GoPro", "HERO12 Black", CameraInfo::Size{1920, 1080}, 50.0f};
    EXPECT_EQ(nlohmann::json(full).dump(),
              R"({"brand":"GoPro","fps":50.0,"model":"HERO12 Black","resolution":[1920.0,1080.0]})");
    EXPECT_EQ(nlohmann::json(full).get<CameraInfo>(), full);
    // An empty object is valid input and gives the same record as a default one, with all four
    // fields empty.
    EXPECT_EQ(nlohmann::json::object().get<CameraInfo>(), CameraInfo{});
    EXPECT_EQ(nlohmann::json(CameraInfo{}).dump(), "{}");
    // Optional does not mean lenient: a resolution that is present must hold two numbers.
    EXPECT_ANY_THROW(nlohmann::json::parse(R"({"resolution":[1920]})").get<CameraInfo>());
}

} // namespace
} // namespace vlm
