/*
 * Checks one jump's footage from the single camera up to the whole set: a source holds the clips
 * of one camera, a set holds one or two sources, and rendered information and stills hang off that
 * set. The tests build clips on small files in a temporary folder, change them through the source
 * or the set, and then read back types, counts, JSON, log lines or files on disk. Much of the work
 * is asynchronous, so a task is driven to its end before anything is checked, and work that
 * outlives its task has a wait of its own. Settings, filmers and cached analyses come from shared
 * fakes that a test may change between two calls.
 */
#include "Velmora/Models/Clip/tests/ClipTestSupport.h"
#include "VLMAPI/tests/KnownFilmers.h"

#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/RenderedInfo.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <nlohmann/json.hpp>

namespace vlm::test {
namespace {

using Filmers = KnownFilmers;

// Shared helpers for the tests below. The filmers object is declared before the override that is
// built from it, because members are initialised in the order of declaration; swapped, the
// override would receive an unset pointer. Tests change filmers->known through the same shared
// object, so the change is seen by the next lookup.
class SourcesTest : public ClipEnvironment {
protected:
    std::shared_ptr<Filmers> filmers = std::make_shared<Filmers>();
    Dependencies::Override<BookingsProviderKey> m_filmers{filmers};
    // Counts on over all calls within a test, so no two clips made by clips() share a file name:
    // the first is GX011001.MP4, the next GX011002.MP4, also when they go to different sources or
    // folders.
    int m_next = 0;

    // Makes one clip for each type, in the given order. The type is set before the interest points
    // are synced, as tests go on to use the exit and opening of freefall clips without checking
    // that they are there. The placeholder is a file on disk, which the tests that rename or
    // remove it depend on.
    ClipList clips(const std::vector<ClipType>& types, double seconds = 60, const std::string& folder = "F#1") {
        ClipList list;
        for (const auto type : types) {
            auto c = Clip::make(placeholder("GX01" + std::to_string(1000 + ++m_next) + ".MP4", folder),
                                MediaTime::seconds(seconds), CGSize{1920, 1080});
            c->setType(type);
            c->syncInterestPoints();
            list.push_back(c);
        }
        return list;
    }
    std::vector<ClipType> types(const VideoMediaSourceRef& s) {
        std::vector<ClipType> out;
        for (const auto& c : s->clips())
            out.push_back(c->type());
        return out;
    }
    // A booking without a product is a case of its own and not the same as having no booking, so
    // the product stays optional here.
    static Booking booking(const std::string& name, std::optional<Product> product) {
        Booking b;
        b.name = name;
        b.product = std::move(product);
        return b;
    }
    static Product product(bool selfie, bool videographer) {
        Product p;
        p.selfie = selfie;
        p.videographer = videographer;
        return p;
    }
};

// --- One source -------------------------------------------------------------------------------------------------

TEST_F(SourcesTest, SourceJsonRoundTripAndLegacyPrimary) {
    // The two points lie 30 s apart (10 to 40) and primary is switched off, so the round trip
    // carries values that a freshly made source would not have by itself.
    auto source = VideoMediaSource::make(CameraType::videographer, clips({ClipType::freefall, ClipType::canopy}));
    source->clips()[0]->interestPoint(InterestType::exit)->setLocationSeconds(10);
    source->clips()[0]->interestPoint(InterestType::opening)->setLocationSeconds(40);
    source->setPrimary(false);
    source->setCameraInfo(CameraInfo{"goPro", "HERO5 Black", CameraInfo::Size{3840, 2160}, 59.94f});
    auto json = source->toJson();
    // Pins the stored format: a key added to or dropped from toJson fails here. The id is not
    // restored, as the decoded source gets another one, yet equals and hash agree, so neither of
    // them may take the id into account.
    EXPECT_EQ(json.size(), 5u);
    auto back = VideoMediaSource::fromJson(json);
    EXPECT_TRUE(back->equals(*source));
    EXPECT_EQ(back->hash(), source->hash());
    EXPECT_NE(back->id(), source->id());
    EXPECT_EQ(back->cameraInfo(), source->cameraInfo());
    EXPECT_EQ(back->canopyClipCount(), 1);
    for (const auto& c : back->clips())
        EXPECT_EQ(c->videoSourceInfoProvider(), back);

    // The extra keys are laid over a base object that has the required ones. A usable "primary"
    // decides; without it the older "onlyFreefall" is read the other way round, so true gives a
    // source that is not primary. A null "primary" counts as absent, and with neither key the
    // source is primary.
    struct Row {
        const char* name;
        nlohmann::json extra;
        bool primary;
    };
    const Row rows[] = {
        {"neither key", nlohmann::json::object(), true},
        {"only freefall", {{"onlyFreefall", true}}, false},
        {"primary wins", {{"onlyFreefall", true}, {"primary", true}}, true},
        {"null primary", {{"onlyFreefall", false}, {"primary", nullptr}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The base has no "qrInfo" at all and still decodes, whereas "cameraInfo" has to be
        // present even when it is null. The first throwing case after the loop is this same object
        // without that key.
        nlohmann::json j = {{"cameraType", "handcam"}, {"clips", nlohmann::json::array()}, {"cameraInfo", nullptr}};
        j.update(row.extra);
        auto s = VideoMediaSource::fromJson(j);
        EXPECT_EQ(s->primary(), row.primary);
        EXPECT_FALSE(s->cameraInfo());
        EXPECT_FALSE(s->qrInfo());
    }
    EXPECT_THROW(VideoMediaSource::fromJson({{"cameraType", "handcam"}, {"clips", nlohmann::json::array()}}),
                 DecodeError);
    // An unknown camera name is refused instead of being replaced by a default, even though the
    // rest of the object is complete.
    EXPECT_THROW(VideoMediaSource::fromJson(
                     {{"cameraType", "selfie"}, {"clips", nlohmann::json::array()}, {"cameraInfo", nullptr}}),
                 DecodeError);
    // Empty values are written as explicit nulls. For cameraInfo this matters, since a source
    // saved without the key could not be read back.
    const auto empty = VideoMediaSource::make(CameraType::handcam, {})->toJson();
    EXPECT_TRUE(empty["qrInfo"].is_null());
    EXPECT_TRUE(empty["cameraInfo"].is_null());
}

TEST_F(SourcesTest, CopyPointsItsClipsToTheCopy) {
    // A copy keeps the id, unlike a source decoded from JSON, but leaves the QR information
    // behind. Both lists are checked for their provider: if the copy shared its clips with the
    // source, pointing them to the copy would take them away from the original and the last check
    // would fail.
    auto source = VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular}));
    source->setQrInfo(QRInfo{CameraType::handcam, 7, "abc"});
    auto copy = VideoMediaSource::makeCopy(*source);
    EXPECT_EQ(copy->id(), source->id());
    EXPECT_FALSE(copy->qrInfo());
    EXPECT_EQ(copy->clips()[0]->videoSourceInfoProvider(), copy);
    EXPECT_EQ(source->clips()[0]->videoSourceInfoProvider(), source);
}

TEST_F(SourcesTest, AssigningTheSameClipsRunsTheHookSilently) {
    auto source = VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular}, 20));
    int changes = 0;
    QObject::connect(source.get(), &VideoMediaSource::clipsChanged, [&] { ++changes; });
    // The right trim is set to 0 so that the hook's effect can be seen: assigning the very same
    // list emits no clipsChanged, yet the trim is back at 1.5 s. Skipping the assignment because
    // the lists are equal would therefore break this.
    auto clip = source->clips()[0];
    clip->setRightTrimSeconds(0);
    source->setClips(source->clips());
    EXPECT_EQ(changes, 0);
    EXPECT_DOUBLE_EQ(clip->rightTrimSeconds(), 1.5);
}

