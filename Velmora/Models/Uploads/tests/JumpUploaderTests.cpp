#include "Velmora/Models/Uploads/JumpUploader.h"
#include "Velmora/Models/Uploads/ProjectUpload.h"
#include "VLMHelpers/Defaults.h"

#include "VLMAPI/APIError.h"
#include "Velmora/Models/Config/SmallUtilities.h"
#include "Velmora/Models/Photos/PhotoFilename.h"
#include "Velmora/Models/Uploads/tests/JumpUploadFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace vlm;
using namespace vlm::test;

namespace {

// Matches on the start of the path, so requests with an id after the prefix count too: a DELETE of
// "/api/f1/photos/5" is counted for "/api/f1/photos".
std::size_t countOf(const WebService& s, const std::string& method, const std::string& prefix) {
    std::size_t n = 0;
    // rfind with position 0 looks for the prefix at the start only. The comparison yields a bool,
    // which adds 1 or 0.
    for (const auto& r : s.journal())
        n += r.method == method && r.path.rfind(prefix, 0) == 0;
    return n;
}

// Binary mode keeps the bytes as they are on disk, so the hash can be compared with that of the
// stored object on every platform.
std::string md5Of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return ObjectStore::md5Hex(std::string(std::istreambuf_iterator<char>(in), {}));
}

} // namespace

TEST_F(JumpUploadTest, AnApprovedJumpGoesUpWholeAndIsMarkedComplete) {
    auto project = makeProject();
    const auto types = *project->renderTypes();
    // writeRenders gives the first type a file of two full parts and 1000 bytes and the others
    // 70,000 bytes each. At least two types are needed for both sizes to be covered.
    ASSERT_GE(types.size(), 2u);
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    uploadAll(project, &progress);

    // The jump: looked up, created (no update in that stage), and marked complete at the end.
    EXPECT_EQ(server.count("GET", "/api/f1/jumps/" + uuidText(*project->jumpClaimId())), 1u);
    EXPECT_EQ(server.count("POST", "/api/f1/jumps"), 1u);
    ASSERT_EQ(jumps.patches.size(), 1u);
    EXPECT_TRUE(jumps.patches[0].contains("upload_completed_at"));
    const auto created = server.journal("POST", "/api/f1/jumps").front().json()["jump"];
    EXPECT_EQ(created["booking_id"], 77);
    EXPECT_EQ(created["can_offer_4k"], true);
    EXPECT_EQ(created["favourite_comment"], "");
    EXPECT_FALSE(created.contains("edit_was_changed"));
    ASSERT_EQ(created["files"].size(), 1u); // the QR clip is not offered
    EXPECT_EQ(created["files"][0]["download_file_name"], "00_Videographer_Freefall.mp4");
    EXPECT_TRUE(created["project"].contains("rendered_info"));

    // One edit per render type, each file assembled byte for byte; the render id is the current one.
    ASSERT_EQ(jumps.edits.size(), types.size());
    for (const auto& edit : jumps.edits) {
        EXPECT_EQ(edit.body["render_id"], uuidText(project->renderedInfo()->uuid));
        // Kind and source together give the type id, and writeRenders named the file after that
        // id. This leads from an edit back to the file it must have been made from.
        const RenderType type{edit.body["kind"].get<RenderKind>(), edit.body["render_source"].get<RenderSource>()};
        const auto file = *project->rendersFolder() / (type.id() + ".mp4");
        // The edit only knows the signed id of its video, so the upload with that id supplies the
        // object's key. The key stays empty when the edit names an upload the store has not seen.
        std::optional<std::string> key;
        for (const auto& u : store.uploads())
            if (u.signedId == edit.body["video"])
                key = u.key;
        ASSERT_TRUE(key);
        EXPECT_EQ(store.objectMd5(*key), md5Of(file));
        EXPECT_EQ(edit.body["portrait"], type.kind == RenderKind::insta);
    }
    // Both photos by direct upload with their records; the portrait one says so.
    ASSERT_EQ(jumps.photos.size(), 2u);
    for (const auto& p : jumps.photos) {
        EXPECT_TRUE(store.directObject(p.body["image"].get<std::string>()));
        // The QR photo is 48 wide and 64 high, the freefall one 64 by 48, so just the first must
        // be reported as portrait.
        EXPECT_EQ(p.body["portrait"], p.body["stable_name"] == "0_QR_000000_0_v");
        EXPECT_EQ(p.body["has_watermark"], true);
    }
    EXPECT_TRUE(project->uploadFinishedAt());
    EXPECT_TRUE(project->uploadStartedAt());
    ASSERT_FALSE(progress.empty());
    // The total covers the render files and the photos together, in bytes.
    EXPECT_EQ(progress.back().second, std::int64_t(totalFileSize(*project->rendersFolder()) +
                                                   totalFileSize(*project->photosFolder())));
    EXPECT_LE(progress.back().first, progress.back().second);
    // The last report may stay just short of the total, but it must be above 99 percent of it and
    // must not exceed it.
    EXPECT_GT(progress.back().first, progress.back().second * 99 / 100);
    // A multipart upload that was begun but not completed would still be listed here.
    EXPECT_TRUE(store.openUploads().empty());
}

