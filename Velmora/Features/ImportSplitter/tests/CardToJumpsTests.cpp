// The whole road of a card on the fake volume layer: found, imported once, trimmed with verified copies, ejected,
// its folder flagged for splitting and split into one project per jump; put back, it imports nothing new.
#include "Platform/Volumes/FakeVolumes.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/Drives/DrivesVM.h"
#include "Velmora/Features/ImportSplitter/ImportSplitterVM.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"

#include <QEventLoop>

#include <fmt/format.h>

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;
using Case = DriveVM::State::Case;

// Keeps every project it is handed, so the test can check both that none was made too early and
// how many the split made.
class CountedProjects : public AddsProjects {
public:
    std::vector<ProjectRef> projects;
    void add(ProjectRef project) override { projects.push_back(std::move(project)); }
};

// Runs the Qt event loop until the condition holds or 60 real seconds have passed. The test clock
// moves 10 ms on every 64th pass, so work that waits on that clock can go on too. The condition
// gets one last look after the deadline.
bool waitUntil(const std::function<bool()>& pred, TestClock& clock) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
        if (pred())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (i % 64 == 63)
            clock.advance(std::chrono::milliseconds(10));
    }
    return pred();
}

class CardToJumpsTest : public ImportTest {
protected:
    // The delete mode is a stored default that outlives the fixture, so the destructor sets it to
    // none and later tests do not start with trimming on.
    CardToJumpsTest() { Defaults::deleteModeAfterImport.write(DriveDeleteMode::trim); }
    ~CardToJumpsTest() override { Defaults::deleteModeAfterImport.write(DriveDeleteMode::none); }

    fs::path card() const { return temp.path() / "media" / "GOPRO"; }
    std::shared_ptr<FakeVolumes> volumes = std::make_shared<FakeVolumes>();
    // Read by the free-space lambda at each call, so a test can set it after the fixture is built.
    // It stands for the card's whole capacity in bytes.
    std::int64_t cardBudget = 0;
    Dependencies::Override<VolumeSourceKey> m_volumes{volumes};
    // Free space on the card is worked out from the files really present under DCIM, so deleting a
    // clip raises it at once. Any other path reports a fixed, ample amount.
    Dependencies::Override<FreeSpaceReaderKey> m_free{[this](const fs::path& path) -> std::optional<std::int64_t> {
        if (path != card())
            return std::int64_t(500'000'000'000);
        std::int64_t used = 0;
        std::error_code ec;
        // The import marker is left out of the sum, so writing it does not upset the exact byte
        // count the test relies on. If DCIM cannot be read, the loop ends and nothing counts as
        // used.
        for (fs::recursive_directory_iterator it(card() / "DCIM", ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && it->path().filename() != "_vlm_imported.txt")
                used += std::int64_t(it->file_size(ec));
        return cardBudget - used;
    }};
};

TEST_F(CardToJumpsTest, ThreeJumpsFromOneCard) {
    // Three jumps of six clips, each opened by the filmer's QR card.
    std::map<std::string, std::string> originals;
    for (int i = 1; i <= 18; ++i) {
        const auto name = fmt::format("GX01{:04d}.MP4", i);
        originals[name] = clipBytes(name, 1000);
        writeFile(card() / "DCIM/100GOPRO" / name, originals[name]);
        // True for clips 1, 7 and 13, which get the codes f:jump0:10:v, f:jump1:11:v and
        // f:jump2:12:v.
        if (i % 6 == 1)
            qr.codes[name] = fmt::format("f:jump{}:{}:v", i / 6, 10 + i / 6);
    }
    // With 18'000 bytes of clips on the card, free space starts 6'000 short of the goal. Removing
    // six clips of 1'000 bytes reaches it exactly, so a seventh deletion would be one too many.
    cardBudget = DriveFileOperator::trimFreeSpaceGoal + 18'000 - 6'000; // the first jump's clips must go
    const auto mount = volumes->mount(card());

    ImportListVM list{ImportListVM::Empty{}};
    auto projects = std::make_shared<CountedProjects>();
    auto converter = ImportConverter::make(projects, &list);
    converter->startObservingAnalysis();
    DrivesVM drives(&list);

    ASSERT_TRUE(waitUntil([&] { return !drives.driveVMs().empty(); }, *clock));
    // Held until the end, where it tells the first drive model from the one made when the card
    // returns.
    auto vm = drives.driveVMs().begin()->second;
    ASSERT_TRUE(waitUntil([&] { return !vm->importRunning() && vm->state().c != Case::ready; }, *clock));
    EXPECT_EQ(vm->state().c, Case::trimmed) << vm->state().text();
    EXPECT_EQ(volumes->ejected(), std::vector<fs::path>{card()});
    ASSERT_EQ(list.imports().size(), 1u);
    auto folder = list.imports().front();
    for (const auto& [name, bytes] : originals) {
        EXPECT_EQ(readText(folder->path() / name), bytes) << name;
        const bool onCard = fs::exists(card() / "DCIM/100GOPRO" / name);
        // Comparing names as text works because the numbers are padded to four digits: clips 1 to
        // 6 must be gone from the card and 7 to 18 still there, while the import holds all
        // eighteen.
        EXPECT_EQ(onCard, name > "GX010006.MP4") << name;
    }

    // Eighteen clips are more than one jump: the folder waits for the splitter.
    ASSERT_TRUE(waitUntil([&] { return folder->needsIntervention(); }, *clock))
        << folder->imported() << " " << folder->qrCheckComplete() << " " << folder->files().size() << " "
        << std::count_if(folder->files().begin(), folder->files().end(), [](const auto& f) { return f->analysed(); })
        << " requests " << provider->requests;
    // Checked before the splitter exists, so a project made by the automatic conversion would show
    // here.
    EXPECT_TRUE(projects->projects.empty());
    auto splitter = ImportSplitterVM::make(folder, converter);
    // Clip 1 leads the list and needs no split, while clips 7 and 13 each open a jump, which gives
    // three groups of six.
    ASSERT_EQ(splitter->jumpGroups().size(), 3u);
    bool dismissed = false;
    splitter->startMakingJumps([&] { dismissed = true; });
    // The callback runs after the folder is finished, so the project count, the empty list and the
    // marker can be checked without another wait.
    ASSERT_TRUE(waitUntil([&] { return dismissed; }, *clock));
    EXPECT_EQ(projects->projects.size(), 3u);
    EXPECT_TRUE(list.imports().empty());
    EXPECT_TRUE(folder->hasMarker(true));

    // Put back: checked again, nothing new.
    ASSERT_TRUE(waitUntil([&] { return drives.drives().empty(); }, *clock));
    volumes->mount(mount);
    volumes->post(VolumeEvent::appeared);
    // Waiting for a different drive model keeps the old one's final state from passing as the
    // result of the second check.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !drives.drives().empty() && drives.driveVMs().begin()->second != vm &&
                   drives.driveVMs().begin()->second->state().c != Case::ready;
        },
        *clock));
    EXPECT_EQ(drives.driveVMs().begin()->second->state().c, Case::previouslyImported);
    // A second import would have added a directory, so a count of one shows that the returned card
    // brought in nothing.
    std::size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(imports()))
        folders += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(folders, 1u);
}

} // namespace
} // namespace test
} // namespace vlm