TEST_F(SourcesTest, QrInfoAndCameraTypeFromTheFootage) {
    // The first clip has no code and the second a code that is no card, so the search has to go on
    // to the third. The card is known as soon as the source is made, but the camera type stays
    // handcam until findQRInfo has run.
    auto list = clips({ClipType::regular, ClipType::regular, ClipType::regular});
    list[1]->file()->setQrState(ImportFile::QrState::qr("not a card"));
    list[2]->file()->setQrState(ImportFile::QrState::qr("f:jump42:12:v"));
    auto source = VideoMediaSource::make(CameraType::handcam, list);
    ASSERT_TRUE(source->qrInfo());
    EXPECT_EQ(source->qrInfo()->link, "jump42");
    EXPECT_EQ(source->cameraType(), CameraType::handcam);
    drive(source->findQRInfo());
    EXPECT_EQ(source->cameraType(), CameraType::videographer);

    // With no clips and no card the type falls back to handcam, even for a source that was made as
    // videographer.
    auto plain = VideoMediaSource::make(CameraType::videographer, {});
    drive(plain->findQRInfo());
    EXPECT_EQ(plain->cameraType(), CameraType::handcam);
    EXPECT_EQ(plain->canopyClipCount(), 0);
}

// Giving a clip a type can change its neighbours as well. An exit interview or landing that held
// the role before goes back to regular, so the role stays with one clip. A landing also settles
// the regular clips between freefall and itself: canopy for the handcam, skip for the
// videographer.
TEST_F(SourcesTest, SetTypeRules) {
    struct Row {
        const char* name;
        CameraType camera;
        std::vector<ClipType> before;
        std::size_t target;
        ClipType given;
        std::vector<ClipType> after;
        std::int64_t canopies;
    };
    using T = ClipType;
    // In the handcam row the landing goes to index 4 behind a freefall at 0: the regular clips at
    // 1 and 3 become canopy, the skipped one at 2 stays skipped, and the count is 2. In the
    // videographer row the regular clip at 0 stays, as it lies before the freefall at 1, and only
    // index 2 is hidden. In the last row the freefall comes after the landing, so there is nothing
    // between them to fill.
    const Row rows[] = {
        {"landing over landing and interview", CameraType::videographer, {T::landingAndInterview, T::regular}, 1,
         T::landing, {T::regular, T::landing}, 0},
        {"exit interview on the landing and interview", CameraType::videographer,
         {T::landingAndInterview, T::landing, T::exitInterview}, 0, T::exitInterview,
         {T::exitInterview, T::landing, T::regular}, 0},
        {"handcam landing fills canopy", CameraType::handcam,
         {T::freefall, T::regular, T::skip, T::regular, T::undetermined}, 4, T::landing,
         {T::freefall, T::canopy, T::skip, T::canopy, T::landing}, 2},
        {"videographer landing hides", CameraType::videographer, {T::regular, T::freefall, T::regular, T::regular}, 3,
         T::landing, {T::regular, T::freefall, T::skip, T::landing}, 0},
        {"freefall after the landing", CameraType::handcam, {T::landing, T::regular, T::regular}, 2, T::freefall,
         {T::landing, T::regular, T::freefall}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto source = VideoMediaSource::make(row.camera, clips(row.before));
        drive(source->setType(row.given, source->clips()[row.target]));
        EXPECT_EQ(types(source), row.after);
        EXPECT_EQ(source->canopyClipCount(), row.canopies);
    }
}

// The source already has a landing of its own. Were the foreign clip accepted, that landing would
// lose its role, so both sources are checked for being unchanged.
TEST_F(SourcesTest, SetTypeIgnoresClipsOfOtherSources) {
    auto source = VideoMediaSource::make(CameraType::handcam, clips({ClipType::landing}));
    auto other = VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular}));
    int changes = 0;
    QObject::connect(source.get(), &VideoMediaSource::canopyClipCountChanged, [&] { ++changes; });
    drive(source->setType(ClipType::landing, other->clips()[0]));
    EXPECT_EQ(types(source), std::vector{ClipType::landing});
    EXPECT_EQ(other->clips()[0]->type(), ClipType::regular);
}

