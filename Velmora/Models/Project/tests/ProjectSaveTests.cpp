#include "ProjectFakes.h"

#include "TYObserver/TYObserver.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Project/SaveFailure.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

ProjectRef newStillsProject() {
    return Project::make(nullptr, StillsSourceManager::make(nullptr), std::string("Import"), std::nullopt);
}

std::filesystem::path fileOf(const ProjectRef& p) { return p->projectPath() / "project2.json"; }

} // namespace

TEST(ProjectSave, NewProjectIsNotSavedUntilASaveIsRequested) {
    ProjectEnv env;
    auto p = newStillsProject();
    env.clock->advance(2s);
    EXPECT_FALSE(std::filesystem::exists(fileOf(p)));
    EXPECT_EQ(p->importName(), "Import");
    p->requestSave();
    env.settle();
    EXPECT_TRUE(std::filesystem::exists(fileOf(p)));
    EXPECT_EQ(p->saveCount(), 1u);
}

TEST(ProjectSave, ThrottleLetsTheFirstAndThenTheLastOfAnIntervalThrough) {
    ProjectEnv env;
    auto p = newStillsProject();
    for (int i = 0; i < 10; ++i) {
        p->setFavourite(i % 2 == 0);
        p->setFavouriteComment("comment " + std::to_string(i));
        env.clock->advance(10ms);
    }
    // 100 ms in: the first request was saved at once, the rest wait for the interval's end.
    EXPECT_EQ(p->saveCount(), 1u);
    env.clock->advance(399ms);
    EXPECT_EQ(p->saveCount(), 1u);
    env.clock->advance(1ms);
    EXPECT_EQ(p->saveCount(), 2u);
    env.clock->advance(5s);
    EXPECT_EQ(p->saveCount(), 2u);
    const auto written = Json::parse(readText(fileOf(p)));
    EXPECT_EQ(written["favouriteComment"], "comment 9");
    EXPECT_EQ(written["favourite"], false);
}

TEST(ProjectSave, SameValueStillRequestsASave) {
    ProjectEnv env;
    auto p = newStillsProject();
    p->setFavourite(false);
    env.settle();
    EXPECT_EQ(p->saveCount(), 1u);
    env.clock->advance(1s);
    p->setFavourite(false);
    env.settle();
    EXPECT_EQ(p->saveCount(), 2u);
}

TEST(ProjectSave, PropertiesWithoutSaveRequestDoNotSave) {
    ProjectEnv env;
    auto p = newStillsProject();
    p->setImportName("Other");
    p->setJumpClaimId(QUuid::createUuid());
    p->setDidManuallyClearBooking(true);
    env.clock->advance(1s);
    EXPECT_EQ(p->saveCount(), 0u);
}

TEST(ProjectSave, DeletedProjectIsNeverWrittenAgain) {
    ProjectEnv env;
    auto p = newStillsProject();
    p->save();
    p->setFavourite(true); // passes at once
    p->setFavourite(false); // waits for the interval's end
    env.settle();
    EXPECT_EQ(p->saveCount(), 2u);
    p->deleteProject(false);
    EXPECT_FALSE(std::filesystem::exists(p->projectPath()));
    env.clock->advance(1s);
    p->setFavourite(true);
    env.clock->advance(1s);
    p->save();
    EXPECT_FALSE(std::filesystem::exists(p->projectPath()));
    EXPECT_EQ(p->saveCount(), 2u);
}

TEST(ProjectSave, FailedSaveIsLoggedAndRetriedOnTheNextChange) {
    ProjectEnv env;
    auto p = newStillsProject();
    // A file where the project's folder should be makes the save fail.
    writeFile(p->projectPath(), "in the way");
    env.logger->take();
    p->setFavourite(true);
    env.settle();
    EXPECT_EQ(p->saveCount(), 0u);
    EXPECT_EQ(p->saveProblem(), "Not saved: something else is where the project's folder should be");
    bool logged = false;
    for (const auto& line : env.logger->take())
        logged = logged || line.rfind("Unable to save project " + uuidText(p->id()) + " - ", 0) == 0;
    EXPECT_TRUE(logged);
    std::filesystem::remove(p->projectPath());
    env.clock->advance(1s);
    p->setFavouriteComment("again");
    env.settle();
    EXPECT_EQ(p->saveCount(), 1u);
    EXPECT_EQ(Json::parse(readText(fileOf(p)))["favourite"], true);
    EXPECT_FALSE(p->saveProblem());
}

