/*
 * Runs the capture against real files: snapshots of sample clips go through write() or capture(),
 * and the tests then look at the upload folder, the decoded "pending.json" and the log lines. The
 * tests that write directly use one fixed claim id, so they know the folder name beforehand.
 * Because write() blocks, its results can be checked at once, while capture() hands its work to
 * another thread and needs waitForWrites() before anything is checked.
 */
#include "Velmora/Models/AccelerometerData/PendingAccelerometerData.h"

#include "VLMAPI/DataFolders.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <gtest/gtest.h>

#include <set>

using namespace vlm;
using namespace vlm::test;
using Json = nlohmann::json;
using Snapshot = PendingAccelerometerData::ClipSnapshot;
namespace fs = std::filesystem;

namespace {

const QUuid kJump = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));

// Names directly inside the folder, as a set so that the listing order does not matter. A missing
// folder gives an empty set, because opening it with an error code does not throw.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

Snapshot snapshot(CameraType camera, const fs::path& file, double duration = 12.3456) {
    Snapshot s;
    s.camera = camera;
    s.fileURL = file;
    s.folderName = file.parent_path().filename().string();
    s.fileName = file.filename().string();
    s.durationSeconds = duration;
    // One exit point that telemetry placed at 2.0, with no AI or manual value, so its final time
    // is 2.0 as well.
    s.points = {{InterestType::exit, 2.0, std::nullopt, std::nullopt, 2.0, false}};
    return s;
}

// A clip without a telemetry track.
fs::path plainClip(const TempDir& dir) {
    MediaFixtureSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.durationSeconds = 1;
    // The clip is written on first use and reused when the folder already holds it.
    const auto path = dir / "plain.mp4";
    if (!fs::exists(path))
        writeMediaFixture(path, spec);
    return path;
}

} // namespace

// Three snapshots give two perspectives: the last one, a handcam clip without telemetry, is
// skipped and neither fails the capture nor disturbs the handcam archive written before it.
TEST(TrainingCapture, OneArchivePerCameraAndThePendingRecordLast) {
    TempDir dir;
    LogCapture log;
    const auto karma = testdataDir() / "gopro" / "karma.mp4";
    const auto max = testdataDir() / "gopro" / "max-heromode.mp4";
    PendingAccelerometerData::write({snapshot(CameraType::videographer, karma), snapshot(CameraType::handcam, max),
                                     snapshot(CameraType::handcam, plainClip(dir))},
                                    kJump, std::nullopt, "Ada Lovelace");
    const auto folder = PendingAccelerometerData::folder(kJump);
    EXPECT_EQ(entries(folder), (std::set<std::string>{"handcam.zip", "pending.json", "videographer.zip"}));
    // The root holds just the finished folder, named by the upper-case claim id, so the hidden
    // folder used while building has been renamed and not copied.
    EXPECT_EQ(entries(DataFolders::accelerometerUploads()), (std::set<std::string>{uuidText(kJump)}));
    const auto pending = PendingAccelerometerData::decoded(readText(folder / "pending.json"));
    // An assertion that stops the test, since the next lines index into the list. Perspectives
    // keep the order of the snapshots.
    ASSERT_EQ(pending.perspectives.size(), 2u);
    EXPECT_EQ(pending.perspectives[0].zipFileName, "videographer.zip");
    EXPECT_EQ(pending.perspectives[1].camera, CameraType::handcam);
    EXPECT_EQ(log.count("AccelerometerData: captured 2 perspective(s) for Ada Lovelace"), 1u);
    // The listing must read back the same record, which also shows that both archives it names
    // were found in the folder.
    EXPECT_EQ(PendingAccelerometerData::allPending(), (std::vector<PendingAccelerometerData>{pending}));
}

// An earlier capture is removed even when the new one yields nothing. Otherwise the old archive of
// this jump would stay behind and no longer match what was approved last.
TEST(TrainingCapture, NothingToCaptureLeavesNoFolder) {
    TempDir dir;
    LogCapture log;
    const auto folder = PendingAccelerometerData::folder(kJump);
    fs::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before write() runs.
    std::ofstream(folder / "videographer.zip") << "an earlier capture";
    PendingAccelerometerData::write({snapshot(CameraType::videographer, plainClip(dir))}, kJump, std::nullopt, "Jump 7");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(log.count("AccelerometerData: no telemetry-bearing freefall clips to capture for Jump 7"), 1u);
}