TEST_F(SourcesTest, DuplicateRemoveMoveAndAdd) {
    // Index 2 is duplicated, so the copy has to appear at index 3, right behind its original. It
    // starts as regular although the original is canopy, and it has an id of its own.
    auto source = VideoMediaSource::make(CameraType::handcam, clips(std::vector(5, ClipType::canopy)));
    const auto third = source->clips()[2];
    auto copy = drive(source->duplicate(third, ClipDuplicateType::manual));
    ASSERT_TRUE(copy);
    ASSERT_EQ(source->clips().size(), 6u);
    EXPECT_EQ(source->clips()[3], copy);
    EXPECT_EQ(copy->type(), ClipType::regular);
    EXPECT_EQ(copy->duplicate(), ClipDuplicateType::manual);
    EXPECT_NE(copy->id(), third->id());
    EXPECT_EQ(copy->videoSourceInfoProvider(), source);

    int changes = 0;
    QObject::connect(source.get(), &VideoMediaSource::clipsChanged, [&] { ++changes; });
    source->remove(copy);
    EXPECT_EQ(source->clips().size(), 5u);
    // The copy is already gone at this point, yet the signal is emitted again: two calls give two
    // changes. A listener can't take clipsChanged as proof that the list differs.
    source->remove(copy);
    EXPECT_EQ(changes, 2);

    auto abc = VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular, ClipType::canopy, ClipType::skip}));
    const auto a = abc->clips()[0], b = abc->clips()[1], c = abc->clips()[2];
    // The destination counts positions as they were before the move: from a, b, c, moving index 0
    // to 2 puts a in front of c, which gives b, a, c. Counted after taking a out, it would have
    // given b, c, a.
    abc->moveClips({0}, 2);
    EXPECT_EQ(abc->clips(), (ClipList{b, a, c}));
    EXPECT_TRUE(abc->didReorderClips());

    MediaFixtureSpec spec;
    spec.durationSeconds = 1;
    auto first = video("GX010001.MP4", spec, "F#2");
    auto photo = placeholder("photo.jpg", "F#2");
    auto second = video("GX010002.mov", spec, "F#2");
    // The photo in the middle is passed over without stopping the rest, and the two videos are
    // appended in the order given, after the clips already there. They are marked as imported,
    // which tells them from manual and generated duplicates.
    drive(abc->addFiles({first, photo, second}));
    ASSERT_EQ(abc->clips().size(), 5u);
    EXPECT_EQ(abc->clips()[3]->file(), first);
    EXPECT_EQ(abc->clips()[4]->file(), second);
    EXPECT_EQ(abc->clips()[4]->type(), ClipType::regular);
    EXPECT_EQ(abc->clips()[4]->duplicate(), ClipDuplicateType::imported);
}

// A missing clip reads as skip and no longer counts as canopy, so the count falls from 2 to 1, but
// what the clip was before is kept. The left trim of 3 s and the JSON taken beforehand show that
// nothing of it is lost when the file returns.
TEST_F(SourcesTest, MarkMissingClipsKeepsTheCanopyCountInStep) {
    auto source = VideoMediaSource::make(CameraType::handcam, clips({ClipType::canopy, ClipType::canopy, ClipType::regular}));
    EXPECT_EQ(source->canopyClipCount(), 2);
    const auto gone = source->clips()[1];
    gone->setLeftTrimSeconds(3);
    const auto before = gone->toJson();
    const auto away = dir.path() / "away.MP4";
    std::filesystem::rename(gone->path(), away);
    drive(source->markMissingClips());
    EXPECT_TRUE(gone->missing());
    EXPECT_EQ(gone->type(), ClipType::skip);
    EXPECT_FALSE(source->clips()[0]->missing());
    EXPECT_EQ(source->canopyClipCount(), 1);

    // Back before the next pass (a card reader that dropped for a second): the clip is what it was.
    std::filesystem::rename(away, gone->path());
    // The same pass works in both directions: it finds the file again, clears the missing mark and
    // brings the canopy type back, and the count must follow to 2.
    drive(source->markMissingClips());
    EXPECT_FALSE(gone->missing());
    EXPECT_EQ(gone->toJson(), before);
    EXPECT_EQ(source->canopyClipCount(), 2);
}

// The footage is copied into the temporary folder because an import file is named by its folder
// and file name, and the folder name appears in the log line as well.
TEST_F(SourcesTest, CameraInformationFromARealGoProFile) {
    std::filesystem::create_directories(dir.path() / "2024_0511_0839#X");
    std::filesystem::copy_file(testdataDir() / "gopro" / "karma.mp4", dir.path() / "2024_0511_0839#X" / "karma.mp4");
    auto clip = drive(Clip::createAsync(ImportFile::make("2024_0511_0839#X", "karma.mp4")));
    ASSERT_TRUE(clip);
    auto source = VideoMediaSource::make(CameraType::videographer, {clip});
    LogLines log;
    drive(source->getCameraInfo());
    ASSERT_TRUE(source->cameraInfo());
    EXPECT_EQ(source->cameraInfo()->brand, "goPro");
    ASSERT_TRUE(source->cameraInfo()->model);
    EXPECT_EQ(source->cameraInfo()->resolution, (CameraInfo::Size{854, 480}));
    ASSERT_TRUE(source->cameraInfo()->fps);
    const auto lines = log.texts(log::Info);
    // Model and frame rate are taken from the result, so the check is about the wording of the
    // line and not about those values. The frame rate is logged as a rounded whole number, and a
    // videographer source is called Personal Videographer, where a handcam source is called Selfie
    // Camera.
    const std::string expected = "Personal Videographer " + *source->cameraInfo()->model + ": 854x480 @ " +
                                 std::to_string(std::lround(*source->cameraInfo()->fps)) +
                                 "fps, 1 clip(s) in 2024_0511_0839#X (read from karma.mp4)";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
}

TEST_F(SourcesTest, CameraInformationWithoutTelemetryOrVideo) {
    MediaFixtureSpec spec;
    // 60000/1001 is about 59.94 frames per second, which the log line has to show as 60. The
    // generated video carries no camera data, so the brand stays empty while size and frame rate
    // are still read from the video itself.
    spec.frameRateNum = 60000;
    spec.frameRateDen = 1001;
    spec.durationSeconds = 0.5;
    auto file = video("GX010001.MP4", spec, "F#3");
    auto clip = drive(Clip::createAsync(file));
    ASSERT_TRUE(clip);
    auto source = VideoMediaSource::make(CameraType::handcam, {clip});
    LogLines log;
    drive(source->getCameraInfo());
    EXPECT_FALSE(source->cameraInfo()->brand);
    EXPECT_EQ(source->cameraInfo()->resolution, (CameraInfo::Size{320, 180}));
    EXPECT_EQ(log.count("Selfie Camera unknown camera: 320x180 @ 60fps, 1 clip(s) in F#3 (read from GX010001.MP4)"), 1);

    // Cut to 10 bytes, the file is no longer a readable video. The second pass must replace the
    // earlier result: size and frame rate become empty instead of staying at 320x180 and 60, and
    // the information object itself remains.
    std::filesystem::resize_file(file->path(), 10);
    drive(source->getCameraInfo());
    EXPECT_FALSE(source->cameraInfo()->resolution);
    EXPECT_FALSE(source->cameraInfo()->fps);
    EXPECT_EQ(log.count("Selfie Camera unknown camera: unknown size @ unknown fps, 1 clip(s) in F#3 (read from "
                        "GX010001.MP4)"),
              1);

    // Without a clip there is nothing to read from, so no information is set at all, unlike the
    // unreadable file above, which leaves an object with empty fields.
    auto none = VideoMediaSource::make(CameraType::handcam, {});
    drive(none->getCameraInfo());
    EXPECT_FALSE(none->cameraInfo());
}

