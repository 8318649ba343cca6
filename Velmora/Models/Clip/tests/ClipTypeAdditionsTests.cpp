/*
 * Checks what follows from a clip's type: the default trim, names, symbols and compatible types,
 * and then clips built straight from movie files. The trim table feeds in dropzone settings and a
 * fake video source, since the range depends on both. The later tests put small or damaged files
 * into the test's directory, build a PathClip from them and read back trim, orientation or the
 * logged error.
 */
#include "Velmora/Models/Clip/tests/ClipTestSupport.h"

#include "Velmora/Models/Clip/ClipTypeAdditions.h"
#include "Velmora/Models/Clip/PathClip.h"

namespace vlm::test {
namespace {

using ClipTypeAdditionsTests = ClipEnvironment;

// One row of the trim table: inputs first, then the expected start and length in seconds. The
// canopy count travels through the fake source, so it has no effect in a row without a camera.
struct RangeCase {
    const char* name;
    double duration;
    ClipType type;
    std::optional<CameraType> camera; // none: no source
    std::int64_t canopies;
    std::optional<double> interviewOverride;
    TrimAnchoring anchoring;
    double start;
    double length;
};

TEST_F(ClipTypeAdditionsTests, InitialRangeTable) {
    // Half a second stays free at both ends, but 1.5 s at the end of a handcam clip: 20 s leaves
    // 0.5 to 19.5, or 0.5 to 18.5. A length that fits is centred in the whole clip, so 5 s of 60 s
    // starts at (60 - 5) / 2 = 27.5, while the end anchor gives 60 - 1.5 - 5 = 53.5. With two
    // canopy clips each gets 15 s instead of 30. The canopy and best selfie anchors fall back to
    // the centre when there is no data for them.
    const RangeCase cases[] = {
        {"whole clip", 0.7, ClipType::regular, CameraType::videographer, 0, {}, TrimAnchoring::wholeClip, 0, 0.7},
        {"regular centred", 60, ClipType::regular, CameraType::videographer, 0, {}, TrimAnchoring::centre, 27.5, 5},
        {"regular handcam at the end", 60, ClipType::regular, CameraType::handcam, 0, {}, TrimAnchoring::end, 53.5, 5},
        {"interview longer than the clip", 20, ClipType::introInterview, CameraType::videographer, 0, {},
         TrimAnchoring::centre, 0.5, 19},
        {"interview longer than a handcam clip", 20, ClipType::introInterview, CameraType::handcam, 0, {},
         TrimAnchoring::centre, 0.5, 18},
        {"interview override", 20, ClipType::introInterview, CameraType::videographer, 0, 10.0, TrimAnchoring::centre,
         5, 10},
        {"exit interview default", 60, ClipType::exitInterview, CameraType::videographer, 0, {}, TrimAnchoring::centre,
         12.5, 35},
        {"one canopy clip", 60, ClipType::canopy, CameraType::handcam, 1, {}, TrimAnchoring::centre, 15, 30},
        {"two canopy clips", 60, ClipType::canopy, CameraType::handcam, 2, {}, TrimAnchoring::centre, 22.5, 15},
        {"canopy without telemetry", 60, ClipType::canopy, CameraType::handcam, 1, {}, TrimAnchoring::canopy, 15, 30},
        {"canopy without source", 60, ClipType::canopy, std::nullopt, 0, {}, TrimAnchoring::centre, 22.5, 15},
        {"best selfie without analysis", 60, ClipType::landing, CameraType::videographer, 0, {},
         TrimAnchoring::bestSelfie, 22.5, 15},
        {"landing and interview", 60, ClipType::landingAndInterview, CameraType::videographer, 0, {},
         TrimAnchoring::centre, 15, 30},
        {"0.8 s clip", 0.8, ClipType::regular, CameraType::videographer, 0, {}, TrimAnchoring::centre, 0.5, -0.2},
        {"freefall has no length", 60, ClipType::freefall, CameraType::videographer, 0, {}, TrimAnchoring::centre,
         0.5, 59},
        {"skip has no length", 30, ClipType::skip, CameraType::handcam, 0, {}, TrimAnchoring::end, 0.5, 28},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on each round, even when empty, so that the 10 s of the override row does not carry
        // over into the exit interview row, which expects the default 35 s.
        dzInfo->modifyInfo([&](DZInfo& info) { info.maxInterviewOverride = c.interviewOverride; });
        auto clip = Clip::make(placeholder("GX02" + std::to_string(1000 + ++n) + ".MP4"),
                               MediaTime::seconds(c.duration), std::nullopt);
        clip->setType(c.type);
        auto source = std::make_shared<FakeSource>();
        // Without a camera the clip gets no provider at all, which is a different case from a
        // source that reports no canopies.
        if (c.camera) {
            source->camera = *c.camera;
            source->canopies = c.canopies;
            clip->setVideoSourceInfoProvider(source);
        }
        const auto range = drive(clipType::initialRange(clip, c.anchoring));
        EXPECT_EQ(range, MediaTimeRange::seconds(c.start, c.length)) << range;
    }
}

TEST_F(ClipTypeAdditionsTests, NamesSymbolsAndPicker) {
    const auto selectable = clipType::selectableTypes();
    EXPECT_EQ(selectable, (std::vector{ClipType::introInterview, ClipType::regular, ClipType::freefall,
                                       ClipType::canopy, ClipType::landing, ClipType::exitInterview,
                                       ClipType::landingAndInterview, ClipType::skip}));
    EXPECT_EQ(clipType::displayName(ClipType::introClip), "Intro Video");
    EXPECT_EQ(clipType::displayName(ClipType::regular), "Footage");
    EXPECT_EQ(clipType::displayName(ClipType::skip), "Hide");
    EXPECT_EQ(clipType::displayName(ClipType::exitInterview), "Outro");
    EXPECT_EQ(clipType::displayName(ClipType::landingAndInterview), "Land + Outro");
    EXPECT_EQ(clipType::displayName(ClipType::undetermined), "Analysing...");
    for (const auto t : clipType::allCases()) {
        EXPECT_FALSE(clipType::displayName(t).empty());
        // customSymbol may be asked only once symbol has returned nothing: for a type that has a
        // symbol it ends the process, as the next test shows.
        if (!clipType::symbol(t)) {
            EXPECT_FALSE(clipType::customSymbol(t).empty());
        }
    }
    EXPECT_EQ(clipType::symbol(ClipType::qrCode), "qrcode");
    EXPECT_EQ(clipType::customSymbol(ClipType::landingAndInterview), "landing");
    EXPECT_EQ(clipType::compatibleTypes(ClipType::landing),
              (std::vector{ClipType::landing, ClipType::landingAndInterview}));
    EXPECT_FALSE(clipType::compatibleTypes(ClipType::canopy));
}

TEST_F(ClipTypeAdditionsTests, CustomSymbolOfATypeWithSymbolStops) {
    // The call runs in a child process, which must die with this name in its error output; the
    // test run itself goes on.
    EXPECT_DEATH(clipType::customSymbol(ClipType::regular), "customSymbol");
}

TEST_F(ClipTypeAdditionsTests, GoProNumbering) {
    // The last four digits give the second number and the two before them the first, which is 0
    // for a GOPR name. Letter case does not matter.
    EXPECT_EQ(goProNumbering("GOPR0123"), (GoProNumbering{0, 123}));
    EXPECT_EQ(goProNumbering("gh021234"), (GoProNumbering{2, 1234}));
    EXPECT_EQ(goProNumbering("GX010001"), (GoProNumbering{1, 1}));
    for (const char* none : {"GX01ABCD", "GOPRO123", "DJI_0001", "GH0112345", ""})
        EXPECT_FALSE(goProNumbering(none)) << none;
}

// --- Clips from paths -------------------------------------------------------------------------------------------

TEST_F(ClipTypeAdditionsTests, PathClipOfAMissingFileIsNothingAndSilent) {
    LogLines log;
    EXPECT_FALSE(run(PathClip::build(dir.path() / "none.mp4", ClipType::outroClip)));
    EXPECT_TRUE(log.texts(log::Error).empty());
}

TEST_F(ClipTypeAdditionsTests, PathClipOfACorruptFileLogsOnce) {
    LogLines log;
    const auto path = dir.path() / "corrupt.mp4";
    // The temporary stream closes at the end of this statement, so the garbage is on disk before
    // the build reads it.
    std::ofstream(path) << "garbage";
    EXPECT_FALSE(run(PathClip::build(path, ClipType::introClip)));
    const auto errors = log.texts(log::Error);
    // Stops the test here when nothing was logged, because the next lines read the first entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Unable to load duration. ", 0), 0u);
    EXPECT_NE(errors[0].find(" - " + path.string()), std::string::npos);
}

TEST_F(ClipTypeAdditionsTests, PathClipTrimmedRanges) {
    MediaFixtureSpec spec;
    spec.durationSeconds = 2.0;
    spec.rotationDegrees = 270;
    const auto path = dir.path() / "outro.mp4";
    writeMediaFixture(path, spec);
    auto outro = run(PathClip::build(path, ClipType::outroClip));
    ASSERT_TRUE(outro);
    EXPECT_EQ(outro->orientation(), Orientation::left);
    EXPECT_EQ(outro->trackPreferredOrientation(), Orientation::left);
    // An outro loses its first half second. The expected length comes from the clip's own duration
    // rather than the 2.0 of the spec, so the written file need not last exactly that long.
    EXPECT_EQ(outro->trimmedRange(), (MediaTimeRange{MediaTime::seconds(0.5), outro->duration() - 0.5}));
    EXPECT_EQ(run(outro->focusCenter(MediaTime::seconds(1))), 0.5);
    EXPECT_TRUE(outro->censorRanges().empty());
    EXPECT_FALSE(outro->listenToCustomer());
    // The range follows the current type: as an intro the same clip runs from zero to its full
    // duration, without being built again.
    outro->setType(ClipType::introClip);
    EXPECT_EQ(outro->trimmedRange(), (MediaTimeRange{MediaTime::zero(), outro->duration()}));

    MediaFixtureSpec tiny;
    tiny.durationSeconds = 0.3;
    const auto tinyPath = dir.path() / "tiny.mp4";
    writeMediaFixture(tinyPath, tiny);
    auto shortOutro = run(PathClip::build(tinyPath, ClipType::outroClip));
    ASSERT_TRUE(shortOutro);
    // Half a second is more than this 0.3 s clip has, so the start is held at the clip's end and
    // the length at zero instead of 0.3 - 0.5 = -0.2.
    EXPECT_EQ(shortOutro->trimmedRange().start, shortOutro->duration());
    EXPECT_EQ(shortOutro->trimmedRange().duration, MediaTime::zero());
}

TEST_F(ClipTypeAdditionsTests, PathClipWithoutVideoKeepsNoOrientation) {
    MediaFixtureSpec spec;
    spec.withVideo = false;
    spec.audio = FixtureAudio{};
    const auto path = dir.path() / "sound.mp4";
    writeMediaFixture(path, spec);
    auto clip = run(PathClip::build(path, ClipType::outroClip));
    ASSERT_TRUE(clip);
    // A file with sound but no video still makes a clip; its orientation is left empty instead of
    // being given a default.
    EXPECT_FALSE(clip->orientation());
    EXPECT_FALSE(clip->trackPreferredOrientation());
}

TEST_F(ClipTypeAdditionsTests, PathClipQuestionsThatNeedAnalysisStop) {
    MediaFixtureSpec spec;
    const auto path = dir.path() / "intro.mp4";
    writeMediaFixture(path, spec);
    auto clip = run(PathClip::build(path, ClipType::introClip));
    ASSERT_TRUE(clip);
    EXPECT_DEATH(clip->interestPoint(InterestType::exit), "Not implemented - interestPoint");
}

} // namespace
} // namespace vlm::test
