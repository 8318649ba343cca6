/*
 * Exercises the upload folder of a raw-footage task on a real temporary file tree: its JSON
 * record, its archive, the search for source files and the rules that end a folder after failures.
 * The failure tests share one path: folderAged() builds a complete folder there with a chosen age
 * and count, a recording reporter stands in for the task service, and the clock comes from the
 * fixture. They then look at what was reported and whether the folder still exists. The last test
 * runs the same rules through the queue's item, with scripted server replies.
 */
#include "Velmora/Features/DropzoneTasks/RawFootageFulfilment.h"
#include "Velmora/Models/Uploads/RawFootageUploadFolder.h"
#include "Velmora/Models/Uploads/RawFootageUploader.h"
#include "Velmora/Features/DropzoneTasks/tests/DropzoneTaskFixture.h"

#include "TYHelpers/DomainError.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class UploadFolderTest : public DropzoneTaskTest {
protected:
    // Shared between the test and the reporter's closure, so a test can switch `fail` or clear
    // `sent` after the reporter has been handed out.
    struct Reports {
        std::vector<std::pair<std::int64_t, std::string>> sent;
        bool fail = false;
    };
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    TaskFailureReporter reporter = [r = reports](std::int64_t id, std::string message) -> QCoro::Task<void> {
        // Recorded before the throw, so a report that fails still counts as an attempt in `sent`.
        r->sent.emplace_back(id, message);
        if (r->fail)
            throw std::runtime_error("offline");
        co_return;
    };

    // A complete folder fulfilled `ageDays` ago with `failures` counted.
    RawFootageUploadFolder folderAged(double ageDays, std::int64_t failures) {
        // Each call uses the same path, and create() empties a folder that is already there, so a
        // case never sees the record or archive of the one before.
        RawFootageUploadFolder folder(uploads / "812_40");
        folder.create();
        std::ofstream(folder.zipPath()) << "zip";
        TaskMetadata m;
        m.taskId = 40;
        m.bookingId = 812;
        m.rawFootageId = 900;
        // The record stores dates in whole seconds, so the age is cut to seconds here as well;
        // 14.5 days become 1252800 seconds before now.
        m.createdAt = std::chrono::floor<std::chrono::seconds>(
            clock->now() - std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(ageDays * 86400)));
        m.failureCount = failures;
        folder.saveMetadata(m);
        return folder;
    }
    static std::exception_ptr failure() { return std::make_exception_ptr(std::runtime_error("storage down")); }
};

