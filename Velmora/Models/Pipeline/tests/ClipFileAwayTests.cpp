// A clip whose file is away for a while (a card reader or USB drive that dropped for a second): the checks that
// found it missing (as the editor opens, as the clip is shown, before a render is planned) give it back its mark
// and type once the file is there again, and the movie planned next has it.
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include "AnalysisResults/ClipAnalysis.h"
#include "TYHelpers/FileDigest.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"
#include "Velmora/Models/Clip/ClipWork.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "tests/support/Fifo.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

// How the file goes and comes back, as seen by the checks of the edit column and the render.
enum class Away {
    beforeOpening, // gone as the editor opens, back before the clips are shown
    whileOpen,     // gone while the editor is open, found as the clips are shown, back before they are shown again
    backBeforeRender,   // found missing as the editor opens, back before Generate & Review
    stillGoneAtRender,  // found missing as the editor opens, still gone at Generate & Review
    backBeforeRetry,    // found missing, back before the same generation's render is planned again (a retry)
    // The file goes just after Generate & Review: the renders are planned without the clip.
    goneAtPlanBackDuringRender, // back while the main movie renders
    goneAtPlanBackAfterRender,  // back once the movies are made
    goneAtPlanBackBeforeRetry,  // back before the main movie's render is planned again (a retry)
};

bool goneAtPlan(Away a) {
    return a == Away::goneAtPlanBackDuringRender || a == Away::goneAtPlanBackAfterRender ||
           a == Away::goneAtPlanBackBeforeRetry;
}

struct PlannedClip {
    std::string file;
    ClipType type;
    bool operator==(const PlannedClip&) const = default;
    friend void PrintTo(const PlannedClip& c, std::ostream* os) { *os << c.file << " " << clipType::displayName(c.type); }
};

class ClipFileAwayTest : public ::testing::Test {
protected:
    PipelineEnv env;
    Dependencies::Override<ImportFolderProviderKey> imports{
        std::make_shared<FixedFolderProvider>(env.dir.path() / "imports")};
    // The clips of each plan of the main edit, in the order the movie shows them.
    std::vector<std::vector<PlannedClip>> mainPlans;

    void SetUp() override {
        // The main edit is planned by the real planner; the other edits keep the stand-in's plans.
        env.services->planRender = [this, standIn = env.services->planRender,
                                    real = PipelineServices::live()->planRender](
                                       Perspectives perspectives, PlanRequest request,
                                       std::shared_ptr<MusicSourcePicker> music,
                                       std::shared_ptr<DropzoneDisplayDetails> dropzone) -> QCoro::Task<RenderPlan> {
            const bool main = request.renderType.kind == RenderKind::main;
            auto planning = (main ? real : standIn)(std::move(perspectives), request, std::move(music), dropzone);
            RenderPlan plan = co_await std::move(planning);
            if (main) {
                std::vector<PlannedClip> clips;
                for (const auto& step : plan.videoSteps())
                    if (step.clip && (clips.empty() || clips.back().file != step.clip->url().fileName().toStdString()))
                        clips.push_back({step.clip->url().fileName().toStdString(), step.clip->type()});
                mainPlans.push_back(std::move(clips));
            }
            co_return plan;
        };
    }

