// The services the application installs, end to end: approving a jump writes its training archives, and the
// one-time integrity check scans the jump's clips.
#include "Velmora/Features/Structure/LiveProjectServices.h"

#include "VLMAPI/DataFolders.h"
#include "VLMAPI/Platform.h"
#include "Velmora/Models/AccelerometerData/PendingAccelerometerData.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace vlm;
using namespace vlm::test;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Runs a shell command and returns what it wrote to standard output. A pipe that cannot be opened
// gives an empty string, and the exit status is not passed on, so a caller judges by the text
// alone.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    // The last read is usually shorter than the buffer, hence the append of exactly n bytes; a
    // count of zero ends the loop.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// A temporary import folder that stands behind the import folder key while the struct lives. The
// order of the two members matters: the override's initializer reads the folder's path, and on
// destruction the override ends before the folder does.
struct Jump {
    TempDir imports;
    Dependencies::Override<ImportFolderProviderKey> importsOverride{
        std::make_shared<FixedFolderProvider>(imports.path())};

    // Copies a media file into the named import folder and makes a clip of the copy. The type is
    // set before syncInterestPoints, which gives a freefall clip its exit and opening points; the
    // test below takes front() of them without asking whether there are any.
    ClipRef freefall(const std::string& folder, const fs::path& source) {
        fs::create_directories(imports / folder);
        fs::copy_file(source, imports / folder / source.filename());
        auto clip = Clip::make(ImportFile::make(folder, source.filename().string()), MediaTime::seconds(12.0833),
                               CGSize{854, 480});
        clip->setType(ClipType::freefall);
        clip->syncInterestPoints();
        return clip;
    }
};

} // namespace

TEST(LiveProjectServices, ApprovingAJumpWritesOneArchivePerCamera) {
    ProjectEnv env;
    // Declared after env, and so taken away before env ends.
    Dependencies::Override<ProjectServicesKey> live(std::make_shared<LiveProjectServices>());
    Jump jump;
    auto videographer = jump.freefall("2024_0511_0839#V", testdataDir() / "gopro" / "karma.mp4");
    // A place set by hand on the first point of the videographer's clip only; it is looked for in
    // that camera's record near the end of the test.
    videographer->interestPoints().front()->setManualLocationSeconds(4.5);
    auto handcam = jump.freefall("2024_0511_0839#H", testdataDir() / "gopro" / "max-heromode.mp4");
    auto project = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::videographer, {videographer}),
                                                     VideoMediaSource::make(CameraType::handcam, {handcam})}),
                                 nullptr, std::string("Import"), std::nullopt);
    project->setApproved(true);
    // Two waits in this order: settle lets the work started by the approval run, and waitForWrites
    // then waits for the files. Reading pending.json before both could find it absent or half
    // done.
    env.settle();
    PendingAccelerometerData::waitForWrites();

    // The test set no claim id itself, yet one has to be there by now, because it names the folder
    // of the archives.
    ASSERT_TRUE(project->jumpClaimId());
    const auto folder = DataFolders::accelerometerUploads() / uuidText(*project->jumpClaimId());
    const auto pending = PendingAccelerometerData::decoded(readText(folder / "pending.json"));
    ASSERT_EQ(pending.perspectives.size(), 2u);
    // The perspectives are expected in the order of the project's media sources, videographer
    // first.
    for (const auto& [camera, perspective] : {std::pair{std::string("videographer"), pending.perspectives[0]},
                                              std::pair{std::string("handcam"), pending.perspectives[1]}}) {
        SCOPED_TRACE(camera);
        EXPECT_EQ(perspective.zipFileName, camera + ".zip");
        const auto archive = folder / perspective.zipFileName;
        // The archive as the command line sees it: exactly one entry, named after the camera.
        const std::string listing = commandOutput("unzip -l '" + archive.string() + "'");
        // The space before and the newline after pin the full entry name at the end of its line;
        // an entry stored under a folder, such as "x/handcam.json", would not match.
        EXPECT_NE(listing.find(" " + camera + ".json\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find("1 file"), std::string::npos) << listing;
        const Json record = Json::parse(commandOutput("unzip -p '" + archive.string() + "' " + camera + ".json"));
        std::vector<std::string> keys;
        for (auto it = record.begin(); it != record.end(); ++it)
            keys.push_back(it.key());
        // Sorted so that the comparison of names does not depend on the order in which the JSON
        // object lists its keys.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, (std::vector<std::string>{"camera", "clip", "detector", "detector_version", "jump_uuid",
                                                  "points", "review", "schema_version", "telemetry"}));
        EXPECT_EQ(record["camera"], camera);
        EXPECT_EQ(record["jump_uuid"], uuidText(*project->jumpClaimId()));
        EXPECT_EQ(record["detector_version"], "model-2026-08+heuristic-2026-07");
        EXPECT_EQ(record["clip"]["clip_type"], "freefall");
        EXPECT_EQ(record["clip"]["camera_brand"], "goPro");
        // The clip was made with 12.0833 seconds; the record carries three decimals of it.
        EXPECT_EQ(record["clip"]["duration_seconds"], 12.083);
        EXPECT_EQ(record["telemetry"]["slice_rate"], 20);
        EXPECT_GT(record["telemetry"]["rows"].size(), 100u);
        // ASSERT rather than EXPECT: the first row of a wrong width ends the test instead of
        // giving a failure for each of the hundred or more rows.
        for (const auto& row : record["telemetry"]["rows"])
            ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(record["points"].size(), 2u); // exit and opening
        EXPECT_TRUE(record["review"].contains("approved_at"));
        EXPECT_EQ(record["review"]["creator_version"], Platform::identifier());
    }
    const Json first = Json::parse(commandOutput("unzip -p '" + (folder / "videographer.zip").string() +
                                                 "' videographer.json"));
    EXPECT_EQ(first["points"][0]["manual"], 4.5);

    // Taking the approval back removes the capture.
    project->setApproved(false);
    // The removal is waited for just as the writing was.
    env.settle();
    EXPECT_FALSE(fs::exists(folder));
}