TEST_F(UploadFolderTest, TheRecordIsWrittenSortedWithPlainSlashesAndReadTolerantly) {
    RawFootageUploadFolder folder(uploads / "1_2");
    folder.create();
    TaskMetadata m;
    m.taskId = 2;
    m.bookingId = 1;
    // 1714564800 is 2024-05-01T12:00:00Z, the text looked for in the record below.
    m.createdAt = Date(std::chrono::seconds(1714564800));
    auto locator = std::make_shared<FileLocator>("2024_0501_1200", "GX01.MP4");
    locator->path = "/media/backup/VLM_Backup2/imports/2024_0501_1200/GX01.MP4";
    m.files = {locator};
    folder.saveMetadata(m);
    const std::string text = readText(folder.metadataPath());
    // Optional values that are not set are left out of the record, not written as null.
    EXPECT_EQ(text.find("rawFootageId"), std::string::npos);
    EXPECT_EQ(text.find("firstUploadAttempt"), std::string::npos);
    EXPECT_NE(text.find("\"/media/backup/VLM_Backup2/imports/2024_0501_1200/GX01.MP4\""), std::string::npos);
    // Positions of the keys in the text, listed in alphabetical order, with the keys of the one
    // file entry nested between "files" and "finalisationFailureCount". A key that is not found
    // gives npos, the largest value, which breaks the order unless it stands last; the check on
    // the last position covers that.
    std::vector<std::size_t> at;
    for (const char* key : {"\"bookingId\"", "\"createdAt\": \"2024-05-01T12:00:00Z\"", "\"failureCount\"", "\"files\"",
                            "\"downloadFileName\"", "\"fileName\"", "\"folderName\"", "\"path\"",
                            "\"finalisationFailureCount\"", "\"finalisationRejectionCount\"", "\"taskId\""})
        at.push_back(text.find(key));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
    EXPECT_EQ(at.back() == std::string::npos, false);

    // A null `edit` writes a cut-off JSON text instead of an edited record. `failureCount` is
    // compared only when the record reads.
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> edit;
        bool reads;
        std::int64_t failureCount;
    };
    // Only the failure count is forgiven: missing, null or of the wrong type, it reads as 0. A
    // null raw footage id counts as not set, but a wrong type there, a missing or non-text
    // creation date, a bad first attempt or a relative path makes the whole record unreadable.
    const std::vector<Case> cases{
        {"as written", [](nlohmann::json&) {}, true, 0},
        {"failure count missing", [](nlohmann::json& j) { j.erase("failureCount"); }, true, 0},
        {"failure count null", [](nlohmann::json& j) { j["failureCount"] = nullptr; }, true, 0},
        {"failure count text", [](nlohmann::json& j) { j["failureCount"] = "7"; }, true, 0},
        {"failure count 7", [](nlohmann::json& j) { j["failureCount"] = 7; }, true, 7},
        {"raw footage id null", [](nlohmann::json& j) { j["rawFootageId"] = nullptr; }, true, 0},
        {"raw footage id text", [](nlohmann::json& j) { j["rawFootageId"] = "9"; }, false, 0},
        {"created at missing", [](nlohmann::json& j) { j.erase("createdAt"); }, false, 0},
        {"created at in seconds", [](nlohmann::json& j) { j["createdAt"] = 1714564800; }, false, 0},
        {"first attempt not a date", [](nlohmann::json& j) { j["firstUploadAttempt"] = "soon"; }, false, 0},
        {"relative path", [](nlohmann::json& j) { j["files"][0]["path"] = "imports/x"; }, false, 0},
        {"not JSON", nullptr, false, 0},
    };
    const auto original = nlohmann::json::parse(text);
    for (const auto& c : cases) {
        if (c.edit) {
            // Every case starts from a fresh copy, so edits do not add up from one case to the
            // next.
            auto j = original;
            c.edit(j);
            std::ofstream(folder.metadataPath(), std::ios::trunc) << j.dump();
        } else {
            std::ofstream(folder.metadataPath(), std::ios::trunc) << "{\"taskId\": 2, ";
        }
        auto read = folder.loadMetadata();
        EXPECT_EQ(read.has_value(), c.reads) << c.name;
        if (read) {
            EXPECT_EQ(read->failureCount, c.failureCount) << c.name;
        }
    }
}

TEST_F(UploadFolderTest, TheRecordIsReplacedWhole) {
    // The save goes through a temporary file: the record in place is never opened for writing, so a write
    // that stops half-way cannot leave a cut record behind.
    RawFootageUploadFolder folder(uploads / "1_2");
    folder.create();
    TaskMetadata m;
    m.createdAt = clock->now();
    folder.saveMetadata(m);
    // The permission bits, which the replacing file has to take over; the inode numbers come from
    // the two stat calls.
    const auto inodeBefore = fs::status(folder.metadataPath()).permissions();
    struct stat before {};
    ::stat(folder.metadataPath().c_str(), &before);
    m.failureCount = 3;
    folder.saveMetadata(m);
    struct stat after {};
    ::stat(folder.metadataPath().c_str(), &after);
    // The temporary file exists beside the old record until it takes its place, so the two cannot
    // share an inode number. An equal number would mean that the record was rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(fs::status(folder.metadataPath()).permissions(), inodeBefore);
    EXPECT_EQ(folder.loadMetadata()->failureCount, 3);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.path()))
        names.push_back(e.path().filename().string());
    // The temporary file must be gone too: the record is the only name left in the folder.
    EXPECT_EQ(names, std::vector<std::string>{"task_metadata.json"});
}

