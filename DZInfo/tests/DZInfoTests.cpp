/*
 * Checks DZInfo through its JSON form, its equality, its logging name and its logo lookup.
 * Documents go through fromJson and back through toJson, and damaged copies of a minimal valid
 * document must fail with the path of the offending value. The logo cases write real images to a
 * temporary folder, so the file chosen can be told by its colour.
 */
#include "DZInfo/DZInfo.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

namespace vlm {
namespace {

using nlohmann::json;

// Holds the sixteen keys that are written even when no optional field is set. identityAssets is a
// flat array of alternating kind and value: element 0 names the kind, element 1 holds its path and
// duration.
const char* kRequiredOnly = R"({
    "isPlaceholder": false, "allowsUnpaidUploads": true, "allowsVipUpgrade": false, "enabledMerchStore": true,
    "comboDisplayName": "Tandem+", "displayEmailAddresses": true, "editExpectsSelfieLanding": false,
    "editUsesSlowmo": true, "uploadResolution": "_1080p", "audioMixStyle": "environmental",
    "encourage43Filming": false, "tvAutoplayVolume": 40, "tvManualplayVolume": 90, "tvPreviewDisplay": "all_edits",
    "tvAdverts": ["/data/advert1.mp4"], "identityAssets": ["logo", {"path": "/data/logo.png", "duration": 0}]
})";

// Fills every optional field that the round trip relies on; one left unset here would go through
// it untested.
DZInfo full() {
    DZInfo d = DZInfo::make(false, "Skydive Velmora");
    d.accountName = "velmora-north";
    d.url = QUrl("https://skydive.example");
    d.whatsappUsersGroupUrl = QUrl("https://chat.example/g/123");
    d.phoneNumber = "+44 1234 567890";
    d.contactEmail = "hello@skydive.example";
    d.maxInterviewOverride = 45.5;
    d.tvAdverts = {"/data/ad 1.mp4", "/data/ad2.mp4"};
    d.identityAssets[IdentityAsset::intro] = {"/data/intro.mp4", 6.5};
    d.identityAssets[IdentityAsset::outroLogo] = {"/data/outro.png", 0};
    d.customLandscapeOutroLength = 8;
    d.customPortraitOutroLength = 7.25;
    return d;
}

TEST(DZInfo, DefaultsAndPlaceholder) {
    const DZInfo p = DZInfo::placeholder();
    EXPECT_TRUE(p.isPlaceholder);
    EXPECT_EQ(p, DZInfo::make(true, std::nullopt));
    EXPECT_NE(p, DZInfo::make(false, std::nullopt));
    EXPECT_EQ(p.loggingName(), "Unknown");
    const json j = p.toJson();
    EXPECT_EQ(j["comboDisplayName"], "Combo");
    EXPECT_EQ(j["uploadResolution"], "_720p");
    EXPECT_EQ(j["audioMixStyle"], "mostly_music");
    EXPECT_EQ(j["tvPreviewDisplay"], "wow_only");
    EXPECT_EQ(j["tvAutoplayVolume"], 50);
    EXPECT_EQ(j["tvManualplayVolume"], 100);
    EXPECT_EQ(j["identityAssets"], json::array());
    // An unset optional is left out rather than written as null, while an empty asset map still
    // appears as an empty array.
    EXPECT_EQ(j.size(), 16u);
}

TEST(DZInfo, RequiredKeysOnlyRoundTrip) {
    const json doc = json::parse(kRequiredOnly);
    const DZInfo d = DZInfo::fromJson(doc);
    EXPECT_FALSE(d.name || d.accountName || d.url || d.whatsappUsersGroupUrl || d.phoneNumber || d.contactEmail ||
                 d.maxInterviewOverride || d.customLandscapeOutroLength || d.customPortraitOutroLength);
    EXPECT_EQ(d.comboDisplayName, "Tandem+");
    EXPECT_EQ(d.uploadResolution, Resolution::_1080p);
    EXPECT_EQ(d.identityAssets.at(IdentityAsset::logo).path, "/data/logo.png");
    // Holds because unset optionals are omitted. nlohmann compares numbers by value, so a duration
    // of 0 matches 0.0.
    EXPECT_EQ(d.toJson(), doc);

    json withNull = doc;
    // Null in an optional key decodes like a missing key; in a required key it is an error, as the
    // failure cases show.
    withNull["name"] = nullptr;
    EXPECT_FALSE(DZInfo::fromJson(withNull).name);
    EXPECT_EQ(DZInfo::fromJson(full().toJson()), full());
}

// nlohmann::json sorts object keys by default, at nested levels too, so "accountName" precedes
// "allowsUnpaidUploads". The last check looks for the two-space indent that dump(2) gives a
// top-level key.
TEST(DZInfo, FileFormIsPrettyAndSorted) {
    const std::string text = full().toJson().dump(2);
    EXPECT_LT(text.find("\"accountName\""), text.find("\"allowsUnpaidUploads\""));
    EXPECT_LT(text.find("\"tvPreviewDisplay\""), text.find("\"whatsappUsersGroupUrl\""));
    EXPECT_LT(text.find("\"duration\""), text.find("\"path\""));
    EXPECT_NE(text.find("\n  \"isPlaceholder\": false"), std::string::npos);
}