// Each video names the photo suggested as its poster: for a videographer's jump the main video asks for a
// canopy moment with a face, the insta video (asked before the freefall one) for a centred freefall moment;
// the freefall video, whose only freefall photo is taken, is left without and sends no key at all.
TEST_F(JumpUploadTest, EachVideoNamesThePosterPhotoSuggestedForItsType) {
    auto project = makeProject();
    // Added after makeProject, this is the third photo in the folder. Its name is built by the
    // same type that describes photo filenames, so clip type, camera and score can be read back
    // from it.
    const ProvidesPhotoFilename canopy{2, ClipType::canopy, 40, 0.6f, StillsCameraType::videographer};
    ImageFile::write(Image::filled(64, 48, {40, 90, 30, 255}), *project->photosFolder() / (canopy.photoFilename() + ".jpg"),
                     ImageCodec::jpeg, 0.8);
    uploadAll(project);

    // Keyed by type id, so a second edit for a type would overwrite the first. The size check at
    // the end counts distinct types for this reason.
    std::map<std::string, nlohmann::json> sent;
    for (const auto& edit : jumps.edits)
        sent[RenderType{edit.body["kind"].get<RenderKind>(), edit.body["render_source"].get<RenderSource>()}.id()] =
            edit.body;
    // These have to come before the lookups below: operator[] on the map would add a null entry
    // for an absent type, and that would change the number of videos counted later.
    ASSERT_TRUE(sent.count("main_videographer"));
    ASSERT_TRUE(sent.count("insta_videographer"));
    ASSERT_TRUE(sent.count("freefall_videographer"));
    EXPECT_EQ(sent["main_videographer"].value("suggested_thumbnail_stable_name", ""), canopy.photoFilename());
    EXPECT_EQ(sent["insta_videographer"].value("suggested_thumbnail_stable_name", ""), "1_Freefall_000123_87_v_#c");
    EXPECT_FALSE(sent["freefall_videographer"].contains("suggested_thumbnail_stable_name"));
    std::size_t without = 0;
    std::set<std::string> names;
    for (const auto& [type, body] : sent) {
        if (!body.contains("suggested_thumbnail_stable_name")) {
            ++without;
            continue;
        }
        // Every suggestion is a photo of the jump the service received, and no photo is two videos' poster.
        const auto name = body["suggested_thumbnail_stable_name"].get<std::string>();
        // insert reports false in second when the name is already in the set, which is the case of
        // two videos sharing one poster.
        EXPECT_TRUE(names.insert(name).second) << type << ": " << name;
        EXPECT_TRUE(std::any_of(jumps.photos.begin(), jumps.photos.end(),
                                [&](const auto& p) { return p.body["stable_name"] == name; }))
            << type << ": " << name;
    }
    // Three photos for four videos: one goes without.
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_EQ(without, 1u);
}

