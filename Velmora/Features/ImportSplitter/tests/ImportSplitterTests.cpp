#include "Velmora/Features/ImportSplitter/ImportSplitterRows.h"
#include "Velmora/Features/ImportSplitter/ImportSplitterVM.h"
#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"
#include "tests/support/LogCapture.h"

#include <fmt/format.h>

#include <QSignalSpy>

namespace vlm {
namespace test {
namespace {

class Projects : public AddsProjects {
public:
    int made = 0;
    void add(ProjectRef) override { ++made; }
};

class ImportSplitterTest : public ImportTest {
protected:
    // "Q1 v v" -> files GX01nnnn.MP4 with QR text "f:Q1:1:v" for Qn, none for v; "I" makes an image file.
    ImportFolderRef folderOf(const std::string& pattern) {
        std::vector<ImportFileRef> files;
        std::istringstream words(pattern);
        std::string word;
        int i = 0;
        const std::string name = "2026_1216_1200#S" + std::to_string(++m_folders);
        while (words >> word) {
            const auto file = fmt::format("GX01{:04d}.{}", ++i, word == "I" ? "JPG" : "MP4");
            writeFile(imports() / name / file, "x");
            auto f = ImportFile::make(name, file);
            f->setQrState(word[0] == 'Q' ? ImportFile::QrState::qr("f:" + word + ":1:v") : ImportFile::QrState::none());
            files.push_back(f);
        }
        auto folder = ImportFolder::makeExisting(name);
        folder->setFiles(files);
        return folder;
    }
    static std::string groupsText(const std::vector<std::vector<ImportFileRef>>& groups) {
        std::string text;
        for (const auto& g : groups) {
            if (!text.empty())
                text += " / ";
            std::string part;
            for (const auto& f : g)
                part.append(part.empty() ? "" : " ")
                    .append(f->hasQrCode() ? f->qrState().text.substr(2, f->qrState().text.find(':', 2) - 2)
                                           : "v");
            text += part;
        }
        return text;
    }

