#include "Velmora/Models/Uploads/UpdateJumpParams.h"

#include "VLMAPI/APIRequest.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

struct JumpEnv : ProjectEnv {
    Dependencies::Override<ImportFolderProviderKey> imports{std::make_shared<FixedFolderProvider>(dir.path() / "imports")};

    ProjectRef project(std::optional<Booking> b) {
        for (const auto* name : {"A.MP4", "B.MP4", "C.MP4"})
            writeFile(dir.path() / "imports" / "f" / name, "x");
        auto clip = [](const char* name, ClipType type, double width) {
            auto c = Clip::make(ImportFile::make("f", name), MediaTime::seconds(10), CGSize{width, 1080});
            c->setType(type);
            return c;
        };
        auto videographer = VideoMediaSource::make(
            CameraType::videographer, {clip("A.MP4", ClipType::qrCode, 3840), clip("B.MP4", ClipType::freefall, 3840)});
        auto handcam = VideoMediaSource::make(CameraType::handcam, {clip("C.MP4", ClipType::landing, 2160)});
        auto p = Project::make(VideoSources::make({videographer, handcam}), StillsSourceManager::make(nullptr),
                               std::string("Import"), std::move(b));
        return p;
    }
};

Date at(double secondsSince1970) { return dateFromSecondsSince1970(secondsSince1970); }

} // namespace

TEST(UpdateJumpParams, ACreationNeedsABookingAndMakesTheClaimOnlyThen) {
    JumpEnv env;
    auto p = env.project(std::nullopt);
    try {
        UpdateJumpParams::fromProject(*p);
        FAIL();
    } catch (const JumpUploaderFail& f) {
        EXPECT_EQ(f.kind, JumpUploaderFail::Case::noBooking);
    }
    EXPECT_FALSE(p->jumpClaimId());

    p->setBooking(booking(77));
    const auto json = UpdateJumpParamsWrapper{UpdateJumpParams::fromProject(*p)}.toJson(APIRequest::defaultEncoder());
    const auto& jump = json["jump"];
    EXPECT_EQ(jump["uuid"], uuidText(*p->jumpClaimId()));
    EXPECT_EQ(jump["booking_id"], 77);
    EXPECT_EQ(jump["favourite_comment"], "");
    EXPECT_FALSE(jump.contains("filmer_selfie_id"));
    EXPECT_FALSE(jump.contains("edit_was_changed"));
    EXPECT_EQ(jump["can_offer_4k"], false); // the handcam clip is 2160 wide
    EXPECT_EQ(jump["is_censored"], false);
    ASSERT_EQ(jump["files"].size(), 2u);
    EXPECT_EQ(jump["files"][0]["download_file_name"], "00_Videographer_Freefall.mp4");
    EXPECT_EQ(jump["files"][1]["download_file_name"], "01_Selfie_Landing.mp4");
    EXPECT_EQ(jump["files"][1]["camera_type"], "handcam");
    ASSERT_EQ(jump["camera_infos"].size(), 2u);
    EXPECT_EQ(jump["camera_infos"][1], (nlohmann::json{{"camera", "handcam"}}));
    EXPECT_TRUE(jump["project"].contains("video_sources"));
    EXPECT_FALSE(jump["project"].contains("videoSources"));
}

TEST(UpdateJumpParams, DatesNeverRunBackwards) {
    JumpEnv env;
    auto p = env.project(booking(77));
    const double created = std::chrono::duration<double>(p->created().time_since_epoch()).count();
    p->setProcessingFinishedAt(at(created - 100));
    p->setUploadStartedAt(at(created + 50));
    p->setUploadFinishedAt(at(created + 10));
    const auto jump = UpdateJumpParams::fromProject(*p).toJson(APIRequest::defaultEncoder());
    EXPECT_EQ(jump["processed_at"], jump["imported_at"]);
    EXPECT_FALSE(jump.contains("approved_at"));
    EXPECT_EQ(jump["upload_started_at"], iso8601(at(created + 50)));
    EXPECT_EQ(jump["upload_completed_at"], iso8601(at(created + 50)));
}

TEST(UpdateJumpParams, AnUpdateNeedsTheProjectsOwnJumpAndMarksCompletionAtNow) {
    JumpEnv env;
    auto p = env.project(std::nullopt);
    Jump jump;
    jump.uuid = QUuid::createUuid();
    jump.bookingId = 12;
    try {
        UpdateJumpParams::fromJump(jump, *p, false, at(2e9));
        FAIL();
    } catch (const JumpUploaderFail& f) {
        EXPECT_EQ(f.kind, JumpUploaderFail::Case::jumpDoesNotMatchProject);
    }
    EXPECT_TRUE(env.logger->contains("jump & project don't match uuid"));

    jump.uuid = p->ensureJumpClaimId();
    p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
    p->setInitialRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
    const auto json = UpdateJumpParams::fromJump(jump, *p, true, at(2e9)).toJson(APIRequest::defaultEncoder());
    EXPECT_EQ(json["booking_id"], 12); // from the jump: the project has no booking
    EXPECT_EQ(json["upload_completed_at"], iso8601(at(2e9)));
    EXPECT_EQ(json["edit_was_changed"], false);
    EXPECT_EQ(json["clip_assignment_changed"], false);
    EXPECT_EQ(json["unable_to_position_point"], false);
    EXPECT_EQ(json["exit_adjusted_by"], 0.0);
}

TEST(UpdateJumpParams, TheFavouriteUpdate) {
    const QUuid claim("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    const UpdateJumpFavouriteWrapper body{{claim, true, ""}};
    EXPECT_EQ(body.toJson(APIRequest::defaultEncoder()),
              (nlohmann::json{{"jump",
                               {{"uuid", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                {"favourite", true},
                                {"favourite_comment", ""}}}}));
}
