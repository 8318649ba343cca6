// A step that fails tells why among the jump's problems, in words staff can act on, and a step that failed for
// want of room on the disk holding the projects (or for a clip's file away) is tried again on its own once the
// room (or the file) is back, its line gone: a full disk at the photos step (a real one: photos written by the
// real extractor under a file size limit), at the analysis, at a first render, at a remake with the music that
// came; a clip missing at the render; and a render service that cannot be reached, which waits for nothing.
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include "AnalysisResults/ClipAnalysis.h"
#include "Music/MusicDownloader.h"
#include "Music/MusicStore.h"
#include "Platform/XPC/XPCError.h"
#include "RenderTypes/RenderServiceErrors.h"
#include "TYObserver/NotificationCenter.h"
#include "VIDORA/XPCError.h"
#include "VLMAPI/DataFolders.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Project/ProjectListState.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"

#include <gtest/gtest.h>

#include <regex>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace vlm {
// GoogleTest finds this overload through the argument's namespace, so it stands in vlm and not in
// the unnamed namespace. With it, a failed comparison of two waits prints their description and
// path and not raw bytes.
void PrintTo(const RetryWhen& when, std::ostream* os) { *os << when.description() << " of " << when.path(); }
} // namespace vlm

namespace {

// Wraps a text as an error in the render service's own domain, for the fake renderer to throw. The
// missing clip and the lost connection build their errors themselves, because theirs do not come
// under that domain.
std::exception_ptr serviceSaid(long long code, const std::string& text) {
    return std::make_exception_ptr(XPCRemoteError(renderServiceError::domain, code, text));
}

// The messages of the jump's problems told by failed steps.
std::vector<std::string> failureLines(const ProjectRef& p) {
    // Other kinds of problem the jump may carry are left out, so a test can compare the whole
    // list: one line while the step is failed, an empty list once it has been made.
    std::vector<std::string> lines;
    for (const auto& e : p->projectErrors())
        if (e.kind() == ProjectError::Case::renderFailed || e.kind() == ProjectError::Case::stepFailed)
            lines.push_back(e.message());
    return lines;
}

// Each case goes through the same stages: set up one fault, let the step fail, check that nothing
// is tried while the cause lasts, take the cause away, then check what one more interval brings.
// Time moves by env.clock alone, so the waits cost no real time.
TEST(PipelineStepFailure, IsAProblemOfTheJumpAndTheStepIsTriedAgainOnceWhatItWaitsForIsBack) {
    enum class Fault { photosDiskFull, analysisDiskFull, renderDiskFull, remakeDiskFull, clipMissing, serviceGone };
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {{"a full disk at the photos step", Fault::photosDiskFull},
                          {"a full disk at the analysis", Fault::analysisDiskFull},
                          {"a full disk at a first render", Fault::renderDiskFull},
                          {"a full disk while a movie is made again with the music", Fault::remakeDiskFull},
                          {"a clip missing at the render", Fault::clipMissing},
                          {"the render service unreachable", Fault::serviceGone}};
    // Just this type's render is made to fail; the jump's other movies go through, which keeps the
    // expected problems at a single line.
    const RenderType main{RenderKind::main, RenderSource::videographer};
    // The part shared by the expected lines of a full disk. Its 8192 is the value that free starts
    // with below, and the photos pattern repeats it, so the three change together.
    const std::string room = "the disk holding the projects is full: 8192 bytes free. Free space on it: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineEnv env;
        // The overrides live for one turn of the loop, inside that case's own temporary folder, so
        // a track or an import written by one case is not found by the next.
        Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
        Dependencies::Override<ImportFolderProviderKey> imports(std::make_shared<FixedFolderProvider>(env.dir.path() / "imports"));
        // The disk holding the projects as each step finds it.
        std::optional<std::int64_t> free = 8192;
        // The reader holds free by reference and ignores the path: assigning to free later is all
        // it takes to give the disk room. Being declared after free, the override is gone before
        // the variable is.
        Dependencies::Override<FreeSpaceReaderKey> freeSpace([&free](const fs::path&) { return free; });
        // Nothing is written here until the end of the case. The service's error gives just the
        // file name, while the expected line has the full path, which has to come from the plan
        // that names this file.
        const auto missingClip = env.dir.path() / "footage" / "GX010003.MP4";
        // Also tells which faults are render faults: a fault with an entry gets the waits between
        // attempts further down, one without (photos, analysis) does not. The two disk errors
        // differ in their system text, "No space left on device" and "File too large", and both
        // have to be told as a full disk.
        const std::map<Fault, std::function<std::exception_ptr()>> renderErrors{
            {Fault::renderDiskFull, [] { return serviceSaid(renderServiceError::renderFailed,
                                                            "The movie could not be written: writing a packet (No space left on device)"); }},
            {Fault::remakeDiskFull, [] { return serviceSaid(renderServiceError::renderFailed,
                                                            "The movie could not be written: writing a packet (File too large)"); }},
            // As the service's media layer says it (no path): the plan's clip of that name is gone.
            {Fault::clipMissing, [] { return std::make_exception_ptr(
                                          XPCRemoteError("vlm.error", 1, "The media file could not be found. (GX010003.MP4)")); }},
            {Fault::serviceGone, [] { return std::make_exception_ptr(XPCRemoteError::connectionInvalidated("corrabin")); }},
        };
        auto extractions = std::make_shared<int>(0);
        // The real extractor still does the work; the wrapper counts the call first, so an
        // extraction that fails is counted too.
        if (c.fault == Fault::photosDiskFull)
            env.services->photoExtraction = [extractions, live = PipelineServices::live()->photoExtraction](
                                                ClipList clips, std::optional<ImageRenderConfig> config, fs::path folder) {
                ++*extractions;
                return live(std::move(clips), std::move(config), std::move(folder));
            };
        // Lets exactly one allocation fail: the first call sees 1 and throws, the next sees 0 and
        // completes. In the other cases the allocation of the fixture stays in place.
        int allocationFailures = c.fault == Fault::analysisDiskFull ? 1 : 0;
        if (c.fault == Fault::analysisDiskFull)
            env.services->allocateTypes = [&allocationFailures, allocations = env.allocations](
                                              VideoSourcesRef, std::function<void(std::shared_ptr<TYProgress>)>,
                                              CancellationToken) -> QCoro::Task<void> {
                // Counted before the throw, so the count taken after the failure includes the
                // failed call, and any further try would show as a difference.
                ++*allocations;
                if (allocationFailures-- > 0)
                    throw fs::filesystem_error("cannot write file", "/data/analysis.json",
                                               std::error_code(ENOSPC, std::generic_category()));
                co_return;
            };
        ProjectRef p;
        if (c.fault == Fault::photosDiskFull || c.fault == Fault::analysisDiskFull) {
            // A clip of 10 s on disk: photos at 0, 3, 6 and 9 s. Undetermined, it is allocated a type.
            auto file = ImportFile::make("2026_1217_0540#JUMP", "GX010001.MP4");
            fs::create_directories(file->path().parent_path());
            MediaFixtureSpec spec;
            spec.durationSeconds = 10;
            spec.frameRateNum = 10;
            writeMediaFixture(file->path(), spec);
            // The file gets a finished analysis without frames, so the case does not depend on
            // what an analysis of the fixture's picture would find.
            file->setAnalysisState(ImportFile::AnalysisState::loadedClip(
                std::make_shared<ClipAnalysis>(std::vector<FrameAnalysis>{}, std::nullopt, std::nullopt)));
            auto clip = Clip::make(file, MediaTime::seconds(10), CGSize{320, 180});
            clip->setType(c.fault == Fault::photosDiskFull ? ClipType::regular : ClipType::undetermined);
            p = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::videographer, {clip})}), nullptr,
                              "Jump", namedBooking());
        } else {
            p = env.makeProject({CameraType::videographer}, namedBooking());
        }
        const auto types = p->renderTypes().value();
        // The last flag is the plan's music. With it false the first renders succeed without
        // music, which gives the remake a movie to replace.
        if (c.fault == Fault::remakeDiskFull)
            for (const auto& type : types)
                (*env.plans)[type.id()] = {{{ClipType::freefall, 6.0}}, true, false};
        if (c.fault == Fault::clipMissing) {
            // Ties the plan to the path of the absent clip, so that the bare name in the service's
            // error can be matched to a file whose return can be watched for.
            PipelineEnv::FakePlan ofTheClip{{{ClipType::freefall, 1.0}}};
            ofTheClip.file = missingClip;
            (*env.plans)[main.id()] = ofTheClip;
        }
        // The error is looked up when this is called, and at() throws for a fault without an
        // entry, so callers make sure of a render fault first.
        const auto failRenders = [&] {
            env.renderer->outcomes[main.id()] = FakeRenderService::Outcome::fail;
            env.renderer->errors[main.id()] = renderErrors.at(c.fault)();
        };
        // The remake is left out here because its first render has to succeed; its failure is
        // switched on later, just before the music arrives.
        if (renderErrors.count(c.fault) && c.fault != Fault::remakeDiskFull)
            failRenders();
        auto pipeline = PipelineEnv::pipeline(p);
        {
            // The photos are written on a disk that takes no file of more than 600 bytes (a photo is more).
            std::optional<FileSizeLimit> full;
            // The limit lasts to the end of this block, and settling happens inside it, so the
            // extraction meets the limit. Held any longer, it would also stop the later try that
            // is expected to succeed.
            if (c.fault == Fault::photosDiskFull)
                full.emplace(600);
            p->startProcessingIfNeeded();
            env.settle(p);
        }
        const auto step = pipeline->renderStep(main);
        ASSERT_TRUE(step);
        if (c.fault == Fault::remakeDiskFull) {
            // The remake case means something only if a movie without music was really made, so
            // this is checked before anything is made to fail.
            ASSERT_EQ(step->status(), StepStatus::done());
            ASSERT_TRUE(p->renderedInfo()->madeWithoutMusic(main));
            // The music comes; the movies made again cannot be written.
            failRenders();
            // The failure, the track and the plans' music flag must all be in place before the
            // notification, since that is what sets the remake going.
            writeDropzoneMusic(MusicStore(DataFolders::music()));
            for (const auto& type : types)
                (*env.plans)[type.id()].music = true;
            postNotification(MusicDownloader::libraryChangedNotification);
            env.settle(p);
        }
        // A render is tried 6 times, 10·n² s apart.
        if (renderErrors.count(c.fault))
            for (const auto wait : {10s, 40s, 90s, 160s, 250s}) {
                // Five waits follow the first attempt, 10 + 40 + 90 + 160 + 250 s, which makes six
                // attempts. The extra 100 ms carries the clock past each due time, and settling in
                // between lets one attempt fail before the clock moves on for the next.
                env.clock->advance(wait + 100ms);
                env.settle(p);
            }

        // The main render is the step looked at unless the fault lies earlier; the photos and
        // analysis cases put their own step here.
        PipelineStep* failed = step.get();
        // Stays empty for the photos case, whose line holds a count of photos and is matched by a
        // pattern instead.
        std::string told;
        switch (c.fault) {
        case Fault::photosDiskFull: failed = pipeline->firstStep(ProcessStepType::photos); break;
        case Fault::analysisDiskFull:
            failed = pipeline->firstStep(ProcessStepType::analyse);
            told = "Processing failed: Analysis could not be made: " + room + "the clips are analysed again once there is room";
            break;
        case Fault::renderDiskFull:
            told = "Render failed: " + step->title() + " could not be made: " + room + "the movie is made again once there is room";
            break;
        case Fault::remakeDiskFull:
            told = "Render failed: " + step->title() + " could not be made again: " + room +
                   "the movie is made again once there is room. The movie made before is kept";
            break;
        case Fault::clipMissing:
            told = "Render failed: " + step->title() + " could not be made: GX010003.MP4 is missing (" + missingClip.string() +
                   "). Put its file back: the movie is made again with it; or Re-Generate from the edit view to make "
                   "it without the clip";
            break;
        case Fault::serviceGone:
            told = "Render failed: " + step->title() + " could not be made: the render service (corrabin) stopped or "
                   "could not be started";
            break;
        }
        ASSERT_TRUE(failed);
        const auto lines = failureLines(p);
        // However many attempts or photos failed, the jump shows one line for the step.
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        if (c.fault == Fault::photosDiskFull) {
            EXPECT_TRUE(std::regex_match(lines[0], std::regex("Processing failed: Photos could not be made: [1-9][0-9]* "
                                                              "photos could not be written: the disk holding the "
                                                              "projects is full: 8192 bytes free\\. Free space on it: the "
                                                              "photos are made again once there is room")))
                << lines[0];
            EXPECT_GE(*extractions, 1);
        } else {
            EXPECT_EQ(lines[0], told);
        }
        // A failed remake leaves the step done, because the movie made before still stands. The
        // failure shows in the problem line alone, and the list does not mark the jump as failed.
        EXPECT_EQ(failed->status(), c.fault == Fault::remakeDiskFull ? StepStatus::done() : StepStatus::failed());
        EXPECT_EQ(p->listState() == ProjectListState::stepFailed, c.fault != Fault::remakeDiskFull);
        // Before the room (or the file) is back nothing is tried again: the disk is read, not guessed.
        const int extractionsBefore = *extractions;
        const int allocationsBefore = *env.allocations;
        const int rendersBefore = env.renderer->started[main.id()];
        // Long enough for three checks, each of which still finds 8192 bytes free or the clip's
        // file absent.
        env.clock->advance(RetryWhen::checkEvery * 3);
        env.settle(p);
        EXPECT_EQ(*extractions, extractionsBefore);
        EXPECT_EQ(*env.allocations, allocationsBefore);
        EXPECT_EQ(env.renderer->started[main.id()], rendersBefore);
        EXPECT_EQ(failureLines(p), lines);

        // Staff free space on the disk, or put the clip's file back.
        free = 50'000'000'000;
        // Set for the unreachable service as well: a retry there would now succeed and raise the
        // count of started renders, so the unchanged count below proves that none was made.
        env.renderer->outcomes[main.id()] = FakeRenderService::Outcome::ok;
        if (c.fault == Fault::clipMissing) {
            fs::create_directories(missingClip.parent_path());
            // The content is no movie; that the file exists again is enough for the step to be
            // retried.
            std::ofstream(missingClip) << "footage";
        }
        // A single interval must do: the retry may not need a second check after the cause has
        // gone.
        env.clock->advance(RetryWhen::checkEvery);
        env.settle(p);
        if (c.fault == Fault::serviceGone) {
            // It waits for nothing staff could do on the disk: it stays failed, as its words say.
            EXPECT_EQ(failed->status(), StepStatus::failed());
            EXPECT_EQ(env.renderer->started[main.id()], rendersBefore);
            EXPECT_EQ(failureLines(p), lines);
        } else {
            EXPECT_TRUE(env.loggedContaining(" is tried again"));
            EXPECT_EQ(failed->status(), StepStatus::done());
            EXPECT_EQ(failureLines(p), std::vector<std::string>{}) << "the stale line stays";
            EXPECT_NE(p->listState(), ProjectListState::stepFailed);
            for (const auto& render : pipeline->renderSteps())
                EXPECT_EQ(render->status(), StepStatus::done()) << render->title();
            const auto renders = p->rendersFolder();
            EXPECT_TRUE(renders && Project::isCompleteMovie(*renders / (main.id() + ".mp4")));
            if (c.fault == Fault::photosDiskFull) {
                // One more extraction and no second one: the first retry succeeds, and nothing
                // asks for the photos again afterwards.
                EXPECT_EQ(*extractions, extractionsBefore + 1);
                const auto photos = p->photosFolder();
                EXPECT_TRUE(photos && fs::exists(*photos / photosGeneratedMarker));
            }
            if (c.fault == Fault::remakeDiskFull) {
                // For the remake the proof is in the record, which no longer lists the movie as
                // made without music; for the other render faults it is exactly one more started
                // render.
                EXPECT_FALSE(p->renderedInfo()->madeWithoutMusic(main)) << "made again with the music";
            } else if (renderErrors.count(c.fault)) {
                EXPECT_EQ(env.renderer->started[main.id()], rendersBefore + 1);
            }
        }
        // Cancelled work gets to finish here, while the locals that the lambdas hold by reference
        // still exist.
        pipeline->cancel();
        processEvents();
    }
}

} // namespace

