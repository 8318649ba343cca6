#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include "Velmora/Models/Pipeline/AnalyseStep.h"
#include "Velmora/Models/Pipeline/FindBookingStep.h"
#include "Velmora/Models/Pipeline/PhotosStep.h"
#include "Platform/XPC/XPCError.h"
#include "Music/MusicDownloader.h"
#include "Music/MusicHealth.h"
#include "Music/MusicLibrary.h"
#include "TYHelpers/Bundle.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/DataFolders.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"
#include "Velmora/Models/Project/ProjectListState.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

namespace {

const std::vector<std::string> ranThrough{"done", "done", "done", "done", "done", "done", "done", "blocked"};

// The settings of renders in flight the cancel tests run under, with how many of a jump's four are in flight.
struct InFlightCase {
    int setting;
    int inFlight;
};
const InFlightCase inFlightCases[] = {{1, 1}, {ProjectPipeline::allRenders, 4}};

// A jump started with renders of 30 s on the test clock, once `inFlight` of them are under way.
ProjectRef renderingJump(PipelineEnv& env, int inFlight) {
    env.renderer->takes = 30s;
    auto p = env.makeProject();
    p->startProcessingIfNeeded();
    spinUntil([&] { return env.renderer->inFlight == inFlight; });
    return p;
}

} // namespace

TEST(ProjectPipeline, BuildsItsStepsInOrderWithTheirStartingStatus) {
    PipelineEnv env;
    auto p = env.makeProject({CameraType::videographer}, namedBooking());
    const auto& steps = PipelineEnv::pipeline(p)->processSteps();
    std::vector<std::string> kinds;
    for (const auto& s : steps)
        kinds.push_back(processStepType::name(s->type()));
    const std::vector<std::string> expected{"findBooking", "analyse", "photos", "render", "render", "render", "render", "upload"};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(steps[0]->status(), StepStatus::done()); // a booking: nothing to find
    EXPECT_EQ(steps[1]->status(), StepStatus::ready());
}

TEST(ProjectPipeline, RunsTheRoadToTheUploadStepWhichWaitsForApproval) {
    PipelineEnv env;
    auto p = env.makeProject();
    p->startProcessingIfNeeded();
    env.settle(p);
    EXPECT_EQ(PipelineEnv::statuses(p), ranThrough);
    EXPECT_EQ(env.renderer->calls, 4);
    EXPECT_EQ(*env.extractions, 1);
    EXPECT_TRUE(p->renderedInfo());
    for (const auto& step : PipelineEnv::pipeline(p)->renderSteps())
        EXPECT_TRUE(Project::isCompleteMovie(*p->rendersFolder() / (step->renderType().id() + ".mp4")));
    EXPECT_TRUE(env.loggedContaining("Processing Pending:\n findBooking:" + uuidText(p->id()) + " - done"));
    EXPECT_EQ(env.renderer->formats["insta_videographer"].portrait, true);
    EXPECT_EQ(env.renderer->formats["main_videographer"].portrait, false);
    EXPECT_EQ(env.renderer->timeouts.front(), 240);
    EXPECT_FALSE(p->processingFinishedAt());
}

TEST(ProjectPipeline, ARenderTypeWhosePlanHasNoVideoStepsIsWithdrawnNotRendered) {
    PipelineEnv env;
    env.emptyPlans->insert("freefall_videographer");
    auto p = env.makeProject();
    auto pipeline = PipelineEnv::pipeline(p);
    p->startProcessingIfNeeded();
    env.settle(p);
    const RenderType freefall{RenderKind::freefall, RenderSource::videographer};
    EXPECT_EQ(env.renderer->calls, 3);
    EXPECT_EQ(std::count(env.renderer->names.begin(), env.renderer->names.end(),
                         uuidText(p->id()) + " - freefall_videographer"),
              0);
    EXPECT_FALSE(pipeline->renderStep(freefall)) << "the step is taken out, not left done or failed";
    const auto types = *p->renderTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), freefall), 0);
    EXPECT_EQ(PipelineEnv::statuses(p), (std::vector<std::string>{"done", "done", "done", "done", "done", "done", "blocked"}));
    EXPECT_FALSE(std::filesystem::exists(*p->rendersFolder() / "freefall_videographer.mp4"));
    EXPECT_TRUE(env.logged("Render type freefall_videographer not offered for " + uuidText(p->id()) +
                           ": its plan has no video steps (the footage has no clip this edit is made of)"));
    EXPECT_FALSE(env.loggedContaining("Failed: ")) << "no retry is scheduled";

    // New rendered information (footage or clip types changed) offers the type again.
    env.emptyPlans->clear();
    run(p->restartProcessing(ProcessStepType::photos, "clip types changed"));
    env.settle(p);
    ASSERT_TRUE(pipeline->renderStep(freefall));
    EXPECT_EQ(pipeline->renderStep(freefall)->status(), StepStatus::done());
}

