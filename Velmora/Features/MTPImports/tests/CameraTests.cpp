/*
 * Exercises the camera layer against a fake device: model table, error texts, listing, settling,
 * copying, deleting and what happens to operations that overlap or lose their camera. Tests on the
 * fixture usually build a device, add clips, let the catalogue settle and then drive a task to its
 * end with the fake clock. Holding the device's reads keeps an operation open, so that a second
 * one can be started against it. Expected failures are compared by their text.
 */
#include "MTPTestSupport.h"

#include "tests/support/LogCapture.h"

#include <fstream>
#include <sstream>

namespace vlm::test {
namespace {

// Binary mode keeps line-end translation from altering the bytes that are compared with the
// camera's content.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Product 88 lies between known numbers and must give no model, so the lookup may not fall back to
// a neighbour.
TEST(GoProCamera, ModelsAndSafety) {
    EXPECT_EQ(goProCamera(77), GoProCamera::hero9Black);
    EXPECT_EQ(goProCamera(90), GoProCamera::hero11BlackMini);
    EXPECT_FALSE(goProCamera(88).has_value());
    EXPECT_FALSE(isSafe(GoProCamera::hero4Session));
    EXPECT_TRUE(isSafe(GoProCamera::hero11_13Black));
    EXPECT_EQ(displayName(GoProCamera::hero11_13Black), "HERO11-13 Black");
}

TEST(CameraErrors, Descriptions) {
    EXPECT_STREQ(DAVeviError::fileSizeMismatch(10, 7).what(), "File size mismatch: expected 10, got 7");
    EXPECT_STREQ(DAVeviError::fileOversize("GX01.MP4").what(),
                 "File GX01.MP4 exceeds 4GB. Import via SD card reader instead.");
    // Without a detail the text ends after the case; with one, as in "Session failed: busy", it
    // follows a colon.
    EXPECT_EQ(CameraStatus::failed({CameraError::Case::unexpectedDisconnect, {}}).displayText(),
              "Error: Unexpected disconnect");
    EXPECT_EQ(CameraStatus::failed({CameraError::Case::sessionFailed, "busy"}).displayText(),
              "Error: Session failed: busy");
    // The detail is part of equality, so a new message for the same case counts as a new status.
    EXPECT_FALSE(CameraStatus::failed({CameraError::Case::sessionFailed, "a"}) ==
                 CameraStatus::failed({CameraError::Case::sessionFailed, "b"}));
}

// The last name needs its explicit length of 7, because a plain literal would end at the embedded
// zero byte and become the harmless "a".
TEST(CameraNames, UnsafeNamesAreRefused) {
    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b.MP4"),
                                  std::string("a\0b.MP4", 7)})
        EXPECT_FALSE(isSafeCameraFileName(bad)) << bad;
    EXPECT_TRUE(isSafeCameraFileName("GX010001.MP4"));
}

// Without a serial there is no id, yet the camera still needs a key to be listed under, so product
// number and name stand in for it.
TEST_F(CameraTest, IdentityWithoutSerial) {
    LogCapture log;
    makeDevice("", 89);
    auto c = Camera::make(device);
    EXPECT_FALSE(c->id().has_value());
    EXPECT_EQ(c->unsafeKey(), "noserial-89-HERO11 Black");
    EXPECT_EQ(c->logLabel(), "HERO11 Black [noserial]");
    int warnings = 0;
    for (const auto& l : log.lines())
        warnings += l.text == "[DAVevi] GoPro connected without serial number: name=HERO11 Black, usbProductID=89";
    EXPECT_EQ(warnings, 1);
}