// A disk that fills up (a file-size limit stands in for it): the change stays in memory and is not on disk,
// the project says so in staff words and tells the Status window, and the save is tried again on the clock,
// 2 s, then 4 s, 8 s ... after the failure, until room comes back; then the file holds the change and the
// problem goes.
TEST(ProjectSave, AFullDiskIsAProblemUntilARetryOnTheClockSavesTheChange) {
    ProjectEnv env;
    auto p = newStillsProject();
    p->save();
    int posted = 0;
    auto observer = TYObserver::make(Project::saveProblemChangedNotification, p.get(),
                                     [&](const Notification&) { ++posted; });
    {
        FileSizeLimit full(64);
        p->setFavourite(true);
        env.settle();
        EXPECT_TRUE(p->favourite()) << "the change stays in memory";
        EXPECT_EQ(Json::parse(readText(fileOf(p)))["favourite"], false) << "the file keeps its previous content";
        EXPECT_EQ(p->saveProblem(), "Not saved: the disk is full");
        EXPECT_EQ(posted, 1);
        // Two retries (at 2 s and 6 s) fail as well; they change nothing staff read.
        env.clock->advance(6500ms);
        EXPECT_EQ(p->saveProblem(), "Not saved: the disk is full");
        EXPECT_EQ(posted, 1);
    }
    EXPECT_EQ(p->saveCount(), 1u);
    // Room again: the next retry, 8 s after the last, writes the change.
    env.clock->advance(7400ms);
    EXPECT_EQ(p->saveCount(), 1u);
    env.clock->advance(100ms);
    EXPECT_EQ(p->saveCount(), 2u);
    EXPECT_EQ(Json::parse(readText(fileOf(p)))["favourite"], true);
    EXPECT_FALSE(p->saveProblem());
    EXPECT_EQ(posted, 2);
    // No retry is left running.
    env.clock->advance(5min);
    EXPECT_EQ(p->saveCount(), 2u);
}

// The longest wait between retries is bounded, so a disk that stays full for long is tried at least twice a
// minute; a change made meanwhile goes through the throttle as usual and is kept for the retry too.
TEST(ProjectSave, RetriesOfALongFullDiskComeAtMostHalfAMinuteApart) {
    ProjectEnv env;
    auto p = newStillsProject();
    p->save();
    {
        FileSizeLimit full(64);
        p->setFavouriteComment("during");
        env.settle();
        env.clock->advance(10min);
        p->setFavourite(true);
        env.settle();
        EXPECT_EQ(p->saveProblem(), "Not saved: the disk is full");
    }
    env.clock->advance(Project::saveRetryLongest);
    const auto written = Json::parse(readText(fileOf(p)));
    EXPECT_EQ(written["favouriteComment"], "during");
    EXPECT_EQ(written["favourite"], true);
    EXPECT_FALSE(p->saveProblem());
}

