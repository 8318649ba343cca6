/*
 * Decodes server answers about dropzone tasks and raw footage, and encodes the requests that
 * update them, comparing both with literal JSON. Two helpers build a valid task and wrap tasks
 * into a list answer, so a test states only what differs from the valid case. The checks separate
 * fields that may be absent or malformed from those whose failure rejects the whole answer, and
 * they fix how dates, identifiers and missing values are written.
 */
#include "Velmora/Models/Api/DropzoneTask.h"
#include "Velmora/Models/Api/RawFootage.h"
#include "VLMAPI/APIRequest.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

// Changes replace whole top-level values and are not merged: a test that alters one camera type
// has to give the complete task_info again.
nlohmann::json task(nlohmann::json changes = nlohmann::json::object()) {
    nlohmann::json t = {{"type", "DropzoneTask::RawFootageTask"},
                        {"id", 42},
                        {"booking_id", 7},
                        {"computer_id", "6F1C2E4A-0B3D-4C5E-8F70-123456789ABC"},
                        {"status", "pending"},
                        {"status_message", nullptr},
                        {"raw_footage_id", 9},
                        {"created_at", 1714550400},
                        {"updated_at", 1714550500},
                        {"task_info", {{"files", {{{"folder_name", "2024_0501_1200"}, {"file_name", "GX01.MP4"},
                                                   {"download_file_name", "00_Videographer_Freefall.mp4"},
                                                   {"camera_type", "videographer"}}}}}}};
    for (const auto& [k, v] : changes.items())
        t[k] = v;
    return t;
}

// Goes through the full list answer rather than a single task, so choosing the record type and
// failing as a list are covered as well.
DropzoneTasksResponse list(std::vector<nlohmann::json> tasks) {
    return DropzoneTasksResponse::fromJson({{"dropzone_tasks", tasks}}, JsonCoding::webResponse());
}

TEST(DropzoneTaskRecords, TasksAreReadByTheirType) {
    EXPECT_TRUE(list({}).dropzoneTasks.empty());
    // The copied pointer keeps the task alive after the temporary answer is destroyed at the end
    // of the line.
    auto raw = list({task()}).dropzoneTasks.at(0);
    auto* footage = dynamic_cast<RawFootageTask*>(raw.get());
    ASSERT_NE(footage, nullptr);
    EXPECT_EQ(footage->id, 42);
    EXPECT_EQ(footage->status, DropzoneTask::TaskStatus::pending);
    EXPECT_EQ(footage->rawFootageId, 9);
    EXPECT_FALSE(footage->statusMessage);
    // The server's answer carries no locators, so the field is unset after decoding, which is
    // different from an empty list.
    EXPECT_FALSE(footage->fileLocators);
    ASSERT_EQ(footage->taskInfo.files.size(), 1u);
    EXPECT_EQ(footage->taskInfo.files[0].cameraType, CameraType::videographer);

    // An unfamiliar type is no error: the task decodes as the base record, and the failed cast is
    // how a caller tells that it is not raw footage.
    auto plain = list({task({{"type", "DropzoneTask::Other"}})}).dropzoneTasks.at(0);
    EXPECT_EQ(dynamic_cast<RawFootageTask*>(plain.get()), nullptr);
    auto empty = list({task({{"task_info", {{"files", nlohmann::json::array()}}}})}).dropzoneTasks.at(0);
    EXPECT_TRUE(dynamic_cast<RawFootageTask*>(empty.get())->taskInfo.files.empty());
}