// A camera whose archive cannot be written is left out whole: no archive of it, no line in "pending.json".
TEST(TrainingCapture, AFailedArchiveLeavesNothingBehind) {
    LogCapture log;
    const auto karma = testdataDir() / "gopro" / "karma.mp4";
    // Two different failures in one run. The handcam record holds a NaN and cannot be encoded, and
    // the third snapshot maps to "videographer.zip", which the first one has already created.
    auto bad = snapshot(CameraType::handcam, testdataDir() / "gopro" / "max-heromode.mp4");
    bad.points[0].manual = std::nan(""); // cannot be written
    PendingAccelerometerData::write({snapshot(CameraType::videographer, karma), bad,
                                     snapshot(CameraType::videographer, karma)},
                                    kJump, std::nullopt, "Jump 8");
    const auto folder = PendingAccelerometerData::folder(kJump);
    // The second videographer attempt fails without touching the first archive, so one complete
    // camera remains and the capture still counts as done with 1 perspective.
    EXPECT_EQ(entries(folder), (std::set<std::string>{"pending.json", "videographer.zip"}));
    const auto pending = PendingAccelerometerData::decoded(readText(folder / "pending.json"));
    ASSERT_EQ(pending.perspectives.size(), 1u);
    const auto errors = log.texts(log::Error);
    ASSERT_EQ(errors.size(), 2u);
    // rfind with start position 0 matches only at the beginning, so a result of 0 means the
    // message starts with this text. What follows the prefix is the cause, which is left open
    // here. Errors come in snapshot order, handcam first.
    EXPECT_EQ(errors[0].rfind("AccelerometerData: failed to zip handcam for Jump 8: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("AccelerometerData: failed to zip videographer for Jump 8: ", 0), 0u) << errors[1];
    EXPECT_EQ(log.count("AccelerometerData: captured 1 perspective(s) for Jump 8"), 1u);
}

TEST(TrainingCapture, ListingKeepsCompleteFoldersAndDeletesBrokenOnes) {
    LogCapture log;
    const auto root = DataFolders::accelerometerUploads();
    PendingAccelerometerData::write({snapshot(CameraType::videographer, testdataDir() / "gopro" / "karma.mp4")}, kJump,
                                    std::nullopt, "Complete");
    // Builds a capture folder by hand. An empty pending text means no "pending.json" at all, and
    // the flag decides whether the archive is there.
    const auto broken = [&](const std::string& name, const std::string& pending, bool archive) {
        fs::create_directories(root / name);
        if (archive)
            std::ofstream(root / name / "videographer.zip") << "zip";
        if (!pending.empty())
            std::ofstream(root / name / "pending.json") << pending;
    };
    // Reusing the text of the complete capture makes MISSING-ARCHIVE fail for one reason alone:
    // its record decodes, but the "videographer.zip" it names is absent.
    const std::string valid = readText(PendingAccelerometerData::folder(kJump) / "pending.json");
    broken("NO-PENDING", "", true);
    broken("NOT-JSON", "{", true);
    broken("MISSING-ARCHIVE", valid, false);
    // Has the same contents as NO-PENDING, so only the leading dot in the name keeps it from being
    // deleted. That is what protects a capture still being written.
    broken(".being-written", "", true);
    std::ofstream(root / "stray.txt") << "x";

    const auto listed = PendingAccelerometerData::allPending();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].jumpUuid, kJump);
    // The three broken folders are gone, while the hidden folder and the loose file stay, since
    // the listing deletes only visible folders it cannot load.
    EXPECT_EQ(entries(root), (std::set<std::string>{uuidText(kJump), ".being-written", "stray.txt"}));
    for (const auto* name : {"NO-PENDING", "NOT-JSON", "MISSING-ARCHIVE"})
        EXPECT_EQ(log.count("AccelerometerData: cannot load pending folder, deleting: Path(" + (root / name).string() +
                            ")"),
                  1u)
            << name;
}

// Two ways to end up without a capture. A jump without video stops before a claim id is made and
// logs nothing, while a video jump without freefall gets its claim id, goes through the write and
// ends in the log line.
TEST(TrainingCapture, CaptureOfAJumpWithoutFreefallOrWithoutVideo) {
    ProjectEnv env;
    LogCapture log;
    auto stills = Project::make(nullptr, StillsSourceManager::make(nullptr), std::string("Stills"), std::nullopt);
    PendingAccelerometerData::capture(stills);
    // Without this wait the checks below could pass simply because the worker had not run yet.
    PendingAccelerometerData::waitForWrites();
    EXPECT_FALSE(stills->jumpClaimId());

    auto noFreefall = Project::make(videoSources({{CameraType::handcam, std::nullopt}}), nullptr,
                                    std::string("Import"), std::nullopt);
    PendingAccelerometerData::capture(noFreefall);
    PendingAccelerometerData::waitForWrites();
    // The claim id is dereferenced on the next line, so the test has to stop here if there is
    // none.
    ASSERT_TRUE(noFreefall->jumpClaimId());
    EXPECT_FALSE(fs::exists(PendingAccelerometerData::folder(*noFreefall->jumpClaimId())));
    EXPECT_EQ(log.count("AccelerometerData: no telemetry-bearing freefall clips to capture for " + noFreefall->name()),
              1u);
    EXPECT_EQ(log.count("AccelerometerData: no telemetry-bearing freefall clips to capture for " + stills->name()), 0u);
}
