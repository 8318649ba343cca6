// A clip whose file is away for a while (a card reader or USB drive that dropped for a second): the checks that
// found it missing (as the editor opens, as the clip is shown, before a render is planned) give it back its mark
// and type once the file is there again, and the movie planned next has it.
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include "AnalysisResults/ClipAnalysis.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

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
};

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

    ClipRef clip(const std::string& name, double seconds, ClipType type) {
        auto file = ImportFile::make("2026_1217_0540#JUMP", name);
        std::filesystem::create_directories(file->path().parent_path());
        std::ofstream(file->path()) << "footage " << name;
        // Analysed already: the analyse step has nothing to ask the vision service.
        file->setAnalysisState(ImportFile::AnalysisState::loadedClip(
            std::make_shared<ClipAnalysis>(std::vector<FrameAnalysis>{}, std::nullopt, std::nullopt)));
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool backAtRender = c.away != Away::stillGoneAtRender;
        mainPlans.clear();
        auto freefall = clip("GX010001.MP4", 60, ClipType::freefall);
        freefall->interestPoint(InterestType::exit)->setLocationSeconds(10);
        freefall->interestPoint(InterestType::opening)->setLocationSeconds(50);
        auto canopy = clip("GX010004.MP4", 40, ClipType::canopy);
        auto landing = clip("GX010005.MP4", 40, ClipType::landing);
        landing->interestPoint(InterestType::landing)->setLocationSeconds(20);
        auto interview = clip("GX010006.MP4", 30, ClipType::exitInterview);
        auto source = VideoMediaSource::make(CameraType::handcam, {freefall, canopy, landing, interview});
        auto p = Project::make(VideoSources::make({source}), nullptr, "Jump", namedBooking());
        p->startProcessingIfNeeded();
        env.settle(p);
        ASSERT_FALSE(mainPlans.empty());
        const std::vector<PlannedClip> whole{{"GX010001.MP4", ClipType::freefall},
                                             {"GX010004.MP4", ClipType::canopy},
                                             {"GX010005.MP4", ClipType::landing},
                                             {"GX010006.MP4", ClipType::exitInterview}};
        ASSERT_EQ(mainPlans.back(), whole) << "the movie of the whole jump";
        const ClipList gone{canopy, landing, interview};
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
            EXPECT_EQ(source->canopyClipCount(), 0);
        };

        // The edit column's checks: all clips as the editor opens, each clip as it is shown.
        if (c.away != Away::whileOpen)
            moveAway(gone);
        run(Clip::checkFiles(source->clips()));
        if (c.away == Away::whileOpen) {
            moveAway(gone);
            for (const auto& g : gone)
                run(Clip::checkFiles({g}));
        }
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
            auto step = PipelineEnv::pipeline(p)->renderStep(RenderType{RenderKind::main, RenderSource::selfie});
            ASSERT_TRUE(step);
            run(step->reset());
            p->startProcessingIfNeeded();
        } else {
            run(p->restartProcessing(ProcessStepType::photos, "manual: generate"));
        }
        env.settle(p);
        ASSERT_EQ(mainPlans.size(), plans + 1) << "the main edit planned again";
        EXPECT_EQ(p->renderedInfo()->uuid == generation, c.away == Away::backBeforeRetry) << "a new generation or not";
        if (backAtRender) {
            cameBack("at the render");
            EXPECT_EQ(mainPlans.back(), whole) << "the landing and the interview are in the movie";
            EXPECT_FALSE(problem(p, "Unable to detect Outro"));
        } else {
            foundMissing("at the render");
            EXPECT_EQ(mainPlans.back(), (std::vector<PlannedClip>{{"GX010001.MP4", ClipType::freefall}}));
            EXPECT_TRUE(problem(p, "Unable to detect Outro"));
        }
        // Saved as the clips are: a file away for a while rewrites nothing in the project file.
        const auto saved = p->toJson()["videoSources"]["sources"][0]["clips"];
        for (std::size_t i = 0; i < gone.size(); ++i)
            EXPECT_EQ(saved[i + 1], before[i]);
        if (!backAtRender)
            moveBack(gone);
    }
}

} // namespace