// The cuts of the freefall (Freefall, WOW - Highlights, Insta) made of a jump's footage without any freefall would
// be a few seconds of interview or canopy: the type is withdrawn with its log line, as an edit without footage
// is. The main edit tells the jump's story whatever footage it has, and is rendered.
TEST(ProjectPipeline, AFreefallCutWithoutFreefallFootageIsWithdrawn) {
    using Steps = std::vector<std::pair<ClipType, double>>;
    struct Case {
        const char* name;
        RenderType type;
        Steps steps;
        bool withdrawn;
        std::string logged;
    };
    const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
    const RenderType insta{RenderKind::insta, RenderSource::videographer};
    const RenderType freefall{RenderKind::freefall, RenderSource::videographer};
    const RenderType main{RenderKind::main, RenderSource::videographer};
    const Case cases[] = {
        {"highlights of an intro interview alone", highlights, {{ClipType::introInterview, 2.0}}, true,
         "its plan has no freefall footage (2.0 s of intro_interview)"},
        {"insta of a handcam jump without freefall", insta,
         {{ClipType::regular, 1.1}, {ClipType::introClip, 0.5}}, true,
         "its plan has no freefall footage (1.6 s of regular, intro_clip)"},
        {"freefall of canopy alone", freefall, {{ClipType::canopy, 4.0}}, true,
         "its plan has no freefall footage (4.0 s of canopy)"},
        {"highlights with freefall", highlights, {{ClipType::introInterview, 1.5}, {ClipType::freefall, 6.0}}, false, ""},
        {"main of an intro interview alone", main, {{ClipType::introInterview, 2.0}}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineEnv env;
        (*env.plans)[c.type.id()] = {c.steps};
        auto p = env.makeProject();
        auto pipeline = PipelineEnv::pipeline(p);
        p->startProcessingIfNeeded();
        env.settle(p);
        const auto types = *p->renderTypes();
        const auto rendered = std::count(env.renderer->names.begin(), env.renderer->names.end(),
                                         uuidText(p->id()) + " - " + c.type.id());
        EXPECT_EQ(rendered, c.withdrawn ? 0 : 1);
        EXPECT_EQ(std::count(types.begin(), types.end(), c.type), c.withdrawn ? 0 : 1);
        EXPECT_EQ(pipeline->renderStep(c.type) == nullptr, c.withdrawn);
        if (c.withdrawn)
            EXPECT_TRUE(env.logged("Render type " + c.type.id() + " not offered for " + uuidText(p->id()) + ": " +
                                   c.logged));
        else
            EXPECT_EQ(pipeline->renderStep(c.type)->status(), StepStatus::done());
        EXPECT_FALSE(env.loggedContaining("Failed: ")) << "no retry is scheduled";
    }
}

// A plan whose sound is the music alone, with no music to play, would be silent from end to end: it is not
// rendered (the step retries on the clock, as music may arrive meanwhile) and the jump says why.
TEST(ProjectPipeline, AMusicOnlyPlanWithoutMusicIsNotRenderedUntilMusicComes) {
    PipelineEnv env;
    const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
    (*env.plans)[highlights.id()] = {{{ClipType::freefall, 6.0}}, false, false};
    auto p = env.processedProject();
    auto pipeline = PipelineEnv::pipeline(p);
    auto step = pipeline->renderStep(highlights);
    ASSERT_TRUE(step);
    EXPECT_EQ(std::count(env.renderer->names.begin(), env.renderer->names.end(),
                         uuidText(p->id()) + " - " + highlights.id()),
              0);
    EXPECT_EQ(step->status().kind(), StepStatus::Case::retrying);
    EXPECT_FALSE(std::filesystem::exists(*p->rendersFolder() / (highlights.id() + ".mp4")));
    EXPECT_TRUE(env.logged("Render type " + highlights.id() + " not rendered for " + uuidText(p->id()) +
                           ": its plan has music sound only and no music to play"));
    const auto problems = expectations::problems(*p, ProjectExpectations::current());
    EXPECT_NE(std::find(problems.begin(), problems.end(),
                        ProjectError::noMusic("this render's sound is music only and there is no music to play")),
              problems.end());
    EXPECT_EQ(env.projectServices->scans, 0) << "nothing to scan: the footage is not at fault";

    // Music arrives before the next try: the render is made, and the problem goes.
    (*env.plans)[highlights.id()].music = true;
    env.clock->advance(10s + 100ms);
    env.settle(p);
    EXPECT_EQ(step->status(), StepStatus::done());
    const auto after = expectations::problems(*p, ProjectExpectations::current());
    for (const auto& e : after)
        EXPECT_NE(e.kind(), ProjectError::Case::noMusic) << e.message();
}

// A movie made without music (there was none to play) is made again once the music library gains tracks, while
// the jump is not approved; a word from the library without new tracks, or about an approved jump, makes
// nothing again.
TEST(ProjectPipeline, MoviesMadeWithoutMusicAreMadeAgainOnceMusicComes) {
    for (const bool approved : {false, true}) {
        SCOPED_TRACE(approved ? "approved" : "not approved");
        PipelineEnv env;
        Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
        const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
        (*env.plans)[highlights.id()] = {{{ClipType::freefall, 6.0}}, true, false};
        auto p = env.processedProject();
        auto pipeline = PipelineEnv::pipeline(p);
        auto step = pipeline->renderStep(highlights);
        ASSERT_TRUE(step);
        ASSERT_EQ(step->status(), StepStatus::done());
        EXPECT_EQ(env.renderer->started[highlights.id()], 1);
        EXPECT_TRUE(p->renderedInfo()->madeWithoutMusic(highlights));
        EXPECT_TRUE(env.logged("Render type " + highlights.id() + " rendered for " + uuidText(p->id()) +
                               " without music: there is none to play"));
        ASSERT_TRUE(p->withoutMusicLine());
        EXPECT_NE(p->withoutMusicLine()->find(step->title()), std::string::npos) << *p->withoutMusicLine();
        if (approved)
            p->setApproved(true);

        // The library says it changed, still without music: nothing is made again.
        postNotification(MusicDownloader::libraryChangedNotification);
        env.settle(p);
        EXPECT_EQ(env.renderer->started[highlights.id()], 1);

        writeDropzoneMusic(MusicStore(DataFolders::music()));
        (*env.plans)[highlights.id()].music = true;
        postNotification(MusicDownloader::libraryChangedNotification);
        env.settle(p);
        EXPECT_EQ(env.renderer->started[highlights.id()], approved ? 1 : 2);
        EXPECT_EQ(p->renderedInfo()->madeWithoutMusic(highlights), approved);
        EXPECT_EQ(step->status(), StepStatus::done());

        // The same tracks again: nothing more.
        postNotification(MusicDownloader::libraryChangedNotification);
        env.settle(p);
        EXPECT_EQ(env.renderer->started[highlights.id()], approved ? 1 : 2);
        pipeline->cancel();
        processEvents();
    }
}

// At a start, offline (no word from the library comes), a movie made without music is made again when the music
// folder on disk has a track long enough for its music (6 s), unless the jump was approved; a track too short for
// it, or none, makes nothing again. A movie recorded before its seconds were kept takes any track for long enough.
TEST(ProjectPipeline, AtAStartMoviesMadeWithoutMusicAreMadeAgainWhenTheLibraryOnDiskHasATrackForThem) {
    struct Case {
        const char* name;
        std::optional<int> trackSeconds; // the track on disk at the start
        bool approved;
        bool secondsKept;
        bool remade;
    };
    const Case cases[] = {
        {"a track long enough", 10, false, true, true},
        {"a track too short", 5, false, true, false},
        {"no track", std::nullopt, false, true, false},
        {"approved", 10, true, true, false},
        {"the seconds not kept", 5, false, false, true},
    };
    const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
    const std::vector<RenderType> others{{RenderKind::main, RenderSource::videographer},
                                         {RenderKind::freefall, RenderSource::videographer},
                                         {RenderKind::insta, RenderSource::videographer}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineEnv env;
        Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
        (*env.plans)[highlights.id()] = {{{ClipType::freefall, 6.0}}, true, false};
        // The jump's other movies have their music.
        for (const auto& type : others)
            (*env.plans)[type.id()] = {{{ClipType::freefall, 1.0}}, true, true};
        {
            auto p = env.processedProject();
            ASSERT_EQ(p->renderedInfo()->rendersWithoutMusic, std::vector<RenderType>{highlights});
            EXPECT_EQ(p->renderedInfo()->musicSecondsNeeded(highlights), 6.0);
            if (c.approved)
                p->setApproved(true);
            if (!c.secondsKept) {
                auto info = *p->renderedInfo();
                info.musicSecondsWithoutMusic.clear();
                p->setRenderedInfo(std::move(info));
            }
            p->save();
            PipelineEnv::pipeline(p)->cancel();
            processEvents();
        }
        ASSERT_EQ(env.renderer->started[highlights.id()], 1);
        if (c.trackSeconds)
            writeDropzoneMusic(MusicStore(DataFolders::music()), {}, *c.trackSeconds);
        (*env.plans)[highlights.id()].music = true;

        const auto loaded = Project::loadAll();
        ASSERT_EQ(loaded.size(), 1u);
        const auto& p = loaded.front();
        const auto pipeline = PipelineEnv::pipeline(p);
        ASSERT_EQ(pipeline->renderStep(highlights)->status(), StepStatus::done());
        EXPECT_EQ(p->renderedInfo()->musicSecondsNeeded(highlights), (c.secondsKept ? std::optional(6.0) : std::nullopt));
        p->startProcessingIfNeeded();
        // Approval waits for the movie made again.
        EXPECT_EQ(pipeline->remakingWithMusic(), c.remade);
        env.settle(p);
        EXPECT_EQ(env.renderer->started[highlights.id()], c.remade ? 2 : 1);
        for (const auto& type : others)
            EXPECT_EQ(env.renderer->started[type.id()], 1) << type.id();
        EXPECT_EQ(pipeline->renderStep(highlights)->status(), StepStatus::done());
        EXPECT_EQ(p->renderedInfo()->madeWithoutMusic(highlights), !c.remade);
        EXPECT_EQ(p->withoutMusicLine().has_value(), !c.remade);
        EXPECT_FALSE(pipeline->remakingWithMusic());

        // The library's word with the same tracks makes nothing more.
        postNotification(MusicDownloader::libraryChangedNotification);
        env.settle(p);
        EXPECT_EQ(env.renderer->started[highlights.id()], c.remade ? 2 : 1);
        pipeline->cancel();
        processEvents();
    }
}

// A track on disk that cannot be played is no track: at a start, a movie made without music is not made again for
// one (a 0-byte, text, truncated or 2 GB sparse file with its sidecar), approval does not wait for a remake, and the
// file is named: in the log, and by the library in the Status window and the jump's problems.
TEST(ProjectPipeline, AtAStartATrackThatCannotBePlayedMakesNothingAgainAndIsNamed) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
    };
    const auto text = [](const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    const Case cases[] = {
        {"0 bytes", [&](const std::filesystem::path& f) { text(f, ""); }},
        {"text", [&](const std::filesystem::path& f) { text(f, "#EXTM3U\nnot music\n"); }},
        {"truncated", [](const std::filesystem::path& f) {
             const auto whole = f.parent_path() / "whole.tmp";
             std::filesystem::rename(f, whole);
             writeTruncatedCopy(whole, f, 0.5);
             std::filesystem::remove(whole);
         }},
        {"2 GB sparse", [&](const std::filesystem::path& f) {
             text(f, "");
             std::filesystem::resize_file(f, std::uintmax_t(2) << 30);
         }},
    };
    const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineEnv env;
        Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
        auto health = std::make_shared<MusicHealth>();
        Dependencies::Override<MusicHealthKey> healthOverride(health);
        (*env.plans)[highlights.id()] = {{{ClipType::freefall, 6.0}}, true, false};
        {
            auto p = env.processedProject();
            ASSERT_TRUE(p->renderedInfo()->madeWithoutMusic(highlights));
            p->save();
            PipelineEnv::pipeline(p)->cancel();
            processEvents();
        }
        // A track long enough by its sidecar, its sound gone bad.
        const MusicStore store(DataFolders::music());
        writeDropzoneMusic(store, {}, 10);
        const std::string key = "road-10-sum";
        c.write(store.audioURL(key));
        (*env.plans)[highlights.id()].music = true;

        const auto loaded = Project::loadAll();
        ASSERT_EQ(loaded.size(), 1u);
        const auto& p = loaded.front();
        const auto pipeline = PipelineEnv::pipeline(p);
        p->startProcessingIfNeeded();
        EXPECT_FALSE(pipeline->remakingWithMusic()) << "approval waits for a remake";
        env.settle(p);
        EXPECT_EQ(env.renderer->started[highlights.id()], 1) << "made again";
        EXPECT_TRUE(p->renderedInfo()->madeWithoutMusic(highlights));
        EXPECT_EQ(pipeline->renderStep(highlights)->status(), StepStatus::done());
        EXPECT_TRUE(env.loggedContaining("Music file " + key + ".m4a cannot be played, so it is no track: "));

        MusicLibrary library(std::make_shared<const MusicStore>(DataFolders::music()));
        ASSERT_TRUE(spinUntil([&] { return health->trackCount().has_value(); }));
        ASSERT_EQ(health->unplayableTracks().size(), 1u);
        EXPECT_EQ(health->unplayableTracks()[0].rfind("Road (" + key + ".m4a): ", 0), 0u) << health->unplayableTracks()[0];
        const auto named = "the music library has no track that can be played (" + health->unplayableTracks()[0] + ")";
        EXPECT_EQ(health->silentRendersReason(), named);
        const auto problems = expectations::problems(*p, ProjectExpectations::current());
        EXPECT_EQ(std::count(problems.begin(), problems.end(), ProjectError::noMusic(named)), 1) << named;

        // The library's word with the same files makes nothing either.
        postNotification(MusicDownloader::libraryChangedNotification);
        env.settle(p);
        EXPECT_EQ(env.renderer->started[highlights.id()], 1);
        EXPECT_FALSE(pipeline->remakingWithMusic());
        pipeline->cancel();
        processEvents();
    }
}

