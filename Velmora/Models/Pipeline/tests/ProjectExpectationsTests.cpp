// Every rule of the jump's problem list at its threshold: just below, at and just above, as tables.
#include "AnalysisResults/ClipAnalysis.h"
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

namespace vlm::test {
namespace {

using Case = ProjectError::Case;

// The problems as their messages: each group is de-duplicated and its order is not defined.
std::set<std::string> messages(const std::vector<ProjectError>& problems) {
    // A set also hides a problem listed twice, so the tests that care about repeats count or
    // compare the problems themselves.
    std::set<std::string> out;
    for (const auto& p : problems)
        out.insert(p.message());
    return out;
}
// Lets a table write its expected problems as a braced list. Both sides of a comparison get their
// text from message(), so the tables test which problems appear, not how they are worded.
std::set<std::string> messages(std::initializer_list<ProjectError> problems) { return messages(std::vector(problems)); }

ProjectError plain(Case c) { return ProjectError::plain(c); }

// A footage file for a clip to point at (a clip whose file is gone is marked missing).
void footageAt(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "footage";
}

// What a table says about a clip; fields left out give an untrimmed regular clip of 60 s with no
// points and no known resolution. Designated initialisers must name the fields in the order they
// are declared.
struct ClipSpec {
    ClipType type = ClipType::regular;
    double duration = 60;
    std::optional<CGSize> resolution = std::nullopt;
    double leftTrim = 0;
    double rightTrim = 0;
    // The analysis' trims; the clip's own when absent (the user has not moved them).
    std::optional<double> aiLeftTrim = std::nullopt;
    // Times in seconds, in the order in which the clip will list its points.
    std::vector<std::pair<InterestType, double>> points = {};
};

class ProjectExpectationsTest : public ::testing::Test {
protected:
    // Declared first because the override below takes its path from it; members are destroyed in
    // reverse order, so the override ends before the directory object goes.
    TempDir dir;
    Dependencies::Override<ImportFolderProviderKey> imports{std::make_shared<FixedFolderProvider>(dir.path() / "imports")};
    // Numbers the file names in the order the clips are made: the first is GX010001.MP4, the next
    // GX010002.MP4. A test that expects certain file names must set it back for each row of its
    // table.
    int files = 0;

