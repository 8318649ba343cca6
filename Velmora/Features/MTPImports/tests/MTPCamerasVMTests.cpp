/*
 * Runs the camera list against a fake device source, from the browser through the entries to whole
 * imports. Tests attach and detach fake devices and wait until the list has caught up, then look
 * at the entry under the device's serial. Folder, free space and source are replaced for the
 * fixture's lifetime, so imports write to a private folder and do not depend on the machine's
 * disk.
 */
#include "MTPTestSupport.h"

#include "Platform/Camera/CameraDeviceSource.h"
#include "Platform/Camera/MtpCameras.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Features/MTPImports/MTPCamerasVM.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "tests/support/LogCapture.h"

namespace vlm::test {
namespace {

// The analysis provider stays the test default here; the imports folder is a private one.
class MTPCamerasVMTest : public CameraTest {
protected:
    // The source is declared before the override that uses it, since members are initialised in
    // that order. The fixed 500 GB of free space keeps the disk check from deciding a test.
    MTPCamerasVMTest()
        : source(std::make_shared<FakeCameraSource>()), list(ImportListVM::Empty{}), m_source(source),
          m_folder(std::make_shared<FixedFolderProvider>(temp.path() / "imports")),
          m_free([](const std::filesystem::path&) { return std::optional<std::int64_t>(500'000'000'000); }) {
        std::filesystem::create_directories(temp.path() / "imports");
    }
    // Builds the folder tree a clip needs. 100GOPRO is added second, which is why tests find its
    // handle at listObjects()[1].
    std::shared_ptr<FakeCameraDevice> gopro(const std::string& serial, int product, const std::string& name) {
        auto d = std::make_shared<FakeCameraDevice>(CameraDeviceInfo{serial, name, 0x2672, product, serial});
        const auto dcimFolder = d->addFolder("DCIM");
        d->addFolder("100GOPRO", dcimFolder);
        return d;
    }
    // Gives null for an unknown key, so a wait can ask for an entry that does not exist yet.
    MTPCameraRef entryFor(const std::string& key) const {
        auto it = vm->mtpCameras().find(key);
        return it == vm->mtpCameras().end() ? nullptr : it->second;
    }

    std::shared_ptr<FakeCameraSource> source;
    ImportListVM list;
    std::unique_ptr<MTPCamerasVM> vm;

private:
    Dependencies::Override<CameraDeviceSourceKey> m_source;
    Dependencies::Override<ImportFolderProviderKey> m_folder;
    Dependencies::Override<FreeSpaceReaderKey> m_free;
};

TEST_F(MTPCamerasVMTest, StartsEmptyAndOffersOnlySafeModels) {
    LogCapture log;
    vm = std::make_unique<MTPCamerasVM>(&list);
    const auto starts = [&] {
        int n = 0;
        for (const auto& l : log.lines())
            n += l.text == "MTPCamerasVM: Starting camera scanning";
        return n;
    };
    // Once the first start line is seen, posted work is run as well, so that a second start would
    // show in the count below.
    ASSERT_TRUE(spinUntil([&] { return starts() > 0; }));
    runPostedWork();
    EXPECT_FALSE(vm->sortedCameras().has_value());
    EXPECT_EQ(starts(), 1);

    source->setProblems({busyCameraSentence("HERO11 Black")});
    auto safe = gopro("S9", 77, "HERO9 Black");
    auto unsafe = gopro("S4", 15, "HERO4 Session");
    source->attach(unsafe);
    source->attach(safe);
    ASSERT_TRUE(waitUntil([&] { return vm->cameraBrowser().allCameras().size() == 2; }, *clock));
    // The unsafe model is known to the browser but not offered, and only offered cameras get an
    // entry.
    ASSERT_EQ(vm->cameraBrowser().availableCameras().size(), 1u);
    EXPECT_EQ(vm->cameraBrowser().availableCameras()[0]->name(), "HERO9 Black");
    EXPECT_EQ(vm->mtpCameras().size(), 1u);
    EXPECT_EQ(vm->cameraBrowser().problems().size(), 1u);
    // There is no wait before the next check: the switch must reach the list within this call.
    vm->cameraBrowser().setShowUnsafeGoPros(true);
    EXPECT_EQ(vm->mtpCameras().size(), 2u);
    auto sorted = vm->sortedCameras();
    ASSERT_TRUE(sorted);
    EXPECT_EQ((*sorted)[0]->camera()->name(), "HERO4 Session");
}

// The camera has no files, so it comes to rest as empty. Unplugging an idle camera is no error; it
// shows as ejected until the retention is over.
TEST_F(MTPCamerasVMTest, UnpluggedIdleCameraIsEjectedThenDropped) {
    vm = std::make_unique<MTPCamerasVM>(&list);
    auto d = gopro("S1", 89, "HERO11 Black");
    source->attach(d);
    ASSERT_TRUE(waitUntil([&] { return entryFor("S1") && entryFor("S1")->state().kind == MTPCamera::State::Kind::empty; },
                          *clock));
    source->detach(d);
    ASSERT_TRUE(waitUntil([&] { return entryFor("S1") && entryFor("S1")->isDisconnected(); }, *clock));
    EXPECT_EQ(entryFor("S1")->state().displayText(), "Ejected");
    // The prune timer is set 100 ms past the expiry, so 200 ms beyond the retention is enough for
    // it to have fired.
    clock->advance(MTPCamera::disconnectedRetention() + std::chrono::milliseconds(200));
    EXPECT_FALSE(entryFor("S1"));
}

// The first device is pulled out in the middle of its import and comes back under the same serial
// as a new device. The new entry may start only when the old import has ended.
TEST_F(MTPCamerasVMTest, ReconnectionNeverRunsTwoImportsOnOneCamera) {
    LogCapture log;
    vm = std::make_unique<MTPCamerasVM>(&list);
    auto first = gopro("S1", 89, "HERO11 Black");
    const auto folder1 = first->listObjects()[1].handle;
    const auto clip1 = first->addFile("GX010001.MP4", cameraBytes("GX010001.MP4", 50000), folder1);
    // Held reads keep the import open. They are not released before the final wait, so the stale
    // import has to end through the disconnection.
    first->holdReads();
    source->attach(first);
    ASSERT_TRUE(waitUntil([&] { return entryFor("S1") && entryFor("S1")->importRunning(); }, *clock));
    // Kept here because the list drops this entry on replacement, while its state is still checked
    // afterwards.
    const auto stale = entryFor("S1");

    // Pulled out and plugged in again before anything else runs: the browser makes a new camera object.
    auto second = gopro("S1", 89, "HERO11 Black");
    const auto folder2 = second->listObjects()[1].handle;
    const auto clip2 = second->addFile("GX010001.MP4", cameraBytes("GX010001.MP4", 50000), folder2);
    source->detach(first);
    source->attach(second);
    int maxRunning = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Counted on every poll, for the old entry and, once it exists, the new one. A maximum
            // of 1 means that no poll saw both running.
            int running = stale->importRunning();
            if (auto e = entryFor("S1"); e && e != stale)
                running += e->importRunning();
            maxRunning = std::max(maxRunning, running);
            auto e = entryFor("S1");
            return e && e != stale && e->state().kind == MTPCamera::State::Kind::deleted;
        },
        *clock));
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(stale->state().kind, MTPCamera::State::Kind::error);
    EXPECT_TRUE(first->exists(clip1)); // never verified, never deleted
    // The second import went all the way: its clip was copied, verified and then deleted from the
    // camera.
    EXPECT_FALSE(second->exists(clip2));
    bool replaced = false, waited = false;
    for (const auto& l : log.lines()) {
        replaced |= l.text == "MTPCamerasVM: Camera reconnected, replacing stale entry: HERO11 Black";
        waited |= l.text == "MTPCamerasVM: Camera reconnected while its import is ending: HERO11 Black";
    }
    // Both lines must appear, which shows that the replacement went through the wait and not
    // straight to a new entry.
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(waited);
    first->unplug();
}

} // namespace
} // namespace vlm::test