// Extensions match in either case. Sidecars, hidden files, folders and unsafe names are left out,
// and the rest keep the order in which the device lists them.
TEST_F(CameraTest, ListsSupportedFilesWithPathsAndRefusesUnsafeNames) {
    makeDevice();
    for (const auto* n : {"GX010001.MP4", "gx010002.mp4", "GOPR0003.JPG", "IMG.jpeg", "GX010001.THM",
                          "GL010001.LRV", ".hidden.MP4", "..", "."})
        addClip(n, 10);
    // The length of 9 carries the zero byte into the name; without it the device would only hold a
    // file called "evil".
    device->addFile(std::string("evil\0.MP4", 9), "x", gopro);
    device->addFile("", "x", gopro);
    // A folder with a clip's extension shows that the name alone does not make an entry a file.
    device->addFolder("SUB.MP4", gopro);
    connectAndSettle();
    std::vector<std::string> names;
    for (const auto& f : camera->files())
        names.push_back(f->name());
    EXPECT_EQ(names, (std::vector<std::string>{"GX010001.MP4", "gx010002.mp4", "GOPR0003.JPG", "IMG.jpeg"}));
    EXPECT_EQ(camera->files()[0]->id(), "/DCIM/100GOPRO/GX010001.MP4");
}

// Each batch of items restarts the two-second wait. Three batches one second apart keep the camera
// loading for three seconds, although no single gap reaches two.
TEST_F(CameraTest, SettlesOnceAfterTwoQuietSeconds) {
    makeDevice();
    addClip("GX010001.MP4", 10);
    camera = Camera::make(device);
    camera->connect();
    ASSERT_TRUE(waitUntil([&] { return camera->status().state == CameraStatus::State::loading; }, *clock));
    const auto before = camera->catalogSettleGeneration();
    for (int i = 0; i < 3; ++i) {
        camera->itemsAdded({CameraObject{900u + i, gopro, false, "GX01000" + std::to_string(5 + i) + ".MP4", 5, {}}});
        clock->advance(std::chrono::seconds(1));
        EXPECT_EQ(camera->status().state, CameraStatus::State::loading);
    }
    // The generation rises once per batch, which is how a restarted wait can be told from one that
    // merely runs on.
    EXPECT_EQ(camera->catalogSettleGeneration(), before + 3);
    // One second passed in the last round of the loop; this one completes the two. The files are
    // then the first clip plus three added ones, 4 in all.
    clock->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(camera->status().state, CameraStatus::State::loaded);
    EXPECT_EQ(camera->files().size(), 4u);
    // After loading, new items are appended and nothing is scheduled.
    camera->itemsAdded({CameraObject{950, gopro, false, "GX010099.MP4", 5, {}}});
    EXPECT_EQ(camera->files().size(), 5u);
    EXPECT_EQ(camera->catalogSettleGeneration(), before + 3);
}

// The device's own message must reach the status text, since connect gives its caller no error
// here.
TEST_F(CameraTest, FailedSessionOpeningShowsInStatus) {
    makeDevice();
    device->failOpen("device busy");
    camera = Camera::make(device);
    camera->connect();
    ASSERT_TRUE(waitUntil([&] { return camera->status().state == CameraStatus::State::error; }, *clock));
    EXPECT_EQ(camera->status().displayText(), "Error: Session failed: device busy");
}

TEST_F(CameraTest, CopyWritesTheBytesAndChecksTheSize) {
    makeDevice();
    addClip("GX010001.MP4", 20000);
    const auto shortOne = addClip("GX010002.MP4", 20000);
    // The listing still promises 20000 bytes while a read delivers 7, so only a check after the
    // transfer can notice the loss.
    device->truncateReads(shortOne, 7);
    connectAndSettle();
    auto error = finish(file("GX010001.MP4")->copy(temp.path()), *clock);
    EXPECT_FALSE(error) << errorText(error);
    EXPECT_EQ(readAll(temp.path() / "GX010001.MP4"), cameraBytes("GX010001.MP4", 20000));
    error = finish(file("GX010002.MP4")->copy(temp.path()), *clock);
    EXPECT_EQ(errorText(error), "File size mismatch: expected 20000, got 7");
    // A short copy never takes the file's name, and its temporary is gone.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "GX010002.MP4"));
    for (const auto& e : std::filesystem::directory_iterator(temp.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".vlm-copy-")) << e.path();
}