    // A clip of a real (tiny) file, its values exactly as given.
    ClipRef clip(const ClipSpec& s) {
        Clip::Record r{};
        r.folderName = "2026_1217_1200";
        r.fileName = fmt::format("GX01{:04}.MP4", ++files);
        footageAt(dir.path() / "imports" / r.folderName / r.fileName);
        r.type = s.type;
        r.leftTrimSeconds = s.leftTrim;
        r.rightTrimSeconds = s.rightTrim;
        r.aiLeftTrimSeconds = s.aiLeftTrim.value_or(s.leftTrim);
        r.aiRightTrimSeconds = s.rightTrim;
        for (const auto& [type, at] : s.points)
            r.points.push_back({type, at, at, std::nullopt, std::nullopt});
        r.duration = MediaTime::seconds(s.duration);
        r.resolution = s.resolution;
        auto c = Clip::fromRecord(r);
        // Guards the tables: were the type or trim changed on the way in, a row would test another
        // value than the one it names.
        EXPECT_EQ(c->type(), s.type);
        EXPECT_EQ(c->leftTrimSeconds(), s.leftTrim);
        return c;
    }
    // Makes the clips in list order, so file numbers follow the position in the source, and across
    // sources the order in which they are built.
    VideoMediaSourceRef source(CameraType camera, std::vector<ClipSpec> specs) {
        ClipList clips;
        for (const auto& s : specs)
            clips.push_back(clip(s));
        return VideoMediaSource::make(camera, clips);
    }
};

// A rate below 50 counts as low. The frame ratio is the shorter side over the longer, whichever
// way up the picture is: 1080/1440 is exactly 0.75 and passes, 1080/1441 is about 0.7495 and does
// not, 1080/1436 is about 0.752 and passes. 16:9 gives 0.5625. The ratio matters only for a
// videographer's camera and while 4:3 is encouraged.
TEST_F(ProjectExpectationsTest, CameraRatesModelsAndFrameShapesAtTheirThresholds) {
    struct Row {
        const char* name;
        // Absent information gives no problem, unlike information that is present but has no
        // model.
        std::optional<CameraInfo> info;
        CameraType camera;
        // Without a size, or with a size of zero, the shape is not judged.
        std::optional<CGSize> firstResolution;
        bool encourage43;
        std::set<std::string> expected;
    };
    const auto gopro = [](std::optional<float> fps) { return CameraInfo{"GoPro", "HERO12 Black", std::nullopt, fps}; };
    const auto low = messages({plain(Case::lowFPS)});
    const auto notFull = messages({plain(Case::notFullFrame)});
    const Row rows[] = {
        {"49.9 fps", gopro(49.9f), CameraType::handcam, std::nullopt, true, low},
        {"49.99 fps", gopro(49.99f), CameraType::handcam, std::nullopt, true, low},
        {"50 fps", gopro(50.0f), CameraType::handcam, std::nullopt, true, {}},
        {"50.01 fps", gopro(50.01f), CameraType::handcam, std::nullopt, true, {}},
        {"no rate known", gopro(std::nullopt), CameraType::handcam, std::nullopt, true, {}},
        {"no model", CameraInfo{"Sony", std::nullopt, std::nullopt, 60.0f}, CameraType::handcam, std::nullopt, true,
         messages({plain(Case::notGoPro)})},
        {"no model, 25 fps", CameraInfo{std::nullopt, std::nullopt, std::nullopt, 25.0f}, CameraType::handcam,
         std::nullopt, true, messages({plain(Case::notGoPro), plain(Case::lowFPS)})},
        {"no camera information", std::nullopt, CameraType::handcam, std::nullopt, true, {}},
        {"16:9", std::nullopt, CameraType::videographer, CGSize{1920, 1080}, true, notFull},
        {"ratio just below 0.75", std::nullopt, CameraType::videographer, CGSize{1441, 1080}, true, notFull},
        {"ratio 0.75", std::nullopt, CameraType::videographer, CGSize{1440, 1080}, true, {}},
        {"ratio just above 0.75", std::nullopt, CameraType::videographer, CGSize{1436, 1080}, true, {}},
        {"portrait, ratio just below 0.75", std::nullopt, CameraType::videographer, CGSize{1080, 1441}, true, notFull},
        {"portrait, ratio 0.75", std::nullopt, CameraType::videographer, CGSize{1080, 1440}, true, {}},
        {"square", std::nullopt, CameraType::videographer, CGSize{1080, 1080}, true, {}},
        {"16:9 without the 4:3 encouragement", std::nullopt, CameraType::videographer, CGSize{1920, 1080}, false, {}},
        {"16:9 on a handcam", std::nullopt, CameraType::handcam, CGSize{1920, 1080}, true, {}},
        {"first clip of unknown size", std::nullopt, CameraType::videographer, std::nullopt, true, {}},
        {"first clip of no size", std::nullopt, CameraType::videographer, CGSize{0, 0}, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the first clip's shape counts.
        auto s = source(row.camera, {{.resolution = row.firstResolution}, {.resolution = CGSize{1920, 1080}}});
        s->setCameraInfo(row.info);
        const ProjectExpectations expected{.encourage43Filming = row.encourage43};
        // The whole set is compared, so a row also fails when a problem it does not expect turns
        // up.
        EXPECT_EQ(messages(expectations::sourceProblems(*VideoSources::make({s}), expected)), row.expected);
    }
}

// Clips out of order by rank (unranked types do not count) say what the main video loses to the order: the
// types its steps pass over or leave behind.
TEST_F(ProjectExpectationsTest, ClipOrderByRankLeavesUnrankedTypesOutAndSaysWhatTheVideoLacks) {
    using T = ClipType;
    // A row gives the types in clip order and the types that its message must name. For landing,
    // canopy, freefall the freefall comes last though it ranks before both, so the two clips ahead
    // of it are lost; the message lists them by rank, as Canopy, Landing, not in clip order. Equal
    // ranks in a row, such as two freefalls, are in order.
    struct Row {
        std::vector<ClipType> types;
        const char* message; // none: in order
    };
    const std::string lacks = "Clips are not in expected order: the main video will have no ";
    const Row rows[] = {
        {{T::freefall, T::introInterview}, "Freefall"},
        {{T::freefall, T::introInterview, T::canopy, T::landing, T::exitInterview}, "Freefall"},
        {{T::introInterview, T::regular, T::freefall, T::canopy, T::landing}, nullptr},
        {{T::introInterview, T::freefall, T::canopy, T::landing, T::exitInterview}, nullptr},
        {{T::freefall, T::freefall, T::canopy}, nullptr},
        {{T::landingAndInterview, T::exitInterview}, nullptr},
        {{T::exitInterview, T::landing}, "Outro"},
        {{T::canopy, T::qrCode, T::skip, T::freefall}, "Canopy"},
        {{T::regular, T::introClip, T::outroClip}, nullptr},
        {{T::landing, T::canopy, T::freefall}, "Canopy, Landing"},
    };
    for (const auto& row : rows) {
        std::vector<ClipSpec> specs;
        std::string name;
        for (const auto type : row.types) {
            specs.push_back({.type = type});
            name += std::string(enumText(type)) + " ";
        }
        SCOPED_TRACE(name);
        // Two sources out of order still give the problem once.
        auto sources = VideoSources::make({source(CameraType::videographer, specs), source(CameraType::handcam, specs)});
        const auto problems = expectations::sourceProblems(*sources, {});
        // A vector, not a set, so that a second copy of the problem would show; other kinds of
        // problem that these clips may raise are left out.
        std::vector<std::string> order;
        for (const auto& p : problems)
            if (p.kind() == Case::outOfOrder)
                order.push_back(p.message());
        EXPECT_EQ(order, row.message ? std::vector<std::string>{lacks + row.message} : std::vector<std::string>{});
    }
    // The inner braces stand for one default clip, so neither source is empty and the shared
    // camera type is the only problem.
    auto twoHandcams = VideoSources::make({source(CameraType::handcam, {{}}), source(CameraType::handcam, {{}})});
    EXPECT_EQ(messages(expectations::sourceProblems(*twoHandcams, {})), messages({plain(Case::duplicateCameraTypes)}));
}

// A freefall is measured between exit and opening, whichever comes first, and must reach 30 s, or
// 20 s at the lower warning level. A landing needs 2 s trimmed off its start under a videographer
// and 1 s under a handcam or without a source; 1.5 s is therefore too little for the first and
// enough for a handcam.
TEST_F(ProjectExpectationsTest, FreefallLengthAndLandingPaddingAtTheirThresholds) {
    struct Row {
        const char* name;
        ClipSpec clip;
        std::optional<CameraType> camera; // none: a clip without a source
        ShortFreefallLevel level;
        std::set<std::string> expected;
    };
    // Every row's clip is made by one of these rather than by {}: GCC 12's optimiser took a {}-made clip's points
    // for uninitialised where the table was destroyed.
    const auto exitAndOpening = [](double exit, double opening) {
        // 90 s of footage keep both points of each row inside the clip: the latest opening is at
        // 40.01 s.
        return ClipSpec{.type = ClipType::freefall, .duration = 90,
                        .points = {{InterestType::exit, exit}, {InterestType::opening, opening}}};
    };
    // A length of 29.99 puts the exit at 10 s and the opening at 39.99 s.
    const auto freefall = [&](double length) { return exitAndOpening(10, 10 + length); };
    const auto landing = [](double leftTrim) {
        return ClipSpec{.type = ClipType::landing, .duration = 30, .leftTrim = leftTrim,
                        .points = {{InterestType::landing, 15}}};
    };
    const ClipSpec canopy{.type = ClipType::canopy, .duration = 30};
    const auto regular = ShortFreefallLevel::regular;
    const auto lower = ShortFreefallLevel::lower;
    const auto shortFreefall = messages({plain(Case::shortFreefall)});
    const auto padding = messages({plain(Case::notEnoughPaddingForCrossfade)});
    const auto v = CameraType::videographer;
    const auto h = CameraType::handcam;
    // The handcam rows round the same way as the videographer's: 0.996 s is 120/120 and passes,
    // 0.99 s is 119/120 and gives the problem.
    const Row rows[] = {
        {"freefall 29.99 s", freefall(29.99), v, regular, shortFreefall},
        {"freefall 30 s", freefall(30), v, regular, {}},
        {"freefall 30.01 s", freefall(30.01), v, regular, {}},
        {"freefall 25 s", freefall(25), v, regular, shortFreefall},
        {"freefall 25 s, lower warning", freefall(25), v, lower, {}},
        {"freefall 19.99 s, lower warning", freefall(19.99), v, lower, shortFreefall},
        {"freefall 20 s, lower warning", freefall(20), v, lower, {}},
        {"freefall 20.01 s, lower warning", freefall(20.01), v, lower, {}},
        {"opening before exit, 29.99 s apart", exitAndOpening(40, 10.01), v, regular, shortFreefall},
        {"landing, videographer, trimmed 1.99 s", landing(1.99), v, regular, padding},
        {"landing, videographer, trimmed 2 s", landing(2), v, regular, {}},
        {"landing, videographer, trimmed 2.01 s", landing(2.01), v, regular, {}},
        {"landing, videographer, trimmed 1.5 s", landing(1.5), v, regular, padding},
        // Both durations count at 1/120 s: 1.996 s is 240/120, 1.995 s is 239/120.
        {"landing, videographer, trimmed 1.996 s", landing(1.996), v, regular, {}},
        {"landing, videographer, trimmed 1.995 s", landing(1.995), v, regular, padding},
        {"landing, handcam, trimmed 0.996 s", landing(0.996), h, regular, {}},
        {"landing, handcam, trimmed 0.99 s", landing(0.99), h, regular, padding},
        {"landing, handcam, trimmed 1 s", landing(1), h, regular, {}},
        {"landing, handcam, trimmed 1.5 s", landing(1.5), h, regular, {}},
        {"landing without a source, trimmed 0.99 s", landing(0.99), std::nullopt, regular, padding},
        {"landing without a source, trimmed 1 s", landing(1), std::nullopt, regular, {}},
        {"canopy trimmed 0 s", canopy, v, regular, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = clip(row.clip);
        // Holds the source until the row ends. clipProblems gets only the clip, so the camera that
        // sets the landing's limit has to be reached through it.
        std::shared_ptr<VideoMediaSource> holder;
        if (row.camera)
            holder = VideoMediaSource::make(*row.camera, {c});
        ASSERT_EQ(c->interestPoints().size(), row.clip.points.size());
        const ProjectExpectations expected{.shortFreefallWarning = row.level};
        EXPECT_EQ(messages(expectations::clipProblems(*c, expected)), row.expected);
    }
}

// The exit and opening are 5 s apart, far under 30 s, so a freefall check would have reported a
// problem of its own. The comparison with a vector of one element proves that it did not.
TEST_F(ProjectExpectationsTest, AnUnpositionedPointIsReportedInsteadOfTheFreefallCheck) {
    auto c = clip({.type = ClipType::freefall, .duration = 90,
                   .points = {{InterestType::exit, 10}, {InterestType::opening, 15}}});
    c->interestPoints()[1]->setUnableToPosition(true);
    EXPECT_EQ(expectations::clipProblems(*c, {}),
              std::vector{ProjectError::interestPointNotPositioned(InterestType::opening)});
}

// Without an override the longest accepted interview is 42 s. An override gets 2 s of grace: at
// 50, 52 s still passes and 52.01 s does not; at 28, 30.01 s is too long. The rule looks only at
// the primary source.
TEST_F(ProjectExpectationsTest, IntroInterviewLengthAgainstTheLimitWhileItsTrimsAreTheAnalysis) {
    struct Row {
        const char* name;
        double duration;
        std::optional<double> maxOverride;
        bool userTrimmed;
        bool inPrimary;
        bool tooLong;
    };
    const Row rows[] = {
        {"41.99 s", 41.99, std::nullopt, false, true, false},
        {"42 s", 42, std::nullopt, false, true, false},
        {"42.01 s", 42.01, std::nullopt, false, true, true},
        {"45 s", 45, std::nullopt, false, true, true},
        {"45 s under an override of 50", 45, 50.0, false, true, false},
        {"52 s under an override of 50", 52, 50.0, false, true, false},
        {"52.01 s under an override of 50", 52.01, 50.0, false, true, true},
        {"30.01 s under an override of 28", 30.01, 28.0, false, true, true},
        {"45 s, trims moved by the user", 45, std::nullopt, true, true, false},
        {"45 s in the other source", 45, std::nullopt, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ClipSpec intro{.type = ClipType::introInterview, .duration = row.duration};
        const ClipSpec plainClip{.type = ClipType::regular};
        auto primary = source(CameraType::videographer, {row.inPrimary ? intro : plainClip});
        auto other = source(CameraType::handcam, {row.inPrimary ? plainClip : intro});
        // Sources start primary: the primary source is the first one still marked, wherever it stands.
        other->setPrimary(false);
        // The trims as the analysis placed them; the user may have moved one since.
        const auto& introClip = (row.inPrimary ? primary : other)->clips().front();
        // Has to come before the trim is moved: it takes the trims as they stand, and a moved one
        // would then pass for the analysis' own.
        introClip->rememberAutomaticTrims();
        // Half a second off 45 s leaves 44.5 s, still over 42 s, so the row can only pass because
        // the trim was moved, not because the clip got short enough.
        if (row.userTrimmed)
            introClip->setLeftTrimSeconds(introClip->leftTrimSeconds() + 0.5);
        // The other source stands first, so a check that took the first source for the primary one
        // would fail here.
        auto sources = VideoSources::make({other, primary});
        const ProjectExpectations expected{.maxInterviewOverride = row.maxOverride};
        const auto problems = expectations::analysisProblems(*sources, expected);
        // Counted, because the clips also lack expected types and those problems are of no
        // interest here.
        EXPECT_EQ(std::count(problems.begin(), problems.end(), plain(Case::overlyLongIntroInterview)),
                  row.tooLong ? 1 : 0);
    }
}

// Freefall, intro interview and exit interview are expected whatever the camera, the landing only
// with a videographer or with the switch on. A landingAndInterview clip covers both the landing
// and the exit interview, but in the primary source it is a problem of its own. Types are gathered
// over both sources.
TEST_F(ProjectExpectationsTest, ExpectedClipTypesDependOnTheCamerasAndTheSelfieLandingSwitch) {
    using T = ClipType;
    const auto missing = [](std::initializer_list<ClipType> types) {
        std::set<std::string> out;
        for (const auto t : types)
            out.insert(ProjectError::missingClipType(t).message());
        return out;
    };
    struct Row {
        const char* name;
        std::vector<std::pair<CameraType, std::vector<ClipType>>> sources;
        bool selfieLanding;
        std::set<std::string> expected;
    };
    const auto h = CameraType::handcam;
    const auto v = CameraType::videographer;
    auto combined = missing({});
    combined.insert(plain(Case::combinedLandingAndInterview).message());
    // In the last row only the empty source is reported, although three types are missing too:
    // missing types are not listed while a source has no clips.
    const Row rows[] = {
        {"selfie only, no landing expected", {{h, {T::freefall, T::introInterview, T::exitInterview}}}, false, {}},
        {"selfie only, landing expected", {{h, {T::freefall, T::introInterview, T::exitInterview}}}, true,
         missing({T::landing})},
        {"a videographer expects the landing", {{v, {T::introInterview, T::freefall, T::exitInterview}}}, false,
         missing({T::landing})},
        {"nothing typed yet", {{v, {T::regular}}}, false,
         missing({T::freefall, T::introInterview, T::landing, T::exitInterview})},
        {"landing and interview in the primary source", {{v, {T::introInterview, T::freefall, T::landingAndInterview}}},
         false, combined},
        {"landing and interview in the second source",
         {{v, {T::introInterview, T::freefall}}, {h, {T::landingAndInterview}}}, false, {}},
        {"types spread over two sources",
         {{v, {T::introInterview, T::landing}}, {h, {T::freefall, T::exitInterview}}}, false, {}},
        {"a source without clips", {{v, {T::freefall}}, {h, {}}}, false, messages({plain(Case::noClips)})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VideoSources::SourceList list;
        for (const auto& [camera, types] : row.sources) {
            // Trimmed by 3 s a landing clears its 2 s, and from the exit at 5 s to the opening at
            // 50 s are 45 s, above the 30 s. Each clip gets all three points, whatever its type.
            std::vector<ClipSpec> specs;
            // Freefalls long enough, landings with room before them: only the expected types are in question.
            for (const auto t : types)
                specs.push_back({.type = t, .duration = 60, .leftTrim = 3,
                                 .points = {{InterestType::exit, 5}, {InterestType::opening, 50}, {InterestType::landing, 30}}});
            list.push_back(source(camera, specs));
        }
        const ProjectExpectations expected{.editExpectsSelfieLanding = row.selfieLanding};
        EXPECT_EQ(messages(expectations::analysisProblems(*VideoSources::make(list), expected)), row.expected);
    }
}

TEST_F(ProjectExpectationsTest, AMissingFreefallNamesTheLikeliestFreefallTypedFromItsPictureAlone) {
    // Without a freefall, the likeliest freefall is the longest clip between the aircraft (QR card, interview)
    // and the canopy flight, whatever type the allocation gave it: named with what staff can do when it was
    // typed from its picture alone (no exit and opening in its telemetry), not by hand. When it was not, the
    // advice comes without a name; with no clip typed from its picture at all, the camera type is to check.
    using T = ClipType;
    // How a clip came by its type: an analysis without telemetry moments, one with them, or no
    // analysis at all.
    enum class Analysis { picture, telemetry, none };
    struct Spec {
        T type;
        double duration;
        Analysis analysis;
        bool byHand = false;
    };
    // The three possible answers: advice without a clip's name, the plain missing type, and advice
    // that names a file and the type it got.
    const auto unnamed = ProjectError::freefallReadFromPicture();
    const auto missing = ProjectError::missingClipType(T::freefall);
    const auto named = [](const char* file, T type) { return ProjectError::freefallReadFromPicture({file, type}); };
    struct Row {
        const char* name;
        std::vector<Spec> clips;
        ProjectError expected;
    };
    // Length is weighed only among clips that lie where a freefall can. In the sunset row the
    // regular clip of 90 s is longer than the landing of 30 s but comes after it, so the landing
    // is named. When the likeliest clip was typed by hand, no second choice is offered: the 90 s
    // clip behind it stays unnamed.
    const Row rows[] = {
        // The horizon behind the jumpers: the first of two canopy clips straight after the aircraft.
        {"freefall read as canopy", {{T::introInterview, 20, Analysis::picture}, {T::canopy, 45, Analysis::picture},
                                     {T::canopy, 20, Analysis::picture}}, named("GX010002.MP4", T::canopy)},
        {"a landing longer than a hidden clip", {{T::skip, 40, Analysis::picture}, {T::landing, 50, Analysis::picture}},
         named("GX010002.MP4", T::landing)},
        {"a hidden clip longer than the landing", {{T::skip, 40, Analysis::picture}, {T::landing, 30, Analysis::picture}},
         named("GX010001.MP4", T::skip)},
        // A sunset: the freefall reads as grass, the canopy flight after it as nothing in particular.
        {"sunset freefall read as the landing", {{T::qrCode, 4, Analysis::picture}, {T::introInterview, 10, Analysis::picture},
                                                 {T::landing, 30, Analysis::picture}, {T::regular, 90, Analysis::picture},
                                                 {T::exitInterview, 12, Analysis::picture}}, named("GX010003.MP4", T::landing)},
        // Haze with no clip before it: the allocation made the freefall the interview, nothing lies between it
        // and the canopy flight.
        {"hazy freefall typed as the interview", {{T::qrCode, 4, Analysis::picture}, {T::introInterview, 40, Analysis::picture},
                                                  {T::canopy, 120, Analysis::picture},
                                                  {T::landingAndInterview, 30, Analysis::picture}}, unnamed},
        {"grey freefall before a long canopy flight", {{T::introInterview, 10, Analysis::picture}, {T::regular, 50, Analysis::picture},
                                                       {T::canopy, 150, Analysis::picture},
                                                       {T::landingAndInterview, 30, Analysis::picture}}, named("GX010002.MP4", T::regular)},
        {"the likeliest typed by hand", {{T::introInterview, 10, Analysis::picture}, {T::landing, 40, Analysis::picture, true},
                                         {T::regular, 90, Analysis::picture}}, unnamed},
        {"footage after the canopy", {{T::canopy, 45, Analysis::telemetry}, {T::regular, 10, Analysis::picture}}, unnamed},
        {"every clip from its telemetry", {{T::canopy, 45, Analysis::telemetry}}, missing},
        {"set by hand", {{T::canopy, 45, Analysis::picture, true}}, missing},
        {"not analysed", {{T::canopy, 45, Analysis::none}}, missing},
        {"only a landing", {{T::landing, 45, Analysis::picture}}, named("GX010001.MP4", T::landing)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The expected names count from the row's first clip; without this, only the first row
        // would find its clips under the names it expects.
        files = 0;
        std::vector<ClipSpec> specs;
        for (const auto& c : row.clips)
            specs.push_back({.type = c.type, .duration = c.duration});
        auto camera = source(CameraType::handcam, specs);
        for (std::size_t i = 0; i < row.clips.size(); ++i) {
            const auto& clip = camera->clips()[i];
            clip->setTypeSetByHand(row.clips[i].byHand);
            // Leaves the file without an analysis state: the clip then does not count as typed
            // from its picture.
            if (row.clips[i].analysis == Analysis::none)
                continue;
            // The frame list is empty in both cases, so the presence of moments alone tells a
            // telemetry clip from a picture clip.
            std::optional<ClipAnalysis::TelemetryMoments> moments;
            if (row.clips[i].analysis == Analysis::telemetry)
                moments = ClipAnalysis::TelemetryMoments{3, 40, std::nullopt};
            clip->file()->setAnalysisState(
                ImportFile::AnalysisState::loadedClip(std::make_shared<ClipAnalysis>(std::vector<FrameAnalysis>{}, std::nullopt, moments)));
        }
        const auto problems = expectations::analysisProblems(*VideoSources::make({camera}), {});
        const auto& expected = row.expected;
        EXPECT_EQ(std::count(problems.begin(), problems.end(), expected), 1) << expected.message();
        // Advice and the plain missing type exclude each other: together they must come to one, so
        // a row fails if both are listed or if a second clip is named.
        EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                                [](const ProjectError& e) {
                                    // Advice counts whatever clip it names, a missing type only
                                    // for the freefall: these rows lack other types as well.
                                    return e.kind() == Case::freefallReadFromPicture ||
                                           e == ProjectError::missingClipType(T::freefall);
                                }),
                  1);
    }
}

// The project's list: clip-content problems only once the analyse step is done, and an edit across a threshold
// changes what the list shows.
TEST(ProjectExpectations, TheProjectListsClipProblemsOnceAnalysedAndFollowsAnEditAcrossAThreshold) {
    PipelineEnv env;
    // Points the import folder into the environment's temporary directory, so file->path() below
    // leads there and footageAt() can write the file.
    Dependencies::Override<ImportFolderProviderKey> imports{std::make_shared<FixedFolderProvider>(env.dir.path() / "imports")};
    auto p = env.makeProject({CameraType::videographer}, namedBooking());
    // The starting point is a project with no problems, so what shows later comes from the edits
    // below.
    EXPECT_TRUE(messages(expectations::problems(*p, ProjectExpectations::current())).empty());

    auto file = ImportFile::make("2026_1217_1300", "GX010001.MP4");
    footageAt(file->path());
    auto landing = Clip::make(file, MediaTime::seconds(30), std::nullopt);
    landing->setType(ClipType::landing);
    landing->setLeftTrimSeconds(1.5);
    p->videoSources()->setSources({VideoMediaSource::make(CameraType::videographer, {landing})});
    // Called after each edit so that projectErrors() holds a list made from the present state.
    p->recomputeProblems();
    // Reads the list anew at each call and matches by kind alone, so a missing clip type may be
    // any type.
    const auto shows = [&](Case c) {
        const auto& list = p->projectErrors();
        return std::any_of(list.begin(), list.end(), [&](const ProjectError& e) { return e.kind() == c; });
    };
    EXPECT_FALSE(shows(Case::notEnoughPaddingForCrossfade)) << "the analyse step has not run";
    EXPECT_FALSE(shows(Case::missingClipType));

    // Sets the status without a run id, so the step counts as done though it has not run.
    p->analyseStep()->setStatus(StepStatus::done(), std::nullopt);
    p->recomputeProblems();
    EXPECT_TRUE(shows(Case::notEnoughPaddingForCrossfade));
    // The only clip is a landing, so the freefall and both interviews are missing.
    EXPECT_TRUE(shows(Case::missingClipType));

    landing->setLeftTrimSeconds(2);
    p->recomputeProblems();
    EXPECT_EQ(landing->leftTrimSeconds(), 2);
    EXPECT_FALSE(shows(Case::notEnoughPaddingForCrossfade));

    // No booking, a source without clips before analysis, steps without problems: only the booking is missing.
    auto bare = env.makeProject({CameraType::videographer});
    EXPECT_EQ(expectations::problems(*bare, ProjectExpectations::current()), std::vector{plain(Case::noBooking)});
}

} // namespace
} // namespace vlm::test