// --- Video sources ----------------------------------------------------------------------------------------------

TEST_F(SourcesTest, MakeOrdersByClipCountAndRefusesOtherCounts) {
    // The source with more clips comes first, so 7 goes before 3 although it was given second. On
    // a tie, 4 and 4, the given order stays, which needs a stable sort.
    auto three = VideoMediaSource::make(CameraType::handcam, clips(std::vector(3, ClipType::regular)));
    auto seven = VideoMediaSource::make(CameraType::videographer, clips(std::vector(7, ClipType::regular)));
    auto sources = VideoSources::make({three, seven});
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->sources()[0], seven);
    auto four = VideoMediaSource::make(CameraType::handcam, clips(std::vector(4, ClipType::regular)));
    auto otherFour = VideoMediaSource::make(CameraType::videographer, clips(std::vector(4, ClipType::regular)));
    EXPECT_EQ(VideoSources::make({four, otherFour})->sources()[0], four);

    LogLines log;
    // One or two sources are accepted; any other count gives null and one log line, so a caller
    // has to check the result of make.
    EXPECT_FALSE(VideoSources::make({}));
    EXPECT_FALSE(VideoSources::make({three, seven, four}));
    EXPECT_EQ(log.count("Unexpected source count: 0"), 1);
    EXPECT_EQ(log.count("Unexpected source count: 3"), 1);
}

TEST_F(SourcesTest, VideoSourcesJson) {
    auto sources = VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips({ClipType::landing}))});
    sources->setManuallySetPrimary(true);
    const auto json = sources->toJson();
    EXPECT_EQ(json.begin().key(), "manuallySetPrimary"); // nlohmann keeps keys sorted
    auto back = VideoSources::fromJson(json);
    EXPECT_TRUE(back->equals(*sources));
    EXPECT_TRUE(back->manuallySetPrimary());
    // The flag may be absent and then reads as false. The list of sources may even be empty here,
    // which make refuses, so a decoded set can hold no source. A source that lacks its required
    // keys, however, fails the whole decode.
    auto noFlag = VideoSources::fromJson({{"sources", json["sources"]}});
    EXPECT_FALSE(noFlag->manuallySetPrimary());
    EXPECT_TRUE(VideoSources::fromJson({{"sources", nlohmann::json::array()}})->sources().empty());
    EXPECT_THROW(VideoSources::fromJson({{"sources", {{{"cameraType", "handcam"}}}}}), DecodeError);
}

// What is rendered and what is offered are two separate answers. With both cameras present, a
// selfie-only product still renders the combined films and adds the videographer's when upgrades
// are allowed, giving 4 + 4 entries; what is offered is the videographer's set in either case.
TEST_F(SourcesTest, RenderTypesPerSourceCombination) {
    // The order of the four kinds is part of the expectation, since the lists are compared as
    // vectors and not as sets.
    const auto list = [](RenderSource s) {
        return std::vector<RenderType>{{RenderKind::main, s}, {RenderKind::highlights, s}, {RenderKind::insta, s},
                                       {RenderKind::freefall, s}};
    };
    const auto concat = [](std::vector<RenderType> a, const std::vector<RenderType>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto handcamOnly = VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular}))});
    auto pair = VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular})),
                                    VideoMediaSource::make(CameraType::videographer, clips({ClipType::regular}))});
    struct Row {
        const char* name;
        VideoSourcesRef sources;
        std::optional<Booking> booking;
        bool vipUpgrade;
        std::vector<RenderType> renders;
        std::vector<RenderType> available;
    };
    // The first row has a videographer product but only handcam footage: the footage decides, and
    // the answer is the selfie set. A missing booking and a booking without a product give the
    // same result as the combo product.
    const Row rows[] = {
        {"one handcam", handcamOnly, booking("Ann", product(false, true)), true, list(RenderSource::selfie),
         list(RenderSource::selfie)},
        {"both, selfie product, upgrades", pair, booking("Ann", product(true, false)), true,
         concat(list(RenderSource::both), list(RenderSource::videographer)), list(RenderSource::videographer)},
        {"both, selfie product, no upgrades", pair, booking("Ann", product(true, false)), false,
         list(RenderSource::both), list(RenderSource::videographer)},
        {"both, combo product", pair, booking("Ann", product(true, true)), true, list(RenderSource::both),
         list(RenderSource::both)},
        {"both, no booking", pair, std::nullopt, true, list(RenderSource::both), list(RenderSource::both)},
        {"both, booking without product", pair, booking("Ann", std::nullopt), true, list(RenderSource::both),
         list(RenderSource::both)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The setting changes from row to row while the sources were made once before the loop, so
        // renderTypes has to read it on each call and may not keep it from construction.
        dzInfo->modifyInfo([&](DZInfo& info) { info.allowsVipUpgrade = row.vipUpgrade; });
        EXPECT_EQ(row.sources->renderTypes(row.booking), row.renders);
        EXPECT_EQ(row.sources->availableRenderKinds(row.booking), row.available);
    }
    EXPECT_TRUE(pair->hasBothCameraTypes());
    EXPECT_FALSE(pair->hasDuplicateCameraTypes());
    EXPECT_EQ(pair->perspectives().perspectives().size(), 2u);
}