    // Analysed already: the analyse step has nothing to ask the vision service.
    static void analysed(const ImportFileRef& file) {
        file->setAnalysisState(ImportFile::AnalysisState::loadedClip(
            std::make_shared<ClipAnalysis>(std::vector<FrameAnalysis>{}, std::nullopt, std::nullopt)));
    }
    // A movie of the clip's length for its file where it must be known by its length (after a reload).
    static MediaFixtureSpec movieOf(double seconds, int width) {
        MediaFixtureSpec spec;
        spec.width = width;
        spec.height = 36;
        spec.frameRateNum = 10;
        spec.durationSeconds = seconds;
        return spec;
    }
    ClipRef clip(const std::string& name, double seconds, ClipType type, bool movie = false) {
        auto file = ImportFile::make("2026_1217_0540#JUMP", name);
        const auto folder = file->path().parent_path();
        std::filesystem::create_directories(folder);
        if (movie)
            writeMediaFixture(file->path(), movieOf(seconds, 64));
        else
            std::ofstream(file->path()) << "footage " << name;
        // Listed with its MD5 as the import lists every file it copies.
        std::ofstream(folder / ImportFolder::checksumsName, std::ios::app)
            << importpaths::checksumLine(filedigest::md5(file->path()).hex(), name);
        analysed(file);
        auto c = Clip::make(file, MediaTime::seconds(seconds), CGSize{1920, 1080});
        c->setType(type);
        c->syncInterestPoints();
        return c;
    }
    std::filesystem::path away(const ClipRef& c) const { return env.dir.path() / "away" / c->file()->fileName(); }
    void moveAway(const ClipList& clips) {
        std::filesystem::create_directories(env.dir.path() / "away");
        for (const auto& c : clips)
            std::filesystem::rename(c->path(), away(c));
    }
    void moveBack(const ClipList& clips) {
        for (const auto& c : clips)
            std::filesystem::rename(away(c), c->path());
    }
    // A jump of a freefall, a canopy flight, a landing and an interview, processed once.
    struct Jump {
        ClipRef freefall, canopy, landing, interview;
        VideoMediaSourceRef source;
        ProjectRef project;
    };
    Jump processedJump(bool landingMovie = false) {
        auto freefall = clip("GX010001.MP4", 60, ClipType::freefall);
        freefall->interestPoint(InterestType::exit)->setLocationSeconds(10);
        freefall->interestPoint(InterestType::opening)->setLocationSeconds(50);
        auto canopy = clip("GX010004.MP4", 40, ClipType::canopy);
        auto landing = clip("GX010005.MP4", 40, ClipType::landing, landingMovie);
        landing->interestPoint(InterestType::landing)->setLocationSeconds(20);
        auto interview = clip("GX010006.MP4", 30, ClipType::exitInterview);
        auto source = VideoMediaSource::make(CameraType::handcam, {freefall, canopy, landing, interview});
        auto p = Project::make(VideoSources::make({source}), nullptr, "Jump", namedBooking());
        p->startProcessingIfNeeded();
        env.settle(p);
        return {freefall, canopy, landing, interview, source, p};
    }
    // The main movie of the whole jump.
    const std::vector<PlannedClip> whole{{"GX010001.MP4", ClipType::freefall},
                                         {"GX010004.MP4", ClipType::canopy},
                                         {"GX010005.MP4", ClipType::landing},
                                         {"GX010006.MP4", ClipType::exitInterview}};
    bool problem(const ProjectRef& p, const std::string& message) const {
        const auto& errors = p->projectErrors();
        return std::any_of(errors.begin(), errors.end(), [&](const ProjectError& e) { return e.message() == message; });
    }
};

