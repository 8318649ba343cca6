/*
 * Checks the clip model from probing a media file to saving it as JSON and back, with trims,
 * interest points, censor ranges and a file that goes away and returns. The fixture puts a
 * temporary imports folder, an analysis provider, a clock and a QR reader in place of the real
 * ones, so folder and file names resolve inside that folder. Tests about probing write or copy
 * real media and create the clip asynchronously, while others use a one-byte placeholder with a
 * stated duration. The fixture's clip() sets the type and then syncs the points, so a test that
 * wants a type without its points must change the type afterwards. Normalising has an effect only
 * once a source is attached.
 */
#include "Velmora/Models/Clip/tests/ClipTestSupport.h"

#include "RenderTypes/ModelJSON.h"
#include "Velmora/Models/Clip/ClipInterestTrimmer.h"
#include "Velmora/Models/Clip/PathClip.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <cmath>

namespace vlm::test {
namespace {

using ClipTests = ClipEnvironment;

// One media file and what probing it must give. An empty resolution or orientation means the clip
// must end up with none, as for a file with sound only.
struct ProbeCase {
    const char* name;
    MediaFixtureSpec spec;
    double seconds;
    std::optional<CGSize> resolution;
    std::optional<Orientation> orientation;
};

// Rotation is reported through the orientation alone: the file turned by 90 degrees still has the
// size 320 by 180, not 180 by 320.
TEST_F(ClipTests, ClipsFromGeneratedFilesCarryDurationSizeAndOrientation) {
    MediaFixtureSpec landscape;
    landscape.durationSeconds = 2.0;
    MediaFixtureSpec turned = landscape;
    turned.rotationDegrees = 90;
    MediaFixtureSpec upsideDown = landscape;
    upsideDown.rotationDegrees = 180;
    MediaFixtureSpec audioOnly;
    audioOnly.withVideo = false;
    audioOnly.audio = FixtureAudio{};
    audioOnly.durationSeconds = 1.0;
    const ProbeCase cases[] = {
        {"landscape", landscape, 2.0, CGSize{320, 180}, Orientation::up},
        {"turned right", turned, 2.0, CGSize{320, 180}, Orientation::right},
        {"upside down", upsideDown, 2.0, CGSize{320, 180}, Orientation::down},
        {"audio only", audioOnly, 1.0, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a file of its own, GX010001.MP4 to GX010004.MP4, because all
        // of them land in the same folder.
        auto file = video("GX01000" + std::to_string(++n) + ".MP4", c.spec);
        auto clip = run(Clip::createAsync(file));
        // An assert rather than an expect, since the next lines dereference the clip.
        ASSERT_TRUE(clip);
        EXPECT_NEAR(clip->duration().toSeconds(), c.seconds, 0.05);
        EXPECT_EQ(clip->resolution(), c.resolution);
        EXPECT_EQ(clip->type(), ClipType::undetermined);
        EXPECT_FALSE(clip->missing());
        // The orientation is read by the clip worker and arrives after the clip itself, so it has
        // to be waited for. With no orientation expected there is nothing to wait for; events are
        // processed once so that a wrong answer already queued would show in the comparison below.
        if (c.orientation)
            EXPECT_TRUE(spinUntil([&] { return clip->orientation().has_value(); }));
        else
            processEvents();
        EXPECT_EQ(clip->orientation(), c.orientation);
        EXPECT_EQ(clip->trackPreferredOrientation(), c.orientation);
    }
}

TEST_F(ClipTests, ClipsFromRealGoProFiles) {
    for (const auto& [name, seconds, width, height] :
         {std::tuple{"karma.mp4", 12.08, 854.0, 480.0}, std::tuple{"max-heromode.mp4", 10.52, 848.0, 480.0}}) {
        SCOPED_TRACE(name);
        // The samples are copied because a clip's file is named by a folder and a name under the
        // imports folder, which here is the temporary one.
        std::filesystem::create_directories(dir.path() / "gopro");
        std::filesystem::copy_file(testdataDir() / "gopro" / name, dir.path() / "gopro" / name);
        auto clip = run(Clip::createAsync(ImportFile::make("gopro", name)));
        ASSERT_TRUE(clip);
        EXPECT_NEAR(clip->duration().toSeconds(), seconds, 0.05);
        EXPECT_EQ(clip->resolution(), (CGSize{width, height}));
        EXPECT_TRUE(spinUntil([&] { return clip->orientation().has_value(); }));
        EXPECT_EQ(clip->orientation(), Orientation::up);
    }
}

TEST_F(ClipTests, UnreadableFilesMakeNoClipAndOneErrorLine) {
    // The good movie serves only as material for the cut copy. The cut is given as a fraction, so
    // dividing 100 by the file size keeps about 100 bytes whatever the fixture's size is.
    MediaFixtureSpec spec;
    auto good = video("GOOD.MP4", spec);
    // Cut inside its index: nothing to make a clip of. (A copy cut after its index still makes one.)
    writeTruncatedCopy(good->path(), dir.path() / "2024_0511_0839#A" / "CUT.MP4",
                       100.0 / static_cast<double>(std::filesystem::file_size(good->path())));
    std::ofstream(dir.path() / "2024_0511_0839#A" / "TEXT.MP4") << "not a movie";
    // GONE.MP4 is never written, so the list covers a cut movie, a file that is no movie and a
    // file that does not exist.
    for (const char* name : {"CUT.MP4", "TEXT.MP4", "GONE.MP4"}) {
        SCOPED_TRACE(name);
        // A fresh recorder for each file, so that the count of exactly one error below belongs to
        // this file alone.
        LogLines log;
        auto file = ImportFile::make("2024_0511_0839#A", name);
        EXPECT_FALSE(run(Clip::createAsync(file)));
        const auto errors = log.texts(log::Error);
        ASSERT_EQ(errors.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. With the path checked as the ending, the text between the two is left open.
        EXPECT_EQ(errors[0].rfind("Unable to load duration. ", 0), 0u);
        const std::string tail = " -  " + file->path().string();
        EXPECT_EQ(errors[0].substr(errors[0].size() - tail.size()), tail);
    }
}

// Clip::make alone sets neither a type nor points; both come from later calls. With both trims at
// 0 the trimmed range is the whole clip, 0 to 30 s.
TEST_F(ClipTests, NewClipStartsFromTheStartingValues) {
    auto file = placeholder("GX010001.MP4");
    auto clip = Clip::make(file, MediaTime::seconds(30), CGSize{1920, 1080});
    EXPECT_EQ(clip->type(), ClipType::undetermined);
    EXPECT_FALSE(clip->missing());
    EXPECT_EQ(clip->duplicate(), ClipDuplicateType::regular);
    EXPECT_FALSE(clip->listenToCustomer());
    EXPECT_TRUE(clip->censorRanges().empty());
    EXPECT_TRUE(clip->interestPoints().empty());
    EXPECT_EQ(clip->leftTrimSeconds(), 0);
    EXPECT_EQ(clip->rightTrimSeconds(), 0);
    EXPECT_FALSE(clip->videoSourceInfoProvider());
    EXPECT_EQ(clip->path(), file->path());
    EXPECT_EQ(clip->trimmedRange(), MediaTimeRange::seconds(0, 30));
}

// No placeholder is written here, so Clip::make itself must notice that the file is absent and
// turn the type to skip.
TEST_F(ClipTests, AClipWhoseFileIsGoneIsMissingAndHidden) {
    auto clip = Clip::make(ImportFile::make("2024_0511_0839#A", "GONE.MP4"), MediaTime::seconds(30), std::nullopt);
    EXPECT_TRUE(clip->missing());
    EXPECT_EQ(clip->type(), ClipType::skip);
}

// Setting the type leaves the points alone; syncInterestPoints then drops those the new type does
// not expect and adds those it lacks. Freefall expects exit and opening in that order, landing
// expects one point and canopy none.
TEST_F(ClipTests, SyncingAfterATypeChangeKeepsOnlyTheExpectedPoints) {
    auto clip = this->clip("GX010001.MP4", 60, ClipType::freefall);
    ASSERT_EQ(clip->interestPoints().size(), 2u);
    EXPECT_EQ(clip->interestPoints()[0]->interestType(), InterestType::exit);
    EXPECT_EQ(clip->interestPoints()[1]->interestType(), InterestType::opening);
    clip->setType(ClipType::landing);
    clip->syncInterestPoints();
    ASSERT_EQ(clip->interestPoints().size(), 1u);
    EXPECT_EQ(clip->interestPoints()[0]->interestType(), InterestType::landing);
    EXPECT_FALSE(clip->interestPoints()[0]->unableToPosition());
    clip->setType(ClipType::canopy);
    clip->syncInterestPoints();
    EXPECT_TRUE(clip->interestPoints().empty());
}

// One row of the normalisation table: the clip before, the point staff moved if there is one, and
// the trims expected at each end in seconds.
struct NormaliseCase {
    const char* name;
    CameraType camera;
    double duration;
    ClipType type;
    std::optional<std::pair<InterestType, double>> moved; // a point placed at that time before normalising
    bool fullWidth;
    double left;
    double right;
};

// The rows can be checked by hand. An exit at 12 with a left trim of 5 starts the used part 7 s
// before the exit. An opening at 40 in a 60 s clip with a right trim of 5 ends it at 55, 15 s
// after the opening. In the 0.6 s clip two trims of 0.5 would exceed the length, so each end gets
// half, 0.3.
TEST_F(ClipTests, NormalisationTable) {
    const NormaliseCase cases[] = {
        {"handcam 20 s", CameraType::handcam, 20, ClipType::regular, std::nullopt, false, 0.5, 1.5},
        {"handcam 20 s full width", CameraType::handcam, 20, ClipType::regular, std::nullopt, true, 0.5, 0.5},
        {"videographer exit at 12", CameraType::videographer, 30, ClipType::freefall,
         std::pair{InterestType::exit, 12.0}, false, 5, 0.5},
        {"handcam opening at 40", CameraType::handcam, 60, ClipType::freefall, std::pair{InterestType::opening, 40.0},
         false, 0.5, 5},
        {"landing and interview", CameraType::videographer, 60, ClipType::landingAndInterview,
         std::pair{InterestType::landing, 20.0}, false, 10, 10},
        {"0.6 s clip", CameraType::videographer, 0.6, ClipType::regular, std::nullopt, false, 0.3, 0.3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<FakeSource>();
        source->camera = c.camera;
        auto clip = this->clip("GX0100" + std::to_string(10 + ++n) + ".MP4", c.duration, c.type);
        clip->setVideoSourceInfoProvider(source);
        std::shared_ptr<InterestPoint> point;
        // The moved point is also handed to normalise, which gets null when the row moves nothing.
        // The lookup finds it because the fixture has already synced the points for the row's
        // type.
        if (c.moved) {
            point = clip->interestPoint(c.moved->first);
            ASSERT_TRUE(point);
            point->setManualLocationSeconds(c.moved->second);
        }
        clip->normalise(point, c.fullWidth);
        EXPECT_DOUBLE_EQ(clip->leftTrimSeconds(), c.left);
        EXPECT_DOUBLE_EQ(clip->rightTrimSeconds(), c.right);
        // The two trims together may use up the clip but never more: in the 0.6 s row exactly 0 s
        // is left.
        EXPECT_GE(c.duration - clip->leftTrimSeconds() - clip->rightTrimSeconds(), 0);
    }
}

// Two rules meet here. An opening at 23 is too close to an exit at 20 and moves to 25, 5 s after
// it.
TEST_F(ClipTests, NormalisationMovesTheOpeningAfterTheExitAndPointsIntoTheUsedPart) {
    auto source = std::make_shared<FakeSource>();
    auto clip = this->clip("GX010001.MP4", 60, ClipType::freefall);
    clip->setVideoSourceInfoProvider(source);
    clip->interestPoint(InterestType::exit)->setLocationSeconds(20);
    clip->interestPoint(InterestType::opening)->setLocationSeconds(23);
    clip->normalise(nullptr, false);
    EXPECT_DOUBLE_EQ(clip->interestPoint(InterestType::opening)->locationSeconds(), 25);

    // The exit at 20 and the opening at 25 now both lie in the part cut off, so both move to its
    // edge at 30. The opening does not go on to 35: staying in the used part is not followed by
    // the 5 s gap again.
    clip->setLeftTrimSeconds(30);
    clip->normalise(nullptr, false);
    EXPECT_DOUBLE_EQ(clip->interestPoint(InterestType::exit)->locationSeconds(), 30);
    EXPECT_DOUBLE_EQ(clip->interestPoint(InterestType::opening)->locationSeconds(), 30);
}

// Values that normalising would otherwise correct are used as markers: a left trim of -3 must
// survive when no source is attached.
TEST_F(ClipTests, NormalisationWithoutSourceOrUsableDurationChangesNothing) {
    auto clip = this->clip("GX010001.MP4", 20);
    clip->setLeftTrimSeconds(-3);
    clip->normalise(nullptr, false);
    EXPECT_EQ(clip->leftTrimSeconds(), -3);

    // Here the source is present and the duration is invalid, so it is the duration alone that
    // stops the work.
    auto source = std::make_shared<FakeSource>();
    auto broken = Clip::make(placeholder("GX010002.MP4"), MediaTime::invalid(), std::nullopt);
    broken->setVideoSourceInfoProvider(source);
    broken->setRightTrimSeconds(2);
    broken->normalise(nullptr, false);
    EXPECT_EQ(broken->rightTrimSeconds(), 2);
}

// The clip is synced as regular, which has no points, and then made freefall without a second
// sync. That leaves a freefall clip without exit and opening, and the missing points must not keep
// the ordinary 0.5 s trim from being applied.
TEST_F(ClipTests, FreefallWithoutItsPointsLogsAndStillNormalises) {
    LogLines log;
    auto source = std::make_shared<FakeSource>();
    auto clip = this->clip("GX010001.MP4", 20, ClipType::regular);
    clip->setVideoSourceInfoProvider(source);
    clip->setType(ClipType::freefall);
    clip->normalise(nullptr, false);
    EXPECT_EQ(log.count("Freefall should have opening and deploy"), 1);
    EXPECT_DOUBLE_EQ(clip->leftTrimSeconds(), 0.5);
}

// A new range is refused only if it lies wholly within an existing one. With 10 to 20 present, 12
// to 18 is refused, while 15 to 25 reaches past the end and is kept as a second range, not merged
// into the first.
TEST_F(ClipTests, CensorRangesInsideExistingOnesAreNotAdded) {
    auto clip = this->clip("GX010001.MP4", 60);
    int changes = 0;
    QObject::connect(clip.get(), &Clip::censorRangesChanged, [&] { ++changes; });
    auto first = clip->addCensorRanges({std::make_shared<CensorRange>(10, 20)});
    EXPECT_EQ(first.size(), 1u);
    auto inside = std::make_shared<CensorRange>(12, 18);
    auto overlapping = std::make_shared<CensorRange>(15, 25);
    auto added = clip->addCensorRanges({inside, overlapping});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], overlapping);
    EXPECT_EQ(clip->censorRanges().size(), 2u);
    // The signal comes once for each call that adds something. The last call repeats 10 to 20,
    // which counts as inside because equal bounds are included, so it adds nothing and stays
    // silent.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(clip->addCensorRanges({std::make_shared<CensorRange>(10, 20)}).empty());
    EXPECT_EQ(changes, 2);
}

// A clip found missing, marked as a duplicate or given an integrity report is still equal to its
// copy; a changed trim makes it different.
TEST_F(ClipTests, EqualityIgnoresStateThatIsNotEdited) {
    auto a = this->clip("GX010001.MP4", 60);
    auto b = Clip::makeCopy(*a);
    EXPECT_TRUE(a->equals(*b));
    b->setMissing(true);
    b->setDuplicate(ClipDuplicateType::manual);
    b->setIntegrityReport(ClipIntegrityReport{{{1, 2, CorruptRegion::Reason::decodeFailed}}, {}});
    b->rememberAutomaticTrims();
    EXPECT_TRUE(a->equals(*b));
    b->setLeftTrimSeconds(3);
    EXPECT_FALSE(a->equals(*b));
}

// Setting the value already held is silent: the type is already regular and the trim already 0.
// NaN never equals itself, so setting it twice announces twice, which makes two trim changes and
// one type change.
TEST_F(ClipTests, SettersAnnounceOnlyRealChanges) {
    auto clip = this->clip("GX010001.MP4", 60);
    int types = 0, trims = 0;
    QObject::connect(clip.get(), &Clip::typeChanged, [&] { ++types; });
    QObject::connect(clip.get(), &Clip::leftTrimSecondsChanged, [&] { ++trims; });
    clip->setType(ClipType::regular);
    clip->setType(ClipType::canopy);
    clip->setLeftTrimSeconds(0);
    clip->setLeftTrimSeconds(std::nan(""));
    clip->setLeftTrimSeconds(std::nan(""));
    EXPECT_EQ(types, 1);
    EXPECT_EQ(trims, 2);
}

// A copy shares the censor range objects with its source but gets interest points of its own, so
// moving a point in the copy leaves the source alone. Changing a shared range object in place
// would show in both clips.
TEST_F(ClipTests, CopyKeepsIdAndValuesWithIndependentPoints) {
    auto clip = this->clip("GX010001.MP4", 60, ClipType::landing);
    clip->setOrientation(Orientation::left);
    clip->setListenToCustomer(true);
    clip->addCensorRanges({std::make_shared<CensorRange>(1, 2)});
    clip->setMissing(true);
    auto copy = Clip::makeCopy(*clip);
    EXPECT_EQ(copy->id(), clip->id());
    EXPECT_TRUE(copy->equals(*clip));
    // The missing mark set above is not carried over, and equality still holds because it does not
    // look at that mark.
    EXPECT_FALSE(copy->missing());
    EXPECT_EQ(copy->censorRanges()[0], clip->censorRanges()[0]);
    EXPECT_NE(copy->interestPoints()[0], clip->interestPoints()[0]);
    copy->interestPoints()[0]->setLocationSeconds(44);
    EXPECT_NE(clip->interestPoints()[0]->locationSeconds(), 44);
}

// --- JSON -----------------------------------------------------------------------------------------------------

TEST_F(ClipTests, JsonRoundTripGivesAnEqualClip) {
    auto clip = this->clip("GX010001.MP4", 60, ClipType::freefall);
    clip->setOrientation(Orientation::right);
    clip->setTrackPreferredOrientation(Orientation::up);
    clip->setListenToCustomer(false);
    clip->setLeftTrimSeconds(4.5);
    clip->setRightTrimSeconds(2);
    clip->rememberAutomaticTrims();
    clip->addCensorRanges({std::make_shared<CensorRange>(3, 4)});
    clip->setDuplicate(ClipDuplicateType::generated);
    clip->interestPoint(InterestType::exit)->setManualLocationSeconds(11);

    const auto json = clip->toJson();
    EXPECT_EQ(json["duplicate"], "generated");
    EXPECT_EQ(json["type"], "freefall");
    EXPECT_EQ(json["resolution"], nlohmann::json::array({1920.0, 1080.0}));
    // The 15 keys are the 6 required ones and the 9 optional ones listed in the two tests further
    // down. A new key changes this count and should be placed in one of those lists.
    EXPECT_EQ(json.size(), 15u);
    auto back = Clip::fromJson(json);
    EXPECT_TRUE(back->equals(*clip));
    // The duplicate mark is written but not taken up on reading, so a clip saved as generated
    // comes back as regular.
    EXPECT_EQ(back->duplicate(), ClipDuplicateType::regular);
    // rememberAutomaticTrims took over the trims as they stood when it was called, which is why
    // the left trim of 4.5 had to be set before it.
    EXPECT_EQ(back->aiLeftTrimSeconds(), 4.5);
    EXPECT_EQ(back->trackPreferredOrientation(), Orientation::up);
    EXPECT_EQ(back->resolution(), (CGSize{1920, 1080}));
    EXPECT_EQ(back->duration(), clip->duration());
    EXPECT_FALSE(back->typeSetByHand());

    // A type chosen by hand is kept, in a key of its own that only such a clip has.
    clip->setTypeSetByHand(true);
    const auto typed = clip->toJson();
    EXPECT_EQ(typed["typeSetByHand"], true);
    EXPECT_TRUE(Clip::fromJson(typed)->typeSetByHand());
    EXPECT_TRUE(Clip::makeCopy(*clip)->typeSetByHand());
}

// None of these keys may stop a project from loading. Without an id the clip gets a new one, and
// the other absent values fall back to zero, empty or none.
TEST_F(ClipTests, OptionalKeysMayBeMissingNullOrUnreadable) {
    auto clip = this->clip("GX010001.MP4", 60);
    auto json = clip->toJson();
    for (const char* key : {"aiLeftTrimSeconds", "aiRightTrimSeconds", "id", "resolution", "orientation",
                            "trackPreferredOrientation", "listenToCustomerNullable", "censorRanges", "duplicate"})
        json.erase(key);
    auto back = Clip::fromJson(json);
    EXPECT_NE(back->id(), clip->id());
    EXPECT_EQ(back->aiLeftTrimSeconds(), 0);
    EXPECT_FALSE(back->resolution());
    EXPECT_FALSE(back->listenToCustomer());
    EXPECT_TRUE(back->censorRanges().empty());

    // Now the keys are there but hold the wrong kind of value or text that cannot be read, which
    // must be tolerated in the same way and not throw.
    json["censorRanges"] = "broken";
    json["orientation"] = "sideways";
    json["resolution"] = nullptr;
    json["id"] = "not-a-uuid";
    back = Clip::fromJson(json);
    EXPECT_TRUE(back->censorRanges().empty());
    // Passes for no orientation as well as for up; what must not happen is that the unreadable
    // text turns into one of the other directions.
    EXPECT_FALSE(back->orientation().has_value() && *back->orientation() != Orientation::up);

    // An unknown resolution is written as an explicit null, so the key is present in the output
    // even without a value.
    auto written = back->toJson();
    ASSERT_TRUE(written.contains("resolution"));
    EXPECT_TRUE(written["resolution"].is_null());
}

TEST_F(ClipTests, RequiredKeysFailTheClip) {
    const auto json = this->clip("GX010001.MP4", 60)->toJson();
    for (const char* key : {"file", "type", "leftTrimSeconds", "rightTrimSeconds", "interestPoints", "duration"}) {
        SCOPED_TRACE(key);
        // Each round starts from the complete JSON, so exactly one key is absent and the exception
        // can be put down to it.
        auto broken = json;
        broken.erase(key);
        EXPECT_THROW(Clip::fromJson(broken), DecodeError);
    }
    auto badType = json;
    // Type names are matched with their case: freefall is the stored form, so the capital letter
    // makes this an unknown type.
    badType["type"] = "Freefall";
    EXPECT_THROW(Clip::fromJson(badType), DecodeError);
}

TEST_F(ClipTests, DecodedClipsAreCheckedAndGetTheirPoints) {
    auto clip = this->clip("GX010001.MP4", 60, ClipType::freefall);
    auto json = clip->toJson();
    // Points stand in the order exit, opening, so index 1 leaves only the exit. Decoding must sync
    // the points and supply the opening again at its place.
    json["interestPoints"].erase(1); // the opening
    auto back = Clip::fromJson(json);
    ASSERT_EQ(back->interestPoints().size(), 2u);
    EXPECT_EQ(back->interestPoints()[1]->interestType(), InterestType::opening);

    // The clip in memory has not looked at the disk since, so its JSON still says freefall. It is
    // decoding that checks the file and gives a missing skip without points.
    std::filesystem::remove(clip->path());
    auto gone = Clip::fromJson(clip->toJson());
    EXPECT_TRUE(gone->missing());
    EXPECT_EQ(gone->type(), ClipType::skip);
    EXPECT_TRUE(gone->interestPoints().empty());
}

// --- Edit information ------------------------------------------------------------------------------------------

TEST_F(ClipTests, FocusCentreWithoutAnalysisIsTheMiddle) {
    // The provider's maps are empty, so no analysis is found. The answer is then 0.5, the middle,
    // with one log line to say why.
    LogLines log;
    auto clip = this->clip("GX010001.MP4", 60);
    EXPECT_EQ(drive(clip->focusCenter(MediaTime::seconds(3))), 0.5);
    EXPECT_EQ(log.count("No Focus Info Available"), 1);
}

// The length is the opening minus the exit, here 50 - 12 = 38. An opening that could not be
// positioned gives no length, and this is an ordinary state that logs no error.
TEST_F(ClipTests, FreefallLength) {
    LogLines log;
    auto clip = this->clip("GX010001.MP4", 60, ClipType::freefall);
    clip->interestPoint(InterestType::exit)->setLocationSeconds(12);
    clip->interestPoint(InterestType::opening)->setLocationSeconds(50);
    EXPECT_EQ(clip->freefallLength(), 38);
    clip->interestPoint(InterestType::opening)->setUnableToPosition(true);
    EXPECT_FALSE(clip->freefallLength());
    EXPECT_TRUE(log.texts(log::Error).empty());

    // For another type than freefall, setting the length is ignored and reading it gives nothing,
    // both without an error.
    auto canopy = this->clip("GX010002.MP4", 60, ClipType::canopy);
    canopy->setFreefallLength(40);
    EXPECT_FALSE(canopy->freefallLength());
    EXPECT_TRUE(log.texts(log::Error).empty());

    auto bare = this->clip("GX010003.MP4", 60, ClipType::regular);
    bare->setType(ClipType::freefall);
    EXPECT_FALSE(bare->freefallLength());
    bare->setFreefallLength(30);
    // One line from reading the length and one from setting it: a freefall clip that lacks its
    // points is reported by both.
    EXPECT_EQ(log.count("Can't set freefall length - don't have expected interest points"), 2);
}

// The length is applied by moving the opening to the exit plus the length and marking that place
// as manual: 12 + 40 = 52. In the 45 s clip 52 lies past the end, so the opening stops at 45.
TEST_F(ClipTests, SettingTheFreefallLengthStaysInsideTheClip) {
    auto clip = this->clip("GX010001.MP4", 100, ClipType::freefall);
    clip->interestPoint(InterestType::exit)->setLocationSeconds(12);
    clip->setFreefallLength(40);
    EXPECT_EQ(clip->interestPoint(InterestType::opening)->manualLocationSeconds(), 52);
    EXPECT_EQ(clip->interestPoint(InterestType::opening)->locationSeconds(), 52);

    auto shortClip = this->clip("GX010002.MP4", 45, ClipType::freefall);
    shortClip->interestPoint(InterestType::exit)->setLocationSeconds(12);
    shortClip->setFreefallLength(40);
    EXPECT_EQ(shortClip->interestPoint(InterestType::opening)->locationSeconds(), 45);
}

TEST_F(ClipTests, PositioningAMissingClipOnlyClearsItsCensorRanges) {
    auto clip = this->clip("GX010001.MP4", 60);
    clip->addCensorRanges({std::make_shared<CensorRange>(1, 2)});
    clip->setMissing(true);
    // Positioning looks at the disk, so the mark alone would not do; the file has to be really
    // gone. It is renamed rather than deleted because the clip must later recognise the very same
    // file.
    std::filesystem::rename(clip->path(), dir.path() / "away.MP4");
    clip->setLeftTrimSeconds(7);
    drive(clip->positionInterestPoints());
    EXPECT_TRUE(clip->censorRanges().empty());
    EXPECT_TRUE(clip->missing());
    EXPECT_EQ(clip->leftTrimSeconds(), 7);

    // Its own file back (another file under its name is not).
    std::filesystem::rename(dir.path() / "away.MP4", clip->path());
    drive(clip->positionInterestPoints());
    EXPECT_FALSE(clip->missing());
}

// Without an analysis a landing cannot be placed, which is logged once, yet the clip still gets
// its 0.5 s trims. The same values are remembered as the automatic ones.
TEST_F(ClipTests, PositioningAppliesTheInitialTrimsAndRemembersThem) {
    LogLines log;
    auto source = std::make_shared<FakeSource>();
    auto clip = this->clip("GX010001.MP4", 60, ClipType::landing);
    clip->setVideoSourceInfoProvider(source);
    drive(clip->positionInterestPoints());
    EXPECT_DOUBLE_EQ(clip->leftTrimSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(clip->rightTrimSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(clip->aiLeftTrimSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(clip->aiRightTrimSeconds(), 0.5);
    EXPECT_EQ(log.count("Can't position interest points without analysis"), 1);

    auto regular = this->clip("GX010002.MP4", 60, ClipType::regular);
    regular->setVideoSourceInfoProvider(source);
    drive(regular->positionInterestPoints());
    // A regular clip is cut down to its middle: 60 - 27.5 - 27.5 leaves 5 s.
    EXPECT_DOUBLE_EQ(regular->leftTrimSeconds(), 27.5);
    EXPECT_DOUBLE_EQ(regular->rightTrimSeconds(), 27.5);
}

} // namespace
} // namespace vlm::test

namespace vlm::test {
namespace {

// Files whose last top-level box does not end at the end of the file: Insta360's trailer, stray bytes after
// the index, and a card pulled mid-write (samples the index promises are not there).
TEST_F(ClipTests, FilesThatDoNotEndWithTheirLastBoxStillMakeClips) {
    const auto folder = dir.path() / "2024_0511_0839#A";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(testdataDir() / "insta360" / "one-r-sample.insv", folder / "VID_ONE.insv");
    MediaFixtureSpec spec;
    spec.durationSeconds = 2.0;
    auto good = video("GOOD.MP4", spec);
    std::filesystem::copy_file(good->path(), folder / "TRAILING.MP4");
    {
        // The inner block closes the stream, so the appended bytes are in the file before a clip
        // is made from it.
        std::ofstream out(folder / "TRAILING.MP4", std::ios::binary | std::ios::app);
        const std::string junk(5000, '\x5a');
        out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    writeTruncatedCopy(good->path(), folder / "CUTSHORT.MP4", 0.6);
    writeTruncatedCopy(good->path(), folder / "CUTEARLY.MP4", 0.05);

    // Cut just after its index, the file has no picture to probe: a clip without size or orientation.
    for (const auto& [name, picture] : {std::pair{"VID_ONE.insv", true}, std::pair{"TRAILING.MP4", true},
                                        std::pair{"CUTSHORT.MP4", true}, std::pair{"CUTEARLY.MP4", false}}) {
        SCOPED_TRACE(name);
        LogLines log;
        auto clip = run(Clip::createAsync(ImportFile::make("2024_0511_0839#A", name)));
        // An expect followed by continue, so one file that makes no clip does not keep the rest of
        // the list from being tried.
        EXPECT_TRUE(clip);
        if (!clip)
            continue;
        EXPECT_GT(clip->duration().toSeconds(), 0.0);
        EXPECT_EQ(clip->resolution().has_value(), picture);
        EXPECT_FALSE(clip->missing());
        if (picture) {
            EXPECT_TRUE(spinUntil([&] { return clip->orientation().has_value(); }));
        }
        // Checked after the wait for the orientation, so that an error logged during that later
        // read would be counted too.
        EXPECT_TRUE(log.texts(log::Error).empty());

        // PathClip takes the bare path instead of an import file and must agree on the duration.
        // Its orientation is compared without waiting, as it has to be there when build returns.
        auto intro = run(PathClip::build(folder / name, ClipType::introClip));
        ASSERT_TRUE(intro);
        EXPECT_EQ(intro->duration(), clip->duration());
        EXPECT_EQ(intro->orientation().has_value(), picture);
    }
}

// A clip whose file is gone when the project loads (the imports drive not mounted) shows as a missing skip,
// but the project file keeps what it held: type, points and trims come back with the file.
TEST_F(ClipTests, AFileMissingAtLoadDoesNotRewriteTheClip) {
    // A movie: a clip missing since it was loaded knows its file again by the probe's duration.
    MediaFixtureSpec spec;
    spec.width = 64;
    spec.height = 36;
    spec.durationSeconds = 60;
    const auto file = video("GX010001.MP4", spec);
    // The duration comes from loading the file, not from the 60 asked for, since the two can
    // differ slightly and the returning file is matched by its probed duration.
    auto clip = Clip::make(file, MediaAsset::load(file->path()).duration(), CGSize{1920, 1080});
    clip->setType(ClipType::freefall);
    clip->syncInterestPoints();
    clip->interestPoint(InterestType::exit)->setLocationSeconds(12);
    clip->interestPoint(InterestType::opening)->setLocationSeconds(40);
    clip->setLeftTrimSeconds(4);
    clip->setRightTrimSeconds(6);
    const auto stored = clip->toJson();
    std::filesystem::rename(clip->path(), dir.path() / "away.MP4");

    auto gone = Clip::fromJson(stored);
    EXPECT_TRUE(gone->missing());
    EXPECT_EQ(gone->type(), ClipType::skip);
    EXPECT_TRUE(gone->interestPoints().empty());
    // While missing, the clip shows skip and no points but writes the values it was loaded with,
    // and a copy does the same. Saving a project with the drive away therefore loses nothing.
    EXPECT_EQ(gone->toJson(), stored);
    EXPECT_EQ(Clip::makeCopy(*gone)->toJson(), stored);

    // The file is back: the clip is what it was.
    std::filesystem::rename(dir.path() / "away.MP4", clip->path());
    // Positioning is what notices the returned file and puts the held type and both points back.
    drive(gone->positionInterestPoints());
    EXPECT_FALSE(gone->missing());
    EXPECT_EQ(gone->type(), ClipType::freefall);
    EXPECT_EQ(gone->interestPoints().size(), 2u);

    // A type chosen while the file is gone is the one saved.
    std::filesystem::rename(clip->path(), dir.path() / "away.MP4");
    // Choosing a type replaces the held one, so saving writes regular and not the freefall from
    // the stored JSON.
    auto chosen = Clip::fromJson(stored);
    chosen->setType(ClipType::regular);
    EXPECT_EQ(chosen->toJson()["type"], nlohmann::json(json::text(ClipType::regular)));
}

// A file away for a while (a card reader that dropped for a second): the check that finds it back takes the
// missing mark away and gives the clip back the type, points and trims it had; a type staff chose while the
// file was gone stays theirs, with the points it expects of those the clip had.
TEST_F(ClipTests, ACheckThatFindsTheFileBackGivesTheClipBackWhatItWas) {
    struct Case {
        const char* name;
        std::optional<ClipType> chosenWhileMissing;
    };
    const Case cases[] = {{"left as it was", std::nullopt},
                          {"typed by hand while missing", ClipType::regular},
                          {"given its own type by hand while missing", ClipType::freefall}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<FakeSource>();
        auto clip = this->clip("GX01000" + std::to_string(++n) + ".MP4", 60, ClipType::freefall);
        // With a source attached, normalising could change the trims, so finding them unchanged at
        // the end shows that the returned clip was not processed anew.
        clip->setVideoSourceInfoProvider(source);
        clip->interestPoint(InterestType::exit)->setLocationSeconds(12);
        clip->interestPoint(InterestType::opening)->setLocationSeconds(40);
        clip->setLeftTrimSeconds(4);
        clip->setRightTrimSeconds(6);
        // Taken while the file is present, this is the state that the returned clip is compared
        // with as a whole.
        const auto before = clip->toJson();
        const auto away = dir.path() / "away.MP4";
        std::filesystem::rename(clip->path(), away);
        drive(Clip::checkFiles({clip}));
        EXPECT_TRUE(clip->missing());
        EXPECT_EQ(clip->type(), ClipType::skip);
        if (c.chosenWhileMissing) {
            clip->setType(*c.chosenWhileMissing);
            clip->syncInterestPoints();
        }

        std::filesystem::rename(away, clip->path());
        // The spy starts after the file was marked missing, so it counts only the change back.
        QSignalSpy marks(clip.get(), &Clip::missingChanged);
        drive(Clip::checkFiles({clip}));
        EXPECT_FALSE(clip->missing());
        EXPECT_EQ(marks.count(), 1);
        // An empty choice is not equal to regular, so the untouched clip shares the other branch
        // with the one set to freefall. Both must give the same JSON as before, with the exit at
        // 12, the opening at 40 and the trims 4 and 6.
        if (c.chosenWhileMissing == ClipType::regular) {
            EXPECT_EQ(clip->type(), ClipType::regular);
            EXPECT_TRUE(clip->interestPoints().empty());
        } else {
            EXPECT_EQ(clip->type(), ClipType::freefall);
            EXPECT_EQ(clip->toJson(), before) << "points and trims as they were, not placed anew";
        }
        drive(Clip::checkFiles({clip}));
        EXPECT_EQ(marks.count(), 1) << "a second look changes nothing";
    }
}

} // namespace
} // namespace vlm::test
