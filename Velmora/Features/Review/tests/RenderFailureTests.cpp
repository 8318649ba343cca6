// A render that fails is told among the jump's problems in words staff can act on, and Review shows it. Where a
// whole movie of the type is on disk when the render gives up (the one made before the music came), it stays the
// type's movie: Review plays it, named as made without music, and Approve takes it as such a movie. Where none is
// (a first render), Approve still refuses. Once staff free space on the disk (or put the clip back), a render
// that failed for it is made again on its own and its line goes; an approved jump keeps the movie it was approved
// with. The failures come as the render client gives them.
#include "Velmora/Features/Review/RenderViewerVM.h"
#include "Velmora/Features/Review/tests/ReviewFakes.h"
#include "Velmora/Features/Structure/ProjectReviewVM.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"
#include "Velmora/Models/Project/ProjectListState.h"
#include "Music/MusicDownloader.h"
#include "Platform/XPC/XPCError.h"
#include "RenderTypes/RenderServiceErrors.h"
#include "TYObserver/NotificationCenter.h"
#include "VIDORA/XPCError.h"
#include "VLMAPI/DataFolders.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

namespace {

std::exception_ptr serviceSaid(long long code, const std::string& text) {
    return std::make_exception_ptr(XPCRemoteError(renderServiceError::domain, code, text));
}

std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RenderFailure, IsAProblemOfTheJumpAndAMovieMadeBeforeIsKeptShownAndApprovable) {
    const auto missing = [](const std::filesystem::path& footage) {
        return "GX010003.MP4 is missing (" + (footage / "GX010003.MP4").string() +
               "). Put its file back: the movie is made again with it; or Re-Generate from the edit view to make it "
               "without the clip";
    };
    enum class When { firstRender, remakeWithMusic };
    struct Case {
        const char* name;
        When when;
        std::function<std::exception_ptr(const std::filesystem::path& footage)> error;
        // What follows "<title> could not be made[ again]: ".
        std::function<std::string(const std::filesystem::path& footage)> reason;
        // What staff do for the render to be made again on its own (free space on the disk, put the clip back);
        // none when it waits for nothing.
        std::function<void(const std::filesystem::path& footage)> remedy = nullptr;
    };
    const std::string full =
        "the disk holding the projects is full: 0 bytes free. Free space on it: the movie is made again once there is room";
    const auto putBack = [](const std::filesystem::path& footage) {
        std::filesystem::create_directories(footage);
        std::ofstream(footage / "GX010003.MP4") << "footage";
    };
    // Space is freed: the reader finds it.
    const auto freeSpaceOnTheDisk = [](const std::filesystem::path&) {};
    const Case cases[] = {
        {"a full disk while a movie is made again with music", When::remakeWithMusic,
         [](const auto&) {
             return serviceSaid(renderServiceError::renderFailed,
                                "The movie could not be written: writing a packet (No space left on device)");
         },
         [&](const auto&) { return full; }, freeSpaceOnTheDisk},
        {"a file size limit while a movie is made again with music", When::remakeWithMusic,
         [](const auto&) {
             return serviceSaid(renderServiceError::renderFailed,
                                "The movie could not be written: writing a packet (File too large)");
         },
         [&](const auto&) { return full; }, freeSpaceOnTheDisk},
        {"a full disk during a first render", When::firstRender,
         [](const auto&) {
             return serviceSaid(renderServiceError::renderFailed,
                                "The movie could not be written: writing a packet (No space left on device)");
         },
         [&](const auto&) { return full; }, freeSpaceOnTheDisk},
        {"a source removed while it renders", When::firstRender,
         [](const auto& footage) {
             return serviceSaid(renderServiceError::planRefused,
                                "Not a file that can be rendered: " + (footage / "GX010003.MP4").string());
         },
         [&](const auto& footage) { return missing(footage); }, putBack},
        // As the service's media layer says it, without the path: the plan's clip of that name is away.
        {"a source the render could not find", When::firstRender,
         [](const auto&) {
             return std::make_exception_ptr(XPCRemoteError("vlm.error", 1, "The media file could not be found. (GX010003.MP4)"));
         },
         [&](const auto& footage) { return missing(footage); }, putBack},
        // A clip's name holds an escape, a bell, a right-to-left override and a line feed: the problem is one line
        // of the name's printable characters.
        {"a service's text naming a clip of control characters", When::firstRender,
         [](const auto&) {
             return serviceSaid(renderServiceError::renderFailed, "The movie could not be written: \x1b[2JGX\a0100"
                                                                  "\xE2\x80\xAE" "4PM.MP4\nRender failed: forged");
         },
         [](const auto&) { return std::string("The movie could not be written: [2JGX01004PM.MP4Render failed: forged"); }},
        {"the render service gone for good", When::remakeWithMusic,
         [](const auto&) { return std::make_exception_ptr(XPCError(XPCError::connectionInvalidated)); },
         [](const auto&) { return std::string("the render service (corrabin) stopped or could not be started"); }},
        {"the render service's executable unavailable", When::firstRender,
         [](const auto&) { return std::make_exception_ptr(XPCRemoteError::connectionInvalidated("corrabin")); },
         [](const auto&) { return std::string("the render service (corrabin) stopped or could not be started"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineEnv env;
        Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
        // The disk holding the projects as the failure finds it.
        std::vector<std::filesystem::path> asked;
        std::int64_t free = 0;
        Dependencies::Override<FreeSpaceReaderKey> freeSpace([&asked, &free](const std::filesystem::path& folder) {
            asked.push_back(folder);
            return std::optional<std::int64_t>(free);
        });
        const auto footage = env.dir.path() / "footage";
        const RenderType main{RenderKind::main, RenderSource::videographer};
        // The main movie is made of the clip the failures name.
        PipelineEnv::FakePlan ofTheClip{{{ClipType::freefall, 6.0}}};
        ofTheClip.file = footage / "GX010003.MP4";
        if (c.when == When::firstRender) {
            env.renderer->outcomes[main.id()] = FakeRenderService::Outcome::fail;
            env.renderer->errors[main.id()] = c.error(footage);
        }
        auto p = env.makeProject({CameraType::videographer}, namedBooking());
        // Every movie of the jump made without music at first.
        const auto types = p->renderTypes().value();
        for (const auto& type : types)
            (*env.plans)[type.id()] = {{{ClipType::freefall, 6.0}}, true, false};
        (*env.plans)[main.id()].file = ofTheClip.file;
        ASSERT_TRUE(p->pickFilmer(CameraType::videographer, 42));
        auto pipeline = PipelineEnv::pipeline(p);
        p->startProcessingIfNeeded();
        env.settle(p);
        auto step = pipeline->renderStep(main);
        ASSERT_TRUE(step);
        const auto movie = *p->rendersFolder() / (main.id() + ".mp4");
        std::string madeBefore;
        if (c.when == When::remakeWithMusic) {
            ASSERT_EQ(step->status(), StepStatus::done());
            ASSERT_TRUE(p->renderedInfo()->madeWithoutMusic(main));
            madeBefore = bytesOf(movie);
            ASSERT_FALSE(madeBefore.empty());
            // The music comes; the movie made again cannot be written.
            env.renderer->outcomes[main.id()] = FakeRenderService::Outcome::fail;
            env.renderer->errors[main.id()] = c.error(footage);
            writeDropzoneMusic(MusicStore(DataFolders::music()));
            for (const auto& type : types)
                (*env.plans)[type.id()].music = true;
            postNotification(MusicDownloader::libraryChangedNotification);
            env.settle(p);
            // While it tries again, the jump says the movie could not be made again, and why.
            EXPECT_EQ(step->status().kind(), StepStatus::Case::retrying);
            EXPECT_EQ(RenderStep::failureOf(p->projectErrors(), main),
                      step->title() + " could not be made again: " + c.reason(footage));
        }
        // The retries, 10·n² s apart.
        for (const auto wait : {10s, 40s, 90s, 160s, 250s}) {
            env.clock->advance(wait + 100ms);
            env.settle(p);
        }
        EXPECT_EQ(env.renderer->started[main.id()], c.when == When::firstRender ? 6 : 7);
        const bool kept = c.when == When::remakeWithMusic;
        const std::string told = "Render failed: " + step->title() + (kept ? " could not be made again: " : " could not be made: ") +
                                 c.reason(footage) + (kept ? ". The movie made before is kept" : "");
        std::vector<std::string> problems;
        for (const auto& e : p->projectErrors())
            if (e.kind() == ProjectError::Case::renderFailed)
                problems.push_back(e.message());
        EXPECT_EQ(problems, std::vector<std::string>{told});
        if (c.reason(footage) == full) {
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.back(), *p->rendersFolder());
        }
        for (const char* control : {"\n", "\x1b", "\a", "\xE2\x80\xAE"})
            EXPECT_EQ(told.find(control), std::string::npos) << "a control character in the problem";

        RenderViewerServices services = RenderViewerServices::live();
        services.playable = [](const std::filesystem::path&) { return true; };
        services.makePlayer = [](const std::filesystem::path&) -> std::unique_ptr<ReviewPlayer> {
            return std::make_unique<FakePlayer>();
        };
        auto viewer = RenderViewerVM::make(p, main, services);
        ASSERT_TRUE(viewer);
        const std::string shown = told.substr(std::string("Render failed: ").size());
        EXPECT_EQ(viewer->failure().toStdString(), shown);
        ProjectReviewVM review(p);
        review.approve();
        if (kept) {
            // The movie made before, byte for byte, is the type's movie: Review plays it as made without music.
            EXPECT_EQ(step->status(), StepStatus::done());
            EXPECT_EQ(bytesOf(movie), madeBefore);
            EXPECT_EQ(viewer->state(), RenderViewerVM::State::rendered);
            EXPECT_TRUE(viewer->withoutMusic());
            EXPECT_EQ(viewer->renderedFile(), movie);
            EXPECT_EQ(p->withoutMusicLine(), "Made without music: " + main.headline("combo"));
            // Approved as a jump with movies made without music: staff confirm the jump's problems.
            EXPECT_NE(p->listState(), ProjectListState::stepFailed);
            ASSERT_TRUE(review.approvalError()->shown());
            EXPECT_EQ(review.approvalError()->actionButton(), "Approve Anyway") << review.approvalError()->title().toStdString();
            review.approvalError()->performAction();
            EXPECT_TRUE(spinUntil([&] { return p->approved(); }));
        } else {
            EXPECT_EQ(step->status(), StepStatus::failed());
            EXPECT_FALSE(std::filesystem::exists(movie));
            EXPECT_EQ(viewer->state(), RenderViewerVM::State::unavailable);
            EXPECT_EQ(p->listState(), ProjectListState::stepFailed);
            ASSERT_TRUE(review.approvalError()->shown());
            EXPECT_EQ(review.approvalError()->title(), "There is a processing error. ");
            processEvents();
            EXPECT_FALSE(p->approved());
        }

        // Staff free space on the disk, or put the clip back.
        const int rendersBefore = env.renderer->started[main.id()];
        env.renderer->outcomes[main.id()] = FakeRenderService::Outcome::ok;
        free = 50'000'000'000;
        if (c.remedy)
            c.remedy(footage);
        env.clock->advance(RetryWhen::checkEvery);
        env.settle(p);
        if (!c.remedy) {
            // It waits for nothing on the disk or in the footage: its words stay, and nothing is made.
            EXPECT_EQ(env.renderer->started[main.id()], rendersBefore);
            EXPECT_EQ(RenderStep::failureOf(p->projectErrors(), main), shown);
        } else if (kept) {
            // The jump went out with the movie made before: it is not made again, and the line goes.
            EXPECT_EQ(env.renderer->started[main.id()], rendersBefore);
            EXPECT_EQ(bytesOf(movie), madeBefore);
            EXPECT_EQ(RenderStep::failureOf(p->projectErrors(), main), std::nullopt);
            EXPECT_TRUE(viewer->failure().isEmpty());
        } else {
            // Made again on its own: Review plays it and the stale line is gone.
            EXPECT_EQ(env.renderer->started[main.id()], rendersBefore + 1);
            EXPECT_EQ(step->status(), StepStatus::done());
            EXPECT_EQ(RenderStep::failureOf(p->projectErrors(), main), std::nullopt);
            EXPECT_TRUE(viewer->failure().isEmpty()) << viewer->failure().toStdString();
            EXPECT_EQ(viewer->state(), RenderViewerVM::State::rendered);
            EXPECT_NE(p->listState(), ProjectListState::stepFailed);
        }
        pipeline->cancel();
        processEvents();
    }
}

} // namespace