    ImportListVM list{ImportListVM::Empty{}};
    std::shared_ptr<Projects> projects = std::make_shared<Projects>();
    std::shared_ptr<ImportConverter> converter = ImportConverter::make(projects, &list);

private:
    int m_folders = 0;
};

TEST_F(ImportSplitterTest, AutomaticSplitRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"Q1 v v v Q2 v v", "Q1 v v v / Q2 v v"},
        {"v v v Q1 Q2 v v", "v v v Q1 / Q2 v v"},
        {"v v Q1 Q2 v", "v v / Q1 Q2 v"},
        {"v v v Q1 Q1 v", "v v v / Q1 Q1 v"},
        {"Q1 Q2 v v Q3 v", "Q1 Q2 v v / Q3 v"},
        {"v v v v Q1 Q2 Q3 v Q4 v", "v v v v Q1 / Q2 Q3 v / Q4 v"},
        {"Q1 Q2 Q3", "Q1 Q2 Q3"},
        {"v Q1 v Q2 v", "v / Q1 v / Q2 v"},
        {"", ""},
    };
    for (const auto& [files, jumps] : cases) {
        auto vm = ImportSplitterVM::make(folderOf(files), converter);
        EXPECT_EQ(groupsText(vm->jumpGroups()), jumps) << files;
    }
}

TEST_F(ImportSplitterTest, SelectionRangesAndSplitPoints) {
    auto vm = ImportSplitterVM::make(folderOf("v v v v v v"), converter);
    const auto plan = vm->splitPlan();
    for (const auto& row : plan)
        vm->toggleSelection(row, false); // all off
    EXPECT_TRUE(vm->jumpGroups().empty());
    vm->toggleSelection(plan[4], false);
    vm->toggleSelection(plan[1], true);
    std::vector<bool> selected;
    for (const auto& row : plan)
        selected.push_back(row->selected());
    EXPECT_EQ(selected, (std::vector<bool>{false, true, true, true, true, false}));
    EXPECT_EQ(vm->lastSelectedWrapper(), plan[4]);
    vm->toggleSelection(plan[2], false);
    EXPECT_FALSE(vm->lastSelectedWrapper());
    // A split point on a row left out does nothing; one on the first selected row makes no empty jump.
    plan[2]->setStartsNewJump(true);
    plan[1]->setStartsNewJump(true);
    plan[4]->setStartsNewJump(true);
    EXPECT_EQ(vm->jumpGroups().size(), 2u);
    EXPECT_EQ(vm->jumpGroups()[0].size(), 2u);
    // Shift-click with an anchor gone after Reset: nothing changes.
    vm->toggleSelection(plan[0], false);
    ASSERT_EQ(vm->lastSelectedWrapper(), plan[0]);
    vm->resetSplitPlan();
    const auto fresh = vm->splitPlan();
    fresh[5]->setSelected(false);
    testing::internal::CaptureStdout();
    vm->toggleSelection(fresh[5], true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "One or both elements not found in the array.\n");
    EXPECT_FALSE(fresh[5]->selected());
}

TEST_F(ImportSplitterTest, MovingRows) {
    auto vm = ImportSplitterVM::make(folderOf("v v v v"), converter);
    const auto plan = vm->splitPlan();
    vm->moveFiles({0, 1}, 3);
    ASSERT_TRUE(spinUntil([&] { return vm->splitPlan()[0] != plan[0]; }));
    EXPECT_EQ(vm->splitPlan(), (std::vector<SplitFileWrapperRef>{plan[2], plan[0], plan[1], plan[3]}));
}

TEST_F(ImportSplitterTest, MakesOneProjectPerJumpAndShowsAFailedGroup) {
    auto folder = folderOf("v v v Q1 Q2 v v");
    list.add(folder);
    auto vm = ImportSplitterVM::make(folder, converter);
    // A group mixing images and videos cannot be a project.
    auto mixed = folderOf("I");
    auto plan = vm->splitPlan();
    plan.push_back(std::make_shared<SplitFileWrapper>(mixed->files()[0], true, true));
    plan.push_back(std::make_shared<SplitFileWrapper>(folder->files()[0], true, false));
    plan.erase(plan.begin());
    vm->setSplitPlan(plan);
    LogCapture log;
    bool dismissed = false;
    vm->startMakingJumps([&] { dismissed = true; });
    EXPECT_TRUE(vm->processing());
    ASSERT_TRUE(spinUntil([&] { return dismissed; }));
    EXPECT_FALSE(vm->processing());
    EXPECT_EQ(projects->made, 2);
    EXPECT_EQ(log.count("Failed to make project from GX010001.JPG,GX010001.MP4"), 1u);
    ASSERT_EQ(vm->failedGroups().size(), 1u);
    ASSERT_TRUE(list.errorMessage());
    EXPECT_EQ(list.errorMessage()->title, "Some jumps could not be made");
    EXPECT_TRUE(list.errorMessage()->message.contains("GX010001.JPG, GX010001.MP4"));
    EXPECT_TRUE(list.imports().empty());
    EXPECT_TRUE(folder->hasMarker(true));
}

TEST_F(ImportSplitterTest, CameraOrderAcrossAWrappedCounter) {
    std::vector<ImportFileRef> files;
    for (const char* name : {"notes.MP4", "GP020005.MP4", "GOPR0005.MP4", "GH019999.MP4", "GX010001.MP4", "A.MP4",
                             "GOPR9998.MP4"})
        files.push_back(ImportFile::make("f", name));
    std::string order;
    for (const auto& f : ImportSplitterVM::cameraOrder(files))
        order += f->fileName() + " ";
    EXPECT_EQ(order, "GOPR9998.MP4 GH019999.MP4 GX010001.MP4 GOPR0005.MP4 GP020005.MP4 A.MP4 notes.MP4 ");
}

// The sheet's list as the view reads it: the split button's rows, the confirmation title, All and None without
// moving the range anchor, and a discard that makes no project.
TEST_F(ImportSplitterTest, SheetRowsFollowThePlanAndItsActions) {
    auto folder = folderOf("v v v v Q1 v");
    list.add(folder);
    ImportSplitterRows rows(ImportSplitterVM::make(folder, converter));
    ASSERT_EQ(rows.count(), 6);
    const auto role = [&](int row, ImportSplitterRows::Role r) { return rows.data(rows.index(row), r); };
    std::vector<bool> splitButtons;
    for (int i = 0; i < rows.count(); ++i)
        splitButtons.push_back(role(i, ImportSplitterRows::ShowsSplitButtonRole).toBool());
    // The first row never offers one; the QR row already begins a jump.
    EXPECT_EQ(splitButtons, (std::vector<bool>{false, true, true, true, false, true}));
    EXPECT_EQ(rows.jumpCount(), 2);
    EXPECT_EQ(role(0, ImportSplitterRows::FileNameRole).toString(), "GX010001.MP4");
    EXPECT_TRUE(role(0, ImportSplitterRows::IsVideoRole).toBool());

    // A split point on row 2: its key changes (the view builds the row afresh) and a third jump appears.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy jumps(&rows, &ImportSplitterRows::jumpCountChanged);
    const auto key = role(2, ImportSplitterRows::RowKeyRole).toString();
    rows.setSplit(2, true);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front()[0].value<QModelIndex>().row(), 2);
    EXPECT_NE(role(2, ImportSplitterRows::RowKeyRole).toString(), key);
    EXPECT_TRUE(role(2, ImportSplitterRows::RowKeyRole).toString().endsWith("-true"));
    EXPECT_FALSE(role(2, ImportSplitterRows::ShowsSplitButtonRole).toBool());
    EXPECT_EQ(rows.jumpCount(), 3);
    EXPECT_EQ(jumps.count(), 1);
    rows.setSplit(2, true); // no change, no news
    EXPECT_EQ(changed.count(), 1);