TEST_F(ClipFileAwayTest, AClipWhoseFileIsBackGetsItsTypeBackAndIsInTheNextMovie) {
    struct Case {
        const char* name;
        Away away;
    };
    const Case cases[] = {
        {"gone before opening", Away::beforeOpening},
        {"gone while open", Away::whileOpen},
        {"back before the render", Away::backBeforeRender},
        {"still gone at the render", Away::stillGoneAtRender},
        {"back before a retry of the render", Away::backBeforeRetry},
        {"gone at the plan, back during the render", Away::goneAtPlanBackDuringRender},
        {"gone at the plan, back after the render", Away::goneAtPlanBackAfterRender},
        {"gone at the plan, back before a retry of the render", Away::goneAtPlanBackBeforeRetry},
    };
    const RenderType mainType{RenderKind::main, RenderSource::selfie};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool atPlan = goneAtPlan(c.away);
        const bool backAtRender = c.away != Away::stillGoneAtRender && !atPlan;
        mainPlans.clear();
        env.renderer->takesFor.clear();
        const auto [freefall, canopy, landing, interview, source, p] = processedJump();
        ASSERT_FALSE(mainPlans.empty());
        ASSERT_EQ(mainPlans.back(), whole) << "the movie of the whole jump";
        // Away just after Generate & Review: the freefall, as on the day.
        const ClipList gone = atPlan ? ClipList{freefall} : ClipList{canopy, landing, interview};
        const int canopiesWhileGone = atPlan ? 1 : 0;
        std::vector<nlohmann::json> before;
        for (const auto& g : gone)
            before.push_back(g->toJson());
        const auto cameBack = [&](const char* when) {
            SCOPED_TRACE(when);
            for (std::size_t i = 0; i < gone.size(); ++i) {
                EXPECT_FALSE(gone[i]->missing()) << gone[i]->file()->fileName();
                EXPECT_EQ(gone[i]->toJson(), before[i]) << "type, trims and points as they were";
            }
            EXPECT_EQ(source->canopyClipCount(), 1);
        };
        const auto foundMissing = [&](const char* when) {
            SCOPED_TRACE(when);
            for (const auto& g : gone) {
                EXPECT_TRUE(g->missing()) << g->file()->fileName();
                EXPECT_EQ(g->type(), ClipType::skip) << g->file()->fileName();
            }
            EXPECT_EQ(source->canopyClipCount(), canopiesWhileGone);
        };
        const std::string missingAtPlan =
            "GX010001.MP4 was missing when the movies were made. Put its file back: the movies are made again with it.";
        const auto freefallMisread = [&] {
            const auto& errors = p->projectErrors();
            return std::any_of(errors.begin(), errors.end(), [](const ProjectError& e) {
                return e.message().find("Unable to detect Freefall") != std::string::npos;
            });
        };

        // The edit column's checks: all clips as the editor opens, each clip as it is shown.
        if (c.away != Away::whileOpen && !atPlan)
            moveAway(gone);
        run(Clip::checkFiles(source->clips()));
        if (c.away == Away::whileOpen) {
            moveAway(gone);
            for (const auto& g : gone)
                run(Clip::checkFiles({g}));
        }
        if (!atPlan)
            foundMissing("found missing");
        if (c.away == Away::beforeOpening || c.away == Away::whileOpen) {
            moveBack(gone);
            for (const auto& g : gone)
                run(Clip::checkFiles({g}));
            cameBack("shown again");
        } else if (backAtRender) {
            moveBack(gone);
        }

        // Generate & Review, or the same generation's render planned again.
        const std::size_t plans = mainPlans.size();
        const auto generation = p->renderedInfo()->uuid;
        if (c.away == Away::backBeforeRetry) {
            auto step = PipelineEnv::pipeline(p)->renderStep(mainType);
            ASSERT_TRUE(step);
            run(step->reset());
            p->startProcessingIfNeeded();
        } else {
            if (atPlan)
                moveAway(gone);
            if (c.away == Away::goneAtPlanBackDuringRender)
                env.renderer->takesFor[mainType.id()] = std::chrono::seconds(20);
            run(p->restartProcessing(ProcessStepType::photos, "manual: generate"));
        }
        if (c.away == Away::goneAtPlanBackDuringRender) {
            ASSERT_TRUE(spinUntil([&] { return env.renderer->inFlight > 0 && mainPlans.size() == plans + 1; }));
            foundMissing("as the main movie renders");
            moveBack(gone);
            env.drive(p, std::chrono::seconds(1));
            ASSERT_TRUE(spinUntil([&] { return mainPlans.size() >= plans + 2; })) << "planned again with it";
            env.drive(p, std::chrono::seconds(1));
        } else {
            env.settle(p);
        }
        if (atPlan) {
            ASSERT_GE(mainPlans.size(), plans + 1);
            const auto& first = mainPlans[plans];
            EXPECT_TRUE(std::none_of(first.begin(), first.end(), [](const PlannedClip& pc) { return pc.file == "GX010001.MP4"; }))
                << "the freefall was away when the main movie was planned";
        }
        if (c.away == Away::goneAtPlanBackAfterRender) {
            foundMissing("once the movies are made");
            EXPECT_TRUE(problem(p, missingAtPlan));
            EXPECT_FALSE(freefallMisread()) << "not typed Hide from its picture alone";
            const std::size_t made = mainPlans.size();
            moveBack(gone);
            env.clock->advance(Project::missingAtPlanCheck);
            ASSERT_TRUE(spinUntil([&] { return mainPlans.size() > made; })) << "planned again once the file is back";
            env.settle(p);
        }
        if (c.away == Away::goneAtPlanBackBeforeRetry) {
            EXPECT_TRUE(problem(p, missingAtPlan));
            moveBack(gone);
            auto step = PipelineEnv::pipeline(p)->renderStep(mainType);
            ASSERT_TRUE(step);
            run(step->reset());
            p->startProcessingIfNeeded();
            env.settle(p);
            ASSERT_EQ(mainPlans.back(), whole) << "the retry has the freefall";
            EXPECT_FALSE(p->sourcesChangedSinceRender()) << "the movie has the clip: no Generate & Review to offer";
            // The other movies of the generation were planned without it: they are made again.
            const std::size_t made = mainPlans.size();
            env.clock->advance(Project::missingAtPlanCheck);
            ASSERT_TRUE(spinUntil([&] { return mainPlans.size() > made; })) << "the jump's movies planned again";
            env.settle(p);
        }
        if (atPlan)
            EXPECT_GE(mainPlans.size(), plans + 2) << "the main edit planned again";
        else
            ASSERT_EQ(mainPlans.size(), plans + 1) << "the main edit planned again";
        EXPECT_EQ(p->renderedInfo()->uuid == generation, c.away == Away::backBeforeRetry) << "a new generation or not";
        if (backAtRender || atPlan) {
            cameBack("at the render");
            EXPECT_EQ(mainPlans.back(), whole) << "the jump's clips are in the movie";
            EXPECT_FALSE(problem(p, "Unable to detect Outro"));
            EXPECT_FALSE(problem(p, missingAtPlan));
            EXPECT_FALSE(freefallMisread());
            EXPECT_FALSE(p->sourcesChangedSinceRender());
        } else {
            foundMissing("at the render");
            EXPECT_EQ(mainPlans.back(), (std::vector<PlannedClip>{{"GX010001.MP4", ClipType::freefall}}));
            EXPECT_TRUE(problem(p, "Unable to detect Outro"));
        }
        // Saved as the clips are: a file away for a while rewrites nothing in the project file.
        const auto saved = p->toJson()["videoSources"]["sources"][0]["clips"];
        for (std::size_t i = 0; i < gone.size(); ++i)
            EXPECT_EQ(saved[atPlan ? i : i + 1], before[i]);
        if (!backAtRender && !atPlan) {
            moveBack(gone);
            // The movies planned without the clips are made again with them once they are back.
            const std::size_t made = mainPlans.size();
            env.clock->advance(Project::missingAtPlanCheck);
            ASSERT_TRUE(spinUntil([&] { return mainPlans.size() > made; }));
            env.settle(p);
            EXPECT_EQ(mainPlans.back(), whole);
        }
    }
}