// A render already under way when the music comes was planned without it: once it ends it is made again with
// the music, unless the jump was approved meanwhile (its movie without music is then the customer's). Music that
// does not fit the edit leaves the remade movie without music, and the same tracks again make nothing more.
TEST(ProjectPipeline, ARenderUnderWayWhenTheMusicComesIsMadeAgainOnceItEnds) {
    struct Case {
        const char* name;
        bool approvedMeanwhile;
        bool musicFits;
        int renders;
    };
    const Case cases[] = {
        {"made again with the music", false, true, 2},
        {"approved while it rendered", true, true, 1},
        {"the music does not fit", false, false, 2},
    };
    for (const auto inFlight : inFlightCases)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", renders in flight " + std::to_string(inFlight.setting));
            RendersInFlight setting(inFlight.setting);
            PipelineEnv env;
            Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
            const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
            (*env.plans)[highlights.id()] = {{{ClipType::freefall, 6.0}}, true, false};
            env.renderer->takesFor[highlights.id()] = 30s;
            auto p = env.makeProject();
            auto pipeline = PipelineEnv::pipeline(p);
            p->startProcessingIfNeeded();
            spinUntil([&] { return env.renderer->started[highlights.id()] == 1 && env.renderer->inFlight > 0; });
            ASSERT_EQ(pipeline->renderStep(highlights)->status(), StepStatus::running());

            writeDropzoneMusic(MusicStore(DataFolders::music()), {}, 5); // a short track: quick to write
            (*env.plans)[highlights.id()].music = c.musicFits;
            postNotification(MusicDownloader::libraryChangedNotification);
            processEvents();
            if (c.approvedMeanwhile)
                p->setApproved(true);
            env.drive(p, 10s);
            const auto step = pipeline->renderStep(highlights);
            EXPECT_EQ(env.renderer->started[highlights.id()], c.renders);
            EXPECT_EQ(step->status(), StepStatus::done());
            EXPECT_EQ(p->renderedInfo()->madeWithoutMusic(highlights), !c.musicFits || c.approvedMeanwhile);
            EXPECT_EQ(env.log.count("Music has come: " + step->title() + " of " + uuidText(p->id()) +
                                    " is made again with it"),
                      std::size_t(c.renders - 1));

            // The same tracks again: nothing is made again.
            postNotification(MusicDownloader::libraryChangedNotification);
            env.drive(p, 10s);
            EXPECT_EQ(env.renderer->started[highlights.id()], c.renders);
            pipeline->cancel();
            processEvents();
        }
}