TEST(DZInfo, DecodeFailures) {
    const json good = json::parse(kRequiredOnly);
    // change damages a valid document in one place and path is where the decoder must report it.
    // Indexes count single array elements, so identityAssets[1] is the value of the first pair.
    struct Case { const char* name; std::function<void(json&)> change; const char* path; };
    // Enum text must match exactly: "720p" lacks the underscore, "Environmental" differs only in
    // case. An odd length concerns the whole array, so its path carries no index.
    const Case cases[] = {
        {"missing isPlaceholder", [](json& j) { j.erase("isPlaceholder"); }, "isPlaceholder"},
        {"missing adverts", [](json& j) { j.erase("tvAdverts"); }, "tvAdverts"},
        {"null required", [](json& j) { j["editUsesSlowmo"] = nullptr; }, "editUsesSlowmo"},
        {"wrong type", [](json& j) { j["comboDisplayName"] = 3; }, "comboDisplayName"},
        {"fractional volume", [](json& j) { j["tvAutoplayVolume"] = 40.5; }, "tvAutoplayVolume"},
        {"unknown resolution", [](json& j) { j["uploadResolution"] = "720p"; }, "uploadResolution"},
        {"unknown mix style", [](json& j) { j["audioMixStyle"] = "Environmental"; }, "audioMixStyle"},
        {"bad url", [](json& j) { j["url"] = "http://exa mple.com"; }, "url"},
        {"relative advert", [](json& j) { j["tvAdverts"] = {"advert.mp4"}; }, "tvAdverts[0]"},
        {"relative asset path", [](json& j) { j["identityAssets"][1]["path"] = "logo.png"; }, "identityAssets[1].path"},
        {"assets as an object", [](json& j) { j["identityAssets"] = json::object({{"logo", {{"path", "/a"}, {"duration", 1}}}}); },
         "identityAssets"},
        {"assets of odd length", [](json& j) { j["identityAssets"].push_back("logoSmall"); }, "identityAssets"},
        {"unknown asset kind", [](json& j) { j["identityAssets"][0] = "banner"; }, "identityAssets[0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json changed = good;
        c.change(changed);
        try {
            DZInfo::fromJson(changed);
            // Non-fatal, so the remaining cases still run when one decodes unexpectedly.
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.path(), c.path) << e.what();
        }
    }
    json twice = good;
    // The pair array can name a kind twice; the later pair wins, so "/b.png" replaces "/a.png".
    twice["identityAssets"] = json::parse(R"(["logo",{"path":"/a.png","duration":1},"logo",{"path":"/b.png","duration":2}])");
    EXPECT_EQ(DZInfo::fromJson(twice).identityAssets.at(IdentityAsset::logo).path, "/b.png");
}

TEST(DZInfo, Equality) {
    DZInfo a = DZInfo::make(false, "A");
    DZInfo b = a;
    // Both records get the same two assets in opposite order and must still be equal; insertion
    // order does not count.
    a.identityAssets[IdentityAsset::logo] = {"/l.png", 0};
    a.identityAssets[IdentityAsset::intro] = {"/i.mp4", 5};
    b.identityAssets[IdentityAsset::intro] = {"/i.mp4", 5};
    b.identityAssets[IdentityAsset::logo] = {"/l.png", 0};
    EXPECT_EQ(a, b);
    b.identityAssets[IdentityAsset::intro].duration = 5.5;
    EXPECT_NE(a, b);
    DZInfo n = DZInfo::make(false, "A");
    // NaN is unequal to itself and the optional passes that on, so this record does not equal
    // itself.
    n.maxInterviewOverride = std::nan("");
    EXPECT_NE(n, n);
}

TEST(DZInfo, LoggingName) {
    DZInfo d = DZInfo::make(false, "Name");
    EXPECT_EQ(d.loggingName(), "Name");
    d.accountName = "account";
    EXPECT_EQ(d.loggingName(), "account");
    // Presence decides, not content: an empty account name still takes precedence over "Name".
    d.accountName = "";
    EXPECT_EQ(d.loggingName(), "");
}

class DZInfoLogos : public ::testing::Test {
protected:
    std::filesystem::path image(const std::string& name, QColor colour) {
        QImage img(2, 2, QImage::Format_RGB32);
        img.fill(colour);
        const auto path = m_dir / name;
        // gtest's fatal ASSERT macros cannot be used in a function that returns a value. PNG is
        // lossless, so the colour read back is exact.
        EXPECT_TRUE(img.save(QString::fromStdString(path.string()), "PNG"));
        return path;
    }
    test::TempDir m_dir;
};

// large and small each accept only their own kind of logo, while preferSmall takes the small one
// if present and otherwise the full one.
TEST_F(DZInfoLogos, Choice) {
    DZInfo smallOnly = DZInfo::make(false, "A");
    smallOnly.identityAssets[IdentityAsset::logoSmall] = {image("small.png", Qt::red), 0};
    EXPECT_EQ(smallOnly.logoImagePath(LogoSize::large), std::nullopt);
    EXPECT_EQ(smallOnly.logoImagePath(LogoSize::small), m_dir / "small.png");
    EXPECT_EQ(smallOnly.logoImage(LogoSize::preferSmall)->pixelColor(0, 0), QColor(Qt::red));
    // The outro image can fall back to the full logo, as the blue pixel below shows, but not to
    // the small one.
    EXPECT_FALSE(smallOnly.outroLogoImage());

    DZInfo logoOnly = DZInfo::make(false, "A");
    logoOnly.identityAssets[IdentityAsset::logo] = {image("logo.png", Qt::blue), 0};
    EXPECT_EQ(logoOnly.logoImage(LogoSize::large)->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(logoOnly.logoImagePath(LogoSize::preferSmall), m_dir / "logo.png");
    EXPECT_EQ(logoOnly.logoImagePath(LogoSize::small), std::nullopt);
    const auto details = logoOnly.dropzoneDisplayDetails();
    EXPECT_EQ(details->outroImagePath(), m_dir / "logo.png");
    EXPECT_FALSE(details->smallImagePath());
    EXPECT_EQ(details->name(), "A");
    EXPECT_EQ(logoOnly.outroLogoImage()->pixelColor(0, 0), QColor(Qt::blue));
}

} // namespace
} // namespace vlm
