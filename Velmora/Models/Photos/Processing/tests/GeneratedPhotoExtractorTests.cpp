// Photos extracted from generated clips: count, names, side files, markers, and the runs that must not mark
// the folder complete.
#include "Platform/Imaging/ImageFile.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Photos/GeneratedPhoto.h"
#include "Velmora/Models/Photos/Processing/GeneratedPhotoExtractor.h"
#include "Velmora/Models/Photos/Processing/tests/PhotoTestSupport.h"
#include "tests/support/LogCapture.h"

#include <nlohmann/json.hpp>

#include <set>

namespace vlm {
namespace {

// Gives an empty set for a folder that isn't there, because directory_iterator would throw on it;
// a cancelled run can then be checked in the same way as a finished one. Names keep their endings,
// and subfolders count as names too.
std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> out;
    if (std::filesystem::exists(folder))
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out.insert(e.path().filename().string());
    return out;
}

// Holds the two sources that decide the camera letter in a photo's name: a clip of the
// videographer source gives names with v, a clip of the handcam source names with s. The tests
// hand such clips to an extractor that writes into photos().
class ExtractorTest : public test::PhotoEnvironment {
protected:
    std::shared_ptr<test::FakeSource> videographer = std::make_shared<test::FakeSource>(CameraType::videographer);
    std::shared_ptr<test::FakeSource> handcam = std::make_shared<test::FakeSource>(CameraType::handcam);
    // Only the path; nothing is created here. A test that needs something in the folder before the
    // run creates the folder itself.
    std::filesystem::path photos() const { return dir.path() / "project" / "photos" / "A1"; }

    // A regular videographer clip of 10 s (used to 9 s): photos at 0, 3, 6 and 9 s, the one at 6 s featured.
    ClipRef regularClip(const std::string& name = "GX010001.MP4") {
        test::MediaFixtureSpec spec;
        spec.durationSeconds = 10;
        spec.frameRateNum = 10;
        auto c = clip(video(name, spec), 10, ClipType::regular);
        // The trim leaves 9 s, which the spacing of 3 s for a regular clip divides at 0, 3, 6 and
        // 9 s. No analysis is registered, so no face decides which one is featured: it is the
        // middle of a single bucket of four, index 4 / 2 = 2, at 6 s.
        c->setRightTrimSeconds(1);
        c->setVideoSourceInfoProvider(videographer);
        return c;
    }
    // A handcam canopy clip of 3 s with faces: photos at 0, 1 and 2 s, all featured (a short canopy clip).
    ClipRef canopyClip() {
        test::MediaFixtureSpec spec;
        spec.durationSeconds = 3.5;
        spec.frameRateNum = 10;
        auto c = clip(video("GX020002.MP4", spec), 3.5, ClipType::canopy);
        c->setRightTrimSeconds(0.5);
        c->setVideoSourceInfoProvider(handcam);
        std::vector<FrameAnalysis> frames;
        // Frames stand at 0, 0.5 ... 3.0 s. The used range ends before 3.0 s, so six of them
        // count, in pairs; the two faces of a pair are equal and the earlier is taken, which gives
        // 0, 1 and 2 s.
        for (int i = 0; i < 7; ++i)
            frames.push_back(test::frame(0.5 * i, 0.2f));
        analyse("GX020002.MP4", frames);
        return c;
    }
};

TEST_F(ExtractorTest, PhotosOfTwoClipsWithTheirNamesSideFilesListAndMarker) {
    auto regular = regularClip();
    auto canopy = canopyClip();
    GeneratedPhotoExtractor extractor({regular, canopy}, std::nullopt, photos());
    drive(extractor.extract(true, 0));

    std::set<std::string> expected{"photos.json", "vlm_no_logo", "vlm_photos_generated"};
    // The time field counts tenths of a second, so 000030 is 3 s, and the field after it is the
    // face quality in hundredths, 20 for 0.2. Seven names with three endings and the three files
    // above make 24; comparing whole sets also fails on a file too many.
    for (const char* name : {"0_Footage_000000_0_v", "0_Footage_000030_0_v", "0_Footage_000060_0_v_#",
                             "0_Footage_000090_0_v", "1_Canopy_000000_20_s_#c", "1_Canopy_000010_20_s_#c",
                             "1_Canopy_000020_20_s_#c"})
        for (const char* ending : {".jpg", ".jpg.thm", ".jpg.bh"})
            expected.insert(std::string(name) + ending);
    EXPECT_EQ(filesIn(photos()), expected);

    const auto list = nlohmann::json::parse(test::readText(photos() / "photos.json"));
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list.get<std::vector<PhotoExtractionRequest>>(), extractor.allPhotoRequests());
    // Compares the written JSON itself, where the line above compares only what decoding made of
    // it.
    EXPECT_EQ(list[0].dump(), nlohmann::json(extractor.allPhotoRequests()[0]).dump());
    for (const auto& photo : GeneratedPhoto::photos(photos(), true)) {
        EXPECT_EQ(photo.size(), (CGSize{320, 180}));
        EXPECT_TRUE(photo.blurHash());
        EXPECT_FALSE(photo.underlayInfo());
    }
}