// Tracks in the library, none long enough for an edit's music: its movie is made with the clips' own sound and
// the jump says why, as it does for an empty library (which says it once, for the library).
TEST(ProjectPipeline, MusicThatDoesNotFitAnEditIsAProblemOfTheJump) {
    const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
    const auto tooShort = ProjectError::noMusic("no track of the music library is long enough for WOW - Highlights "
                                                "(6 s of music)");
    for (const bool tracks : {false, true}) {
        SCOPED_TRACE(tracks ? "tracks in the library" : "an empty library");
        PipelineEnv env;
        Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
        if (tracks)
            writeDropzoneMusic(MusicStore(DataFolders::music()), {}, 5); // a short track: quick to write
        (*env.plans)[highlights.id()] = {{{ClipType::freefall, 6.0}}, true, false};
        auto p = env.processedProject();
        auto pipeline = PipelineEnv::pipeline(p);
        ASSERT_EQ(pipeline->renderStep(highlights)->status(), StepStatus::done());
        EXPECT_TRUE(p->renderedInfo()->madeWithoutMusic(highlights));
        const auto& problems = p->projectErrors();
        EXPECT_EQ(std::count(problems.begin(), problems.end(), tooShort), tracks ? 1 : 0) << tooShort.message();

        // Made again with music that fits: the problem goes.
        (*env.plans)[highlights.id()].music = true;
        run(pipeline->restart(ProcessStepType::render, "test"));
        env.settle(p);
        const auto& after = p->projectErrors();
        EXPECT_EQ(std::count(after.begin(), after.end(), tooShort), 0);
    }
}

TEST(ProjectPipeline, AFailingRenderRetriesOnTheClockWithoutHoldingUpTheOthers) {
    PipelineEnv env;
    env.renderer->outcomes["main_videographer"] = FakeRenderService::Outcome::fail;
    auto p = env.makeProject();
    auto pipeline = PipelineEnv::pipeline(p);
    p->startProcessingIfNeeded();
    env.settle(p);
    auto main = pipeline->renderStep({RenderKind::main, RenderSource::videographer});
    ASSERT_EQ(main->status().kind(), StepStatus::Case::retrying);
    EXPECT_EQ(main->status().attempt(), 1);
    // The other renders ran meanwhile; the upload step waits while a render retries.
    EXPECT_EQ(env.renderer->calls, 4);
    EXPECT_EQ(pipeline->firstStep(ProcessStepType::upload)->status(), StepStatus::ready());
    EXPECT_TRUE(env.loggedContaining("Processing Pending:"));

    env.clock->advance(10s);
    processEvents();
    EXPECT_EQ(env.renderer->calls, 4); // not yet: the timer fires 0.1 s after the retry time
    env.clock->advance(100ms);
    env.settle(p);
    EXPECT_EQ(env.renderer->calls, 5);
    EXPECT_TRUE(env.logged("Retrying Full Adventure. Attempt #1"));
    EXPECT_EQ(main->status().attempt(), 2);
    // The first retry's failure ran the one-time media scan.
    EXPECT_EQ(env.projectServices->scans, 1);

    for (const auto wait : {40s, 90s, 160s, 250s}) {
        env.clock->advance(wait + 100ms);
        env.settle(p);
    }
    EXPECT_EQ(env.renderer->calls, 9);
    EXPECT_EQ(main->status(), StepStatus::failed());
    EXPECT_EQ(main->retryCount(), 5);
    EXPECT_TRUE(env.logged("Render failed - media already scanned for this jump, not scanning again"));
    EXPECT_EQ(env.projectServices->scans, 1);
    // A failed render does not stop the road: the upload step is reached (and waits for approval).
    EXPECT_EQ(pipeline->firstStep(ProcessStepType::upload)->status(), StepStatus::blocked());
    EXPECT_TRUE(pipeline->hasFailedStep());
}

