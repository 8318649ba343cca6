/*
 * Runs whole camera imports from a scripted device into a temporary folder, then compares three
 * things: what landed on disk, what is left on the camera and which status text the entry shows. A
 * test first makes the device, adds clips and sets up a fault, and only then calls the fixture's
 * import step, which connects a fresh camera and waits for an end state. Clip bytes are computed
 * from name and size, so the expected content is worked out again instead of being stored. The
 * last test calls the ordering and duplicate-name functions directly, with no device.
 */
#include "MTPTestSupport.h"

#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Features/MTPImports/MTPCamera.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Importer/bench/QuietImport.h"

#include <QCryptographicHash>

#include <fstream>
#include <sstream>

namespace vlm::test {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, so a missing file shows up as a content mismatch.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string md5(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// Adds an import list and a settable free-space figure to the camera fixture. The free-space
// override captures this and reads freeSpace at each call, so a test can change the figure at any
// point before runImport().
class MTPImportTest : public CameraTest {
protected:
    MTPImportTest()
        : list(ImportListVM::Empty{}), m_quiet(temp.path() / "imports"),
          m_free([this](const std::filesystem::path&) { return freeSpace; }) {
        // The folder has to exist even when no import gets far enough to write, because some tests
        // iterate it to prove it is empty.
        std::filesystem::create_directories(temp.path() / "imports");
    }

    // Connects the camera with an import entry, as the camera list does, and waits for the import's end.
    void runImport() {
        // A new camera and entry are made on each call from the current device, so one test can
        // run several imports by calling makeDevice() again. The list and the temporary folder
        // carry over between them.
        camera = Camera::make(device);
        entry = MTPCamera::make(camera);
        // The list is attached before connecting, so it is in place whenever the import starts.
        entry->setImportListVM(&list);
        camera->connect();
        using K = MTPCamera::State::Kind;
        ASSERT_TRUE(waitUntil(
            [&] {
                // These four kinds count as the end of an import: one success, two refusals and
                // one error. A new final state must be added here, or the wait runs into its time
                // limit.
                const auto k = entry->state().kind;
                return k == K::deleted || k == K::error || k == K::fileTooLarge || k == K::empty;
            },
            *clock));
        // The session close follows every import end.
        waitUntil([&] { return !entry->importProgress() && !entry->importRunning(); }, *clock);
        runPostedWork();
    }
    // An empty path means that the list holds no import, which the failure tests take as the sign
    // that nothing was kept.
    std::filesystem::path folderPath() const {
        return list.imports().empty() ? std::filesystem::path() : list.imports().front()->path();
    }

    // Declared before entry, which is handed its address, so that the list is destroyed after it.
    ImportListVM list;
    std::optional<std::int64_t> freeSpace = std::int64_t(500'000'000'000);
    MTPCameraRef entry;

private:
    QuietImport m_quiet;
    Dependencies::Override<FreeSpaceReaderKey> m_free;
};

// The successful path from start to end: each clip is copied byte for byte and listed with its
// checksum, the folder is marked finished, and only then are the originals expected to be gone.
TEST_F(MTPImportTest, ImportsVerifiesMarksDeletesAndCloses) {
    makeDevice();
    const std::vector<std::pair<std::string, std::size_t>> clips{
        {"GX010001.MP4", 70000}, {"GX010002.MP4", 5000}, {"GOPR0003.JPG", 1200}};
    std::vector<std::uint32_t> handles;
    for (const auto& [n, s] : clips)
        handles.push_back(addClip(n, s));
    // Kept out of clips and handles because it follows other rules: it is deleted with the
    // originals but does not count among the imported files.
    const auto thm = addClip("GX010001.THM", 30);
    runImport();
    ASSERT_EQ(entry->state().displayText(), "Imported & Deleted");
    ASSERT_EQ(list.imports().size(), 1u);
    const auto folder = folderPath();
    std::string sums;
    for (const auto& [n, s] : clips) {
        EXPECT_EQ(readAll(folder / n), cameraBytes(n, s)) << n;
        // A checksum line is the lowercase hex MD5, two spaces and the file name; changing the
        // separator breaks this search.
        EXPECT_NE(readAll(folder / ImportFolder::checksumsName).find(md5(cameraBytes(n, s)) + "  " + n),
                  std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::exists(folder / ImportFolder::finishedMarker));
    EXPECT_TRUE(list.imports().front()->imported());
    // Three files, although the camera held four: the THM is not among them.
    EXPECT_EQ(list.imports().front()->files().size(), 3u);
    for (auto h : handles)
        EXPECT_FALSE(device->exists(h));
    EXPECT_FALSE(device->exists(thm));
    // The session close is posted after the import's end and finishes on the camera's worker.
    EXPECT_TRUE(waitUntil([&] { return camera->status().state == CameraStatus::State::disconnected; }, *clock));
    EXPECT_TRUE(entry->isDisconnected());
    EXPECT_EQ(entry->state().displayText(), "Imported & Deleted");
}

// The failure table: nothing is deleted that was not verified, nothing stays listed as imported that is not
// byte-identical, and the status line says what went wrong.
struct FailureCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores. The value "corrupt" also switches off the byte comparison at the end of the
    // test.
    std::string label;
    // Gets the handles in the order the clips were added, so h[1] is GX010002.MP4 with its 20000
    // bytes.
    std::function<void(FakeCameraDevice&, const std::vector<std::uint32_t>&)> script;
    // Written without the "Error: " prefix, which the test puts in front.
    std::string message;
    // Compared only when an import folder is still listed.
    bool finishedMarker;
    std::size_t deletedBeforeFailure; // originals gone from the camera
};

class MTPImportFailureTest : public MTPImportTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MTPImportFailureTest, EndsSafely) {
    const auto& c = GetParam();
    makeDevice();
    const std::vector<std::pair<std::string, std::size_t>> clips{
        {"GX010001.MP4", 30000}, {"GX010002.MP4", 20000}, {"GX010003.MP4", 10000}};
    std::vector<std::uint32_t> handles;
    for (const auto& [n, s] : clips)
        handles.push_back(addClip(n, s));
    // Runs after the clips are added, since the faults are tied to their handles, and before the
    // import reads anything.
    c.script(*device, handles);
    runImport();
    EXPECT_EQ(entry->state().displayText(), "Error: " + c.message);
    std::size_t gone = 0;
    for (auto h : handles)
        gone += !device->exists(h);
    EXPECT_EQ(gone, c.deletedBeforeFailure);
    // Stricter than counting the survivors: when no original may be lost, the camera must not even
    // have been asked to delete one.
    if (c.deletedBeforeFailure == 0) {
        EXPECT_TRUE(device->deleteRequests().empty());
    }
    const auto folder = folderPath();
    if (folder.empty())
        return; // nothing copied: the folder is gone from the list and the disk
    EXPECT_EQ(std::filesystem::exists(folder / ImportFolder::finishedMarker), c.finishedMarker);
    EXPECT_TRUE(std::filesystem::exists(folder / ImportFolder::errorReportName));
    EXPECT_TRUE(list.imports().front()->needsIntervention());
    // Every file left in the folder under a camera name is a byte-identical copy.
    for (const auto& [n, s] : clips)
        if (std::filesystem::exists(folder / n) && c.label != "corrupt") {
            EXPECT_EQ(readAll(folder / n), cameraBytes(n, s)) << n;
        }
}

// In the first five cases the copy or its check fails, so no finished marker and no deletion is
// allowed. For example, shortFile delivers 100 of the 30000 bytes of h[0], and both numbers appear
// in the message. In deleteFails all copies are already complete, so the marker is there, and one
// original is gone when the camera refuses h[1].
INSTANTIATE_TEST_SUITE_P(
    Table, MTPImportFailureTest,
    ::testing::Values(
        FailureCase{"readError",
                    [](FakeCameraDevice& d, const auto& h) { d.failReadAt(h[1], 9000); },
                    "Download failed: I/O error while reading the file", false, 0},
        FailureCase{"shortFile",
                    [](FakeCameraDevice& d, const auto& h) { d.truncateReads(h[0], 100); },
                    "File size mismatch: expected 30000, got 100", false, 0},
        FailureCase{"cameraGone", [](FakeCameraDevice& d, const auto&) { d.disappearOnRead(2); },
                    "Camera unexpectedly disconnected", false, 0},
        FailureCase{"goneWhileVerifying", [](FakeCameraDevice& d, const auto&) { d.disappearOnRead(5); },
                    "Camera unexpectedly disconnected", false, 0},
        FailureCase{"corrupt", [](FakeCameraDevice& d, const auto& h) { d.corruptLaterReads(h[2]); },
                    "Verification failed for GX010003.MP4: the copy differs from the camera's file", false, 0},
        FailureCase{"deleteFails", [](FakeCameraDevice& d, const auto& h) { d.failDelete(h[1]); },
                    "Delete failed: The device refused to delete the object", true, 1}),
    [](const auto& info) { return info.param.label; });

// The second clip breaks at byte 9000 of 20000. The folder must stay listed, hold nothing under
// that clip's final name and name the clip in its error report.
TEST_F(MTPImportTest, ReadErrorLeavesNoPartialFileAndReportsIt) {
    makeDevice();
    addClip("GX010001.MP4", 30000);
    const auto bad = addClip("GX010002.MP4", 20000);
    device->failReadAt(bad, 9000);
    runImport();
    const auto folder = folderPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "GX010002.MP4"));
    EXPECT_NE(readAll(folder / ImportFolder::errorReportName).find("GX010002.MP4"), std::string::npos);
}