TEST_F(UploadFolderTest, CompletenessNeedsBothFiles) {
    RawFootageUploadFolder folder(uploads / "1_2");
    folder.create();
    EXPECT_FALSE(folder.isComplete());
    std::ofstream(folder.zipPath()) << "z";
    EXPECT_FALSE(folder.isComplete());
    fs::remove(folder.zipPath());
    // Neither "{}" nor "z" is a usable record or archive: completeness asks only whether both
    // files exist, not what they hold.
    std::ofstream(folder.metadataPath()) << "{}";
    EXPECT_FALSE(folder.isComplete());
    std::ofstream(folder.zipPath()) << "z";
    EXPECT_TRUE(folder.isComplete());
    // Creating a folder that exists clears it, so a new attempt cannot take an old archive for its
    // own.
    folder.create();
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(UploadFolderTest, DownloadNamesBecomeOnePlainFileName) {
    // Both kinds of slash separate parts, and the last part is kept. Where that part is empty or
    // "..", the locator's own file name is used, as for "dir/" and "dir/..".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"00_Exit.mp4", "00_Exit.mp4"},       {"../../evil.mp4", "evil.mp4"},     {"/etc/cron.d/x", "x"},
        {"a\\..\\..\\b.mp4", "b.mp4"},        {"sub/dir/c.mp4", "c.mp4"},         {"..", "GX01.MP4"},
        {"", "GX01.MP4"},                      {"dir/", "GX01.MP4"},               {"dir/..", "GX01.MP4"},
    };
    makeFileIn(imports, "f", "GX01.MP4", 100);
    std::vector<std::shared_ptr<FileLocator>> locators;
    for (const auto& [given, expected] : cases) {
        FileLocator l("f", "GX01.MP4");
        l.downloadFileName = given;
        EXPECT_EQ(RawFootageUploadFolder::safeDownloadName(l), expected) << given;
    }
    // In an archive: every entry a plain name inside it.
    for (const char* name : {"../../evil.mp4", "sub/dir/c.mp4"}) {
        // Unlike the locators above, these need a path to a real file, since zipFiles() reads the
        // footage from it.
        auto l = std::make_shared<FileLocator>("f", "GX01.MP4");
        l->downloadFileName = name;
        l->path = imports / "f" / "GX01.MP4";
        locators.push_back(l);
    }
    RawFootageUploadFolder folder(uploads / "1_2");
    folder.create();
    folder.zipFiles(locators);
    const auto entries = archiveEntries(folder.zipPath());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "evil.mp4");
    EXPECT_EQ(entries[1].first, "c.mp4");
}