// Both clips claim the same size and length, and the second is a damaged copy of the first, so a
// difference between their reports comes from the damage.
TEST(LiveProjectServices, TheOneTimeCheckScansTheClips) {
    ProjectEnv env;
    Dependencies::Override<ProjectServicesKey> live(std::make_shared<LiveProjectServices>());
    Jump jump;
    MediaFixtureSpec spec;
    spec.width = 128;
    spec.height = 72;
    spec.durationSeconds = 3;
    fs::create_directories(jump.imports / "F#1");
    writeMediaFixture(jump.imports / "F#1" / "clean.mp4", spec);
    writeCorruptedCopy(jump.imports / "F#1" / "clean.mp4", jump.imports / "F#1" / "bad.mp4", 1.0, 4);
    auto clean = Clip::make(ImportFile::make("F#1", "clean.mp4"), MediaTime::seconds(3), CGSize{128, 72});
    auto bad = Clip::make(ImportFile::make("F#1", "bad.mp4"), MediaTime::seconds(3), CGSize{128, 72});
    auto project = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, {clean, bad})}),
                                 nullptr, std::string("Import"), std::nullopt);
    // Runs the check to its end, so both reports can be read straight after it.
    run(project->checkIntegrityIfNeeded());
    ASSERT_TRUE(clean->integrityReport());
    EXPECT_TRUE(clean->integrityReport()->isClean());
    ASSERT_TRUE(bad->integrityReport());
    // The damage is expected as one region, and that region gives the clip one range to censor.
    EXPECT_EQ(bad->integrityReport()->videoRegions.size(), 1u);
    EXPECT_EQ(bad->censorRanges().size(), 1u);
    // Work that was put off by up to 30 seconds on this clock gets its turn here, while the
    // project and the import folder still exist.
    env.clock->advance(std::chrono::seconds(30));
    processEvents();
}