    // A plain click makes the anchor; None and All keep it; the title follows the selection.
    QSignalSpy any(&rows, &ImportSplitterRows::anySelectedChanged);
    EXPECT_EQ(rows.confirmTitle(), "Make Jumps");
    rows.toggle(1, false); // deselects
    rows.toggle(1, false); // selects, anchor
    const auto anchor = rows.vm()->lastSelectedWrapper();
    ASSERT_TRUE(anchor);
    EXPECT_EQ(any.count(), 0);
    rows.selectNone();
    EXPECT_EQ(rows.confirmTitle(), "Skip Files");
    EXPECT_FALSE(rows.anySelected());
    EXPECT_EQ(any.count(), 1);
    EXPECT_EQ(rows.jumpCount(), 0);
    rows.selectAll();
    EXPECT_EQ(any.count(), 2);
    EXPECT_EQ(rows.vm()->lastSelectedWrapper(), anchor);

    // A drag of the last row to the top.
    rows.move(5, 0);
    ASSERT_TRUE(spinUntil([&] { return role(0, ImportSplitterRows::FileNameRole).toString() == "GX010006.MP4"; }));
    EXPECT_EQ(rows.count(), 6);

    // Discard: out of the list, marked, no project, the sheet closes.
    QSignalSpy dismissed(&rows, &ImportSplitterRows::dismissed);
    rows.discard();
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(projects->made, 0);
    EXPECT_TRUE(list.imports().empty());
    EXPECT_TRUE(folder->hasMarker(true));
    EXPECT_TRUE(std::filesystem::exists(imports() / folder->folderName() / "GX010001.MP4"));
}

TEST_F(ImportSplitterTest, SheetMakesTheJumpsOnceAndThenCloses) {
    auto folder = folderOf("Q1 v v Q2 v");
    list.add(folder);
    ImportSplitterRows rows(ImportSplitterVM::make(folder, converter));
    QSignalSpy dismissed(&rows, &ImportSplitterRows::dismissed);
    QSignalSpy processing(&rows, &ImportSplitterRows::processingChanged);
    rows.makeJumps();
    EXPECT_TRUE(rows.processing());
    rows.makeJumps(); // a second press while processing does nothing
    rows.selectNone();
    EXPECT_TRUE(rows.anySelected());
    ASSERT_TRUE(spinUntil([&] { return dismissed.count() > 0; }));
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(processing.count(), 2);
    EXPECT_EQ(projects->made, 2);
    EXPECT_TRUE(list.imports().empty());
}

// A one-jump card whose automatic conversion is still reading a QR code (10 s on the test clock, as under
// load) while staff open the splitter: the folder becomes one project whichever way starts first, and the
// other way says it was already done.
class SplitRaceTest : public ImportSplitterTest {
protected:
    SplitRaceTest() { converter->startObservingAnalysis(); }