// Something else under a clip's name is not its file coming back: the clip stays missing, says why, and is left
// out of the movie until its own file is there again. Where the import listed the file's MD5, a file of the
// clip's size (or, after a restart, of its length) is the clip's only with that MD5; a file renamed over a
// present clip is looked at the same way.
TEST_F(ClipFileAwayTest, AnotherFileUnderTheClipsNameIsNotTheClipBack) {
    enum class Put { anotherVideo, empty, text, linkToPasswd, linkToVideo, fifo, folder, sameSize, sameLength };
    enum class When {
        whileAway,           // put there while the clip's file is away
        afterReload,         // the project read again while the file is away (no size seen), then put there
        overThePresentClip,  // renamed over the clip's file, found as the clip is shown
        overItBeforeARetry,  // renamed over the clip's file, found as the main movie is planned again
    };
    struct Case {
        const char* name;
        Put put;
        When when = When::whileAway;
    };
    const Case cases[] = {
        {"another video", Put::anotherVideo},
        {"a 0-byte file", Put::empty},
        {"a text file", Put::text},
        {"a symlink to /etc/passwd", Put::linkToPasswd},
        {"a symlink to another video", Put::linkToVideo},
        {"a FIFO", Put::fifo},
        {"a folder", Put::folder},
        {"a file of the same size with other content", Put::sameSize},
        {"another movie of the same length, after a reload", Put::sameLength, When::afterReload},
        {"a file of the same size renamed over the present clip", Put::sameSize, When::overThePresentClip},
        {"a file of the same size renamed over it before a retry", Put::sameSize, When::overItBeforeARetry},
    };
    const RenderType mainType{RenderKind::main, RenderSource::selfie};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mainPlans.clear();
        auto jump = processedJump(c.put == Put::sameLength);
        ProjectRef p = jump.project;
        ClipRef landing = jump.landing;
        const nlohmann::json before = landing->toJson();
        run(Clip::checkFiles(jump.source->clips()));
        const auto at = landing->path();
        const bool overPresent = c.when == When::overThePresentClip || c.when == When::overItBeforeARetry;
        if (overPresent) {
            std::filesystem::create_directories(away(landing).parent_path());
            std::filesystem::copy_file(at, away(landing));
        } else {
            moveAway({landing});
            run(Clip::checkFiles({landing}));
            ASSERT_TRUE(landing->missing());
        }
        if (c.when == When::afterReload) {
            p->save();
            PipelineEnv::pipeline(p)->cancel();
            processEvents();
            const auto folder = p->projectPath();
            jump = {};
            p.reset();
            landing.reset();
            p = Project::from(folder);
            ASSERT_TRUE(p);
            for (const auto& clip : p->videoSources()->allClips()) {
                analysed(clip->file());
                if (clip->file()->fileName() == "GX010005.MP4")
                    landing = clip;
            }
            ASSERT_TRUE(landing);
            ASSERT_TRUE(landing->missing());
            ASSERT_FALSE(landing->ownFile()->size) << "no size seen since the reload";
        }

        // What is put there is made beside it and renamed over it, as a file manager or a copy would.
        const auto put = at.parent_path() / ".put";
        std::optional<Fifo> fifo;
        switch (c.put) {
        case Put::anotherVideo: std::filesystem::copy_file(finishedMovie(), put); break;
        case Put::empty: std::ofstream{put}; break;
        case Put::text: std::ofstream(put) << "not a movie\n"; break;
        case Put::linkToPasswd: std::filesystem::create_symlink("/etc/passwd", put); break;
        case Put::linkToVideo: std::filesystem::create_symlink(finishedMovie(), put); break;
        case Put::fifo: fifo.emplace(put); break;
        case Put::folder: std::filesystem::create_directory(put); break;
        case Put::sameSize: {
            std::string bytes = readText(away(landing));
            bytes.back() ^= 1;
            std::ofstream(put, std::ios::binary) << bytes;
            break;
        }
        case Put::sameLength: writeMediaFixture(put, movieOf(40, 80)); break;
        }
        if (fifo)
            fifo->renameOver(at);
        else
            std::filesystem::rename(put, at);
        if (c.put == Put::sameSize) {
            ASSERT_EQ(std::filesystem::file_size(at), std::filesystem::file_size(away(landing)));
        }
        if (c.put == Put::sameLength) {
            ASSERT_NEAR(MediaAsset::load(at).duration().toSeconds(), landing->duration().toSeconds(), 0.05);
        }
        if (fifo) {
            clipWork::FileLook look;
            EXPECT_TRUE(fifo->endsWithin([&] { look = clipWork::lookAtFile(at, landing->ownFile()); }))
                << "the look waited on the FIFO";
            EXPECT_EQ(look.state, clipWork::FileLook::State::replaced);
        }
        const auto stillMissing = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_TRUE(landing->missing());
            EXPECT_TRUE(landing->fileReplaced());
            EXPECT_EQ(landing->type(), ClipType::skip);
            EXPECT_TRUE(problem(p, "GX010005.MP4 was replaced by another file"));
        };
        const auto notPlanned = [&] {
            ASSERT_FALSE(mainPlans.empty());
            const auto& planned = mainPlans.back();
            EXPECT_TRUE(std::none_of(planned.begin(), planned.end(), [](const PlannedClip& pc) { return pc.file == "GX010005.MP4"; }))
                << "not planned into the movie";
        };
        if (c.when == When::overItBeforeARetry) {
            // The same generation's main movie planned again (a retry) finds it.
            auto step = PipelineEnv::pipeline(p)->renderStep(mainType);
            ASSERT_TRUE(step);
            run(step->reset());
            p->startProcessingIfNeeded();
            env.settle(p);
            stillMissing("at the retry");
            notPlanned();
        } else {
            // As the clip is shown in the editor, which then revalidates.
            EXPECT_TRUE(run(Clip::checkFiles({landing}))) << "what was found is news";
            p->recomputeProblems();
            stillMissing("shown");
            EXPECT_FALSE(run(Clip::checkFiles({landing}))) << "found the same again";

            run(p->restartProcessing(ProcessStepType::photos, "manual: generate"));
            env.settle(p);
            stillMissing("at the render");
            notPlanned();
        }

        // Its own file back: the clip is back as it was, and the movies are made again with it.
        std::error_code ec;
        std::filesystem::remove(at, ec);
        moveBack({landing});
        EXPECT_TRUE(run(Clip::checkFiles({landing})));
        EXPECT_FALSE(landing->missing());
        EXPECT_FALSE(landing->fileReplaced());
        EXPECT_EQ(landing->toJson(), before);
        const std::size_t made = mainPlans.size();
        env.clock->advance(Project::missingAtPlanCheck);
        ASSERT_TRUE(spinUntil([&] { return mainPlans.size() > made; }));
        env.settle(p);
        EXPECT_FALSE(problem(p, "GX010005.MP4 was replaced by another file"));
        EXPECT_EQ(mainPlans.back(), whole);
    }
}

