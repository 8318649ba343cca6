// Still-camera files turned into finished photos: the timeline, the freefall, the marks, and whole runs over
// folders of generated JPEGs.
#include "Platform/Imaging/ImageFile.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/StillImage.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "Velmora/Models/Photos/GeneratedPhoto.h"
#include "Velmora/Models/Photos/Processing/GeneratedPhotoExtractor.h"
#include "Velmora/Models/Photos/Processing/ManualPhotoProcessor.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Photos/Processing/tests/PhotoTestSupport.h"
#include "tests/support/LogCapture.h"

#include <set>

namespace vlm {
namespace {

using PhotoRef = std::shared_ptr<ManualPhoto>;

// Supports two kinds of test. Stage tests take a processor without files, put records straight
// into photos() with add and call one stage or a few in order. Whole runs use still, which writes
// a real JPEG and registers its analysis, and then look at what process leaves in destination().
class ManualTest : public test::PhotoEnvironment {
protected:
    std::filesystem::path destination() const { return dir.path() / "project" / "photos" / "B2"; }

    // Has no files to load, so photos() starts empty and a test fills it before calling a stage.
    ManualPhotoProcessor processor(std::optional<ImageRenderConfig> config = std::nullopt) {
        return ManualPhotoProcessor({}, config, destination(), nullptr);
    }
    // Records as loadPhotos leaves them, in order.
    static void add(ManualPhotoProcessor& p, int count, const std::function<void(ManualPhoto&, int)>& set = {}) {
        for (int i = 0; i < count; ++i) {
            auto photo = std::make_shared<ManualPhoto>();
            // Numbering goes on from what is already there, so the index equals the position even
            // after a second call.
            photo->index = std::int64_t(p.photos().size());
            if (set)
                set(*photo, i);
            p.photos().push_back(photo);
        }
    }
    // Returns positions in photos(), so the results can be compared directly with the numbers that
    // add passes to its callback.
    static std::vector<int> indicesWhere(ManualPhotoProcessor& p, const std::function<bool(const ManualPhoto&)>& test) {
        std::vector<int> out;
        for (std::size_t i = 0; i < p.photos().size(); ++i)
            if (test(*p.photos()[i]))
                out.push_back(int(i));
        return out;
    }
    // A still in the imports folder with its image analysis: a face of quality fq, a scene label.
    ImportFileRef still(const std::string& name, float fq, std::optional<ClassificationType> scene,
                        bool centred = true, int heads = 1) {
        std::filesystem::create_directories(dir.path() / "imports" / folder);
        writePhoto(Image::filled(320, 240, {30, 90, 160, 255}), dir.path() / "imports" / folder / name, PhotoFormat::jpeg,
                   PhotoQuality::high);
        auto frame = std::make_shared<FrameAnalysis>(test::frame(0, fq, centred, heads));
        // Without a scene the frame carries no "scenes" entry, and the still doesn't count as
        // analysed when the freefall is searched.
        if (scene)
            frame->modelClassifications["scenes"] = Classification{classificationType::rawValue(*scene), 0.95f};
        analysis->images[name] = frame;
        return ImportFile::make(folder, name);
    }
    std::set<std::string> written() const {
        std::set<std::string> out;
        // The destination must exist, as directory_iterator throws otherwise, so this is called
        // only after a run.
        for (const auto& e : std::filesystem::directory_iterator(destination()))
            out.insert(e.path().filename().string());
        return out;
    }
};

TEST_F(ManualTest, TimelineTable) {
    const double ten = 1715421600; // 10:00:00 on some day
    struct Case {
        const char* name;
        std::vector<std::optional<double>> dates;
        std::vector<double> expected;
    };
    // Times count from the earliest usable date. In the first case that is the third photo, so the
    // first two are 10 and 15; the third would be 0, which runs backwards, so it becomes 15 + 20 =
    // 35. In the last case the undated photo gets 0.3, the next would be 0 and jumps to 20.3, and
    // the one after keeps its distance of 1 s at 21.3, without a jump of its own.
    const Case cases[] = {
        {"dates running backwards jump 20 s past the last", {ten, ten + 5, ten - 10}, {10, 15, 35}},
        {"no date: 0.3 s after the one before", {ten, ten + 12, std::nullopt, ten + 20}, {0, 12, 12.3, 20}},
        {"no dates at all", {std::nullopt, std::nullopt}, {0, 0}},
        {"two days late: the median plus a day", {ten, ten + 10, ten + 172800}, {0, 10, 86410}},
        {"a day early: the median less a day", {ten - 172800, ten, ten + 10}, {0, 86400, 86410}},
        {"leading photo without date", {std::nullopt, ten, ten + 1}, {0.3, 20.3, 21.3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto times = ManualPhotoProcessor::timeline(c.dates);
        ASSERT_EQ(times.size(), c.expected.size());
        // The tolerance is needed because sums such as 12 + 0.3 are not exact in binary.
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], c.expected[i], 1e-9) << i;
    }
}

TEST_F(ManualTest, TimesBecomeUniqueInTheirNameField) {
    auto p = processor();
    // The times are 5.03, 5.07, 0 and 0. The field holds whole tenths, cut off and not rounded, so
    // the first two would both read 000050. The later one moves by 0.1 to 5.17 and reads 000051,
    // and the second 0 moves to 0.1 in the same way.
    add(p, 4, [](ManualPhoto& photo, int i) { photo.requestedSeconds = i < 2 ? 5.03 + 0.04 * i : 0; });
    p.makeTimesUnique();
    std::vector<std::string> fields;
    for (const auto& photo : p.photos())
        fields.push_back(photoTimeField(photo->requestedSeconds));
    EXPECT_EQ(fields, (std::vector<std::string>{"000050", "000051", "000000", "000001"}));
    EXPECT_NEAR(p.photos()[1]->requestedSeconds, 5.17, 1e-9);
}

TEST_F(ManualTest, FreefallFromTheSceneLabels) {
    auto p = processor();
    // Ten photos before the jump, ten in freefall from 100 s on, ten after the opening. The QR
    // marks are put on one photo before the freefall and one inside it, to see which of them
    // survives.
    add(p, 30, [](ManualPhoto& photo, int i) {
        photo.scene = i < 10 ? ClassificationType::other
                             : i < 20 ? ClassificationType::videographerFreefall : ClassificationType::videographerOpened;
        photo.requestedSeconds = i < 10 ? i : 100 + (i - 10);
        photo.clipType = i == 12 || i == 2 ? ClipType::qrCode : ClipType::undetermined;
    });
    p.classifyFreefall();
    ASSERT_TRUE(p.exit());
    // Camera, clip index and seconds: the exit is the first freefall photo, number 10, at 100 s.
    EXPECT_EQ(*p.exit(), (ClipTime{StillsCameraType::manual, 5, 100}));
    EXPECT_EQ(p.firstFreefallTime(), 100);
    std::vector<int> freefall = indicesWhere(p, [](const ManualPhoto& x) { return x.clipType == ClipType::freefall; });
    std::vector<int> expected;
    // The freefall takes in photo 20, the first one labelled as opened, in addition to the ten
    // labelled as freefall.
    for (int i = 10; i <= 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(freefall, expected);
    EXPECT_EQ(indicesWhere(p, [](const ManualPhoto& x) { return x.clipIndex == 5; }), expected);
    EXPECT_EQ(indicesWhere(p, [](const ManualPhoto& x) { return x.clipIndex == 9; }),
              (std::vector<int>{21, 22, 23, 24, 25, 26, 27, 28, 29}));
    // Freefall overrides the QR mark, so photo 12 loses it and photo 2 keeps it. qrCodeFiles below
    // follows the final clip types and names photo 2 alone.
    EXPECT_EQ(indicesWhere(p, [](const ManualPhoto& x) { return x.clipType == ClipType::qrCode; }), (std::vector<int>{2}));
    EXPECT_EQ(p.photos()[25]->clipType, ClipType::regular);
    EXPECT_EQ(p.photos()[5]->clipType, ClipType::regular);
    EXPECT_EQ(p.photos()[5]->clipIndex, 0);
    EXPECT_EQ(p.qrCodeFiles(), (std::set<std::string>{p.photos()[2]->photoFilename()}));
}

TEST_F(ManualTest, TenAnalysedPhotosFindNoFreefall) {
    auto p = processor();
    // Ten labels are too few to search for a freefall even though all of them say freefall. All
    // twelve photos then stay regular with clip index 0.
    add(p, 12, [](ManualPhoto& photo, int i) {
        if (i < 10)
            photo.scene = ClassificationType::videographerFreefall;
    });
    p.classifyFreefall();
    EXPECT_FALSE(p.exit());
    EXPECT_FALSE(p.firstFreefallTime());
    EXPECT_EQ(indicesWhere(p, [](const ManualPhoto& x) { return x.clipType == ClipType::regular && x.clipIndex == 0; }).size(), 12u);
    // Without an exit the stage has no freefall to choose from, so it leaves the photos alone.
    p.markMerchStore();
    EXPECT_TRUE(indicesWhere(p, [](const ManualPhoto& x) { return x.merchStore; }).empty());
}

TEST_F(ManualTest, LargeSetsAreThinned) {
    struct Case {
        const char* name;
        int count;
        int freefall; // the last ones
        std::optional<std::string> logged;
        int kept;
    };
    // At 300 the step is 2 for the others and half of that for freefall: the 200 others shrink to
    // 100, the 100 freefall photos stay, which makes 200. At 250 the step of 1 drops nothing, but
    // the count is still logged; at 249 the stage doesn't even log.
    const Case cases[] = {
        {"249: nothing", 249, 0, std::nullopt, 249},
        {"250: step 1", 250, 0, "Photo count 250 -> 250", 250},
        {"300: others in pairs, freefall all kept", 300, 100, "Photo count 300 -> 200", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        auto p = processor();
        add(p, c.count, [&](ManualPhoto& photo, int i) {
            photo.clipType = i >= c.count - c.freefall ? ClipType::freefall : ClipType::regular;
            // Quality alternates between 0 and 0.5, so the second of each pair is the better one:
            // photo 0 is dropped and photo 1 kept.
            photo.faceQuality = float(i % 2) * 0.5f;
        });
        p.skipIfTooMany();
        // Thinning only sets skip. The records stay in photos(), so positions and indices don't
        // move.
        EXPECT_EQ(indicesWhere(p, [](const ManualPhoto& x) { return !x.skip; }).size(), std::size_t(c.kept));
        if (c.logged)
            EXPECT_EQ(log.count(*c.logged), 1u);
        else
            EXPECT_TRUE(log.texts(log::Info).empty());
        if (c.count == 300) {
            // The better of each pair of others.
            EXPECT_TRUE(p.photos()[0]->skip);
            EXPECT_FALSE(p.photos()[1]->skip);
        }
    }
}

TEST_F(ManualTest, ThinningSparesFeaturedAndTheFirstFreefallSeconds) {
    // n = 4: others keep the best of every four (and the featured one), freefall the best of every two, and
    // all of them within 10 s of the first freefall photo.
    auto withFirst = processor();
    // Half the photos are freefall, and only every fourth face is good. Photo 0 is weak but
    // featured, so it must survive next to photo 3, the best of its four.
    add(withFirst, 600, [](ManualPhoto& photo, int i) {
        photo.clipType = i >= 300 ? ClipType::freefall : ClipType::regular;
        photo.requestedSeconds = i;
        photo.faceQuality = i % 4 == 3 ? 0.5f : 0.1f;
        photo.featured = i == 0;
        photo.scene = i >= 290 && i < 320 ? ClassificationType::videographerFreefall
                                           : i >= 320 && i < 340 ? ClassificationType::videographerOpened
                                                                 : std::optional<ClassificationType>();
    });
    // Called only so that firstFreefallTime has a value. It also assigns clip types of its own, so
    // the loop below puts the two halves back before the thinning.
    withFirst.classifyFreefall();
    ASSERT_TRUE(withFirst.firstFreefallTime());
    for (auto& photo : withFirst.photos())
        photo->clipType = photo->index >= 300 ? ClipType::freefall : ClipType::regular;
    withFirst.skipIfTooMany();
    const double first = *withFirst.firstFreefallTime();
    for (const auto& photo : withFirst.photos()) {
        SCOPED_TRACE(photo->index);
        if (photo->index == 0)
            EXPECT_FALSE(photo->skip);
        else if (photo->clipType == ClipType::freefall && std::abs(photo->requestedSeconds - first) < 10)
            EXPECT_FALSE(photo->skip);
        else if (photo->clipType == ClipType::freefall)
            EXPECT_EQ(photo->skip, photo->index % 4 == 1 || photo->index % 4 == 2);
        else
            EXPECT_EQ(photo->skip, photo->index % 4 != 3);
    }
}

TEST_F(ManualTest, FeaturedEverySix) {
    auto p = processor();
    add(p, 13);
    p.markFeatured();
    // Without faces the middle of each six is taken, 3 and 9, and the leftover photo 12 forms a
    // bucket of its own.
    EXPECT_EQ(indicesWhere(p, [](const ManualPhoto& x) { return x.featured; }), (std::vector<int>{3, 9, 12}));
    auto faces = processor();
    add(faces, 7, [](ManualPhoto& photo, int i) { photo.faceQuality = i == 1 || i == 4 ? 0.6f : 0.2f; });
    faces.markFeatured();
    // Photos 1 and 4 tie at 0.6 and the earlier wins. Seven photos make a six and a bucket of one,
    // so 6 is featured despite its weak face; the clip selector, in contrast, puts eleven
    // selections into a single bucket.
    EXPECT_EQ(indicesWhere(faces, [](const ManualPhoto& x) { return x.featured; }), (std::vector<int>{1, 6}));
}

TEST_F(ManualTest, MerchStorePhoto) {
    struct Case {
        const char* name;
        float groupFace;
        std::optional<int> expected;
    };
    for (const auto& c : {Case{"a strong group photo", 0.3f, 22}, Case{"a weak group: the best centred", 0.15f, 25}}) {
        SCOPED_TRACE(c.name);
        auto p = processor();
        add(p, 40, [&](ManualPhoto& photo, int i) {
            photo.scene = i < 10 ? ClassificationType::other
                                 : i < 30 ? ClassificationType::videographerFreefall : ClassificationType::videographerOpened;
            photo.requestedSeconds = i;
            photo.centered = i != 26;
            // Photo 22 is the only one with two heads. At 0.3 it wins; at 0.15 the group is too
            // weak and photo 25 wins with 0.2. Photo 26 has by far the best face but is not
            // centred, so it is passed over in both cases.
            photo.faceQuality = i == 22 ? c.groupFace : i == 25 ? 0.2f : i == 26 ? 0.9f : 0.1f;
            photo.headCount = i == 22 ? 2 : 1;
        });
        // This has to come before markMerchStore, which needs the freefall found here.
        p.classifyFreefall();
        p.markMerchStore();
        EXPECT_EQ(indicesWhere(p, [](const ManualPhoto& x) { return x.merchStore; }), std::vector<int>{*c.expected});
    }
}

TEST_F(ManualTest, AFolderOfStillsWithAndWithoutTheWatermarkOverride) {
    setLogo(true);
    std::vector<ImportFileRef> files;
    // 24 labelled stills are enough for the freefall search, which finds nothing with only ten.
    // Still 12, inside the freefall, is the only one with a face of 0.7.
    for (int i = 0; i < 24; ++i) {
        const auto scene = i < 8 ? ClassificationType::other
                                 : i < 16 ? ClassificationType::videographerFreefall : ClassificationType::videographerOpened;
        files.push_back(still("IMG_" + std::to_string(1000 + i) + ".jpg", i == 12 ? 0.7f : 0.3f, scene));
    }
    struct Case {
        const char* name;
        std::optional<bool> overrideWatermark;
        bool logo;
    };
    // The three runs write to the same folder one after the other. The last must show no
    // vlm_no_logo and exactly 24 photos, so what the second left there has to be gone.
    for (const auto& c : {Case{"no override: the setting (on)", std::nullopt, true},
                          Case{"override off", false, false}, Case{"override on", true, true}}) {
        SCOPED_TRACE(c.name);
        std::optional<ImageRenderConfig> config;
        if (c.overrideWatermark) {
            config = ImageRenderConfig{};
            config->showLogoWatermarkOnPhotos = *c.overrideWatermark;
        }
        ManualPhotoProcessor p(files, config, destination(), nullptr);
        const auto exit = drive(p.process());
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->cameraType, StillsCameraType::manual);
        EXPECT_EQ(exit->index, 5);
        const auto names = written();
        EXPECT_EQ(names.count("vlm_photos_generated"), 1u);
        EXPECT_EQ(names.count("vlm_no_logo"), c.logo ? 0u : 1u);
        const auto photos = GeneratedPhoto::photos(destination(), true);
        EXPECT_EQ(photos.size(), 24u);
        std::size_t underlays = 0;
        for (const auto& photo : photos) {
            EXPECT_EQ(photo.size(), (CGSize{320, 240}));
            underlays += photo.underlayInfo().has_value();
            EXPECT_EQ(names.count(photo.imagePath().filename().string() + ".thm"), 1u);
        }
        // The merch store is set up for all three cases, so the logo alone decides: either every
        // photo has an underlay or none has.
        EXPECT_EQ(underlays, c.logo ? 24u : 0u);
        // Only still 12 is above 0.6, so this finds it without relying on its file name. Having
        // the best face of the set, it is featured in whichever six it falls.
        const auto best = std::find_if(photos.begin(), photos.end(), [](const GeneratedPhoto& x) { return x.faceQuality() > 0.6f; });
        ASSERT_NE(best, photos.end());
        EXPECT_EQ(best->clipType(), ClipType::freefall);
        EXPECT_TRUE(best->featured());
    }
}

TEST_F(ManualTest, QrShotsAreWrittenAndNamedForHiding) {
    std::vector<ImportFileRef> files;
    for (const char* name : {"IMG_0003.jpg", "IMG_0001.jpg", "IMG_0002.jpg"})
        files.push_back(still(name, 0.4f, std::nullopt));
    // A QR file belonging to IMG_0001 is what turns that still into a QR shot; the picture itself
    // is a plain colour.
    importpaths::writeWhole(importpaths::qrCodeFile(files[1]->path()), "https://velmora.example/f/12");
    const auto processing = std::make_shared<PhotoProcessing>();
    // While this object lives, the stills source manager gets the real processing, so the run
    // below writes real files.
    Dependencies::Override<StillsPhotoProcessingKey> live(processing);
    auto manager = StillsSourceManager::make(StillsMediaSource::make(files));
    drive(manager->generatePhotosFromStills(destination(), std::nullopt, nullptr));
    EXPECT_FALSE(manager->source()->exitClipTime());
    EXPECT_EQ(manager->extractedPhotoDirectory(), destination());
    ASSERT_EQ(manager->deletedPhotos().size(), 1u);
    const std::string qr = *manager->deletedPhotos().begin();
    // IMG_0001 is second in the list handed over, yet its time field is 0, so the first place goes
    // by name and not by the order given.
    EXPECT_TRUE(qr.starts_with("0_QR_000000_")) << qr;
    // Hidden does not mean left out: the QR photo is written, and only its name, without the
    // ending, is listed as deleted. That is why generatedPhotos below has three photos and photos
    // has two.
    EXPECT_EQ(written().count(qr + ".jpg"), 1u);
    drive(manager->loadPhotos());
    EXPECT_EQ(manager->generatedPhotos().size(), 3u);
    EXPECT_EQ(manager->photos().size(), 2u);
    for (const auto& photo : manager->photos())
        EXPECT_EQ(photo.clipType(), ClipType::regular);
}

TEST_F(ManualTest, AFailedWriteFailsTheRunWithoutMarker) {
    std::vector<ImportFileRef> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(still("IMG_" + std::to_string(i) + ".jpg", 0.4f, std::nullopt));
    test::LogCapture log;
    ManualPhotoProcessor p(files, std::nullopt, destination(), nullptr);
    bool failed = false;
    {
        // The stills are already written, so the limit hits only what the processor writes. The
        // block ends it before the results are read.
        test::FileSizeLimit limit(300);
        try {
            drive(p.process());
        } catch (const ManualPhotoProcessor::Fail& e) {
            failed = e.failCase() == ManualPhotoProcessor::Fail::Case::photoWriteFailed;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(written().count("vlm_photos_generated"), 0u);
    const auto errors = log.texts(log::Error);
    // One message for each of the three stills: the run goes on after the first failed write and
    // throws only afterwards.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [](const std::string& t) { return t.starts_with("FailedToSave: "); }), 3);

    // Through the stills source manager the step sees its one failure.
    Dependencies::Override<StillsPhotoProcessingKey> live(std::make_shared<PhotoProcessing>());
    auto manager = StillsSourceManager::make(StillsMediaSource::make(files));
    {
        test::FileSizeLimit limit(300);
        // The manager turns the processor's failure into its own Fail type, so its callers don't
        // meet ManualPhotoProcessor::Fail.
        EXPECT_THROW(drive(manager->generatePhotosFromStills(destination(), std::nullopt, nullptr)),
                     StillsSourceManager::Fail);
    }
    // The directory stays unset after a failure, so the unfinished folder is not offered as the
    // result.
    EXPECT_FALSE(manager->extractedPhotoDirectory());
}

TEST_F(ManualTest, AnImageThatCannotBeReadIsSkipped) {
    std::vector<ImportFileRef> files{still("IMG_1.jpg", 0.4f, std::nullopt)};
    std::ofstream(dir.path() / "imports" / folder / "IMG_2.jpg") << "not a picture";
    files.push_back(ImportFile::make(folder, "IMG_2.jpg"));
    test::LogCapture log;
    ManualPhotoProcessor p(files, std::nullopt, destination(), nullptr);
    // An unreadable still, unlike a failed write, does not end the run: it is logged with its
    // path, the other photo is written, and the marker follows.
    drive(p.process());
    EXPECT_EQ(log.count("Failed to load image: " + files[1]->path().string()), 1u);
    EXPECT_EQ(GeneratedPhoto::photos(destination(), false).size(), 1u);
    EXPECT_EQ(written().count("vlm_photos_generated"), 1u);
}

} // namespace
} // namespace vlm