namespace {

// The photo makers' failures in staff's words, as the photos step tells them, and what each waits for.
TEST(PhotosStepFailure, IsToldInStaffsWordsAndOnlyAFullDiskWaits) {
    // No pipeline runs here: the errors go straight to failureReason, and the environment lends
    // its temporary folder.
    PipelineEnv env;
    const fs::path folder = env.dir.path() / "photos";
    std::int64_t free = 8192;
    Dependencies::Override<FreeSpaceReaderKey> freeSpace([&free](const fs::path&) { return std::optional<std::int64_t>(free); });
    // The code is the errno of the failed write, and 0 stands for a failure without one; then the
    // expected reason is the plain text, with no count and no cause.
    const auto writes = [](std::size_t count, int code) {
        return std::make_exception_ptr(GeneratedPhotoExtractor::Fail(GeneratedPhotoExtractor::Fail::Case::photoWriteFailed,
                                                                     "photos could not be written", count, code));
    };
    // Unlike the text of the same name in the test above, this one ends with the photos' own
    // promise. For the photo list, which has no count of photos, it is the entire reason.
    const std::string room = "the disk holding the projects is full: 8192 bytes free. Free space on it: the photos are "
                             "made again once there is room";
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string reason;
        std::optional<RetryWhen> retryWhen;
        // Matches the 8192 in the expected text; a case that changes it has to spell out its own
        // text.
        std::int64_t free = 8192;
    };
    // ENOSPC, EFBIG and EDQUOT count as a full disk and wait for room; a read-only disk or a
    // refused folder does not, as free space would not help. The room asked for is the photos'
    // count times roomForAPhoto, but at least one byte more than is free: with 3000000 free, one
    // photo waits for 3000001. Without that, the wait would be over at once. Control characters
    // are dropped, so the escape and the line break vanish and the reason stays on one line.
    const Case cases[] = {
        {"44 photos on a full disk", writes(44, ENOSPC), "44 photos could not be written: " + room,
         RetryWhen::room(folder, 44 * PhotosStep::roomForAPhoto)},
        // The free bytes are more than one photo needs at the least: it waits for more than is free now.
        {"one photo over a file size limit", writes(1, EFBIG),
         "1 photo could not be written: the disk holding the projects is full: 3000000 bytes free. Free space on it: "
         "the photos are made again once there is room",
         RetryWhen::room(folder, 3'000'001), 3'000'000},
        {"a read-only disk", writes(3, EROFS), "3 photos could not be written: the disk is read-only", std::nullopt},
        {"a folder that may not be written", writes(3, EACCES),
         "3 photos could not be written: the project's folder may not be written", std::nullopt},
        {"an encoder's failure", writes(2, 0), "photos could not be written", std::nullopt},
        {"the photo list on a full disk",
         std::make_exception_ptr(fs::filesystem_error("cannot write file", folder / "photos.json",
                                                      std::error_code(ENOSPC, std::generic_category()))),
         room, RetryWhen::room(folder, PhotosStep::roomForAPhoto)},
        // The still camera's processor's error is told through the manager's own.
        {"the still camera's photos on a full disk",
         std::make_exception_ptr(StillsSourceManager::Fail(StillsSourceManager::Fail::Case::photoProcessingFailed,
                                                           writes(5, EDQUOT))),
         "5 photos could not be written: " + room, RetryWhen::room(folder, 5 * PhotosStep::roomForAPhoto)},
        {"no clips", std::make_exception_ptr(ProcessStepFail(ProcessStepFail::Case::noClipsCantProcess)),
         "the jump has no clips to take photos from", std::nullopt},
        {"a text of control characters", std::make_exception_ptr(std::runtime_error("GX\x1b[2J01\nforged")),
         "GX[2J01forged", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the call, because failureReason reads the free space while it makes up the
        // reason and the wait.
        free = c.free;
        const auto told = PhotosStep::failureReason(c.error, folder);
        EXPECT_EQ(told.reason, c.reason);
        EXPECT_EQ(told.retryWhen, c.retryWhen);
    }
}

} // namespace