TEST_F(JumpUploadTest, ARerunTransfersNothingAndANewRenderReplacesTheVideosOnlyOnceTheyAreUp) {
    auto project = makeProject();
    uploadAll(project);
    const auto editsBefore = jumps.edits;
    server.clearJournal();

    uploadAll(project);
    EXPECT_EQ(countOf(server, "POST", "/api/f1/multipart_uploads"), 0u);
    EXPECT_EQ(countOf(server, "POST", "/api/f1/direct_uploads"), 0u);
    EXPECT_EQ(countOf(server, "POST", "/api/f1/video_edits"), 0u);
    EXPECT_EQ(countOf(server, "POST", "/api/f1/photos"), 0u);
    EXPECT_EQ(countOf(server, "DELETE", "/api/f1/"), 0u);
    // The jump exists by now, so it is updated instead of created: one PATCH for that and one for
    // the completion mark.
    EXPECT_EQ(server.count("PATCH", "/api/f1/jumps/" + uuidText(*project->jumpClaimId())), 2u);
    EXPECT_EQ(linesContaining(" is already uploaded").size(), editsBefore.size());

    // A new render generation: every video goes again, and each old edit is removed after its successor exists.
    project->setRenderedInfo(RenderedInfo::make(project->id(), project->videoSources()));
    // The renders folder has to be filled for the new generation before the upload looks for its
    // files.
    writeRenders(*project);
    // The photos folder changes with the generation too and starts empty. The loop fills it from
    // the sibling folders and skips the new folder itself, since copying a file onto itself would
    // throw.
    std::filesystem::create_directories(*project->photosFolder());
    for (const auto& entry : std::filesystem::directory_iterator(project->photosFolder()->parent_path()))
        if (entry.path() != *project->photosFolder())
            for (const auto& photo : std::filesystem::directory_iterator(entry.path()))
                std::filesystem::copy_file(photo.path(), *project->photosFolder() / photo.path().filename());
    server.clearJournal();
    uploadAll(project);
    ASSERT_EQ(jumps.edits.size(), editsBefore.size());
    for (const auto& edit : jumps.edits)
        EXPECT_EQ(edit.body["render_id"], uuidText(project->renderedInfo()->uuid));
    // Collects the methods of all requests for edits in the order they arrived. Strict alternation
    // is expected, so four edits give POST, DELETE four times over. Removing all old edits first,
    // or all at the end, would fail the comparison.
    std::vector<std::string> order;
    for (const auto& r : server.journal())
        if (r.path.rfind("/api/f1/video_edits", 0) == 0)
            order.push_back(r.method);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < editsBefore.size(); ++i) {
        expected.push_back("POST");
        expected.push_back("DELETE");
    }
    EXPECT_EQ(order, expected);
}

// A photo that is gone from the project is removed from the service as well, so a folder that
// cannot be read must not be taken for one without photos. Otherwise both uploaded photos would be
// deleted there.
TEST_F(JumpUploadTest, AnUnreadablePhotosFolderFailsWithoutTouchingTheServicesPhotos) {
    auto project = makeProject();
    uploadAll(project);
    ASSERT_EQ(jumps.photos.size(), 2u);
    std::filesystem::remove_all(*project->photosFolder());
    server.clearJournal();
    // Caught by hand because the kind of failure matters as well as its type. FAIL returns from
    // the test without throwing, so the handler does not see it.
    try {
        uploadAll(project);
        FAIL() << "the upload went on";
    } catch (const JumpUploaderFail& f) {
        EXPECT_EQ(f.kind, JumpUploaderFail::Case::photosUnreadable);
    }
    EXPECT_EQ(countOf(server, "DELETE", "/api/f1/photos"), 0u);
    EXPECT_EQ(jumps.photos.size(), 2u);
}