// A malformed computer id or a null footage id is tolerated, but an unknown status, a null id, a
// text date or missing task info is not. For the camera type, absence is accepted while an unknown
// word is refused.
TEST(DropzoneTaskRecords, LenientAndStrictFields) {
    struct Case { const char* name; nlohmann::json changes; bool decodes; };
    const std::vector<Case> cases{
        {"computer id not a UUID", {{"computer_id", "nope"}}, true},
        {"raw footage id null", {{"raw_footage_id", nullptr}}, true},
        {"unknown status", {{"status", "paused"}}, false},
        {"id null", {{"id", nullptr}}, false},
        {"date as text", {{"created_at", "2024-05-01T12:00:00Z"}}, false},
        {"no task info", {{"task_info", nullptr}}, false},
        {"camera type unknown", {{"task_info", {{"files", {{{"folder_name", "a"}, {"file_name", "b"}, {"download_file_name", "c"}, {"camera_type", "drone"}}}}}}}, false},
        {"camera type missing", {{"task_info", {{"files", {{{"folder_name", "a"}, {"file_name", "b"}, {"download_file_name", "c"}}}}}}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid task stands first in the list, so the throwing cases show that one bad task
        // rejects the complete answer, not just itself.
        if (c.decodes)
            EXPECT_NO_THROW(list({task(), task(c.changes)}));
        else
            EXPECT_THROW(list({task(), task(c.changes)}), DecodingError); // the neighbour fails with it
    }
    // Decoding without an error is not enough: the malformed id must read as absent, not as some
    // default UUID.
    auto t = list({task({{"computer_id", "nope"}})}).dropzoneTasks.at(0);
    EXPECT_FALSE(t->computerId);
}

TEST(DropzoneTaskRecords, UpdateBodiesLeaveOutAbsentFields) {
    // The UUID is given in braces and lower case but has to be sent without braces and in
    // capitals, the form the task answer above uses.
    UpdateDropzoneTaskRequest claim{{QUuid("{6f1c2e4a-0b3d-4c5e-8f70-123456789abc}"), DropzoneTask::TaskStatus::inProgress,
                                     std::string("Preparing files...")}};
    EXPECT_EQ(claim.toJson(APIRequest::defaultEncoder()),
              (nlohmann::json{{"dropzone_task",
                               {{"computer_id", "6F1C2E4A-0B3D-4C5E-8F70-123456789ABC"},
                                {"status", "in_progress"},
                                {"status_message", "Preparing files..."}}}}));
    UpdateDropzoneTaskRequest failure{{std::nullopt, DropzoneTask::TaskStatus::failed, std::string("x")}};
    // An unset field must be left out of the body; a null would still count as contained and fail
    // here.
    EXPECT_FALSE(failure.toJson(APIRequest::defaultEncoder())["dropzone_task"].contains("computer_id"));
}

// The path appears in the JSON only once it is set. On reading, a missing key and null both mean
// not found yet, while a relative path is an error, since its meaning would depend on the working
// directory.
TEST(DropzoneTaskRecords, FileLocatorWritesPathOnlyOnceFoundAndRefusesRelativePaths) {
    FileLocator locator(RawFileInfo{"f", "a.mp4", "00_Selfie_Freefall.mp4", CameraType::handcam});
    EXPECT_FALSE(locator.toJson().contains("path"));
    locator.path = "/data/imports/f/a.mp4";
    EXPECT_EQ(FileLocator::fromJson(locator.toJson())->path, std::filesystem::path("/data/imports/f/a.mp4"));
    auto j = locator.toJson();
    j["path"] = "imports/f/a.mp4";
    EXPECT_THROW(FileLocator::fromJson(j), DecodingError);
    j["path"] = nullptr;
    EXPECT_FALSE(FileLocator::fromJson(j)->path);
    // Without a separate download name, the file's own name is used.
    EXPECT_EQ(FileLocator("f", "b.mp4").downloadFileName, "b.mp4");
}

TEST(RawFootageRecords, AnswerDatesAreSecondsAndOptionalDatesMayBeMissing) {
    auto coding = JsonCoding::webResponse();
    nlohmann::json answer = {{"id", 3}, {"booking_id", 7}, {"completed", true}, {"created_at", 1714550400},
                             {"updated_at", 1714550400}};
    auto f = RawFootage::fromJson(answer, coding);
    // The completion date stays unset even though completed is true, so one must not be inferred
    // from the other.
    EXPECT_FALSE(f.completedAt);
    EXPECT_FALSE(f.notifiedAt);
    answer.erase("created_at");
    EXPECT_THROW(RawFootage::fromJson(answer, coding), DecodingError);
    // The key is back, so this second failure is about the text form of the date and no longer
    // about its absence.
    answer["created_at"] = "2024-05-01T12:00:00Z";
    EXPECT_THROW(RawFootage::fromJson(answer, coding), DecodingError);
}

// The body is nested under raw_footage, and files remains an array even with a single entry.
TEST(RawFootageRecords, FinalisationBody) {
    RawFootageUpdateRequest body{{std::string("blob-1"), std::vector<RawFootageFile>{{"2024_0501_1200", "GX01.MP4"}}}};
    EXPECT_EQ(body.toJson(APIRequest::defaultEncoder()),
              (nlohmann::json{{"raw_footage",
                               {{"zip_file", "blob-1"},
                                {"files", {{{"folder_name", "2024_0501_1200"}, {"file_name", "GX01.MP4"}}}}}}}));
}

} // namespace
} // namespace vlm