    // Six analysed clips, one jump; the first one's QR reading failed and is tried again, slowly.
    ImportFolderRef slowCard() {
        auto folder = folderOf("v v v v v v");
        folder->files()[0]->setQrState(ImportFile::QrState::failed());
        for (const auto& f : folder->files())
            f->setAnalysisState(ImportFile::AnalysisState::failed());
        folder->setImported(true);
        list.add(folder);
        return folder;
    }
    // The automatic conversion starts and waits on the slow QR reading.
    void startDeciding() {
        postNotification(importFileAnalysedNotification);
        ASSERT_TRUE(spinUntil([&] { return converter->runningConversions() > 0; }));
        runPostedWork();
    }
    void makeJumps(const std::shared_ptr<ImportSplitterVM>& vm) {
        bool dismissed = false;
        vm->startMakingJumps([&] { dismissed = true; });
        ASSERT_TRUE(spinUntil([&] { return dismissed; }));
    }
    void settle() {
        ASSERT_TRUE(spinUntil([&] { return converter->runningConversions() == 0; }));
        runPostedWork();
    }
    static std::size_t madeFrom(const LogCapture& log, const std::string& origin) {
        const auto texts = log.texts();
        return std::size_t(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.starts_with("Making videos project from " + origin + ".");
        }));
    }

    Dependencies::Override<QRDetectorFactoryKey> m_slowQR{[](const std::filesystem::path&) -> std::unique_ptr<QRDetector> {
        struct Slow : QRDetector {
            QCoro::Task<std::optional<std::string>> fetchCode() override {
                co_await Dependencies::get<ClockKey>()->sleep(std::chrono::seconds(10));
                co_return std::nullopt;
            }
        };
        return std::make_unique<Slow>();
    }};
};

TEST_F(SplitRaceTest, TheSplitFirstThenTheAutomaticConversionMakesOneProject) {
    auto folder = slowCard();
    startDeciding();
    LogCapture log;
    // Staff press "Please Split Clips into Jumps" and Make Jumps while the application still decides.
    makeJumps(ImportSplitterVM::make(folder, converter));
    EXPECT_EQ(projects->made, 1);
    EXPECT_TRUE(list.imports().empty());
    // The QR reading ends: the conversion finds the folder made into jumps and makes nothing.
    clock->advance(std::chrono::seconds(10));
    settle();
    EXPECT_EQ(projects->made, 1);
    EXPECT_EQ(madeFrom(log, "split"), 1u);
    EXPECT_EQ(madeFrom(log, "cardImport"), 0u);
    EXPECT_EQ(log.count("Folder " + folder->folderName() + " has already been converted"), 1u);
    EXPECT_FALSE(folder->needsIntervention());
    EXPECT_TRUE(folder->hasMarker(true));
    EXPECT_FALSE(list.errorMessage()) << "nothing went wrong";
}

TEST_F(SplitRaceTest, ADiscardWhileTheApplicationDecidesMakesNoProject) {
    auto folder = slowCard();
    startDeciding();
    ImportSplitterRows rows(ImportSplitterVM::make(folder, converter));
    rows.discard();
    clock->advance(std::chrono::seconds(10));
    settle();
    EXPECT_EQ(projects->made, 0);
    EXPECT_TRUE(list.imports().empty());
    EXPECT_TRUE(folder->hasMarker(true));
}

TEST_F(SplitRaceTest, TheAutomaticConversionFirstThenTheSplitSheetMakesOneProject) {
    // Make Jumps while the conversion makes its project, and once it has made it.
    for (const bool whileMaking : {true, false}) {
        SCOPED_TRACE(whileMaking ? "while the project is made" : "after the project was made");
        projects->made = 0;
        list.setErrorMessage(std::nullopt);
        auto folder = slowCard();
        startDeciding();
        // The sheet is open while the application decides; then it decides the folder is one jump.
        auto vm = ImportSplitterVM::make(folder, converter);
        LogCapture log;
        clock->advance(std::chrono::seconds(10));
        ASSERT_TRUE(folder->converted());
        if (!whileMaking)
            settle();
        EXPECT_EQ(projects->made, whileMaking ? 0 : 1);
        makeJumps(vm);
        settle();
        EXPECT_EQ(projects->made, 1);
        EXPECT_EQ(madeFrom(log, "cardImport"), 1u);
        EXPECT_EQ(madeFrom(log, "split"), 0u);
        ASSERT_TRUE(list.errorMessage());
        EXPECT_EQ(list.errorMessage()->title, "Already Made into Jumps");
        EXPECT_EQ(list.errorMessage()->message.toStdString(),
                  "Velmora made the clips of " + folder->folderName() +
                      " into a jump by itself while the splitter was open. No jump was made again.");
        EXPECT_TRUE(list.imports().empty());
        EXPECT_TRUE(folder->hasMarker(true));
    }
}

} // namespace
} // namespace test
} // namespace vlm