// Two renders at once across the application, one at a time per jump; or one jump at a time with all of its
// renders in flight together (they hold one render permit between them).
TEST(ProjectPipeline, AtMostTwoRendersOrOneJumpsRendersRunAtOnceAcrossProjects) {
    struct Case {
        const char* name;
        int rendersInFlight;
        int inFlight; // of the projects that got a permit
        int queued;   // the others' renders, waiting for one
    };
    const Case cases[] = {
        {"one render of a jump at a time", 1, 2, 1},
        {"all of a jump's renders together, one jump at a time", ProjectPipeline::allRenders, 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RendersInFlight setting(c.rendersInFlight);
        PipelineEnv env;
        env.renderer->takes = 30s;
        std::vector<ProjectRef> projects{env.makeProject(), env.makeProject({CameraType::handcam}), env.makeProject()};
        for (auto& p : projects)
            p->startProcessingIfNeeded();
        auto queuedRenders = [&] {
            int queued = 0;
            for (auto& p : projects)
                for (const auto& s : PipelineEnv::pipeline(p)->renderSteps())
                    queued += s->status() == StepStatus::queued();
            return queued;
        };
        spinUntil([&] { return env.renderer->inFlight == c.inFlight && queuedRenders() == c.queued; });
        const int queued = queuedRenders();
        EXPECT_EQ(env.renderer->inFlight, c.inFlight);
        EXPECT_EQ(queued, c.queued);
        for (const auto& s : PipelineEnv::pipeline(projects[2])->renderSteps())
            EXPECT_NE(s->status(), StepStatus::running()) << s->title();
        for (auto& p : projects)
            env.drive(p, 30s);
        EXPECT_EQ(env.renderer->calls, 12);
        EXPECT_EQ(env.renderer->maxInFlight, c.inFlight);
        EXPECT_EQ(stepSemaphores::render().available(), 2);
        EXPECT_EQ(stepSemaphores::renderRounds().available(), 1);
    }
}

// The renders that may run are sent together, up to the setting; the upload step starts only once every render
// has ended, the slowest too.
TEST(ProjectPipeline, AJumpsRendersAreInFlightTogetherAndTheUploadWaitsForEveryOne) {
    struct Case {
        const char* name;
        int rendersInFlight;
        int together;
    };
    const Case cases[] = {
        {"all of them", ProjectPipeline::allRenders, 4},
        {"two at a time", 2, 2},
        {"one after another", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RendersInFlight setting(c.rendersInFlight);
        PipelineEnv env;
        env.renderer->takes = 30s;
        env.renderer->takesFor["main_videographer"] = 90s;
        auto p = env.makeProject();
        auto pipeline = PipelineEnv::pipeline(p);
        auto* upload = pipeline->firstStep(ProcessStepType::upload);
        int renderingWhenUploadStarted = 0;
        bool uploadStarted = false;
        QObject::connect(upload, &PipelineStep::statusChanged, [&] {
            if (uploadStarted || upload->status() == StepStatus::ready())
                return;
            uploadStarted = true;
            for (const auto& s : pipeline->renderSteps())
                renderingWhenUploadStarted += s->status() != StepStatus::done();
        });
        p->startProcessingIfNeeded();
        spinUntil([&] { return env.renderer->inFlight == c.together; });
        EXPECT_EQ(env.renderer->inFlight, c.together);
        int running = 0;
        for (const auto& s : pipeline->renderSteps())
            running += s->status() == StepStatus::running();
        EXPECT_EQ(running, c.together);
        EXPECT_EQ(stepSemaphores::render().available(), 1) << "the jump's renders hold one permit";
        EXPECT_EQ(upload->status(), StepStatus::ready());
        env.drive(p, 30s);
        EXPECT_EQ(PipelineEnv::statuses(p), ranThrough);
        EXPECT_EQ(env.renderer->calls, 4);
        EXPECT_EQ(env.renderer->maxInFlight, c.together);
        EXPECT_TRUE(uploadStarted);
        EXPECT_EQ(renderingWhenUploadStarted, 0);
        EXPECT_EQ(stepSemaphores::render().available(), 2);
    }
}

// A render that fails while the others work is tried again when its pause is over, beside them, without waiting
// for them to end; the sequence goes on only once all of them have ended.
TEST(ProjectPipeline, AFailingRenderIsRetriedBesideTheOthersWhileTheyFinish) {
    RendersInFlight setting(ProjectPipeline::allRenders);
    PipelineEnv env;
    env.renderer->takes = 60s;
    env.renderer->takesFor["main_videographer"] = 0s;
    env.renderer->failuresLeft["main_videographer"] = 1;
    auto p = env.makeProject();
    auto pipeline = PipelineEnv::pipeline(p);
    auto main = pipeline->renderStep({RenderKind::main, RenderSource::videographer});
    auto* upload = pipeline->firstStep(ProcessStepType::upload);
    p->startProcessingIfNeeded();
    spinUntil([&] { return main->status().kind() == StepStatus::Case::retrying && env.renderer->inFlight == 3; });
    ASSERT_EQ(main->status().kind(), StepStatus::Case::retrying);
    EXPECT_EQ(env.renderer->inFlight, 3);

    env.clock->advance(10s);
    spinUntil([&] { return main->status() == StepStatus::done(); });
    EXPECT_EQ(main->status(), StepStatus::done());
    EXPECT_TRUE(env.logged("Retrying Full Adventure. Attempt #1"));
    EXPECT_EQ(env.renderer->started["main_videographer"], 2);
    EXPECT_EQ(env.renderer->inFlight, 3) << "the others are still at work";
    EXPECT_EQ(upload->status(), StepStatus::ready());
    EXPECT_TRUE(pipeline->hasSequentialProcessingTask()) << "the sequence waited for the retry, not the retry timer";
    EXPECT_FALSE(env.loggedContaining("Processing Pending:"));

    env.drive(p, 50s);
    EXPECT_EQ(PipelineEnv::statuses(p), ranThrough);
    EXPECT_EQ(env.renderer->calls, 5);
    EXPECT_EQ(main->retryCount(), 1);
}

// Two renders failing their retry together: one starts the jump's one-time media scan, the other waits for what it
// finds before its own retry is timed, so no retry plans from clips the scan has not yet marked.
TEST(ProjectPipeline, ARenderFailingBesideTheScanOfAnotherRetriesOnlyAfterTheScanEnded) {
    RendersInFlight setting(ProjectPipeline::allRenders);
    PipelineEnv env;
    env.projectServices->scanTakes = 100s;
    const std::vector<std::string> failing = {"main_videographer", "freefall_videographer"};
    for (const auto& id : failing)
        env.renderer->failuresLeft[id] = 2;
    auto p = env.makeProject();
    p->startProcessingIfNeeded();
    env.settle(p);
    // Up to 1,000 s of the test clock: two retries, 10 s and 40 s apart, and the 100 s scan between them.
    const auto finished = [&] { return PipelineEnv::statuses(p) == ranThrough; };
    for (int step = 0; step < 200 && !finished(); ++step) {
        env.clock->advance(5s);
        processEvents();
    }
    env.settle(p);
    EXPECT_EQ(env.projectServices->scans, 1);
    EXPECT_TRUE(env.logged("Render failed - media already scanned for this jump, not scanning again"));
    ASSERT_TRUE(env.projectServices->scanEnded);
    for (const auto& id : failing) {
        SCOPED_TRACE(id);
        const auto& starts = env.renderer->startedAt[id];
        ASSERT_EQ(starts.size(), 3u);
        EXPECT_GE(starts[2], *env.projectServices->scanEnded) << "the third try began while the scan still ran";
    }
    EXPECT_EQ(PipelineEnv::statuses(p), ranThrough);
}

// A render that finds its type cannot be offered takes it away while the others are in flight: they finish, none
// is cancelled or made again, and the render steps are rebuilt once the last has ended.
TEST(ProjectPipeline, ARenderWithdrawnBesideOthersLetsThemFinish) {
    RendersInFlight setting(ProjectPipeline::allRenders);
    PipelineEnv env;
    env.renderer->takes = 30s;
    env.emptyPlans->insert("freefall_videographer");
    auto p = env.makeProject();
    auto pipeline = PipelineEnv::pipeline(p);
    p->startProcessingIfNeeded();
    spinUntil([&] { return env.renderer->inFlight == 3; });
    ASSERT_EQ(env.renderer->inFlight, 3);
    EXPECT_TRUE(env.loggedContaining("Render type freefall_videographer not offered for "));
    EXPECT_EQ(pipeline->renderSteps().size(), 4u) << "rebuilt only once the others have ended";
    env.drive(p, 30s);
    EXPECT_EQ(env.renderer->calls, 3);
    EXPECT_EQ(env.log.count("Cancelled Velmora.RenderStep"), 0u);
    EXPECT_FALSE(pipeline->renderStep({RenderKind::freefall, RenderSource::videographer}));
    EXPECT_EQ(PipelineEnv::statuses(p), (std::vector<std::string>{"done", "done", "done", "done", "done", "done", "blocked"}));
}

// A restart while a jump's renders are in flight cancels every one of them; the new sequence renders each again
// and none of the old ones is left running beside the new ones.
TEST(ProjectPipeline, ARestartCancelsEveryRenderInFlight) {
    RendersInFlight setting(ProjectPipeline::allRenders);
    PipelineEnv env;
    auto p = renderingJump(env, 4);
    ASSERT_EQ(env.renderer->inFlight, 4);
    run(p->restartProcessing(ProcessStepType::photos, "test restart"));
    spinUntil([&] { return env.log.count("Cancelled Velmora.RenderStep") == 4; });
    EXPECT_EQ(env.log.count("Cancelled Velmora.RenderStep"), 4u);
    env.drive(p, 30s);
    EXPECT_EQ(PipelineEnv::statuses(p), ranThrough);
    EXPECT_EQ(env.renderer->calls, 8);
    for (const auto& [type, times] : env.renderer->started)
        EXPECT_EQ(times, 2) << type;
    EXPECT_EQ(env.renderer->maxInFlight, 4);
    EXPECT_EQ(env.renderer->inFlight, 0);
    EXPECT_EQ(stepSemaphores::render().available(), 2);
}

TEST(ProjectPipeline, RestartFromPhotosKeepsTheEarlierStepsAndRendersANewGeneration) {
    PipelineEnv env;
    auto p = env.makeProject();
    auto pipeline = PipelineEnv::pipeline(p);
    p->startProcessingIfNeeded();
    env.settle(p);
    const auto firstGeneration = p->renderedInfo()->uuid;
    const auto analyseChangedAt = pipeline->firstStep(ProcessStepType::analyse)->statusChangedAt();
    env.clock->advance(1s);

    run(p->restartProcessing(ProcessStepType::photos, "test restart"));
    env.settle(p);
    EXPECT_NE(p->renderedInfo()->uuid, firstGeneration);
    EXPECT_EQ(pipeline->firstStep(ProcessStepType::analyse)->statusChangedAt(), analyseChangedAt);
    EXPECT_EQ(*env.extractions, 2);
    EXPECT_EQ(env.renderer->calls, 8);
    EXPECT_EQ(PipelineEnv::statuses(p), ranThrough);
    EXPECT_TRUE(std::filesystem::exists(*p->rendersFolder() / "main_videographer.mp4"));
    EXPECT_FALSE(std::filesystem::exists(p->rendersFolder()->parent_path() / uuidText(firstGeneration)));
}

TEST(ProjectPipeline, RestartFromAKindItDoesNotHoldResetsEveryStep) {
    PipelineEnv env;
    auto p = env.makeProject({CameraType::videographer}, namedBooking());
    auto pipeline = PipelineEnv::pipeline(p);
    // Drop the render steps: a project without render types.
    p->setVideoSources(nullptr);
    pipeline->updateRenderSteps();
    env.settle(p);
    const auto analyseRuns = env.log.count("analyse:" + uuidText(p->id()) + " - ready");
    run(pipeline->restart(ProcessStepType::render, "no renders"));
    env.settle(p);
    EXPECT_GT(env.log.count("analyse:" + uuidText(p->id()) + " - ready"), analyseRuns);
}

TEST(ProjectPipeline, AChangeOfRenderTypesRebuildsTheRenderSteps) {
    PipelineEnv env;
    env.dz->modifyInfo([](DZInfo& info) { info.allowsVipUpgrade = true; });
    auto p = env.makeProject({CameraType::videographer, CameraType::handcam}, namedBooking());
    auto pipeline = PipelineEnv::pipeline(p);
    ASSERT_EQ(pipeline->renderSteps().size(), 4u);
    const auto oldMain = pipeline->renderStep({RenderKind::main, RenderSource::both});
    // A product without the combination: the videographer's renders are offered too.
    auto booking = namedBooking();
    booking.product = Product{};
    booking.product->selfie = true;
    p->setBooking(booking);
    EXPECT_TRUE(pipeline->renderTypesChanged());
    spinUntil([&] { return pipeline->renderSteps().size() == 8; });
    env.settle(p);
    ASSERT_EQ(pipeline->renderSteps().size(), 8u);
    EXPECT_FALSE(pipeline->renderTypesChanged());
    const auto& steps = pipeline->processSteps();
    EXPECT_EQ(steps[2]->type(), ProcessStepType::photos);
    const auto types = *p->renderTypes();
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(std::static_pointer_cast<RenderStep>(steps[3 + i])->renderType(), types[i]);
    EXPECT_EQ(steps.back()->type(), ProcessStepType::upload);
    EXPECT_EQ(oldMain->status(), StepStatus::ready()); // the step taken out was reset
    EXPECT_EQ(pipeline->renderStep({RenderKind::main, RenderSource::both})->status(), StepStatus::done());
}

TEST(ProjectPipeline, TwoStartsInARowLeaveOneSequence) {
    PipelineEnv env;
    env.renderer->takes = 30s;
    auto p = env.makeProject();
    auto pipeline = PipelineEnv::pipeline(p);
    pipeline->startSequentialProcessing();
    pipeline->startSequentialProcessing();
    EXPECT_TRUE(pipeline->hasSequentialProcessingTask());
    env.drive(p, 30s);
    EXPECT_FALSE(pipeline->hasSequentialProcessingTask());
    EXPECT_EQ(PipelineEnv::statuses(p), ranThrough);
    EXPECT_EQ(env.renderer->calls, 4);
}

TEST(ProjectPipeline, CancellingARunningProjectResumesInANewSequence) {
    for (const auto [renders, inFlight] : inFlightCases) {
        SCOPED_TRACE(renders);
        RendersInFlight setting(renders);
        PipelineEnv env;
        auto p = renderingJump(env, inFlight);
        auto pipeline = PipelineEnv::pipeline(p);
        ASSERT_EQ(env.renderer->inFlight, inFlight);
        pipeline->cancel();
        spinUntil([&] { return env.loggedContaining("Processing Pending (Cancelled):"); });
        EXPECT_TRUE(env.logged("Cancelling ProjectProcessor: " + uuidText(p->id())));
        // Not replaced, and steps remain: a new sequence picks up every cancelled render again.
        processEvents();
        EXPECT_TRUE(pipeline->hasSequentialProcessingTask());
        env.drive(p, 30s);
        EXPECT_EQ(PipelineEnv::statuses(p), ranThrough);
        EXPECT_EQ(env.renderer->calls, 4 + inFlight);
        EXPECT_EQ(env.renderer->maxInFlight, inFlight);
    }
}

// Deleting a project cancels its processing for good: the cancelled sequence does not start a successor, and no
// render it had in flight goes on.
TEST(ProjectPipeline, ADeletedProjectNeverStartsANewSequence) {
    for (const auto [renders, inFlight] : inFlightCases) {
        SCOPED_TRACE(renders);
        RendersInFlight setting(renders);
        PipelineEnv env;
        auto p = renderingJump(env, inFlight);
        auto pipeline = PipelineEnv::pipeline(p);
        ASSERT_EQ(env.renderer->calls, inFlight);
        p->deleteProject(false);
        spinUntil([&] { return env.loggedContaining("Processing Pending (Cancelled):"); });
        processEvents();
        EXPECT_FALSE(pipeline->hasSequentialProcessingTask());
        EXPECT_EQ(env.renderer->inFlight, 0);
        for (int i = 0; i < 6; ++i) {
            env.clock->advance(30s);
            processEvents();
        }
        EXPECT_EQ(env.renderer->calls, inFlight);
        p->startProcessingIfNeeded();
        pipeline->startSequentialProcessing();
        EXPECT_FALSE(pipeline->hasSequentialProcessingTask());
    }
}

TEST(ProjectPipeline, KeepsTheMachineAwakeWhileASequenceWorksAndReleasesItOnEveryPath) {
    PipelineEnv env;
    env.renderer->takes = 30s;
    auto p = env.makeProject();
    auto pipeline = PipelineEnv::pipeline(p);
    p->startProcessingIfNeeded();
    spinUntil([&] { return env.renderer->inFlight > 0; });
    EXPECT_EQ(*env.power->held, 1);
    EXPECT_EQ(env.power->reasons.front(), "VLM Project Processing");
    // A sequence that is replaced releases its lock when it ends; a cancelled one too.
    pipeline->startSequentialProcessing();
    processEvents();
    pipeline->cancel();
    env.drive(p, 30s);
    spinUntil([&] { return *env.power->held == 0; });
    EXPECT_EQ(*env.power->held, 0);
    EXPECT_GE(env.power->reasons.size(), 2u);
    // Without logind (no lock can be taken) the road still runs.
    env.power->unavailable = true;
    env.renderer->takes = 0s;
    run(pipeline->restart(ProcessStepType::photos, "again"));
    env.settle(p);
    EXPECT_EQ(PipelineEnv::statuses(p), ranThrough);
    EXPECT_EQ(*env.power->held, 0);
}

// A sequence that fails outside any step says so with the project's id, ends, and leaves its steps as they were.
TEST(ProjectPipeline, ASequenceThatFailsOutsideItsStepsLogsProcessingFailed) {
    PipelineEnv env;
    env.power->failure = "the session bus went away";
    auto p = env.makeProject();
    auto pipeline = PipelineEnv::pipeline(p);
    p->startProcessingIfNeeded();
    env.settle(p);
    EXPECT_FALSE(pipeline->hasSequentialProcessingTask());
    EXPECT_EQ(env.log.count("Processing Failed: " + uuidText(p->id()) + ", the session bus went away"), 1u);
    EXPECT_EQ(env.renderer->calls, 0);
    for (const auto& step : pipeline->processSteps())
        EXPECT_NE(step->status().kind(), StepStatus::Case::running) << step->title();
}

TEST(ProjectPipeline, NoCustomerNameReachesTheLog) {
    PipelineEnv env;
    env.renderer->outcomes["highlights_videographer"] = FakeRenderService::Outcome::fail;
    auto p = env.makeProject({CameraType::videographer}, namedBooking("Ada Lovelace"));
    p->startProcessingIfNeeded();
    env.settle(p);
    PipelineEnv::pipeline(p)->cancel();
    processEvents();
    ASSERT_EQ(p->name(), "Ada Lovelace");
    for (const auto& line : env.log.texts())
        EXPECT_EQ(line.find("Ada Lovelace"), std::string::npos) << line;
    EXPECT_EQ(env.renderer->names.front(), uuidText(p->id()) + " - main_videographer");
}

// The service's success alone does not make a render done: the movie must read whole.
TEST(ProjectPipeline, ARenderIsDoneOnlyWhenItsMovieIsComplete) {
    PipelineEnv env;
    env.renderer->outcomes["main_videographer"] = FakeRenderService::Outcome::cutShort;
    auto p = env.makeProject();
    auto pipeline = PipelineEnv::pipeline(p);
    p->startProcessingIfNeeded();
    env.settle(p);
    auto main = pipeline->renderStep({RenderKind::main, RenderSource::videographer});
    EXPECT_EQ(main->status().kind(), StepStatus::Case::retrying);
    EXPECT_TRUE(env.logged("Render reported success without a complete movie: " + uuidText(p->id()) +
                           " - main_videographer"));
}

// Each render is in the project's file while the service has it, with whether its movie is made without music
// and the music it needs: the service may finish it after the application has ended. Once the service has
// answered (made, or failed of its own) the note goes; a cancel or a lost service leaves it, and the next start
// knows a movie the service finished meanwhile for what it is: made without music, made again once music comes.
TEST(ProjectPipeline, ARenderIsNotedInTheProjectsFileWhileTheServiceHasIt) {
    enum class End { made, failed, serviceLost, cancelled };
    struct Case {
        const char* name;
        End end;
        bool noteStays;
    };
    const Case cases[] = {
        {"made", End::made, false},
        {"failed by the service", End::failed, false},
        {"the service lost", End::serviceLost, true},
        {"cancelled", End::cancelled, true},
    };
    const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
    const auto id = highlights.id();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineEnv env;
        Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
        (*env.plans)[id] = {{{ClipType::freefall, 6.0}}, true, false};
        // The jump's other movies have their music.
        for (const auto kind : {RenderKind::main, RenderKind::freefall, RenderKind::insta})
            (*env.plans)[RenderType{kind, RenderSource::videographer}.id()] = {{{ClipType::freefall, 1.0}}, true, true};
        if (c.end == End::failed)
            env.renderer->outcomes[id] = FakeRenderService::Outcome::fail;
        if (c.end == End::serviceLost) {
            env.renderer->outcomes[id] = FakeRenderService::Outcome::fail;
            env.renderer->errors[id] = std::make_exception_ptr(XPCRemoteError::connectionInterrupted("corrabin"));
        }
        if (c.end == End::cancelled)
            env.renderer->takesFor[id] = 30s;
        auto p = env.makeProject();
        const auto file = p->projectPath() / Project::fileName;
        const auto savedNote = [&]() -> nlohmann::json {
            const auto saved = nlohmann::json::parse(readText(file), nullptr, false);
            if (saved.is_object() && saved.contains("rendersUnderWay"))
                for (const auto& note : saved["rendersUnderWay"])
                    if (note.at("renderType") == nlohmann::json(highlights))
                        return note;
            return nullptr;
        };
        std::vector<nlohmann::json> seenAsked;
        env.renderer->onAsked = [&](const std::string& asked) {
            if (asked == id)
                seenAsked.push_back(savedNote());
        };
        p->startProcessingIfNeeded();
        spinUntil([&] { return env.renderer->started[id] == 1 && env.renderer->inFlight == (c.end == End::cancelled); });
        if (c.end == End::cancelled)
            PipelineEnv::pipeline(p)->cancel();
        processEvents();
        env.clock->advance(1s);
        processEvents();
        ASSERT_EQ(seenAsked.size(), 1u);
        ASSERT_TRUE(seenAsked[0].is_object()) << "not in the file as the service was asked";
        EXPECT_EQ(seenAsked[0].at("withoutMusic"), true);
        EXPECT_EQ(seenAsked[0].at("musicSeconds"), 6.0);
        EXPECT_EQ(p->rendersUnderWay(), c.noteStays ? std::vector<RenderType>{highlights} : std::vector<RenderType>{});
        EXPECT_EQ(savedNote().is_object(), c.noteStays);
        EXPECT_EQ(p->renderedInfo()->madeWithoutMusic(highlights), c.end == End::made);
        const auto movie = *p->rendersFolder() / (id + ".mp4");
        PipelineEnv::pipeline(p)->cancel();
        processEvents();
        p.reset();
        if (!c.noteStays)
            continue;

        // The service finished the movie after the application ended; the next start takes it as made without
        // music, and the music that comes makes it again.
        std::filesystem::copy_file(finishedMovie(), movie);
        const auto loaded = Project::loadAll();
        ASSERT_EQ(loaded.size(), 1u);
        const auto& started = loaded.front();
        const auto pipeline = PipelineEnv::pipeline(started);
        EXPECT_EQ(pipeline->renderStep(highlights)->status(), StepStatus::done());
        EXPECT_TRUE(started->renderedInfo()->madeWithoutMusic(highlights));
        EXPECT_EQ(started->renderedInfo()->musicSecondsNeeded(highlights), 6.0);
        ASSERT_TRUE(started->withoutMusicLine());
        EXPECT_NE(started->withoutMusicLine()->find(pipeline->renderStep(highlights)->title()), std::string::npos);
        env.renderer->outcomes.clear();
        env.renderer->takesFor.clear();
        writeDropzoneMusic(MusicStore(DataFolders::music()), {}, 10);
        (*env.plans)[id].music = true;
        started->startProcessingIfNeeded();
        EXPECT_TRUE(pipeline->remakingWithMusic());
        env.settle(started);
        EXPECT_EQ(env.renderer->started[id], 2);
        EXPECT_FALSE(started->renderedInfo()->madeWithoutMusic(highlights));
        EXPECT_FALSE(started->withoutMusicLine());
        pipeline->cancel();
        processEvents();
    }
}

// A movie cut short at the render's own name (size above 0) is what an interrupted render left, not a render.
TEST(RenderStep, StartsDoneOnlyForACompleteMovieAndClearsLeftovers) {
    PipelineEnv env;
    auto p = env.makeProject();
    run(p->fetchRenderedInfo(false, "test"));
    const auto folder = *p->rendersFolder();
    std::filesystem::create_directories(folder);
    writeTruncatedCopy(finishedMovie(), folder / "main_videographer.mp4", 0.5);
    std::ofstream(folder / "main_videographer.mp4.companion") << "x";
    std::ofstream(folder / ".main_videographer.mp4.AbC123.part") << "x";
    std::filesystem::copy_file(finishedMovie(), folder / "insta_videographer.mp4");
    // A killed second render of a finished type left its temporary file beside the movie.
    std::ofstream(folder / ".insta_videographer.mp4.Zx81Qa.part") << "x";
    std::ofstream(folder / "insta_videographer.mp4.notes") << "kept";
    RenderStep cutShort(p, {RenderKind::main, RenderSource::videographer});
    RenderStep complete(p, {RenderKind::insta, RenderSource::videographer});
    EXPECT_EQ(cutShort.status(), StepStatus::ready());
    EXPECT_EQ(complete.status(), StepStatus::done());
    EXPECT_FALSE(std::filesystem::exists(folder / "main_videographer.mp4"));
    EXPECT_FALSE(std::filesystem::exists(folder / "main_videographer.mp4.companion"));
    EXPECT_FALSE(std::filesystem::exists(folder / ".main_videographer.mp4.AbC123.part"));
    EXPECT_TRUE(std::filesystem::exists(folder / "insta_videographer.mp4"));
    EXPECT_FALSE(std::filesystem::exists(folder / ".insta_videographer.mp4.Zx81Qa.part"));
    EXPECT_TRUE(std::filesystem::exists(folder / "insta_videographer.mp4.notes"));
}

// Photo writes go through hidden temporary files; a kill leaves them, and the next start removes them. Photos
// and their side files stay.
TEST(PhotosStep, TheStartRemovesTemporariesAKilledPhotoWriteLeft) {
    PipelineEnv env;
    auto p = env.makeProject();
    run(p->fetchRenderedInfo(false, "test"));
    const auto folder = *p->photosFolder();
    std::filesystem::create_directories(folder);
    const std::vector<std::string> leftovers{".photo_1.jpg.bh.Ab12Cd", ".photo_1.jpg.thm.x9Y8z7", ".photo_1.jpg.Qw3rTy",
                                             ".photo_1.jpg.bh.tmp-123456789"};
    const std::vector<std::string> kept{"photo_1.jpg", "photo_1.jpg.bh", "photo_1.jpg.thm", "photo_1.jpg.underlay",
                                        ".hidden-notes", ".photo_1.jpg.toolong7"};
    for (const auto& name : leftovers)
        std::ofstream(folder / name) << "x";
    for (const auto& name : kept)
        std::ofstream(folder / name) << "x";
    PhotosStep step(p);
    for (const auto& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

TEST(RenderStep, StatusTextsAndTitle) {
    PipelineEnv env;
    auto p = env.makeProject({CameraType::videographer, CameraType::handcam});
    RenderStep step(p, {RenderKind::main, RenderSource::both});
    EXPECT_EQ(step.title(), "Full Adventure - combo");
    struct Case {
        StepStatus status;
        std::optional<std::string> text;
    };
    for (const auto& c : std::vector<Case>{{StepStatus::ready(), "Waiting to render"},
                                           {StepStatus::queued(), "Waiting to render"},
                                           {StepStatus::blocked(), "Waiting for videos"},
                                           {StepStatus::running(), "Generating"},
                                           {StepStatus::failed(), std::nullopt}}) {
        step.setStatus(c.status, std::nullopt);
        EXPECT_EQ(step.statusText(), c.text) << statusDescription(c.status);
    }
}

TEST(ProjectPipeline, AnalyseSkipsTheAllocationWhenEverythingIsTypedAndAnalysed) {
    PipelineEnv env;
    auto p = env.makeProject();
    p->startProcessingIfNeeded();
    env.settle(p);
    EXPECT_EQ(*env.allocations, 0);
    EXPECT_TRUE(env.logged("Resetting renderedInfo for " + uuidText(p->id()) +
                           ". Reason: reanalysis (unassignedClips: false, unanalysedClips: false). Previous: none"));
}

TEST(ProjectPipeline, FindBookingPostsTheQRCodesAndKeepsItsDoneStateWithABooking) {
    PipelineEnv env;
    auto p = env.makeProject({CameraType::videographer}, namedBooking());
    auto* step = static_cast<FindBookingStep*>(PipelineEnv::pipeline(p)->firstStep(ProcessStepType::findBooking));
    EXPECT_EQ(step->status(), StepStatus::done());
    run(step->reset());
    EXPECT_EQ(step->status(), StepStatus::done());
}

// With no music to pick, every render is silent: the jump's problems say so, with the library's state, before
// anyone approves it.
TEST(ProjectExpectations, AnEmptyMusicLibraryIsAProblemOfEveryJumpWithRenders) {
    PipelineEnv env;
    auto p = env.makeProject({CameraType::videographer}, namedBooking());
    const auto musicProblems = [&] {
        std::vector<std::string> out;
        for (const auto& e : expectations::problems(*p, ProjectExpectations::current()))
            if (e.kind() == ProjectError::Case::noMusic)
                out.push_back(e.message());
        return out;
    };
    struct Case {
        const char* name;
        std::optional<int> tracks;
        std::optional<std::string> syncFailure;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"library not read yet", std::nullopt, std::nullopt, {}},
        {"tracks in the library", 3, std::nullopt, {}},
        {"tracks, but the last sync failed", 3, "HTTP 500", {}},
        {"empty library", 0, std::nullopt, {"Renders will have no music: the music library is empty"}},
        {"empty library after a failed sync", 0, "HTTP 401 Unauthorized",
         {"Renders will have no music: the music library is empty and failed to sync: HTTP 401 Unauthorized"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<MusicHealth>();
        Dependencies::Override<MusicHealthKey> caseOverride{fresh};
        if (c.tracks)
            fresh->setTrackCount(*c.tracks);
        fresh->setSyncFailure(c.syncFailure);
        EXPECT_EQ(musicProblems(), c.expected);
    }
    const auto error = ProjectError::noMusic("the music library is empty");
    EXPECT_EQ(error.severity(), ProjectError::Severity::warning);
    EXPECT_TRUE(projectErrorGroup::needsCheck(error));
}