// A clip missing since before this run has no size seen: its file is known by the probe's duration, and where
// the import listed the file, by its MD5.
TEST_F(ClipFileAwayTest, AFileOfUnknownSizeIsKnownByItsDuration) {
    const auto own = env.dir.path() / "own.mp4";
    const auto other = env.dir.path() / "other.mp4";
    const auto text = env.dir.path() / "text.mp4";
    MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.durationSeconds = 2;
    writeMediaFixture(own, spec);
    spec.durationSeconds = 1;
    writeMediaFixture(other, spec);
    std::ofstream(text) << "not a movie\n";
    const auto link = env.dir.path() / "link.mp4";
    std::filesystem::create_symlink(own, link);
    // Imported and listed: its own movie with its MD5, a movie of its length under another's.
    const auto listed = env.dir.path() / "listed.mp4";
    const auto otherListed = env.dir.path() / "other-listed.mp4";
    std::filesystem::copy_file(own, listed);
    spec.durationSeconds = 2;
    spec.width = 192;
    writeMediaFixture(otherListed, spec);
    const auto ownMd5 = filedigest::md5(own).hex();
    std::ofstream(env.dir.path() / ImportFolder::checksumsName)
        << importpaths::checksumLine(ownMd5, "listed.mp4") << importpaths::checksumLine(ownMd5, "other-listed.mp4");
    const double seconds = MediaAsset::load(own).duration().toSeconds();
    using State = clipWork::FileLook::State;
    struct Case {
        const char* name;
        std::filesystem::path path;
        State expected;
    };
    const Case cases[] = {
        {"its own movie", own, State::there},
        {"a movie of another length", other, State::replaced},
        {"a text file", text, State::replaced},
        {"a link to its own movie", link, State::replaced},
        {"its own movie with the MD5 the import listed", listed, State::there},
        {"a movie of its length without the MD5 the import listed", otherListed, State::replaced},
        {"nothing", env.dir.path() / "none.mp4", State::gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto look = clipWork::lookAtFile(c.path, clipWork::OwnFile{std::nullopt, MediaTime::seconds(seconds), std::nullopt});
        EXPECT_EQ(look.state, c.expected);
        EXPECT_EQ(look.size.has_value(), c.expected == State::there);
        EXPECT_EQ(look.notAsImported, c.path == otherListed);
    }
}

} // namespace