// Removing can reach a state that make refuses, a set without sources, so every question asked of
// it needs an answer: no render source, empty lists, and a problem that can be shown. Taking the
// first source without a check would break here.
TEST_F(SourcesTest, RemovingTheLastSourceIsAProblemNotAStop) {
    auto only = VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular}));
    auto sources = VideoSources::make({only});
    EXPECT_FALSE(sources->footageProblem());
    int changes = 0;
    QObject::connect(sources.get(), &VideoSources::sourcesChanged, [&] { ++changes; });
    // This source is not part of the set; nothing is removed, yet sourcesChanged is emitted once.
    sources->remove(VideoMediaSource::make(CameraType::videographer, {}));
    EXPECT_EQ(changes, 1);
    sources->remove(only);
    EXPECT_TRUE(sources->sources().empty());
    EXPECT_FALSE(sources->renderSource());
    EXPECT_TRUE(sources->renderTypes(std::nullopt).empty());
    EXPECT_TRUE(sources->availableRenderKinds(std::nullopt).empty());
    EXPECT_EQ(sources->footageProblem(), ProjectError::plain(ProjectError::Case::noClips));
    EXPECT_EQ(sources->footageProblem()->message(), "No clips in project");
    EXPECT_TRUE(sources->perspectives().perspectives().empty());
}

TEST_F(SourcesTest, PrimaryFirstFilmersAndAnalysisQuestions) {
    // With two clips against one, a is placed first when the set is made. Only its cleared primary
    // flag lets b overtake it in the sort, and the second sort changes nothing and so emits
    // nothing.
    auto a = VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular, ClipType::regular}));
    auto b = VideoMediaSource::make(CameraType::videographer, clips({ClipType::regular}));
    a->setPrimary(false);
    a->setQrInfo(QRInfo{CameraType::handcam, 12, "x"});
    b->setQrInfo(QRInfo{CameraType::videographer, 40, "x"});
    auto sources = VideoSources::make({a, b});
    int changes = 0;
    QObject::connect(sources.get(), &VideoSources::sourcesChanged, [&] { ++changes; });
    sources->sortPrimaryFirst();
    EXPECT_EQ(sources->sources()[0], b);
    sources->sortPrimaryFirst();
    EXPECT_EQ(changes, 1);

    // Id 40 stands on a card but is not among the known filmers yet, so it is left out. Once it is
    // added, the next call returns both, which means the ids are looked up anew each time.
    filmers->known = {{12, "Tom", true, false}};
    EXPECT_EQ(sources->qrFilmerIds(), (std::map<CameraType, std::int64_t>{{CameraType::handcam, 12}}));
    filmers->known.push_back({40, "Sue", false, true});
    EXPECT_EQ(sources->qrFilmerIds().size(), 2u);

    // A failed analysis counts as needing one, just like a missing one, while a loaded one does
    // not. The result follows the sorted sources, so the clip of b comes before that of a.
    a->clips()[0]->file()->setAnalysisState(ImportFile::AnalysisState::failed());
    a->clips()[1]->file()->setAnalysisState(
        ImportFile::AnalysisState::loadedClip(std::make_shared<ClipAnalysis>(ClipAnalysis{"x"})));
    const auto needing = sources->clipsNeedingAnalysis();
    EXPECT_EQ(needing, (ClipList{b->clips()[0], a->clips()[0]}));
    // Only b's file has a cached analysis. loadAnalysis takes it from there, and the failed clip
    // of a, for which nothing is cached, is still left to do.
    analysis->cached[b->clips()[0]->file()->fileName()] = std::make_shared<ClipAnalysis>(ClipAnalysis{"cached"});
    drive(sources->loadAnalysis());
    EXPECT_EQ(sources->clipsNeedingAnalysis(), (ClipList{a->clips()[0]}));
}

// One case of matching the freefall lengths, in seconds from exit to opening. The two lengths
// after the sync are dereferenced without a check, so each row has to fill them even though they
// are optional.
struct SyncRow {
    const char* name;
    std::optional<double> videographerLength; // exit at 10 s; none: opening not placed
    std::optional<double> handcamLength;
    int prefer; // 0 none, 1 videographer, 2 handcam, 3 a stranger of 40 s
    std::optional<double> videographerAfter;
    std::optional<double> handcamAfter;
};

TEST_F(SourcesTest, FreefallSynchronisation) {
    // By default the handcam decides: 50 and 45 both become 45. If its opening could not be
    // placed, the videographer's 48 is used for both. A preferred clip overrides this, even one
    // from neither source, whose 40 is then applied to both.
    const SyncRow rows[] = {
        {"handcam wins by default", 50, 45, 0, 45, 45},
        {"preferred videographer", 50, 45, 1, 50, 50},
        {"handcam without opening", 48, std::nullopt, 0, 48, 48},
        {"preferred stranger", 50, 45, 3, 40, 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = VideoMediaSource::make(CameraType::videographer, clips({ClipType::freefall}, 100));
        auto h = VideoMediaSource::make(CameraType::handcam, clips({ClipType::freefall}, 100));
        const auto place = [](const ClipRef& c, std::optional<double> length) {
            c->interestPoint(InterestType::exit)->setLocationSeconds(10);
            if (length)
                c->interestPoint(InterestType::opening)->setLocationSeconds(10 + *length);
            else
                c->interestPoint(InterestType::opening)->setUnableToPosition(true);
        };
        place(v->clips()[0], row.videographerLength);
        place(h->clips()[0], row.handcamLength);
        // The set is made with one source and gets the second through setSources, as making it
        // with both would already match the lengths. In the row that prefers the videographer, 50
        // would then have become 45 before the call under test, and the expected 50 could not come
        // out.
        auto sources = VideoSources::make({v});
        sources->setSources({v, h});
        ClipRef preferred;
        if (row.prefer == 1)
            preferred = v->clips()[0];
        else if (row.prefer == 2)
            preferred = h->clips()[0];
        else if (row.prefer == 3) {
            preferred = clips({ClipType::freefall}, 100)[0];
            place(preferred, 40);
        }
        sources->syncFreefallPoints(preferred);
        const auto length = [](const ClipRef& c) {
            return c->interestPoint(InterestType::opening)->locationSeconds() -
                   c->interestPoint(InterestType::exit)->locationSeconds();
        };
        EXPECT_DOUBLE_EQ(length(v->clips()[0]), *row.videographerAfter);
        EXPECT_DOUBLE_EQ(length(h->clips()[0]), *row.handcamAfter);
    }
}

TEST_F(SourcesTest, FreefallSynchronisationThatCannotRun) {
    LogLines log;
    // A single source has nothing to match, so this is no error and must stay silent. The cases
    // below never call the sync themselves: making a set of two sources runs it and logs why it
    // could not.
    auto one = VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips({ClipType::freefall}))});
    EXPECT_TRUE(log.texts(log::Error).empty());
    auto twoHandcams = VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips({ClipType::freefall})),
                                           VideoMediaSource::make(CameraType::handcam, clips({ClipType::freefall}))});
    EXPECT_EQ(log.count("Can't find both freefalls to sync"), 1);
    // Here both cameras have a freefall but neither has a placed opening, so there is no length to
    // take over. This has its own message, apart from the one for a missing freefall.
    auto v = VideoMediaSource::make(CameraType::videographer, clips({ClipType::freefall}));
    auto h = VideoMediaSource::make(CameraType::handcam, clips({ClipType::freefall}));
    for (const auto& s : {v, h})
        s->clips()[0]->interestPoint(InterestType::opening)->setUnableToPosition(true);
    VideoSources::make({v, h});
    EXPECT_EQ(log.count("Neither freefall has a length"), 1);
}