TEST(ProjectSave, TheReasonIsInStaffWords) {
    struct Case {
        int posixCode;
        const char* reason;
    };
    const Case cases[] = {
        {ENOSPC, "the disk is full"},
        {EDQUOT, "the disk is full"},
        {EFBIG, "the disk is full"},
        {EROFS, "the disk is read-only"},
        {EACCES, "the project's folder may not be written"},
        {EPERM, "the project's folder may not be written"},
        {EIO, "the disk failed while writing"},
        {ENOTDIR, "something else is where the project's folder should be"},
        {EEXIST, "something else is where the project's folder should be"},
        {0, "the project file could not be written (what happened)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posixCode);
        EXPECT_EQ(saveFailureReason(c.posixCode, "what happened"), c.reason);
        if (c.posixCode != 0) {
            EXPECT_EQ(saveFailureReason(std::filesystem::filesystem_error(
                          "cannot write file", std::error_code(c.posixCode, std::generic_category()))),
                      c.reason);
        }
    }
    EXPECT_EQ(saveFailureReason(std::runtime_error("bad text")), "the project file could not be written (bad text)");
}

// A deleted project is never written: its save problem goes with it, and no retry recreates its folder.
TEST(ProjectSave, DeletingAProjectThatCannotBeSavedEndsItsProblemAndItsRetries) {
    ProjectEnv env;
    auto p = newStillsProject();
    p->save();
    {
        FileSizeLimit full(64);
        p->setFavourite(true);
        env.settle();
        ASSERT_TRUE(p->saveProblem());
    }
    p->deleteProject(false);
    EXPECT_FALSE(p->saveProblem());
    env.clock->advance(5min);
    EXPECT_FALSE(std::filesystem::exists(p->projectPath()));
}

TEST(ProjectSave, SaveReplacesTheFileWhole) {
    ProjectEnv env;
    auto p = newStillsProject();
    writeFile(fileOf(p), std::string(100000, 'x'));
    p->save();
    EXPECT_NO_THROW(Json::parse(readText(fileOf(p))));
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(p->projectPath()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(ProjectSave, EnsureJumpClaimIdMakesOneIdAndWritesItOnce) {
    ProjectEnv env;
    auto p = newStillsProject();
    const auto claim = p->ensureJumpClaimId();
    EXPECT_EQ(p->saveCount(), 1u);
    EXPECT_EQ(Json::parse(readText(fileOf(p)))["jumpClaimId"], uuidText(claim));
    EXPECT_EQ(p->ensureJumpClaimId(), claim);
    EXPECT_EQ(p->saveCount(), 1u);
}

TEST(ProjectSave, StillsManagerAsksItsProjectToSave) {
    ProjectEnv env;
    auto p = newStillsProject();
    p->stillsSources()->setDeletedPhotos({"IMG_0001"});
    env.settle();
    EXPECT_EQ(p->saveCount(), 1u);
    EXPECT_EQ(Json::parse(readText(fileOf(p)))["stillsSources"]["deletedPhotos"], Json::array({"IMG_0001"}));
    // A manager given later is wired too.
    env.clock->advance(1s);
    p->setStillsSources(StillsSourceManager::make(nullptr));
    p->stillsSources()->setDeletedPhotos({"IMG_0002"});
    env.settle();
    EXPECT_EQ(p->saveCount(), 2u);
}

TEST(ProjectSave, QuittingWritesWhatWaitsInTheThrottle) {
    ProjectEnv env;
    auto p = newStillsProject();
    p->setFavouriteComment("first");
    env.settle();
    p->setFavouriteComment("second");
    EXPECT_EQ(Json::parse(readText(fileOf(p)))["favouriteComment"], "first");
    Project::flushPendingSaves();
    EXPECT_EQ(Json::parse(readText(fileOf(p)))["favouriteComment"], "second");

    // An approval whose own save has not run yet.
    auto approved = Project::make(videoSources({{CameraType::handcam, std::nullopt}}), nullptr, std::string("Jump"),
                                  std::nullopt);
    approved->setApproved(true);
    Project::flushPendingSaves();
    ASSERT_TRUE(std::filesystem::exists(fileOf(approved)));
    EXPECT_EQ(Json::parse(readText(fileOf(approved)))["approved"], true);

    // Nothing waiting: nothing written.
    const auto count = p->saveCount();
    Project::flushPendingSaves();
    EXPECT_EQ(p->saveCount(), count);

    // Many projects made and gone since (the list of live ones is cleared of them now and then): the ones
    // still here are still written.
    p->setFavouriteComment("third");
    for (int i = 0; i < 100; ++i)
        Project::make(videoSources({{CameraType::handcam, std::nullopt}}), nullptr, std::string("Gone"), std::nullopt);
    approved->setFavouriteComment("kept");
    Project::flushPendingSaves();
    EXPECT_EQ(Json::parse(readText(fileOf(p)))["favouriteComment"], "third");
    EXPECT_EQ(Json::parse(readText(fileOf(approved)))["favouriteComment"], "kept");
}
