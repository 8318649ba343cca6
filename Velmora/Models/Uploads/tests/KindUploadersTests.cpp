// The lesson, training-capture and raw-footage uploaders against the stand-in web service and object store.
#include "Velmora/Models/Uploads/AccelerometerDataUploader.h"
#include "Velmora/Models/Uploads/LessonFolders.h"
#include "Velmora/Models/Uploads/RawFootageUploader.h"

#include "VLMAPI/APIError.h"
#include "Velmora/Models/Api/tests/UploadFixture.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

// Gives each kind of upload the folder it expects on disk, and reads back what the uploader left
// there. The make functions write the input, the stored functions parse the record again from
// disk, and run drives one upload to its end.
class KindUploadTest : public UploadTest {
protected:
    // Has no sources, so it finds no work of its own and only serves as the argument that the
    // capture and raw-footage uploads need.
    std::shared_ptr<UploadManager> manager = UploadManager::make({}, clock);

    // Follows a signed id to its upload and from there to the assembled object. An unknown id or a
    // missing object gives an empty string, which equals no MD5 text, so the comparison in the
    // test fails as it should.
    std::string objectOf(const std::string& signedId) {
        for (const auto& u : store.uploads())
            if (u.signedId == signedId)
                return store.objectMd5(u.key).value_or("");
        return "";
    }
    std::string md5Of(const std::filesystem::path& file) { return ObjectStore::md5Hex(readText(file)); }

    // Drives a task without a result by wrapping it in one that returns an int. An exception from
    // the task passes through to the caller, which the EXPECT_THROW checks rely on.
    void run(QCoro::Task<void> task, const std::function<void()>& step = {}) {
        // The task is handed over as a parameter and not captured: a coroutine keeps its
        // parameters in its own frame, while captures would go with the lambda object at the end
        // of this statement.
        auto wrapped = [](QCoro::Task<void> t) -> QCoro::Task<int> {
            co_await std::move(t);
            co_return 0;
        }(std::move(task));
        // A step given by the test replaces the default one, so retry pauses then pass only if
        // that step advances the clock.
        drive(std::move(wrapped), step ? step : passRetryPauses());
    }

    // Lessons.
    LessonInFolder makeLesson(std::optional<std::int64_t> failures = std::nullopt) {
        const auto folder = dir / "lessons" / "L1";
        std::filesystem::create_directories(folder);
        // Three MiB and seven bytes, so the size is no round number of blocks. The file is moved,
        // not copied, into the lesson's folder.
        std::filesystem::rename(makeFile("package", 3 * 1024 * 1024 + 7), folder / "package.zip");
        Lesson lesson(std::string("Tracking"), Lesson::Kind::project, std::nullopt);
        lesson.failureCount = failures;
        writeFile(folder / "lesson.json", lesson.toJson(JsonCoding::plain()).dump());
        // Returns the lesson as the finder reads it from disk, so each test starts from what the
        // application would find. The folder must be complete by now, since the result is
        // dereferenced unchecked.
        return *nextLessonToUpload(dir / "lessons");
    }
    // Reads the record on disk, because the lesson a test holds does not show what the uploader
    // saved.
    Lesson storedLesson() {
        return Lesson::fromJson(nlohmann::json::parse(readText(dir / "lessons" / "L1" / "lesson.json")),
                                JsonCoding::plain());
    }