TEST_F(SourcesTest, InfoFilesOfAnApprovedJump) {
    auto h = VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular}, 60, "2024_0511_0839#H"));
    auto v = VideoMediaSource::make(CameraType::videographer, clips({ClipType::regular}, 60, "2024_0511_0839#V"));
    auto sources = VideoSources::make({h, v});
    filmers->known = {{3, "Tom O'Vezu", false, true}, {4, "../../etc", true, false}};
    const auto hInfo = dir.path() / "2024_0511_0839#H" / "_info";
    const auto vInfo = dir.path() / "2024_0511_0839#V" / "_info";

    // Without a booking nothing is written, not even for a favourite. The files are written in the
    // background after the task has ended, so the wait is needed before looking at the disk;
    // otherwise the absence of the folder would prove nothing.
    drive(sources->writeInfoFiles({true, std::nullopt, std::nullopt}, std::nullopt));
    VideoSources::waitForInfoFileWrites();
    EXPECT_FALSE(std::filesystem::exists(hInfo));

    // Customer and favourite files go into both folders, a filmer's file only into the folder of
    // that filmer's own camera: 4 for the handcam, 3 for the videographer.
    drive(sources->writeInfoFiles({true, 4, 3}, booking("Ann Lee", std::nullopt)));
    VideoSources::waitForInfoFileWrites();
    for (const auto& info : {hInfo, vInfo}) {
        EXPECT_TRUE(std::filesystem::exists(info / "_Ann_Lee.customer.info"));
        EXPECT_TRUE(std::filesystem::exists(info / "_favourite.info"));
    }
    EXPECT_TRUE(std::filesystem::exists(vInfo / "_Tom_O_Vezu.videographer.info"));
    EXPECT_FALSE(std::filesystem::exists(hInfo / "_Tom_O_Vezu.videographer.info"));
    // Slashes in a name become underscores while dots stay, so "../../etc" ends up as the plain
    // file name "_.._.._etc.handcam.info". The walk over the whole folder then confirms that no
    // .info file was written outside the two _info folders.
    EXPECT_TRUE(std::filesystem::exists(hInfo / "_.._.._etc.handcam.info"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.path().extension() == ".info") {
            EXPECT_TRUE(entry.path().parent_path() == hInfo || entry.path().parent_path() == vInfo) << entry.path();
        }

    // Dating the file a day back makes the rewrite visible however coarse the file system's time
    // stamps are.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(hInfo / "_favourite.info", old);
    drive(sources->writeInfoFiles({true, std::nullopt, 99}, booking("Al", std::nullopt)));
    VideoSources::waitForInfoFileWrites();
    EXPECT_GT(std::filesystem::last_write_time(hInfo / "_favourite.info"), old);
    EXPECT_FALSE(std::filesystem::exists(hInfo / "_Al.customer.info"));
}

// --- Rendered information and stills ----------------------------------------------------------------------------

TEST_F(SourcesTest, RenderedInformation) {
    auto sources = VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular}))});
    const QUuid project = QUuid::createUuid();
    auto first = RenderedInfo::make(project, sources);
    auto second = RenderedInfo::make(project, sources);
    EXPECT_EQ(first.projectId, second.projectId);
    EXPECT_NE(first.uuid, second.uuid);
    // Reusing keeps the uuid, so it stands for the same rendering, but gets its own sources,
    // whereas make gives a new uuid on each call.
    auto reused = RenderedInfo::reusing(first);
    EXPECT_EQ(reused.uuid, first.uuid);
    EXPECT_NE(reused.videoSources, first.videoSources);

    // The rendered information holds its own copy of the footage as it was at the time of making.
    // A later trim of the live clip must not reach it, or it would no longer tell what was
    // rendered.
    sources->sources()[0]->clips()[0]->setLeftTrimSeconds(9);
    EXPECT_NE(first.videoSources->sources()[0]->clips()[0]->leftTrimSeconds(), 9);

    auto json = first.toJson();
    EXPECT_EQ(RenderedInfo::fromJson(json), first);
    // Music allocations that are null, of the wrong type or without content are read as none
    // instead of failing the whole decode. The uuid gets no such leniency: without it the decode
    // throws.
    for (const nlohmann::json& broken : {nlohmann::json(nullptr), nlohmann::json("x"), nlohmann::json::object()}) {
        auto j = json;
        j["musicAllocations"] = broken;
        EXPECT_TRUE(RenderedInfo::fromJson(j).musicAllocations.allocations.empty());
    }
    json.erase("uuid");
    EXPECT_THROW(RenderedInfo::fromJson(json), DecodeError);
    const auto bare = RenderedInfo::make(project, nullptr).toJson();
    EXPECT_FALSE(bare.contains("videoSources"));
    EXPECT_FALSE(RenderedInfo::fromJson(bare).videoSources);
}

// Stands in for the photo processing. It ignores what it is given and answers with a fixed exit at
// 3.5 s and the current qrShots, so a test sets that member before it drives the generation.
class FakePhotos : public StillsPhotoProcessing {
public:
    std::vector<GeneratedPhoto> stored;
    std::set<std::string> qrShots;
    std::vector<GeneratedPhoto> photos(const std::filesystem::path&) const override { return stored; }
    QCoro::Task<ManualPhotoResult> process(std::vector<ImportFileRef>, std::optional<ImageRenderConfig>,
                                           std::filesystem::path, std::shared_ptr<TYProgress>) override {
        co_return ManualPhotoResult{ClipTime{StillsCameraType::manual, 0, 3.5}, qrShots};
    }
};