TEST_F(ExtractorTest, ProgressCountsRequestsAndDeliveredFrames) {
    auto regular = regularClip();
    GeneratedPhotoExtractor extractor({regular}, std::nullopt, photos());
    drive(extractor.extract(true, 0));
    // The count need not be up to date when extract returns: the test moves its clock on by 1 s
    // and waits until four are done.
    clock->advance(std::chrono::seconds(1));
    test::spinUntil([&] { return extractor.progress()->done() == 4; });
    EXPECT_EQ(extractor.progress()->required(), 4);
    EXPECT_EQ(extractor.progress()->done(), 4);
}

TEST_F(ExtractorTest, TheClipsOrientationTurnsThePhoto) {
    auto regular = regularClip();
    // The clip's own reading of its file's orientation ends first, so the turn set here stays.
    drive(regular->refreshOrientation());
    regular->setOrientation(Orientation::left);
    GeneratedPhotoExtractor extractor({regular}, std::nullopt, photos());
    drive(extractor.extract(true, 0));
    const auto loaded = GeneratedPhoto::photos(photos(), false);
    // Stops on a wrong count, since the loop below would pass without checking anything if no
    // photo were loaded.
    ASSERT_EQ(loaded.size(), 4u);
    for (const auto& photo : loaded)
        EXPECT_EQ(photo.size(), (CGSize{180, 320}));
}