TEST_F(JumpUploadTest, PhotosTheUserDeletedLeaveTheServiceAndAreNotSentAgain) {
    auto project = makeProject();
    uploadAll(project);
    // The name is the stable one, without extension. The file itself stays in the folder, so the
    // photo must be left out because of this list.
    project->stillsSources()->setDeletedPhotos({"0_QR_000000_0_v"});
    server.clearJournal();
    uploadAll(project);
    ASSERT_EQ(jumps.photos.size(), 1u);
    EXPECT_EQ(jumps.photos[0].body["stable_name"], "1_Freefall_000123_87_v_#c");
    EXPECT_EQ(countOf(server, "DELETE", "/api/f1/photos"), 1u);
    EXPECT_EQ(countOf(server, "POST", "/api/f1/photos"), 0u);
    // The log is not cleared with the journal, so this counts the lines of both uploads.
    EXPECT_EQ(linesContaining(", Uploaded photos. # = 2").size(), 2u);
}

TEST_F(JumpUploadTest, AJumpTheServiceDoesNotMarkCompleteFailsTheAttempt) {
    auto project = makeProject();
    jumps.withholdCompletion = true;
    try {
        uploadAll(project);
        FAIL() << "the upload succeeded";
    } catch (const JumpUploaderFail& f) {
        EXPECT_EQ(f.kind, JumpUploaderFail::Case::jumpNotMarkedAsUploadComplete);
    }
    EXPECT_FALSE(project->uploadFinishedAt());
}

// The two cases fail with different types: without a key the uploader stops by itself before the
// first request, whereas a wrong key is sent and refused by the service.
TEST_F(JumpUploadTest, WithoutAKeyNothingIsSentAndA401SignsOut) {
    auto project = makeProject();
    tokens->setToken(std::nullopt);
    EXPECT_THROW(uploadAll(project), JumpUploaderFail);
    EXPECT_TRUE(server.journal().empty());
    tokens->setToken(std::string("wrong"));
    EXPECT_THROW(uploadAll(project), APIError);
    // The sign-out is posted to the main thread; the upload may end before it runs.
    EXPECT_TRUE(eventually([&] { return !tokens->token(); }));
}

TEST_F(JumpUploadTest, TheQueueUploadsAnApprovedJumpAndAPauseSendsItBackToWaiting) {
    auto project = makeProject();
    auto* step = project->uploadStep();
    ASSERT_NE(step, nullptr);
    // The finder is to pick the project up from this status, so it is set before the manager
    // exists.
    step->setStatus(StepStatus::waitingForUpload(), std::nullopt);
    // The first part of the first video is held until the test lets it go.
    store.scriptPart(1, {WebReply::held(WebReply::empty(500))});
    UploadSources sources;
    sources.nextProject = projectFinder([project] { return std::vector<ProjectRef>{project}; }, jumpUploaderEntry());
    auto manager = UploadManager::make(sources, clock);
    // Once the part has reached the store the transfer is certainly under way, and it cannot
    // finish while its answer is held.
    ASSERT_TRUE(eventually([&] { return store.partPuts().count(1) > 0; }));
    EXPECT_EQ(step->status().kind(), StepStatus::Case::running);

    Defaults::pauseUploads.write(true);
    ASSERT_TRUE(eventually([&] { return step->status().kind() == StepStatus::Case::waitingForUpload; }));
    EXPECT_EQ(log.count("Upload cancelled. Requeueing " + project->name()), 1u);
    // Let go only after the step is waiting again. Earlier, the held 500 could end the request
    // before the pause does, and the test would no longer show a cancellation.
    server.release();

    Defaults::pauseUploads.write(false);
    // Made once and called on each turn of the loop, so that the pauses between retries pass on
    // the test's clock while the events run.
    const auto passPauses = passRetryPauses();
    ASSERT_TRUE(eventually([&] {
        passPauses();
        return step->status().kind() == StepStatus::Case::done;
    }));
    EXPECT_TRUE(project->uploadFinishedAt());
    EXPECT_EQ(jumps.edits.size(), project->renderTypes()->size());
    EXPECT_EQ(jumps.photos.size(), 2u);
    // Waits until no running work holds the manager any more, so that nothing of it outlives the
    // fixture's server and store.
    EXPECT_TRUE(eventually([&] { return manager.use_count() == 1; }));
}