TEST_F(SourcesTest, StillsPhotosDeletedByStaffStayHiddenAfterRegeneration) {
    auto photos = std::make_shared<FakePhotos>();
    Dependencies::Override<StillsPhotoProcessingKey> use(photos);
    auto manager = StillsSourceManager::make(StillsMediaSource::make({placeholder("IMG_0001.jpg")}));
    int saves = 0;
    manager->setRequestSave([&] { ++saves; });
    photos->qrShots = {"IMG_0003"};
    // The shots of the QR card are added to the deleted photos, which hides them. Exit time and
    // hidden photos are both set in this pass, yet one save is requested for them together.
    drive(manager->generatePhotosFromStills(dir.path() / "photos", std::nullopt, nullptr));
    EXPECT_EQ(manager->deletedPhotos(), (std::set<std::string>{"IMG_0003"}));
    EXPECT_EQ(manager->source()->exitClipTime(), (ClipTime{StillsCameraType::manual, 0, 3.5}));
    EXPECT_EQ(saves, 1);

    const auto stored = [](const char* path, std::int64_t clipIndex, double seconds) {
        PhotoFilenameInfo info;
        info.clipIndex = clipIndex;
        info.requestedSeconds = seconds;
        return GeneratedPhoto(path, info);
    };
    // IMG_0003 is hidden because it is among the deleted photos, which are matched without folder
    // and extension. The clip index goes before the time: sorted by seconds alone, IMG_0002 at 2 s
    // would come before IMG_0001 at 5 s.
    photos->stored = {stored("/p/IMG_0002.jpg", 1, 2), stored("/p/IMG_0001.jpg", 0, 5), stored("/p/IMG_0003.jpg", 0, 1)};
    drive(manager->loadPhotos());
    ASSERT_EQ(manager->photos().size(), 2u);
    EXPECT_EQ(manager->photos()[0].imagePath(), "/p/IMG_0001.jpg");

    manager->setDeletedPhotos({"IMG_0003", "IMG_0001"});
    EXPECT_EQ(saves, 2);
    photos->qrShots = {"IMG_0004"};
    // A new generation adds its QR shots to the set and does not replace it; otherwise IMG_0001,
    // deleted by staff just before, would show up again.
    drive(manager->generatePhotosFromStills(dir.path() / "photos", std::nullopt, nullptr));
    EXPECT_EQ(manager->deletedPhotos(), (std::set<std::string>{"IMG_0001", "IMG_0003", "IMG_0004"}));
}

TEST_F(SourcesTest, StillsExitAndJson) {
    auto v = VideoMediaSource::make(CameraType::videographer, clips({ClipType::regular, ClipType::freefall}));
    v->clips()[1]->interestPoint(InterestType::exit)->setLocationSeconds(12);
    auto sources = VideoSources::make({v});
    auto empty = StillsSourceManager::make(nullptr);
    // With no stills source, a question for the manual exit falls back to the video: the freefall
    // is clip 1 and its exit lies at 12 s. Once a stills source exists there is no such fallback,
    // even if its own exit is not known.
    EXPECT_EQ(empty->exitClipTime(sources, StillsCameraType::manual),
              (ClipTime{StillsCameraType::videographer, 1, 12}));
    EXPECT_FALSE(empty->exitClipTime(sources, StillsCameraType::handcam));
    auto withSource = StillsSourceManager::make(StillsMediaSource::make({}));
    EXPECT_FALSE(withSource->exitClipTime(sources, StillsCameraType::manual));
    withSource->add({placeholder("IMG_1.jpg")});
    EXPECT_EQ(withSource->source()->files().size(), 1u);
    // Adding files to a manager without a source does nothing; it does not create a source on the
    // way.
    empty->add({placeholder("IMG_2.jpg")});
    EXPECT_FALSE(empty->source());

    auto back = StillsSourceManager::fromJson(withSource->toJson());
    EXPECT_EQ(back->source()->files().size(), 1u);
    // A source that is absent or can't be read is dropped and the rest is kept, so the list of
    // deleted photos survives a damaged source. The list itself is required, and leaving it out
    // throws.
    EXPECT_FALSE(StillsSourceManager::fromJson({{"deletedPhotos", nlohmann::json::array()}})->source());
    EXPECT_FALSE(StillsSourceManager::fromJson({{"deletedPhotos", {"a"}}, {"source", {{"files", 3}}}})->source());
    EXPECT_THROW(StillsSourceManager::fromJson({{"source", nullptr}}), DecodeError);
}


TEST_F(SourcesTest, SortingByCameraFileName) {
    auto source = VideoMediaSource::make(CameraType::handcam, {});
    ClipList list;
    // GoPro names carry the recording number in the last four digits and, before them, the
    // chapter. So GP010007 and GX020007 are chapters 1 and 2 of recording 7 and stay together
    // despite their prefixes. 9999 comes before 3, as for a counter that has started again, and a
    // name outside the pattern goes last.
    for (const char* name : {"GX020007.MP4", "clip.mp4", "GH010008.MP4", "GP010007.MP4", "GOPR0003.MP4", "GX019999.MP4"})
        list.push_back(Clip::make(placeholder(name, "F#S"), MediaTime::seconds(10), std::nullopt));
    source->setClips(list);
    // Moving a clip first raises the reordered flag, so that the check at the end can show that
    // sorting by name clears it.
    source->moveClips({0}, 2);
    ASSERT_TRUE(source->didReorderClips());
    source->sortClipsByFileName();
    std::vector<std::string> names;
    for (const auto& c : source->clips())
        names.push_back(c->file()->fileName());
    EXPECT_EQ(names, (std::vector<std::string>{"GX019999.MP4", "GOPR0003.MP4", "GP010007.MP4", "GX020007.MP4",
                                               "GH010008.MP4", "clip.mp4"}));
    EXPECT_FALSE(source->didReorderClips());
}

TEST_F(SourcesTest, CardCameraTypeWinsEvenWithoutNewCodes) {
    auto source = VideoMediaSource::make(CameraType::handcam, clips({ClipType::regular}));
    // The card is set by hand and the clip itself has no code, so findQRInfo finds nothing new; it
    // still has to apply the type of the card already known.
    source->setQrInfo(QRInfo{CameraType::videographer, std::nullopt, "x"});
    drive(source->findQRInfo());
    EXPECT_EQ(source->cameraType(), CameraType::videographer);
}