// The limit itself is allowed: 4294967296 bytes, or 2 to the power of 32, pass, and one byte more
// is refused.
TEST_F(CameraTest, FilesOverFourGiBAreRefusedBeforeAnyTransfer) {
    makeDevice();
    const auto exact = addClip("GX010001.MP4", 3);
    const auto over = addClip("GX010002.MP4", 3);
    // Only the listed size is raised. The files hold 3 bytes, so the limit can be tested without
    // large data.
    device->setListedSize(exact, 4'294'967'296LL);
    device->setListedSize(over, 4'294'967'297LL);
    connectAndSettle();
    LogCapture log;
    auto error = finish(file("GX010002.MP4")->copy(temp.path()), *clock);
    EXPECT_EQ(errorText(error), "File GX010002.MP4 exceeds 4GB. Import via SD card reader instead.");
    for (const auto& l : log.lines())
        EXPECT_EQ(l.text.find("CameraFile.copy starting: "), std::string::npos);
    // No read and no start line in the log: the refusal comes from the listed size alone.
    EXPECT_EQ(device->reads(), 0);
    // Exactly 4 GiB is attempted (and here fails on size, proving the transfer ran).
    error = finish(file("GX010001.MP4")->copy(temp.path()), *clock);
    EXPECT_EQ(errorText(error), "File size mismatch: expected 4294967296, got 3");
}

// Two downloads of the same file compete for one tracked place. The later takes it and the earlier
// must fail at once instead of waiting forever.
TEST_F(CameraTest, ReplacedDownloadFailsAtOnce) {
    makeDevice();
    addClip("GX010001.MP4", 100);
    connectAndSettle();
    device->holdReads();
    auto f = file("GX010001.MP4");
    bool firstDone = false, secondDone = false;
    std::exception_ptr firstError, secondError;
    // Runs a task and stores its outcome in the test's variables, so that several operations can
    // be open at the same time and be checked separately.
    auto watch = [](QCoro::Task<void> t, bool* done, std::exception_ptr* err) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            *err = std::current_exception();
        }
        *done = true;
    };
    auto a = watch(camera->performDownload(f, temp.path()), &firstDone, &firstError);
    auto b = watch(camera->performDownload(f, temp.path()), &secondDone, &secondError);
    // The first caller is no longer tracked: it ends now, while the device still holds the read.
    ASSERT_TRUE(waitUntil([&] { return firstDone; }, *clock));
    EXPECT_EQ(errorText(firstError), "Another operation is already in progress");
    EXPECT_FALSE(secondDone);
    device->release();
    ASSERT_TRUE(waitUntil([&] { return secondDone; }, *clock));
    EXPECT_FALSE(secondError) << errorText(secondError);
}

// The two operations treat a rival differently: a second close displaces the first, while a second
// delete is refused and the first goes on.
TEST_F(CameraTest, ReplacedCloseFailsAtOnceAndSecondDeleteIsRefused) {
    makeDevice();
    addClip("GX010001.MP4", 100);
    addClip("GX010002.MP4", 100);
    connectAndSettle();
    device->holdReads(); // queue a held read so the worker is busy
    auto f = file("GX010001.MP4");
    bool readDone = false, firstDone = false, secondDone = false, delDone = false, del2Done = false;
    std::exception_ptr readError, firstError, secondError, delError, del2Error;
    auto watch = [](QCoro::Task<void> t, bool* done, std::exception_ptr* err) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            *err = std::current_exception();
        }
        *done = true;
    };
    auto r = watch(camera->performDownload(f, temp.path()), &readDone, &readError);
    auto d1 = watch(camera->performDelete(file("GX010001.MP4")), &delDone, &delError);
    auto d2 = watch(camera->performDelete(file("GX010002.MP4")), &del2Done, &del2Error);
    auto c1 = watch(camera->closeSession(), &firstDone, &firstError);
    auto c2 = watch(camera->closeSession(), &secondDone, &secondError);
    // These two must end while the read is still held, so their failure cannot depend on the
    // device answering.
    ASSERT_TRUE(waitUntil([&] { return firstDone && del2Done; }, *clock));
    EXPECT_EQ(errorText(firstError), "Another operation is already in progress");
    EXPECT_EQ(errorText(del2Error), "Another operation is already in progress");
    // The accepted delete is still open behind the held read and finishes only after the release.
    EXPECT_FALSE(delDone);
    device->release();
    ASSERT_TRUE(waitUntil([&] { return readDone && delDone && secondDone; }, *clock));
    EXPECT_FALSE(delError) << errorText(delError);
    EXPECT_FALSE(secondError) << errorText(secondError);
    // The surviving close really ended the session, and did so after the read and the delete
    // queued before it.
    EXPECT_EQ(camera->status().state, CameraStatus::State::disconnected);
}