TEST_F(ExtractorTest, LogoAndUnderlayFollowTheSettingsAndTheOverride) {
    struct Case {
        const char* name;
        bool setting;
        std::optional<bool> overrideWatermark;
        bool merchStore;
        bool logo;
        bool underlays;
    };
    // Underlays need the logo and the merch store together: the second case has the logo but no
    // store, the third the store but no logo. An override, where there is one, decides alone,
    // whichever way the setting points.
    const Case cases[] = {
        {"setting on, merch store", true, std::nullopt, true, true, true},
        {"setting on, no merch store", true, std::nullopt, false, true, false},
        {"setting off", false, std::nullopt, true, false, false},
        {"override off wins over the setting", true, false, true, false, false},
        {"override on wins over the setting", false, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setLogo(c.merchStore);
        Defaults::showLogoWatermarkOnPhotos.write(c.setting);
        // Stays empty when the case has no override, so the setting just written decides. A config
        // holding false is something else: it turns the logo off even with the setting on.
        std::optional<ImageRenderConfig> config;
        if (c.overrideWatermark) {
            config = ImageRenderConfig{};
            config->showLogoWatermarkOnPhotos = *c.overrideWatermark;
        }
        auto regular = regularClip();
        GeneratedPhotoExtractor extractor({regular}, config, photos());
        // The cases share one folder. Clearing it first matters, because a vlm_no_logo or
        // .underlay file left by the case before would spoil the counts below.
        drive(extractor.extract(true, 0));
        const auto files = filesIn(photos());
        EXPECT_EQ(files.count("vlm_no_logo"), c.logo ? 0u : 1u);
        EXPECT_EQ(files.count("0_Footage_000000_0_v.jpg.underlay"), c.underlays ? 1u : 0u);
        EXPECT_EQ(files.count("vlm_photos_generated"), 1u);
        const auto loaded = GeneratedPhoto::photos(photos(), true);
        ASSERT_EQ(loaded.size(), 4u);
        EXPECT_EQ(loaded[0].underlayInfo().has_value(), c.underlays);
        // A branded photo shows the white logo near its bottom right corner.
        const auto image = ImageFile::read(photos() / "0_Footage_000030_0_v.jpg");
        ASSERT_TRUE(image);
        // For a photo of 320 x 180 the integer arithmetic gives x = 281 and y = 162. The check
        // works both ways: bright in all three channels with the logo, not so without it.
        const auto pixel = image->pixel(image->width() * 88 / 100, image->height() * 90 / 100);
        EXPECT_EQ(pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200, c.logo);
    }
}

TEST_F(ExtractorTest, AddingToAFolderKeepsWhatIsThereAndNumbersFromTheOffset) {
    std::filesystem::create_directories(photos());
    std::ofstream(photos() / "0_Footage_000010_50_m.jpg") << "still";
    auto regular = regularClip();
    auto canopy = canopyClip();
    GeneratedPhotoExtractor extractor({canopy, regular}, std::nullopt, photos());
    // false keeps what the folder holds, and 5 is the index of the first clip in the order given:
    // canopy becomes 5, regular 6.
    drive(extractor.extract(false, 5));
    const auto files = filesIn(photos());
    EXPECT_EQ(files.count("0_Footage_000010_50_m.jpg"), 1u);
    EXPECT_EQ(files.count("5_Canopy_000000_20_s_#c.jpg"), 1u);
    EXPECT_EQ(files.count("6_Footage_000090_0_v.jpg"), 1u);
    const auto list = nlohmann::json::parse(test::readText(photos() / "photos.json"));
    // Three canopy and four regular requests. The still that was there before is not among them,
    // as the list covers this run alone.
    EXPECT_EQ(list.size(), 7u);
    std::set<std::int64_t> indices;
    for (const auto& r : list)
        indices.insert(r["clipIndex"].get<std::int64_t>());
    EXPECT_EQ(indices, (std::set<std::int64_t>{5, 6}));
}

TEST_F(ExtractorTest, NoClipsStillCompleteTheFolder) {
    std::filesystem::create_directories(photos());
    std::ofstream(photos() / "old.jpg") << "x";
    GeneratedPhotoExtractor extractor({}, std::nullopt, photos());
    drive(extractor.extract(true, 0));
    // old.jpg is cleared away, yet a run without clips is no failure: it leaves an empty array as
    // its list, and the marker.
    EXPECT_EQ(filesIn(photos()), (std::set<std::string>{"photos.json", "vlm_no_logo", "vlm_photos_generated"}));
    EXPECT_EQ(nlohmann::json::parse(test::readText(photos() / "photos.json")), nlohmann::json::array());
}

TEST_F(ExtractorTest, AFrameThatCannotBeGrabbedIsLoggedAndListed) {
    auto missing = clip(placeholder("GX030003.MP4"), 4, ClipType::regular);
    missing->setVideoSourceInfoProvider(videographer);
    test::LogCapture log;
    GeneratedPhotoExtractor extractor({missing}, std::nullopt, photos());
    drive(extractor.extract(true, 0));
    EXPECT_EQ(log.count("No thumbnail for GX030003 at " + MediaTime::seconds(0).debugString()), 1u);
    // A clip of 4 s with spacing 3 asks for its start and its end only, since a gap is divided
    // from 6 s on. Both requests stay in the list though no picture came of them, and the marker
    // is still written.
    EXPECT_EQ(nlohmann::json::parse(test::readText(photos() / "photos.json")).size(), 2u);
    EXPECT_EQ(filesIn(photos()), (std::set<std::string>{"photos.json", "vlm_no_logo", "vlm_photos_generated"}));
}

TEST_F(ExtractorTest, AFailedPhotoWriteFailsTheRunWithoutMarker) {
    struct Case {
        const char* name;
        bool fileSizeLimit;
    };
    for (const auto& c : {Case{"a folder in the way", false}, Case{"file size limit", true}}) {
        SCOPED_TRACE(c.name);
        auto regular = regularClip();
        std::filesystem::remove_all(photos());
        // Makes the photo folder and, inside it, a folder with the very name of the photo at 3 s,
        // so that no file can be written there.
        std::filesystem::create_directories(photos() / "0_Footage_000030_0_v.jpg");
        test::LogCapture log;
        GeneratedPhotoExtractor extractor({regular}, std::nullopt, photos());
        // Declared outside the try block so that the limit, set once the clip has been made, lasts
        // until it is lifted before the checks.
        std::optional<test::FileSizeLimit> limit;
        if (c.fileSizeLimit) {
            std::filesystem::remove(photos() / "0_Footage_000030_0_v.jpg");
            limit.emplace(600);
        }
        try {
            // This has to be false: clearing the folder first would take the obstacle away.
            drive(extractor.extract(false, 0));
            ADD_FAILURE() << "the run succeeded";
        } catch (const GeneratedPhotoExtractor::Fail& e) {
            EXPECT_EQ(e.failCase(), GeneratedPhotoExtractor::Fail::Case::photoWriteFailed);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another failure: " << e.what();
        }
        limit.reset();
        const auto files = filesIn(photos());
        EXPECT_EQ(files.count("vlm_photos_generated"), 0u);
        EXPECT_EQ(files.count("photos.json"), 0u);
        const auto failed = log.texts(log::Error);
        // The space after the path matters: without it, a message about a side file such as
        // 0_Footage_000030_0_v.jpg.thm would match as well.
        EXPECT_TRUE(std::any_of(failed.begin(), failed.end(), [&](const std::string& t) {
            return t.starts_with("FailedToSave: " + (photos() / "0_Footage_000030_0_v.jpg").string() + " ");
        }));
    }
}

TEST_F(ExtractorTest, ACancelledRunWritesNoListAndNoMarker) {
    auto regular = regularClip();
    CancellationSource source;
    // Cancelled before the run starts, so the outcome doesn't hang on timing.
    source.cancel();
    GeneratedPhotoExtractor extractor({regular}, std::nullopt, photos());
    EXPECT_THROW(drive(extractor.extract(true, 0, source.token())), CancellationError);
    const auto files = filesIn(photos());
    EXPECT_EQ(files.count("vlm_photos_generated"), 0u);
    EXPECT_EQ(files.count("photos.json"), 0u);
}

TEST_F(ExtractorTest, AvifPhotosKeepTheirEndingInTheSideFiles) {
    if (!isEncodingSupported(PhotoFormat::avif))
        GTEST_SKIP() << "no AV1 encoder";
    Defaults::writePhotosAsAVIF.write(true);
    auto canopy = canopyClip();
    GeneratedPhotoExtractor extractor({canopy}, std::nullopt, photos());
    drive(extractor.extract(true, 0));
    const auto files = filesIn(photos());
    // Side files add their ending to the whole photo name, so .avif stays in the middle instead of
    // being replaced.
    for (const char* name : {"0_Canopy_000000_20_s_#c.avif", "0_Canopy_000000_20_s_#c.avif.thm",
                             "0_Canopy_000000_20_s_#c.avif.bh"})
        EXPECT_EQ(files.count(name), 1u) << name;
    EXPECT_EQ(GeneratedPhoto::photos(photos(), false).size(), 3u);
}

} // namespace
} // namespace vlm