TEST_F(SourcesTest, PassesOverAllClipsAndForwardedEdits) {
    auto h = VideoMediaSource::make(CameraType::handcam, clips({ClipType::canopy, ClipType::landing}));
    auto v = VideoMediaSource::make(CameraType::videographer, clips({ClipType::regular}));
    auto sources = VideoSources::make({h, v});
    EXPECT_EQ(sources->importFiles().size(), 3u);
    EXPECT_EQ(sources->firstCameraType(), CameraType::handcam);

    // The set passes the call on to whichever source holds the clip, here v. A clip that none of
    // them holds gives null when duplicated and is ignored when removed, so the total stays at 2 +
    // 1.
    auto copy = drive(sources->duplicate(v->clips()[0], ClipDuplicateType::generated));
    ASSERT_TRUE(copy);
    EXPECT_EQ(v->clips().size(), 2u);
    EXPECT_EQ(copy->duplicate(), ClipDuplicateType::generated);
    sources->remove(copy);
    EXPECT_EQ(v->clips().size(), 1u);
    auto stranger = clips({ClipType::regular})[0];
    EXPECT_FALSE(drive(sources->duplicate(stranger, ClipDuplicateType::manual)));
    sources->remove(stranger);
    EXPECT_EQ(h->clips().size() + v->clips().size(), 3u);

    for (const auto& f : sources->importFiles())
        f->setAnalysisState(ImportFile::AnalysisState::loadedClip(std::make_shared<ClipAnalysis>(ClipAnalysis{"x"})));
    // The loaded states were only set in memory. After the refresh all three clips need an
    // analysis again, so the refresh does not trust the earlier state of a file.
    drive(sources->refreshFileStates());
    EXPECT_EQ(sources->clipsNeedingAnalysis().size(), 3u);

    drive(sources->resetClipTypes());
    for (const auto& s : sources->sources())
        for (const auto& c : s->clips())
            EXPECT_EQ(c->type(), ClipType::undetermined);

    std::filesystem::remove(v->clips()[0]->path());
    drive(sources->markMissingClips());
    EXPECT_TRUE(v->clips()[0]->missing());
    EXPECT_FALSE(h->clips()[0]->missing());
}

} // namespace
} // namespace vlm::test

namespace vlm::test {
namespace {

// The start-up load decodes every project first; clip files are then looked at and orientations read in one
// background pass, which ends with the clips as a one-by-one load leaves them.
TEST_F(SourcesTest, LoadingAllProjectsChecksClipFilesInOneBackgroundPass) {
    // Has to be in place before the project is made and loaded, since both the path the JSON is
    // written to and the folder searched by loadAll depend on it.
    Dependencies::Override<ProjectFolderProviderKey> projects{
        std::make_shared<FixedFolderProvider>(dir.path() / "projects2")};
    // The video is stored with a 90 degree turn, so the orientation read from the file is right.
    // That value is removed from the JSON below and can only come back from the file itself.
    MediaFixtureSpec turned;
    turned.rotationDegrees = 90;
    auto kept = Clip::make(video("GX010001.MP4", turned, "F#1"), MediaTime::seconds(2), CGSize{320, 180});
    kept->setType(ClipType::freefall);
    kept->syncInterestPoints();
    auto gone = clips({ClipType::canopy})[0];
    auto project = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, {kept, gone})}),
                                 nullptr, std::string("Import"), std::nullopt);
    project->setRenderedInfo(RenderedInfo::make(project->id(), project->videoSources()));
    // The JSON is taken while the canopy clip's file still exists and is edited and written by
    // hand, because the project's own save would write the orientations too. The file is removed
    // afterwards, so the stored type is canopy and only the check on loading can turn it into
    // skip.
    auto stored = project->toJson();
    // Saved before any orientation was read, and with a canopy clip whose file then goes.
    for (auto* sources : {&stored["videoSources"], &stored["renderedInfo"]["videoSources"]})
        for (auto& clip : (*sources)["sources"][0]["clips"])
            clip["orientation"] = nullptr;
    std::filesystem::create_directories(project->projectPath());
    std::ofstream(project->projectPath() / "project2.json") << stored.dump(2);
    std::filesystem::remove(gone->path());

    auto loaded = Project::loadAll();
    ASSERT_EQ(loaded.size(), 1u);
    // loadAll returns before the pass is over. Types, missing marks and orientations may be
    // checked only once no pass is running.
    EXPECT_TRUE(spinUntil([] { return Clip::checkFilesRunning() == 0; }));
    const auto& source = loaded[0]->videoSources()->sources()[0];
    ASSERT_EQ(source->clips().size(), 2u);
    EXPECT_FALSE(source->clips()[0]->missing());
    EXPECT_EQ(source->clips()[0]->type(), ClipType::freefall);
    EXPECT_EQ(source->clips()[0]->orientation(), Orientation::right);
    EXPECT_TRUE(source->clips()[1]->missing());
    EXPECT_EQ(source->clips()[1]->type(), ClipType::skip);
    EXPECT_EQ(source->canopyClipCount(), 0);

    // The rendered information is read when first asked for, its clips checked as they are read.
    ASSERT_TRUE(loaded[0]->renderedInfo());
    const auto& then = loaded[0]->renderedInfo()->videoSources->sources()[0]->clips();
    // The missing mark is there as soon as the rendered information has been read, while the
    // orientation is read in the background and has to be waited for.
    EXPECT_TRUE(then[1]->missing());
    EXPECT_TRUE(spinUntil([&] { return then[0]->orientation().has_value(); }));

    // What is saved is what was read: the missing file changed nothing in the file.
    const auto saved = loaded[0]->toJson();
    // The missing clip reads as skip in memory but is saved with the type it had, canopy, so it
    // can become a canopy clip again if its file returns.
    EXPECT_EQ(saved["videoSources"]["sources"][0]["clips"][1]["type"], stored["videoSources"]["sources"][0]["clips"][1]["type"]);
    EXPECT_EQ(saved["renderedInfo"]["videoSources"]["sources"][0]["clips"][1]["type"],
              stored["renderedInfo"]["videoSources"]["sources"][0]["clips"][1]["type"]);
}

} // namespace
} // namespace vlm::test