TEST_F(CameraTest, DisconnectFailsEverythingPending) {
    makeDevice();
    addClip("GX010001.MP4", 100);
    addClip("GX010002.MP4", 100);
    connectAndSettle();
    device->holdReads();
    int failures = 0, ended = 0;
    auto watch = [](QCoro::Task<void> t, int* ended, int* failures) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const DAVeviError& e) {
            *failures += e.errorCase() == DAVeviError::Case::unexpectedDisconnect;
        }
        // Counts normal ends too, so comparing failures with 4 shows that none succeeded. An
        // exception of another type skips this line, and the wait below then fails.
        ++*ended;
    };
    auto a = watch(camera->performDownload(file("GX010001.MP4"), temp.path()), &ended, &failures);
    // A different file, so this download does not displace the first and both are pending when the
    // camera goes.
    auto b = watch(camera->performDownload(file("GX010002.MP4"), temp.path()), &ended, &failures);
    auto c = watch(camera->performDelete(file("GX010001.MP4")), &ended, &failures);
    auto d = watch(camera->closeSession(), &ended, &failures);
    // Reported to the camera directly while the device still holds the read, so all four callers
    // must be ended without help from the worker.
    camera->handleDisconnect();
    ASSERT_TRUE(waitUntil([&] { return ended == 4; }, *clock));
    EXPECT_EQ(failures, 4);
    EXPECT_EQ(camera->pendingDownloads(), 0u);
    EXPECT_EQ(camera->status().displayText(), "Error: Unexpected disconnect");
    device->unplug(); // lets the held worker go
}

// A sidecar shares folder and stem with the clip and ends in THM or LRV in either case.
// GL010001.LRV has another stem and stays, as does the THM of the same name in 101GOPRO.
TEST_F(CameraTest, DeleteTakesTheSameFolderSidecarsOnly) {
    makeDevice();
    const auto main = addClip("GX010001.MP4", 10);
    const auto thm = addClip("GX010001.THM", 1);
    const auto thmLower = addClip("GX010001.thm", 1);
    const auto lrv = addClip("GX010001.LRV", 1);
    const auto other = addClip("GL010001.LRV", 1);
    const auto next = addClip("GX010002.THM", 1);
    const auto otherFolder = device->addFolder("101GOPRO", dcim);
    const auto elsewhere = device->addFile("GX010001.THM", "x", otherFolder);
    connectAndSettle();
    auto error = finish(file("GX010001.MP4")->remove(), *clock);
    EXPECT_FALSE(error) << errorText(error);
    // The order is checked as well: the clip goes first, its sidecars after it.
    EXPECT_EQ(device->deleteRequests(), (std::vector<std::uint32_t>{main, thm, thmLower, lrv}));
    EXPECT_TRUE(device->exists(other));
    EXPECT_TRUE(device->exists(next));
    EXPECT_TRUE(device->exists(elsewhere));
}

// A file does not keep its camera alive. Once the camera is released, copy and remove must fail
// with an error instead of hanging.
TEST_F(CameraTest, OperationsOfAReleasedCameraFail) {
    makeDevice();
    addClip("GX010001.MP4", 10);
    connectAndSettle();
    auto f = file("GX010001.MP4");
    camera.reset();
    EXPECT_EQ(errorText(finish(f->copy(temp.path()), *clock)), "No active camera session");
    EXPECT_EQ(errorText(finish(f->remove(), *clock)), "No active camera session");
}

} // namespace
} // namespace vlm::test
