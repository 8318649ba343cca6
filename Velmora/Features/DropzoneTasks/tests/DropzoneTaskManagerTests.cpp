#include "Velmora/Features/DropzoneTasks/DropzoneTaskManager.h"
#include "Velmora/Features/DropzoneTasks/tests/DropzoneTaskFixture.h"

#include "TYHelpers/Build.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/Drives/Drive.h"
#include "Velmora/Models/Uploads/RawFootageUploader.h"
#include "Velmora/Models/Uploads/UploadManager.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;

namespace {

class TaskManagerTest : public DropzoneTaskTest {
protected:
    // The lambda reads backup at the time it is called, so a test can add a drive between two
    // passes.
    std::shared_ptr<DropzoneTaskManager> manager = DropzoneTaskManager::make([this] { return backup; });
    BackupFolders backup;

    // Drives one whole pass on the event loop, with any pauses between failure reports skipped by
    // the test clock.
    void pass() { finish(manager->checkForTasks()); }
};

// Follows one task through its whole life: claim, packing, upload, attachment and removal of the
// folder. The two files differ in seed and size, so swapped or repeated contents would show.
TEST_F(TaskManagerTest, ARawFootageTaskIsClaimedPackedUploadedAndReported) {
    const auto first = makeFileIn(imports, "2024_0501_1200", "GX010001.MP4", 300'000, 1);
    const auto second = makeFileIn(imports, "2024_0501_1200", "GX010002.MP4", 200'000, 2);
    // The second download name tries to climb out of the archive's root; the check on the entry
    // names expects only its last component to remain.
    addTask(StandInTasks::rawFootageTask(40, 812,
                                         {{"2024_0501_1200", "GX010001.MP4", "00_Videographer_Exit.mp4"},
                                          {"2024_0501_1200", "GX010002.MP4", "../../01_Canopy.mp4"}},
                                         1714550400, 900));
    pass();

    // Claimed with this computer's id.
    auto claims = patches(40);
    ASSERT_EQ(claims.size(), 1u);
    const auto claim = claims[0].json()["dropzone_task"];
    EXPECT_EQ(claim["status"], "in_progress");
    EXPECT_EQ(claim["status_message"], "Preparing files...");
    EXPECT_EQ(claim["computer_id"], uuidText(Defaults::computerId.read()));
    EXPECT_EQ(linesWith("Successfully prepared task 40"), 1u);

    // Packed: the archive holds both files under plain download names; the record lists them.
    RawFootageUploadFolder folder(uploads / "812_40");
    ASSERT_TRUE(folder.isComplete());
    const auto entries = archiveEntries(folder.zipPath());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "00_Videographer_Exit.mp4");
    EXPECT_EQ(entries[0].second, first);
    EXPECT_EQ(entries[1].first, "01_Canopy.mp4");
    EXPECT_EQ(entries[1].second, second);
    auto metadata = folder.loadMetadata();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->taskId, 40);
    EXPECT_EQ(metadata->bookingId, 812);
    EXPECT_EQ(metadata->rawFootageId, 900);
    EXPECT_EQ(metadata->failureCount, 0);
    // The record keeps whole seconds, so the clock's time is floored in the same way before
    // comparing.
    EXPECT_EQ(metadata->createdAt, std::chrono::floor<std::chrono::seconds>(clock->now()));
    ASSERT_EQ(metadata->files.size(), 2u);
    EXPECT_EQ(*metadata->files[1]->path, imports / "2024_0501_1200" / "GX010002.MP4");
    EXPECT_TRUE(manager->unreportedTasks().empty());

    // Uploaded through the upload queue and attached to the raw-footage record; the folder goes.
    UploadSources sources;
    sources.nextRawFootage = rawFootageFinder(uploads);
    auto queue = UploadManager::make(sources, clock);
    // Deleting the folder is the uploader's last step, after the attachment, so once it is gone
    // both requests below have been made.
    ASSERT_TRUE(spinUntil([&] { return !fs::exists(folder.path()); }));
    auto attaches = server.journal("PATCH", apiPath("raw_footages/900"));
    ASSERT_EQ(attaches.size(), 1u);
    const auto body = attaches[0].json()["raw_footage"];
    const auto uploadsDone = store.uploads();
    ASSERT_EQ(uploadsDone.size(), 1u);
    // Ties the two halves together: the id attached to the record must be the one the store gave
    // for this upload.
    EXPECT_EQ(body["zip_file"], uploadsDone[0].signedId);
    EXPECT_EQ(body["files"].size(), 2u);
    EXPECT_EQ(body["files"][1]["file_name"], "GX010002.MP4");
    EXPECT_EQ(uploadsDone[0].service, "r2");
    EXPECT_EQ(uploadsDone[0].contentType, "application/zip");
    EXPECT_EQ(tasks->task(40)["status"], "completed");
}

// The cache spares the search, not the pass: the first pass checks, the second answers from the
// cache, and both log that the task cannot be fulfilled, hence counts of 1, 1 and 2.
TEST_F(TaskManagerTest, AnAnswerIsCachedUntilTheTaskOrABackupModeChanges) {
    addTask(StandInTasks::rawFootageTask(41, 7, {{"2024_0501_1200", "MISSING.MP4", "a.mp4"}}));
    pass();
    pass();
    EXPECT_EQ(linesWith("Checking fulfillment for task 41..."), 1u);
    EXPECT_EQ(linesWith("Using cached assessment for task 41: 0"), 1u);
    EXPECT_EQ(linesWith("Cannot fulfill task 41 - files not available"), 2u);

    // The file arrives on a backup drive; the answer stands until a backup mode changes.
    makeFileIn(dir / "drive1", "imports/2024_0501_1200", "MISSING.MP4", 10);
    backup = std::vector<fs::path>{dir / "drive1"};
    pass();
    EXPECT_EQ(linesWith("Using cached assessment for task 41: 0"), 2u);
    manager->observeDriveChanges();
    NotificationCenter::defaultCenter().post(driveBackupStatusChangedNotification);
    // The notification takes effect through the event loop, so the test waits for the empty cache;
    // a pass started too soon could still use the old answer.
    ASSERT_TRUE(spinUntil([&] { return manager->assessmentCache().empty(); }));
    pass();
    EXPECT_EQ(linesWith("Found file on backup drive: " + (dir / "drive1/imports/2024_0501_1200/MISSING.MP4").string()), 1u);
    EXPECT_EQ(tasks->task(41)["status"], "in_progress");
    EXPECT_TRUE(RawFootageUploadFolder(uploads / "7_41").isComplete());
    // Only the list was asked while the task could not be fulfilled.
    EXPECT_EQ(patches(41).size(), 1u);
}

TEST_F(TaskManagerTest, OtherKindsAndOtherStatesCauseNoRequest) {
    auto other = StandInTasks::rawFootageTask(50, 1, {{"f", "a", "a"}});
    other["type"] = "DropzoneTask::Other";
    addTask(other);
    auto running = StandInTasks::rawFootageTask(51, 1, {{"f", "a", "a"}});
    running["status"] = "in_progress";
    addTask(running);
    // Lines logged during set-up would otherwise fail the check for an empty log.
    log.clear();
    pass();
    // The single request is the fetch of the task list. Task 51 is in progress but was not given
    // this computer's id, so it is left alone as well.
    EXPECT_EQ(server.journal().size(), 1u);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(TaskManagerTest, ATaskWithoutFilesIsReportedFailedWithoutAComputerId) {
    addTask(StandInTasks::rawFootageTask(42, 7, {}));
    pass();
    auto sent = patches(42);
    ASSERT_EQ(sent.size(), 1u);
    const auto body = sent[0].json()["dropzone_task"];
    // Comparing the whole object also proves that no computer_id was sent, which checks on single
    // fields would miss.
    EXPECT_EQ(body, nlohmann::json({{"status", "failed"}, {"status_message", "No files requested"}}));
    EXPECT_EQ(linesWith("Task 42 has no files requested"), 1u);
}

TEST_F(TaskManagerTest, WithoutATokenNothingIsRequestedAndEachPassLogsOneError) {
    tokens->setToken(std::nullopt);
    addTask(StandInTasks::rawFootageTask(43, 7, {{"f", "a", "a"}}));
    pass();
    pass();
    // The key is required before a request is built, so even the list is not fetched.
    EXPECT_EQ(server.journal().size(), 0u);
    EXPECT_EQ(linesWith("Failed to check for tasks: No authentication token available"), 2u);
}

TEST_F(TaskManagerTest, TheBuildsIntervalIsLogged) {
    manager->scheduleTaskChecking();
    // The six decimals are how std::to_string prints a double.
    const std::string seconds = Build::isDebug ? "15.000000s" : "300.000000s";
    EXPECT_EQ(linesWith("DropzoneTaskManager scheduled with interval: " + seconds), 1u);
}

TEST_F(TaskManagerTest, ATimerFireDuringAPassStartsNoSecondPass) {
    // Shorter than a request's 30 s time-out, so the held pass is still running at the next fire in every build.
    constexpr long every = 15;
    manager->scheduleTaskChecking(double(every));
    // The held reply keeps the first pass open until release(), which gives the second timer fire
    // a running pass to meet.
    server.script("GET", apiPath("dropzone_tasks"), {WebReply::held(WebReply::json(200, {{"dropzone_tasks", nlohmann::json::array()}}))});
    clock->advance(std::chrono::seconds(every));
    ASSERT_TRUE(spinUntil([&] { return manager->checking(); }));
    // Waiting for the request as well as for the flag makes sure that the first pass has reached
    // the server before the clock moves again.
    ASSERT_TRUE(spinUntil([&] { return server.count("GET", apiPath("dropzone_tasks")) == 1; }));
    clock->advance(std::chrono::seconds(every));
    // Lets the second fire be handled while the reply is still held; released earlier, the first
    // pass might end and a second one would be legitimate.
    processEvents();
    server.release();
    ASSERT_TRUE(spinUntil([&] { return !manager->checking(); }));
    EXPECT_EQ(server.count("GET", apiPath("dropzone_tasks")), 1u);
}

// The claim and its failure report both get lost; the next pass meets the task still pending with the same
// updatedAt and a cached yes. The task is located again and prepared, not failed for want of located files.
TEST_F(TaskManagerTest, ACachedYesLocatesTheFilesAgainBeforePreparing) {
    makeFileIn(imports, "2024_0501_1200", "GX010001.MP4", 1000);
    addTask(StandInTasks::rawFootageTask(44, 9, {{"2024_0501_1200", "GX010001.MP4", "a.mp4"}}));
    auto failures = std::make_shared<std::atomic<int>>(7); // the claim and six reports
    // fetch_sub returns the old value, so requests one to seven see 7 down to 1 and get a 503. The
    // eighth sees 0 and is applied to the list.
    server.route("PATCH", apiPath("dropzone_tasks/:id"), [failures, tasks = tasks](const WebRequest& request) {
        if (failures->fetch_sub(1) > 0)
            return WebReply::json(503, {{"error", "busy"}});
        const auto update = request.json()["dropzone_task"];
        // The same mutex guards the list in addTask; the handler must hold it while it changes or
        // reads the tasks.
        std::lock_guard lock(tasks->mutex);
        for (auto& t : tasks->tasks)
            if (t["id"] == std::stoll(request.params.at("id")))
                for (const char* key : {"status", "computer_id", "status_message"})
                    if (update.contains(key))
                        t[key] = update[key];
        return WebReply::json(200, {{"dropzone_task", tasks->tasks[0]}});
    });
    pass();
    EXPECT_EQ(patches(44).size(), 7u);
    EXPECT_EQ(linesWith("Could not report failure for task 44 (attempt 6/6)"), 1u);
    // Neither the claim nor the reports got through, so for the service nothing has happened to
    // the task.
    EXPECT_EQ(tasks->task(44)["status"], "pending");

    pass();
    // The trailing 1 is the cached yes. It holds only the answer, while the freshly fetched task
    // has no locators yet, so the files must be located again before packing.
    EXPECT_EQ(linesWith("Using cached assessment for task 44: 1"), 1u);
    EXPECT_EQ(linesWith("Required files not available"), 0u);
    EXPECT_EQ(tasks->task(44)["status"], "in_progress");
    EXPECT_TRUE(RawFootageUploadFolder(uploads / "9_44").isComplete());
}

TEST_F(TaskManagerTest, AFailureReportIsTriedSixTimesAMinuteApart) {
    server.script("PATCH", apiPath("dropzone_tasks/45"), {WebReply::json(500, {{"error", "down"}})});
    auto task = std::make_shared<RawFootageTask>();
    task->id = 45;
    const auto start = clock->monotonicNow();
    EXPECT_THROW(finish(manager->updateTaskStatus(task, DropzoneTask::TaskStatus::failed, "why")), APIError);
    EXPECT_EQ(patches(45).size(), 6u);
    // Six tries have five pauses of 60 s between them, which makes 300 s. finish() may move the
    // clock once more for the line of the sixth try, so up to 360 s is accepted.
    EXPECT_GE(clock->monotonicNow() - start, std::chrono::seconds(300));
    EXPECT_LE(clock->monotonicNow() - start, std::chrono::seconds(360));
}

// This computer claimed the task and stopped (killed, or its failure report never arrived): the next pass
// sees the task still in progress for this computer without a prepared folder and reports it failed.
TEST_F(TaskManagerTest, AClaimLeftInProgressIsReportedFailedByALaterPass) {
    // Three remembered tasks, one for each outcome: 46 is in progress here without a folder and
    // must be reported, 47 is still pending, and 48 has its folder ready.
    auto stuck = StandInTasks::rawFootageTask(46, 3, {{"f", "a", "a"}});
    stuck["status"] = "in_progress";
    stuck["computer_id"] = uuidText(Defaults::computerId.read());
    addTask(stuck);
    auto pending = StandInTasks::rawFootageTask(47, 3, {{"f", "missing", "a"}});
    addTask(pending);
    auto prepared = StandInTasks::rawFootageTask(48, 3, {{"f", "a", "a"}});
    prepared["status"] = "in_progress";
    prepared["computer_id"] = uuidText(Defaults::computerId.read());
    addTask(prepared);
    // Both files of an upload folder are put in place, so task 48 looks prepared and must not be
    // reported as failed.
    fs::create_directories(uploads / "3_48");
    std::ofstream(uploads / "3_48" / "raw_footage.zip") << "z";
    std::ofstream(uploads / "3_48" / "task_metadata.json") << "{}";
    fs::create_directories(uploads);
    // Written before the first pass, as if an earlier run of the program had left it behind.
    std::ofstream(uploads / DropzoneTaskManager::unreportedFileName)
        << R"([{"bookingId":3,"taskId":46},{"bookingId":3,"taskId":47},{"bookingId":3,"taskId":48}])";

    // The first report is refused and the second accepted, so the entry has to survive one pass
    // and go in the next.
    server.script("PATCH", apiPath("dropzone_tasks/46"), {WebReply::json(503, {}), WebReply::json(200, {{"dropzone_task", stuck}})});
    pass();
    EXPECT_EQ(linesWith("Could not report failed task 46"), 1u);
    // After one pass 47 and 48 have been dropped without a report; 46 stays because its report
    // failed.
    EXPECT_EQ((std::map<std::int64_t, std::int64_t>{{46, 3}}), manager->unreportedTasks());
    pass();
    auto sent = patches(46);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].json()["dropzone_task"]["status"], "failed");
    EXPECT_TRUE(manager->unreportedTasks().empty());
    // With the last entry gone the file is removed too, not left as an empty list.
    EXPECT_FALSE(fs::exists(uploads / DropzoneTaskManager::unreportedFileName));
    EXPECT_TRUE(patches(47).empty());
    EXPECT_TRUE(patches(48).empty());
}

} // namespace

namespace {

TEST_F(TaskManagerTest, ARejectedKeySignsOut) {
    tokens->setToken(std::string("stale"));
    pass();
    // The sign-out is posted to the main thread, not awaited.
    EXPECT_TRUE(spinUntil([&] { return !tokens->token(); }));
    // The text after the colon is left open, so the test does not depend on how the refusal is
    // worded.
    EXPECT_EQ(linesWith("Failed to check for tasks: "), 1u);
}

} // namespace
