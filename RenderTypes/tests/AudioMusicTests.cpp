/*
 * Pins down the audio instructions, the music description, the dropzone details with their logo
 * files, and the identity asset table. The JSON tests fix the exact text written and which input
 * is refused with a DecodeError, so a change to a member name or default shows up here. The logo
 * tests work on real image files in a temporary folder, because the choice of logo depends on what
 * can be loaded and not just on which paths are set.
 */
#include "RenderTypes/AudioInstruction.h"
#include "RenderTypes/DropzoneDisplayDetails.h"
#include "RenderTypes/IdentityAsset.h"
#include "RenderTypes/Music.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

namespace vlm {
namespace {

using nlohmann::json;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }

// A ramp is silent only if both of its ends are 0, and a NaN volume counts as audible. A fixed
// instruction has no length, so its end is its own time.
TEST(AudioInstruction, SilenceStartEndAndMusicRange) {
    EXPECT_TRUE(AudioInstruction::ramp(0, 0, MediaTimeRange::seconds(0, 1)).isSilent());
    EXPECT_FALSE(AudioInstruction::ramp(0, 0.3f, MediaTimeRange::seconds(0, 1)).isSilent());
    EXPECT_TRUE(AudioInstruction::fixed(0, s(0)).isSilent());
    EXPECT_FALSE(AudioInstruction::fixed(std::nanf(""), s(0)).isSilent());
    EXPECT_EQ(AudioInstruction::ramp(1, 0, MediaTimeRange::seconds(2, 3)).end(), s(5));
    EXPECT_EQ(AudioInstruction::fixed(1, s(7)).end(), s(7));

    // The music range runs from the start of the first audible instruction to the end of the last.
    // The fixed 0 at 0 s and the one at 20 s are silent and drop out, while the ramp counts from
    // its start at 2 s although it begins at volume 0, which gives 2 s to 10 s.
    const std::vector list = {AudioInstruction::fixed(0, s(0)), AudioInstruction::ramp(0, 1, MediaTimeRange::secondsFromTo(2, 4)),
                              AudioInstruction::fixed(1, s(10)), AudioInstruction::fixed(0, s(20))};
    EXPECT_EQ(*musicRange(list), MediaTimeRange::secondsFromTo(2, 10));
    EXPECT_EQ(musicRange({}), std::nullopt);
    EXPECT_EQ(musicRange({AudioInstruction::fixed(0, s(1))}), std::nullopt);
    // One audible fixed instruction gives a range of zero length, which is distinct from the
    // nullopt for no audible instruction.
    EXPECT_EQ(musicRange({AudioInstruction::fixed(0.5f, s(3))})->duration, MediaTime::zero());
}

TEST(AudioInstruction, Json) {
    struct Case { const char* name; const char* json; const char* error; };
    // A null error marks input that must decode. Unknown members are ignored, so the count in the
    // error text concerns the known keys fixed and ramp. In the "both" case the two objects are
    // empty, yet the count is what gets reported, so it is checked before the contents.
    const Case cases[] = {
        {"fixed", R"({"fixed":{"volume":0.8,"time":{"value":1,"timescale":1,"flags":1,"epoch":0}}})", nullptr},
        {"fixed with an extra member", R"({"fixed":{"volume":1,"time":{"value":1,"timescale":1,"flags":1,"epoch":0}},"other":1})", nullptr},
        {"both", R"({"fixed":{},"ramp":{}})", "Invalid number of keys found, expected one."},
        {"empty", R"({})", "Invalid number of keys found, expected one."},
        {"volume null", R"({"fixed":{"volume":null,"time":{"value":1,"timescale":1,"flags":1,"epoch":0}}})", "fixed.volume: expected a number, found null"},
        {"ramp without range", R"({"ramp":{"fromVolume":0,"toVolume":1}})", "ramp.timeRange: missing member"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto j = json::parse(c.json);
        if (!c.error) {
            EXPECT_EQ(j.get<AudioInstruction>().kind, AudioInstruction::Kind::fixed);
            continue;
        }
        try {
            j.get<AudioInstruction>();
            // Reached only if decoding did not throw; without it, wrongly accepted input would
            // pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    const json written = AudioInstruction::fixed(0.8f, s(1));
    // Times are written in 120ths of a second, so 1 s becomes 120/120, although other timescales
    // are accepted on reading. The float 0.8f must appear as 0.8; widened plainly to double it
    // would print as 0.800000011920929.
    EXPECT_EQ(written.dump(), R"({"fixed":{"time":{"epoch":0,"flags":1,"timescale":120,"value":120},"volume":0.8}})");
    EXPECT_EQ(written.get<AudioInstruction>().volume, 0.8f);

    EXPECT_EQ(json("mostly_music").get<AudioMixStyle>(), AudioMixStyle::mostlyMusic);
    // Decoding matches the stored name exactly, so the capitalised display form is refused.
    EXPECT_THROW(json("Environmental").get<AudioMixStyle>(), DecodeError);
    EXPECT_EQ(audioMixStyle::description(AudioMixStyle::environmental), "Environmental: mostly camera audio");
}

// A null slug and an absent title both decode to "na", and the placeholder is written back as an
// ordinary string. The file has no such default, and leaving it out fails the decode.
TEST(Music, JsonEqualityAndText) {
    const auto m = json::parse(R"({"file":"a.m4a","creschendo":{"value":1,"timescale":1,"flags":1,"epoch":0},
                                   "length":{"value":2,"timescale":1,"flags":1,"epoch":0},"slug":null})").get<Music>();
    EXPECT_EQ(m.slug, "na");
    EXPECT_EQ(m.title, "na");
    EXPECT_EQ(json(m)["slug"], "na");
    EXPECT_THROW(json::parse(R"({"creschendo":{"value":1,"timescale":1,"flags":1,"epoch":0},
                                 "length":{"value":2,"timescale":1,"flags":1,"epoch":0}})").get<Music>(), DecodeError);

    const Music a{"track7.m4a", "x", "One", s(30), s(95.5)};
    Music b = a;
    b.title = "Two";
    EXPECT_NE(a, b);
    // The title takes part in equality but not in the hash. That is allowed: equal objects need
    // equal hashes, but unequal ones may share one.
    EXPECT_EQ(std::hash<Music>()(a), std::hash<Music>()(b));
    EXPECT_EQ(a.debugDescription(), "Music: track7.m4a, length:95.5, creschendo:30.0");

    const MusicSource source{a, MediaTimeRange::seconds(1, 2), QUrl::fromLocalFile("/music/track7.m4a")};
    json j = source;
    EXPECT_EQ(j["url"], "file:///music/track7.m4a");
    // An unknown member inside the nested range is ignored, while the url is required.
    j["sourceRange"]["extra"] = true;
    EXPECT_EQ(j.get<MusicSource>(), source);
    j.erase("url");
    EXPECT_THROW(j.get<MusicSource>(), DecodeError);
}

// Gives each test a temporary folder of its own, in which it creates the logo files it needs.
class DisplayDetailsImages : public ::testing::Test {
protected:
    // One solid colour per file lets a test tell from pixel (0, 0) which file was loaded. PNG is
    // lossless, so the colour can be compared exactly.
    std::filesystem::path writeImage(const std::string& name, QColor colour) {
        QImage image(4, 2, QImage::Format_RGB32);
        image.fill(colour);
        const auto path = m_dir / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
        return path;
    }
    static DropzoneDisplayDetails details(std::optional<std::filesystem::path> large,
                                          std::optional<std::filesystem::path> small,
                                          std::optional<std::filesystem::path> outro) {
        return DropzoneDisplayDetails(std::nullopt, std::nullopt, std::nullopt, std::nullopt, large, small, outro);
    }
    test::TempDir m_dir;
};

// The fallbacks run one way. A request for the large logo does not settle for the small one,
// whereas preferSmall falls back to the large one. The outro logo also falls back to the large
// logo, but not to the small one.
TEST_F(DisplayDetailsImages, LogoChoice) {
    const auto small = writeImage("small.png", Qt::red);
    const auto large = writeImage("large.png", Qt::blue);
    const auto onlySmall = details(std::nullopt, small, std::nullopt);
    EXPECT_FALSE(onlySmall.logoImage(LogoSize::large));
    EXPECT_EQ(onlySmall.logoImage(LogoSize::small)->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(onlySmall.logoImage(LogoSize::preferSmall)->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(onlySmall.outroLogoImage());

    // The outro path is set but no file exists there, so the fallback has to depend on the load
    // failing and not on the path being absent.
    const auto missingOutro = details(large, std::nullopt, m_dir / "gone.png");
    EXPECT_EQ(missingOutro.outroLogoImage()->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(missingOutro.logoImage(LogoSize::preferSmall)->pixelColor(0, 0), QColor(Qt::blue));
    // A path that exists is not enough: a folder, or a file whose content is no image despite its
    // .png name, yields no image.
    EXPECT_FALSE(details(m_dir.path(), std::nullopt, std::nullopt).logoImage(LogoSize::large)) << "a folder";
    std::ofstream(m_dir / "text.png") << "not an image";
    EXPECT_FALSE(details(m_dir / "text.png", std::nullopt, std::nullopt).logoImage(LogoSize::large));
}

// Unset members are left out when writing, and on reading an absent or null member counts as
// unset. A value that is present must be valid: a relative path, a malformed URL or a number for
// the name throws.
TEST(DropzoneDisplayDetails, Json) {
    const DropzoneDisplayDetails nameOnly("Velmora DZ", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt);
    EXPECT_EQ(nameOnly.toJson(), json::parse(R"({"name":"Velmora DZ"})"));
    const auto empty = DropzoneDisplayDetails::fromJson(json::object());
    EXPECT_FALSE(empty->name() || empty->url() || empty->phoneNumber() || empty->contactEmail() ||
                 empty->largeImagePath() || empty->smallImagePath() || empty->outroImagePath());
    EXPECT_THROW(DropzoneDisplayDetails::fromJson(json::parse(R"({"largeImagePath":"logo.png"})")), DecodeError);
    EXPECT_THROW(DropzoneDisplayDetails::fromJson(json::parse(R"({"url":"http://a b"})")), DecodeError);
    EXPECT_THROW(DropzoneDisplayDetails::fromJson(json::parse(R"({"name":5})")), DecodeError);
    EXPECT_FALSE(DropzoneDisplayDetails::fromJson(json::parse(R"({"name":null})"))->name());
}

TEST(IdentityAsset, Table) {
    EXPECT_EQ(json("introPortrait").get<IdentityAsset>(), IdentityAsset::introPortrait);
    EXPECT_EQ(identityAsset::landscapeSource(IdentityAsset::introPortrait), IdentityAsset::intro);
    EXPECT_EQ(identityAsset::clipType(IdentityAsset::introPortrait), ClipType::introClip);
    EXPECT_EQ(identityAsset::clipType(IdentityAsset::outro), ClipType::outroClip);
    // The order of the cases is part of the expectation. The extra parentheses keep the macro from
    // splitting the braced list at its commas.
    EXPECT_EQ(identityAsset::allCases(),
              (std::vector{IdentityAsset::intro, IdentityAsset::introPortrait, IdentityAsset::outro, IdentityAsset::logo,
                           IdentityAsset::logoSmall, IdentityAsset::outroLogo}));
    EXPECT_EQ(json(TvPreviewDisplay::allEdits), "all_edits");
    EXPECT_THROW(json("all-edits").get<TvPreviewDisplay>(), DecodeError);
}

// The process must abort with this message for an asset that has no clip type. GoogleTest runs the
// statement in a child process, so the abort does not end the test run.
TEST(IdentityAssetDeathTest, LogoHasNoClipType) {
    EXPECT_DEATH(identityAsset::clipType(IdentityAsset::logoSmall), "no clip type for Small Logo");
}

} // namespace
} // namespace vlm