TEST_F(UploadFolderTest, TheLocatorSearchesImportsThenBackupDrivesInOrderAndNeverLeavesThem) {
    // both.mp4 lies in imports and on d2, so imports has to win; later.mp4 lies on d2 and d3, so
    // the earlier drive has to win. d1 is listed but gets no file, which must not stop the search.
    // folder.mp4 is a directory and outside.mp4 lies outside the imports folders.
    makeFileIn(dir / "d2", "imports/F", "both.mp4", 10);
    makeFileIn(imports, "F", "both.mp4", 10);
    makeFileIn(dir / "d2", "imports/F", "later.mp4", 10);
    makeFileIn(dir / "d3", "imports/F", "later.mp4", 10);
    fs::create_directories(imports / "F" / "folder.mp4");
    makeFileIn(dir.path(), "", "outside.mp4", 10);
    const BackupFolders drives = std::vector<fs::path>{dir / "d1", dir / "d2", dir / "d3"};
    struct Case {
        std::string folder, file;
        BackupFolders drives;
        std::optional<fs::path> found;
    };
    // No drive list and an empty one both limit the search to imports. The directory folder.mp4 is
    // found, so the search does not ask for a regular file. The last name is given with its length
    // of 10 to keep the zero byte; cut at that byte it would read "both.mp4", which exists.
    const std::vector<Case> cases{
        {"F", "both.mp4", drives, imports / "F" / "both.mp4"},
        {"F", "later.mp4", drives, dir / "d2/imports/F/later.mp4"},
        {"F", "later.mp4", std::nullopt, std::nullopt},
        {"F", "later.mp4", std::vector<fs::path>{}, std::nullopt},
        {"F", "folder.mp4", drives, imports / "F" / "folder.mp4"},
        {"..", "outside.mp4", drives, std::nullopt},
        {".", "both.mp4", drives, std::nullopt},
        {"F/..", "outside.mp4", drives, std::nullopt},
        {"F", "../both.mp4", drives, std::nullopt},
        {"", "both.mp4", drives, std::nullopt},
        {"F", std::string("both.mp4\0x", 10), drives, std::nullopt},
    };
    for (const auto& c : cases) {
        FileLocator l(c.folder, c.file);
        // A search that finds nothing must clear an earlier path, or a later step would use a
        // location that no longer holds.
        l.path = "/stale";
        rawFootage::locateFile(l, c.drives);
        EXPECT_EQ(l.path, c.found) << c.folder << "/" << c.file;
    }

    // The second of three files is missing: the task then gets no locators at all, not even for
    // the file that was found, and one log line names the missing file.
    RawFootageTask task;
    task.id = 5;
    task.taskInfo.files = {{"F", "both.mp4", "a", std::nullopt}, {"F", "gone.mp4", "b", std::nullopt},
                           {"F", "later.mp4", "c", std::nullopt}};
    log.clear();
    EXPECT_FALSE(rawFootage::canFulfill(task, drives));
    EXPECT_FALSE(task.fileLocators);
    EXPECT_EQ(linesWith("File not found for task 5: F/gone.mp4"), 1u);
    EXPECT_EQ(linesWith("later.mp4"), 0u);
    // Without locators fulfilment throws, and no folder may be left behind.
    EXPECT_THROW(rawFootage::fulfill(task), RawFootageUploadFolder::Fail);
    EXPECT_FALSE(fs::exists(uploads / "0_5"));
}

TEST_F(UploadFolderTest, FailuresAreCountedAndTheGiveUpRuleNeedsBothLimits) {
    // `failures` is the count already stored; recordFailure() adds one before the rule is applied.
    struct Case {
        double ageDays;
        std::int64_t failures;
        bool reportFails;
        bool reported;
        bool folderStays;
    };
    const std::vector<Case> cases{
        {20, 10, false, true, false}, // the 11th failure of a 20-day-old folder gives it up
        {20, 9, false, false, true},  // the 10th does not
        {10, 50, false, false, true}, // 10 days old: only counted
        {14.5, 10, true, true, true}, // the report fails: the folder stays for the next counted failure
    };
    for (const auto& c : cases) {
        reports->sent.clear();
        reports->fail = c.reportFails;
        auto folder = folderAged(c.ageDays, c.failures);
        finish(folder.recordFailure(failure(), reporter));
        EXPECT_EQ(!reports->sent.empty(), c.reported) << c.ageDays << " " << c.failures;
        EXPECT_EQ(fs::exists(folder.path()), c.folderStays) << c.ageDays << " " << c.failures;
        if (c.reported) {
            // The message counts the failure just recorded and cuts the age to whole days: 10
            // stored failures at 14.5 days read "11 attempts over 14 days".
            EXPECT_EQ(reports->sent[0], (std::pair<std::int64_t, std::string>{
                                            40, "Upload failed: " + std::to_string(c.failures + 1) + " attempts over " +
                                                    std::to_string(int(c.ageDays)) + " days"}));
        }
        if (c.folderStays) {
            const auto m = folder.loadMetadata();
            ASSERT_TRUE(m);
            EXPECT_EQ(m->failureCount, c.failures + 1);
            // folderAged() leaves the first attempt unset, so this first recorded failure fills it
            // with the current time.
            EXPECT_EQ(m->firstUploadAttempt, std::chrono::floor<std::chrono::seconds>(clock->now()));
        }
    }
    EXPECT_EQ(linesWith("Attempting to give up on folder: 20 days old, 11 failures"), 1u);
}