    // Training captures.
    std::filesystem::path makeCapture(const QUuid& named, const QUuid& inFile) {
        // The folder is named after one id while the record inside can name another, which lets a
        // test tell which of the two the uploader goes by.
        const auto folder = dir / "accelerometer_uploads" / uuidText(named);
        std::filesystem::create_directories(folder);
        std::filesystem::rename(makeFile("zip" + uuidText(named), 20'000), folder / "videographer.zip");
        // The additional pair of braces makes "perspectives" an array with one object in it. The
        // zip is named relative to the folder.
        writeFile(folder / "pending.json",
                  nlohmann::json{{"jumpUuid", uuidText(inFile)},
                                 {"perspectives",
                                  {{{"camera", "videographer"},
                                    {"schemaVersion", 3},
                                    {"detectorVersion", "d1"},
                                    {"zipFileName", "videographer.zip"}}}}}
                      .dump());
        return folder;
    }

    // Raw footage.
    std::filesystem::path makeTaskFolder(std::optional<std::int64_t> rawFootageId, std::int64_t finalisationFailures = 0) {
        // The folder name is fixed, so a test that wants several has to move the previous one away
        // before the next call.
        const auto folder = dir / "raw_footage_uploads" / "task-41";
        std::filesystem::create_directories(folder);
        std::filesystem::rename(makeFile("raw", 9'000'000), folder / "raw_footage.zip");
        TaskMetadata m;
        m.taskId = 41;
        m.bookingId = 77;
        m.rawFootageId = rawFootageId;
        // Relative to the test's clock, so the task is a day old whatever the real date is.
        m.createdAt = clock->now() - std::chrono::hours(24);
        m.files = {std::make_shared<FileLocator>("2024_0501_1200", "GX010002.MP4"),
                   std::make_shared<FileLocator>("2024_0501_1200", "GX010003.MP4")};
        m.finalisationFailureCount = finalisationFailures;
        writeFile(folder / "task_metadata.json", m.toJson().dump());
        return folder;
    }
    TaskMetadata storedMetadata() {
        return RawFootageUploadFolder(dir / "raw_footage_uploads" / "task-41").loadMetadata().value();
    }

    // A step that lets each logged wait of `seconds` pass.
    std::function<void()> passWaits(const std::string& piece, int seconds) {
        // Held by a shared pointer because the step may be copied as a std::function, and all
        // copies must go on from the same count.
        auto seen = std::make_shared<std::size_t>(0);
        return [this, seen, piece, seconds] {
            const auto n = linesContaining(piece).size();
            // Moves the clock once for each call that finds new lines. Three waits of 20 seconds,
            // each seen in its own turn, add up to 60. Without the stored count, one old line
            // would advance the clock on every turn.
            if (n > *seen) {
                *seen = n;
                clock->advance(std::chrono::seconds(seconds));
            }
        };
    }
};

// Without the kind the answer is valid JSON but cannot be read as a lesson.
nlohmann::json lessonReply(bool withKind) {
    nlohmann::json lesson{{"title", "Tracking"}};
    if (withKind)
        lesson["kind"] = "project";
    return {{"lesson", lesson}};
}

const QUuid kJump("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
const QUuid kOther("{0e5b7a44-1c2d-4e3f-8a9b-0c1d2e3f0001}");

} // namespace

TEST_F(KindUploadTest, ALessonGoesUpIsCreatedAndItsFolderGoes) {
    server.script("POST", "/api/f1/lessons", {WebReply::json(201, lessonReply(true))});
    const auto lesson = makeLesson();
    // Taken before the upload, which deletes the folder when it succeeds.
    const auto md5 = md5Of(lesson.folder / "package.zip");
    run(lessonUploaderEntry()(lesson, {}));
    const auto body = server.journal("POST", "/api/f1/lessons").at(0).json();
    EXPECT_EQ(body["lesson"]["title"], "Tracking");
    EXPECT_EQ(body["lesson"]["kind"], "project");
    EXPECT_EQ(objectOf(body["lesson"]["package"]), md5);
    EXPECT_FALSE(std::filesystem::exists(lesson.folder));
}

// Status 201 means the lesson exists at the service, even if the body cannot be read. Treating
// that as a failure would keep the folder, and the next attempt would create the lesson again. So
// the run ends without an error and the finder has nothing left.
TEST_F(KindUploadTest, ALessonCreatedWhoseAnswerCannotBeReadIsNotCreatedTwice) {
    server.script("POST", "/api/f1/lessons", {WebReply::json(201, lessonReply(false))});
    const auto lesson = makeLesson();
    run(lessonUploaderEntry()(lesson, {}));
    EXPECT_FALSE(std::filesystem::exists(lesson.folder));
    EXPECT_FALSE(nextLessonToUpload(dir / "lessons"));
    EXPECT_EQ(server.count("POST", "/api/f1/lessons"), 1u);
}

TEST_F(KindUploadTest, LessonFailuresAreCountedAndTheSixthGivesItUp) {
    server.script("POST", "/api/f1/lessons", {WebReply::json(500, {{"error", "boom"}})});
    // Four failures are already on record, so this attempt is the fifth. It is the last one after
    // which the lesson is kept for a retry.
    auto lesson = makeLesson(4);
    EXPECT_THROW(run(lessonUploaderEntry()(lesson, {})), APIError);
    EXPECT_EQ(storedLesson().failureCount, 5);
    EXPECT_TRUE(storedLesson().firstUploadAttempt);
    EXPECT_EQ(log.count("Saving lesson Tracking - project for retry (attempt 5 of 5)"), 1u);
    // The package's signed id never reaches a log line.
    ASSERT_EQ(store.uploads().size(), 1u);
    // The upload itself went through and only the request that creates the lesson failed, and the
    // log has to say so.
    EXPECT_EQ(linesContaining("Failed to create lesson after successful file upload").size(), 1u);
    EXPECT_TRUE(linesContaining(store.uploads().at(0).signedId).empty());

    // Read again from disk, so that the attempt starts from the stored count of 5. Its failure is
    // then the sixth, and the folder goes.
    lesson = *nextLessonToUpload(dir / "lessons");
    EXPECT_THROW(run(lessonUploaderEntry()(lesson, {})), APIError);
    EXPECT_FALSE(std::filesystem::exists(lesson.folder));
    EXPECT_EQ(linesContaining("GIVING UP: Lesson Tracking - project failed 6 times.").size(), 1u);
}

TEST_F(KindUploadTest, ACancelledLessonUploadIsNotAFailure) {
    // With five failures on record, one more would delete the folder. The package still being
    // there and the count still being 5 show that the cancellation was not counted.
    const auto lesson = makeLesson(5);
    CancellationSource cancel;
    // Cancelled before the start, so the uploader meets a token that is already cancelled.
    cancel.cancel();
    EXPECT_THROW(run(lessonUploaderEntry()(lesson, cancel.token())), CancellationError);
    EXPECT_TRUE(std::filesystem::exists(lesson.folder / "package.zip"));
    EXPECT_EQ(storedLesson().failureCount, 5);
}

TEST_F(KindUploadTest, ATrainingCaptureIsAttachedAndOnlyItsOwnFolderGoes) {
    // The record names another jump than its folder: the PUT goes to the jump it names, and only the
    // folder that was read is deleted.
    const auto folder = makeCapture(kOther, kJump);
    // This folder bears the id that the record names. An uploader that deleted by the record's id
    // and not by the path it had read would remove it.
    const auto bystander = dir / "accelerometer_uploads" / uuidText(kJump);
    writeFile(bystander / "keep.txt", "not this capture's");
    const std::string path = "/api/f1/jumps/" + uuidText(kJump) + "/camera_infos";
    // The answer lists the attached camera with its id, and the log line checked below is built
    // from these values.
    server.script("PUT", path, {WebReply::json(200, {{"camera_infos", {{{"id", 5}, {"camera", "videographer"}}}}})});
    const auto md5 = md5Of(folder / "videographer.zip");
    AccelerometerDataUpload item(folder);
    run(item.upload(*manager, {}));
    const auto body = server.journal("PUT", path).at(0).json();
    ASSERT_EQ(body["camera_infos"].size(), 1u);
    EXPECT_EQ(body["camera_infos"][0]["schema_version"], 3);
    EXPECT_EQ(body["camera_infos"][0]["detector_version"], "d1");
    EXPECT_EQ(objectOf(body["camera_infos"][0]["training_data_signed_id"]), md5);
    EXPECT_EQ(log.count("AccelerometerData: attached 1 zip(s) for jump " + uuidText(kJump) + " (videographer: #5)"), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::exists(bystander / "keep.txt"));
}

// A capture gets no second chance after a failure, unlike a lesson, so the uploader has to tell a
// cancellation from a failure. The same folder goes through both cases, the cancelled one first
// because the other deletes it.
TEST_F(KindUploadTest, AFailedCaptureIsDiscardedButACancelledOneStays) {
    const std::string path = "/api/f1/jumps/" + uuidText(kJump) + "/camera_infos";
    auto folder = makeCapture(kJump, kJump);
    {
        // Paused while the attachment is on its way.
        server.script("PUT", path, {WebReply::held(WebReply::json(422, {{"error", "no"}}))});
        CancellationSource cancel;
        AccelerometerDataUpload item(folder);
        // The web client ends a cancelled request with its own error; what matters is what happens to the capture.
        EXPECT_ANY_THROW(run(item.upload(*manager, cancel.token()), [&] {
            // Cancels only once the PUT has reached the server, so that the attachment and not the
            // transfer before it is interrupted. The answer is held, so the 422 cannot come first.
            if (server.count("PUT", path) > 0)
                cancel.cancel();
        }));
        EXPECT_TRUE(std::filesystem::exists(folder / "videographer.zip"));
        EXPECT_TRUE(linesContaining("Failed to upload accelerometer data.").empty());
        // The held answer is let go before the next one is scripted, so it does not stay pending
        // into the second case.
        server.release();
    }
    server.script("PUT", path, {WebReply::json(422, {{"error", "no"}})});
    // A new item on the same folder, which only works because the cancelled upload left zip and
    // record in place.
    AccelerometerDataUpload item(folder);
    EXPECT_THROW(run(item.upload(*manager, {})), APIError);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(linesContaining("Failed to upload accelerometer data. " + folder.string() + ", ").size(), 1u);
}

TEST_F(KindUploadTest, RawFootageIsAttachedWithItsFilesAndTheFolderGoes) {
    server.script("PATCH", "/api/f1/raw_footages/5",
                  {WebReply::json(200, {{"id", 5}, {"booking_id", 77}, {"completed", true}, {"created_at", 1714564800},
                                        {"updated_at", 1714564800}})});
    const auto folder = makeTaskFolder(5);
    const auto md5 = md5Of(folder / "raw_footage.zip");
    // Braces are needed here: with parentheses the line would declare a function that takes a
    // folder, not an object.
    RawFootageUpload item{RawFootageUploadFolder(folder)};
    run(item.upload(*manager, {}));
    const auto body = server.journal("PATCH", "/api/f1/raw_footages/5").at(0).json();
    EXPECT_EQ(objectOf(body["raw_footage"]["zip_file"]), md5);
    // Compared as an array, so the order counts as well: the files are sent as the record lists
    // them.
    EXPECT_EQ(body["raw_footage"]["files"],
              (nlohmann::json{{{"folder_name", "2024_0501_1200"}, {"file_name", "GX010002.MP4"}},
                              {{"folder_name", "2024_0501_1200"}, {"file_name", "GX010003.MP4"}}}));
    EXPECT_EQ(store.uploads().at(0).service, "r2");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(log.count("upload: Raw Footage - Booking 77 - Task 41: 1"), 1u);
}

// Without the id there is nothing to attach the zip to, so the upload stops before any transfer.
// It counts as a general failure, not as one of the finalisation, and the folder stays with its
// updated record.
TEST_F(KindUploadTest, RawFootageWithoutARecordToAttachToSendsNothing) {
    const auto folder = makeTaskFolder(std::nullopt);
    RawFootageUpload item{RawFootageUploadFolder(folder)};
    EXPECT_THROW(run(item.upload(*manager, {})), RawFootageUploaderFail);
    EXPECT_TRUE(store.uploads().empty());
    EXPECT_EQ(storedMetadata().failureCount, 1);
    EXPECT_EQ(storedMetadata().finalisationFailureCount, 0);
    EXPECT_TRUE(storedMetadata().firstUploadAttempt);
}

TEST_F(KindUploadTest, AnAttachmentThatKeepsFailingIsTriedFourTimesTwentySecondsApart) {
    server.script("PATCH", "/api/f1/raw_footages/5", {WebReply::json(503, {{"error", "busy"}})});
    // Starts with three finalisation failures on record. The run then adds one for all four tries
    // together, giving 4, not 7.
    const auto folder = makeTaskFolder(5, 3);
    RawFootageUpload item{RawFootageUploadFolder(folder)};
    const auto started = clock->monotonicNow();
    // The step only advances the clock when a wait is logged, so the measured time comes from the
    // waits between the tries.
    EXPECT_THROW(run(item.upload(*manager, {}), passWaits("Finalisation network error", 20)), APIError);
    EXPECT_EQ(server.count("PATCH", "/api/f1/raw_footages/5"), 4u);
    EXPECT_EQ(linesContaining("(attempt 4/4): ").size(), 1u);
    EXPECT_TRUE(linesContaining(store.uploads().at(0).signedId).empty());
    // Four tries have three waits between them, 3 times 20 seconds. It is a lower bound because
    // the clock may move further, for instance when the last try logs the same text.
    EXPECT_GE(clock->monotonicNow() - started, std::chrono::seconds(60));
    EXPECT_EQ(storedMetadata().finalisationFailureCount, 4);
    EXPECT_EQ(storedMetadata().failureCount, 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "raw_footage.zip"));
}

// A 404 is final, unlike the 503 above: there is one PATCH and no wait, the task is reported as
// failed to the service, and the folder is deleted.
TEST_F(KindUploadTest, ARefusedAttachmentGivesTheTaskUpAtTheService) {
    server.script("PATCH", "/api/f1/raw_footages/5", {WebReply::json(404, {{"error", "gone"}})});
    server.script("PATCH", "/api/f1/dropzone_tasks/41", {WebReply::empty(204)});
    const auto folder = makeTaskFolder(5);
    RawFootageUpload item{RawFootageUploadFolder(folder)};
    EXPECT_THROW(run(item.upload(*manager, {})), APIError);
    EXPECT_EQ(server.count("PATCH", "/api/f1/raw_footages/5"), 1u);
    const auto report = server.journal("PATCH", "/api/f1/dropzone_tasks/41").at(0).json();
    EXPECT_EQ(report["dropzone_task"]["status"], "failed");
    // Only the start of the message is compared, so what follows the status code may change.
    EXPECT_EQ(report["dropzone_task"]["status_message"].get<std::string>().rfind("Upload failed: statusNotOK(404)", 0), 0u);
    // The key must be absent altogether, a null would fail here.
    EXPECT_FALSE(report["dropzone_task"].contains("computer_id"));
    EXPECT_EQ(linesContaining("Successfully reported upload failure to server for task 41").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(KindUploadTest, TheRawFootageFinderTakesTheFirstCompleteFolderWhoseRecordReads) {
    const auto root = dir / "raw_footage_uploads";
    auto finder = rawFootageFinder(root);
    // The root folder does not exist yet, and the finder has to answer that with nothing and not
    // with an error.
    EXPECT_FALSE(drive(finder()));

    // By name: ".hidden" is skipped, "a" lacks its record, "b"'s record does not read, "c" and "d" are complete.
    makeTaskFolder(5);
    // "d" is made before "c", so finding "c" later shows that the name decides and not the time of
    // creation.
    std::filesystem::rename(root / "task-41", root / "d");
    makeTaskFolder(5);
    // Without options, copy takes the files directly inside the folder, which is enough for the
    // zip and the record. Both copies have to be made before the original is renamed.
    std::filesystem::copy(root / "task-41", root / ".hidden");
    std::filesystem::copy(root / "task-41", root / "b");
    std::filesystem::rename(root / "task-41", root / "c");
    // Cut off in the middle of the object, so the file exists but does not parse. This separates
    // "b" from "a", which has no record at all.
    writeFile(root / "b" / "task_metadata.json", "{\"taskId\": 41, ");
    std::filesystem::create_directories(root / "a");
    writeFile(root / "a" / "raw_footage.zip", "zip");
    writeFile(root / "plain-file", "x");

    const auto found = std::dynamic_pointer_cast<RawFootageUpload>(drive(finder()));
    // The cast gives null both when nothing was found and when the item is of another kind, so one
    // check covers the two.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder().path(), root / "c");
    EXPECT_EQ(linesContaining("Cannot load metadata for " + (root / "b").string()).size(), 1u);
    // A folder without a record is passed over silently; only a record that is there but cannot be
    // read is logged.
    EXPECT_TRUE(linesContaining("Cannot load metadata for " + (root / "a").string()).empty());

    std::filesystem::remove_all(root / "c");
    std::filesystem::remove_all(root / "d");
    // The same finder looks at the disk afresh on each call. What remains is the hidden folder,
    // the two incomplete or unreadable ones and a plain file, and none of them may be returned.
    EXPECT_FALSE(drive(finder()));
}
