/*
 * Checks what a project works out from its sources, booking, steps and errors: its name, source
 * types, QR info, list state and TV exclusion, along with the integrity scan and the change
 * signals. The helpers build a project from chosen sources; a test then changes it through its
 * setters and reads the result straight away, without settling, so these values have to follow at
 * once. The scan is the exception, as it finishes when the fake clock moves.
 */
#include "ProjectFakes.h"

#include "TYHelpers/DateHelpers.h"
#include "VLMAPI/JsonCoding.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

namespace {

// Falls back to an empty stills manager when neither source is given, because Project::make stops
// the process without one. The test must come before the moves below, which may leave both
// pointers empty.
ProjectRef project(VideoSourcesRef sources, std::shared_ptr<StillsSourceManager> stills = nullptr,
                   std::optional<std::string> importName = std::string("Import")) {
    if (!stills && !sources)
        stills = StillsSourceManager::make(nullptr);
    return Project::make(std::move(sources), std::move(stills), std::move(importName), std::nullopt);
}

// The source holds no files, just the QR info, so a code found on the project can have come from
// nowhere else in the stills.
std::shared_ptr<StillsSourceManager> stillsWith(std::optional<QRInfo> info) {
    auto source = StillsMediaSource::make({});
    source->setQrInfo(info);
    return StillsSourceManager::make(source);
}

} // namespace

TEST(ProjectDerived, NameFollowsBookingThenImportNameThenDate) {
    ProjectEnv env;
    auto p = project(videoSources({{CameraType::handcam, std::nullopt}}));
    EXPECT_EQ(p->name(), "Import");
    // The booking's name hides the import name without replacing it, so removing the booking
    // brings "Import" back.
    p->fromBookingCoordinatorSet(booking(1, "Grace Hopper"));
    EXPECT_EQ(p->name(), "Grace Hopper");
    p->fromBookingCoordinatorSet(std::nullopt);
    EXPECT_EQ(p->name(), "Import");

    // With neither a booking nor an import name, the name is the creation time plus the last four
    // characters of the id: here ...3F7F3A gives "7F3A".
    auto j = minimalProjectJson("0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F7F3A");
    auto fromFile = Project::fromJson(j);
    EXPECT_EQ(fromFile->name(), presentableShortDateTimeString(fromFile->created()) + " - 7F3A");
}

TEST(ProjectDerived, NewProjectWithoutImportNameGetsARandomName) {
    ProjectEnv env;
    auto p = Project::make(nullptr, StillsSourceManager::make(nullptr), std::nullopt, std::nullopt);
    ASSERT_TRUE(p->importName());
    // One space means two words. The random name is stored as the import name, so it stays the
    // same between reads.
    EXPECT_EQ(std::count(p->importName()->begin(), p->importName()->end(), ' '), 1);
    EXPECT_EQ(p->name(), *p->importName());
}

// The statement runs in a child process that is expected to end, and the text is matched against
// what it wrote to stderr; the test process itself goes on.
TEST(ProjectDerived, NeitherSourceStopsTheProcess) {
    EXPECT_DEATH(Project::make(nullptr, nullptr, std::nullopt, std::nullopt), "Project must have video or stills");
}