TEST_F(UploadFolderTest, TheHardLimitDeletesEvenWhenTheReportFails) {
    struct Case {
        double ageDays;
        std::int64_t failures;
        bool doomed;
    };
    // Both limits are needed here too: 100 failures at 31 days or 500 at 29 days leave the folder
    // alone. abandonIfDoomed() judges the stored count without adding to it, so 101 must already
    // be in the record.
    for (const auto& c : std::vector<Case>{{31, 101, true}, {31, 100, false}, {29, 500, false}}) {
        reports->sent.clear();
        reports->fail = true;
        auto folder = folderAged(c.ageDays, c.failures);
        EXPECT_EQ(finish(folder.abandonIfDoomed(reporter)), c.doomed) << c.ageDays << " " << c.failures;
        EXPECT_EQ(fs::exists(folder.path()), !c.doomed);
        // The report is tried once for a doomed folder, and its failure does not hold back the
        // deletion; a folder within the limits sends none.
        EXPECT_EQ(reports->sent.size(), c.doomed ? 1u : 0u);
    }
    EXPECT_EQ(linesWith("Hard limit reached for " + (uploads / "812_40").string() + ": 31 days old, 101 failures"), 1u);

    // 31 days with 100: the next counted failure (the 101st) applies the give-up rule, whose report fails;
    // the attempt after that meets the hard limit.
    auto folder = folderAged(31, 100);
    finish(folder.recordFailure(failure(), reporter));
    EXPECT_TRUE(fs::exists(folder.path()));
    EXPECT_TRUE(finish(folder.abandonIfDoomed(reporter)));
    EXPECT_FALSE(fs::exists(folder.path()));
}

TEST_F(UploadFolderTest, ANonRecoverableFailureGivesTheFolderUpAtOnce) {
    // One day old with no failures is far from both limits, so only the kind of failure can end
    // this folder.
    auto folder = folderAged(1, 0);
    finish(folder.recordNonRecoverableFailure(std::make_exception_ptr(std::runtime_error("rejected")), reporter));
    ASSERT_EQ(reports->sent.size(), 1u);
    EXPECT_EQ(reports->sent[0].second, "Upload failed: rejected");
    EXPECT_FALSE(fs::exists(folder.path()));

    reports->fail = true;
    folder = folderAged(1, 0);
    finish(folder.recordNonRecoverableFailure(std::make_exception_ptr(std::runtime_error("rejected")), reporter));
    // When the report fails the folder stays, with the failure counted, so that a later attempt
    // can still end it.
    EXPECT_EQ(folder.loadMetadata()->failureCount, 1);
}

// The queue's item: a doomed folder is removed without an upload; a refused attachment ends the folder.
TEST_F(UploadFolderTest, TheQueueItemAppliesTheRulesAroundEachAttempt) {
    auto doomed = folderAged(31, 101);
    RawFootageUpload item(doomed, reporter);
    auto queue = UploadManager::make({}, clock);
    finish(item.upload(*queue, {}));
    EXPECT_FALSE(fs::exists(doomed.path()));
    EXPECT_TRUE(store.uploads().empty());

    // An archive with no raw-footage record is not sent; the failure is counted.
    auto orphan = folderAged(1, 0);
    auto m = *orphan.loadMetadata();
    m.rawFootageId.reset();
    orphan.saveMetadata(m);
    // The error still reaches the caller after it has been counted in the record.
    EXPECT_THROW(finish(RawFootageUpload(orphan, reporter).upload(*queue, {})), RawFootageUploaderFail);
    EXPECT_TRUE(store.uploads().empty());
    EXPECT_EQ(orphan.loadMetadata()->failureCount, 1);

    // A refusal of the attachment (404) gives the folder up and reports the task failed.
    auto refused = folderAged(1, 0);
    // 900 is the raw footage id that folderAged() writes, so this reply meets the request that
    // attaches the archive.
    server.script("PATCH", apiPath("raw_footages/900"), {WebReply::json(404, {{"error", "gone"}})});
    // The doomed folder at the start has already sent a report; it must not count towards this
    // one.
    reports->sent.clear();
    EXPECT_THROW(finish(RawFootageUpload(refused, reporter).upload(*queue, {})), APIError);
    EXPECT_EQ(reports->sent.size(), 1u);
    EXPECT_FALSE(fs::exists(refused.path()));
}

} // namespace