// With a single clip that fails at byte 10 there is no copy worth keeping, so both the list entry
// and the folder on disk must go while the original stays.
TEST_F(MTPImportTest, FirstCopyFailureRemovesTheEmptyFolder) {
    makeDevice();
    const auto only = addClip("GX010001.MP4", 30000);
    device->failReadAt(only, 10);
    runImport();
    EXPECT_TRUE(list.imports().empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "imports"));
    EXPECT_TRUE(device->exists(only));
}

TEST_F(MTPImportTest, ReadyDecisions) {
    using K = MTPCamera::State::Kind;
    makeDevice();
    const auto big = addClip("GX010001.MP4", 3);
    // The camera claims 4,000,000,001 bytes for a clip of 3, so the size limit is reached without
    // a huge file. The zero reads checked below show that the listed size alone decides.
    device->setListedSize(big, 4'000'000'001LL);
    runImport();
    EXPECT_EQ(entry->state().displayText(), "File too large: GX010001.MP4. Import via SD card reader.");
    EXPECT_EQ(device->reads(), 0);

    makeDevice();
    runImport();
    EXPECT_EQ(entry->state().kind, K::empty);

    makeDevice("");
    addClip("GX010001.MP4", 10);
    runImport();
    EXPECT_EQ(entry->state().displayText(),
              "Error: Camera serial number unavailable. Please import via SD card reader.");
}

TEST_F(MTPImportTest, RefusesZeroSizeDuplicatesAndFullDisk) {
    makeDevice();
    addClip("GX010001.MP4", 10);
    // One clip of zero size refuses the whole import, so the good clip beside it is not copied
    // either.
    addClip("GX010002.MP4", 0);
    runImport();
    EXPECT_EQ(entry->state().displayText(), "Error: File GX010002.MP4 has zero size \u2014 cannot safely import");
    EXPECT_TRUE(list.imports().empty());

    makeDevice();
    addClip("GX010001.MP4", 10);
    // The second file sits in another folder and differs from the first only in letter case. Both
    // would land in one import folder, so the names have to count as duplicates.
    const auto other = device->addFolder("101GOPRO", dcim);
    device->addFile("gx010001.mp4", "abc", other);
    runImport();
    EXPECT_EQ(entry->state().displayText(),
              "Error: Duplicate file names in multiple folders. Please import manually.");
    EXPECT_TRUE(device->deleteRequests().empty());

    makeDevice();
    addClip("GX010001.MP4", 10);
    // One byte short of ten billion, while the clip needs only 10 bytes, so the refusal comes from
    // a fixed reserve and not from the clip's size.
    freeSpace = 9'999'999'999;
    runImport();
    EXPECT_EQ(entry->state().displayText(), "Error: Insufficient space on this computer for imports");
    // The imports folder is shared by all three runs above, so this shows that none of them left
    // anything behind.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "imports"));
}

TEST(MTPCameraOrder, CopyOrderAndDuplicates) {
    // Builds manifest entries from names and sizes alone. The camera pointer is empty, which is
    // enough because these checks look only at the entries.
    auto entries = [](std::vector<std::pair<std::string, std::uint64_t>> files) {
        std::vector<MTPCamera::FileManifestEntry> out;
        for (auto& [n, s] : files)
            out.push_back({std::make_shared<CameraFile>(CameraObject{1, 0, false, n, std::int64_t(s), {}}, "/" + n,
                                                        std::weak_ptr<Camera>()),
                           s});
        return out;
    };
    std::vector<std::uint64_t> sizes;
    for (const auto& e : MTPCamera::copyOrder(entries({{"a", 10}, {"b", 20}, {"c", 30}, {"d", 40}, {"e", 50}})))
        sizes.push_back(e.expectedSize);
    // Entries at odd positions (counting from 0) come first, then the even ones: positions 1 and 3
    // give 20 and 40, then 0, 2 and 4 give 10, 30 and 50.
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{20, 40, 10, 30, 50}));
    EXPECT_TRUE(MTPCamera::hasDuplicateNames(entries({{"GX01.MP4", 1}, {"gx01.mp4", 1}})));
    // Accents are ignored as well as case, so a name with an accented e clashes with the plain
    // one.
    EXPECT_TRUE(MTPCamera::hasDuplicateNames(entries({{"caf\u00e9.MP4", 1}, {"cafe.MP4", 1}})));
    EXPECT_FALSE(MTPCamera::hasDuplicateNames(entries({{"GX01.MP4", 1}, {"GX02.MP4", 1}})));
}

} // namespace
} // namespace vlm::test