// Sources overlap when two of them share a camera type or both bring manual stills. Handcam with
// stills and videographer with stills clash over the stills alone; with stills on one side they do
// not. The last row repeats a camera in first and third place, so comparing neighbours would not
// be enough.
TEST(ProjectDerived, Overlapping) {
    const SourceTypes handcam{{CameraType::handcam}, false};
    const SourceTypes videographer{{CameraType::videographer}, false};
    const SourceTypes handcamStills{{CameraType::handcam}, true};
    const SourceTypes videographerStills{{CameraType::videographer}, true};
    const SourceTypes stillsOnly{{}, true};
    struct Case {
        const char* name;
        std::vector<SourceTypes> list;
        bool overlaps;
    };
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"single", {handcamStills}, false},
        {"two handcams", {handcam, handcam}, true},
        {"handcam and videographer", {handcam, videographer}, false},
        {"both with stills", {handcamStills, videographerStills}, true},
        {"one with stills", {handcamStills, videographer}, false},
        {"stills only and a handcam", {stillsOnly, handcam}, false},
        {"third repeats a camera", {handcam, videographer, SourceTypes{{CameraType::handcam}, false}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(overlapping(c.list), c.overlaps) << c.name;
}

TEST(ProjectDerived, SourceTypesAndQrInfo) {
    ProjectEnv env;
    // The first source has no code, so the search has to go on to the second.
    auto two = project(videoSources({{CameraType::handcam, std::nullopt}, {CameraType::videographer, qr("second")}}));
    EXPECT_EQ(two->sourceTypes(), (SourceTypes{{CameraType::handcam, CameraType::videographer}, false}));
    ASSERT_TRUE(two->qrInfo());
    EXPECT_EQ(two->qrInfo()->link, "second");

    // No video source has a code here, so the one from the stills is used.
    auto stills = project(videoSources({{CameraType::handcam, std::nullopt}}), stillsWith(qr("stills")));
    EXPECT_TRUE(stills->sourceTypes().hasManualStills);
    ASSERT_TRUE(stills->qrInfo());
    EXPECT_EQ(stills->qrInfo()->link, "stills");

    auto none = project(videoSources({{CameraType::handcam, std::nullopt}}));
    EXPECT_FALSE(none->qrInfo());
    EXPECT_FALSE(none->sourceTypes().hasManualStills);
}

// The table fixes which state wins. An approved, finished upload beats a failed analysis, which in
// turn beats a plain approval; a failed upload step does not count as stepFailed. Below that,
// noClips gives errors, noBooking alone gives warnings, and lowFPS changes nothing. A finished
// upload without approval is still in progress.
TEST(ProjectDerived, ListState) {
    using E = ProjectError;
    using S = ProjectListState;
    const auto noClips = E::plain(E::Case::noClips);
    const auto noBooking = E::plain(E::Case::noBooking);
    const auto lowFPS = E::plain(E::Case::lowFPS);
    struct Case {
        const char* name;
        bool approved;
        bool uploadStarted;
        bool uploadFinished;
        std::optional<ProcessStepType> failedStep;
        std::vector<ProjectError> errors;
        bool allDone;
        S expected;
    };
    const std::vector<Case> cases = {
        {"uploaded wins over a failed step", true, true, true, ProcessStepType::analyse, {}, false, S::uploaded},
        {"approved with failed analysis", true, false, false, ProcessStepType::analyse, {}, false, S::stepFailed},
        {"approved with failed upload only", true, false, false, ProcessStepType::upload, {}, false, S::approved},
        {"uploading with failed upload", true, true, false, ProcessStepType::upload, {}, false, S::uploading},
        {"edit and check errors", false, false, false, std::nullopt, {noClips, noBooking}, false, S::hasErrors},
        {"check error only", false, false, false, std::nullopt, {noBooking}, false, S::hasWarnings},
        {"advice only, all done", false, false, false, std::nullopt, {lowFPS}, true, S::readyForReview},
        {"advice only, working", false, false, false, std::nullopt, {lowFPS}, false, S::inProgress},
        {"finished upload, not approved", false, true, true, std::nullopt, {}, false, S::inProgress},
    };
    for (const auto& c : cases) {
        ProjectEnv env;
        // Set before the project is made, so the fake's answer is in place whenever the project
        // asks for its problems.
        env.services->fixedProblems = c.errors;
        auto p = project(videoSources({{CameraType::handcam, std::nullopt}}));
        auto& processor = env.processor();
        for (auto& step : processor.steps) {
            if (c.allDone)
                step->setStatus(StepStatus::done(), std::nullopt);
            // Comes after the done status, so a failed step would keep its failure in a row that
            // asked for both.
            if (c.failedStep && step->type() == *c.failedStep)
                step->setStatus(StepStatus::failed(), std::nullopt);
        }
        p->setUploadStartedAt(c.uploadStarted ? std::optional(env.clock->now()) : std::nullopt);
        p->setUploadFinishedAt(c.uploadFinished ? std::optional(env.clock->now()) : std::nullopt);
        p->setApproved(c.approved);
        EXPECT_EQ(p->listState(), c.expected) << c.name;
    }
}

// Two causes, either of which is enough: a booking not shown publicly, or the project's own flag.
// Without a booking the project is not excluded, and at the end the flag excludes it although its
// booking is public.
TEST(ProjectDerived, ExcludedFromTV) {
    ProjectEnv env;
    auto p = project(videoSources({{CameraType::handcam, std::nullopt}}));
    EXPECT_FALSE(p->isExcludedFromTV());
    auto hidden = booking(1);
    hidden.showPublicly = false;
    p->fromBookingCoordinatorSet(hidden);
    EXPECT_TRUE(p->isExcludedFromTV());
    auto shown = booking(1);
    p->fromBookingCoordinatorSet(shown);
    EXPECT_FALSE(p->isExcludedFromTV());
    p->setManuallyExcludeFromTV(true);
    EXPECT_TRUE(p->isExcludedFromTV());
}

TEST(ProjectDerived, IntegrityScanRunsOncePerProject) {
    ProjectEnv env;
    auto p = project(videoSources({{CameraType::handcam, std::nullopt}}));
    bool firstDone = false;
    // Project and flag are parameters, not captures: the lambda object is gone at the end of this
    // statement, while its coroutine is still waiting, and captures would go with it.
    auto first = [](ProjectRef p, bool& done) -> QCoro::Task<void> {
        co_await p->checkIntegrityIfNeeded();
        done = true;
    }(p, firstDone);
    EXPECT_TRUE(p->integrityCheckStarted());
    EXPECT_EQ(env.services->scans, 1);
    // The second call returns at once, while the first still scans.
    run(p->checkIntegrityIfNeeded());
    EXPECT_EQ(env.services->scans, 1);
    EXPECT_FALSE(firstDone);
    // The fake scan ends on the test clock; the events must then be processed for the waiting
    // coroutine to resume and set the flag.
    env.clock->advance(10s);
    processEvents();
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(env.services->scansFinished, 1);
}

TEST(ProjectDerived, FilmersFromQRCodesFillOnlyWhatIsMissing) {
    ProjectEnv env;
    auto p = project(videoSources({{CameraType::handcam, std::nullopt}}));
    EXPECT_FALSE(p->filmerSelfieId());
    // A filmer that is already set must survive the assignment. The selfie filmer stays empty,
    // because the only source carries no QR code.
    p->setFilmerVideographerId(5);
    p->assignFilmersFromQRCodes();
    EXPECT_EQ(p->filmerVideographerId(), 5);
    EXPECT_FALSE(p->filmerSelfieId());
}

TEST(ProjectDerived, ObserversHearOnlyRealChanges) {
    ProjectEnv env;
    auto p = project(videoSources({{CameraType::handcam, std::nullopt}}));
    int favourite = 0;
    int approved = 0;
    QObject::connect(p.get(), &Project::favouriteChanged, [&] { ++favourite; });
    QObject::connect(p.get(), &Project::approvedChanged, [&] { ++approved; });
    // A new project is no favourite, so of the three calls false, true, true just the second is a
    // change and is signalled.
    p->setFavourite(false);
    p->setFavourite(true);
    p->setFavourite(true);
    p->setApproved(false);
    EXPECT_EQ(favourite, 1);
    EXPECT_EQ(approved, 0);
}
