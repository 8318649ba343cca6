/*
 * Drives ImportPickerSheetVM through its folder and file models, reading the roles by name as a
 * QML view does. Each test writes its import folders first, because the view model lists them when
 * it is built and chooses the newest. Clicks change the selection, and the preview and select
 * states follow from it. Either select, with files chosen, or close ends the sheet, and after that
 * nothing more is handed over.
 */
#include "Velmora/Features/Imports/ImportPickerSheetVM.h"
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"

#include <QSignalSpy>

namespace vlm {
namespace test {
namespace {

class ImportPickerSheetTest : public ImportTest {
protected:
    // Looks up the role number by its name. QHash::key gives 0 for an unknown name, so a misspelt
    // role reads the display role instead of failing.
    static QVariant folderData(ImportPickerSheetVM& vm, int row, const char* role) {
        auto* m = vm.folders();
        return m->data(m->index(row), m->roleNames().key(role));
    }
    // One value per file row, in row order.
    static std::vector<bool> selected(ImportPickerSheetVM& vm) {
        auto* m = vm.files();
        std::vector<bool> out;
        for (int i = 0; i < m->rowCount(); ++i)
            out.push_back(m->data(m->index(i), m->roleNames().key("selected")).toBool());
        return out;
    }
};

TEST_F(ImportPickerSheetTest, RowsShowTheFilmerAndFailureAndFollowTheChosenFolder) {
    writeFile(imports() / "2024_0512_1430#a" / "GX010001.MP4", "x");
    writeFile(imports() / "2024_0512_1430#a" / "GX010001.qr.txt", "f:jump:7:v");
    writeFile(imports() / "2024_0513_0900#b" / "B.MP4", "x");
    writeFile(imports() / "2024_0513_0900#b" / ImportFolder::errorReportName, "failed");
    auto bookings = std::make_shared<KnownFilmers>(std::vector<Filmer>{{7, "Grace", false, true}});
    ImportPickerSheetVM vm(std::nullopt, nullptr, bookings);
    ASSERT_EQ(vm.folders()->rowCount(), 2);
    // Newest first: the failed folder, already chosen.
    EXPECT_TRUE(folderData(vm, 0, "failed").toBool());
    EXPECT_TRUE(folderData(vm, 0, "current").toBool());
    EXPECT_TRUE(vm.selectedFolderFailed());
    // The card's number 7 leads to Grace in the bookings; this folder is a day older and so comes
    // second.
    EXPECT_EQ(folderData(vm, 1, "filmer").toString(), "Grace");
    EXPECT_EQ(folderData(vm, 1, "symbol").toString(), "film");
    EXPECT_NE(folderData(vm, 0, "section"), folderData(vm, 1, "section"));

    vm.chooseFolder(1);
    EXPECT_TRUE(folderData(vm, 1, "current").toBool());
    EXPECT_FALSE(folderData(vm, 0, "current").toBool());
    EXPECT_FALSE(vm.selectedFolderFailed());
    // The file list follows the chosen folder. It holds the clip alone: the QR text beside it is
    // no row.
    EXPECT_EQ(vm.files()->rowCount(), 1);
}

TEST_F(ImportPickerSheetTest, ClicksSelectAsAListDoesAndSelectHandsOverOnceThenCloses) {
    for (const char* name : {"GX010001.MP4", "GX010002.MP4", "GX010003.MP4", "GX010004.MP4"})
        writeFile(imports() / "2024_0512_1430#x" / name, "x");
    int calls = 0;
    std::vector<ImportFileRef> handed;
    ImportPickerSheetVM vm(std::nullopt, [&](std::vector<ImportFileRef> files) {
        ++calls;
        handed = std::move(files);
    }, nullptr);
    ASSERT_EQ(vm.files()->rowCount(), 4);
    EXPECT_FALSE(vm.canSelect());
    EXPECT_FALSE(vm.canPreview());

    vm.clickFile(0, ImportPickerSheetVM::Plain);
    EXPECT_TRUE(vm.canPreview());
    EXPECT_TRUE(vm.previewUrl().endsWith("GX010001.MP4"));
    vm.clickFile(2, ImportPickerSheetVM::Range); // two more at once: no single last file
    EXPECT_EQ(selected(vm), (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(vm.canPreview());
    EXPECT_TRUE(vm.canSelect());
    // Toggle on a chosen row takes out that row and keeps its neighbours.
    vm.clickFile(1, ImportPickerSheetVM::Toggle);
    EXPECT_EQ(selected(vm), (std::vector<bool>{true, false, true, false}));
    // Row 3 is the only file this click adds, so it becomes the one to preview.
    vm.clickFile(3, ImportPickerSheetVM::Toggle);
    EXPECT_TRUE(vm.previewUrl().endsWith("GX010004.MP4"));
    // A plain click on a row that is already chosen still drops all the others.
    vm.clickFile(3, ImportPickerSheetVM::Plain);
    EXPECT_EQ(selected(vm), (std::vector<bool>{false, false, false, true}));
    vm.selectAll();
    EXPECT_EQ(selected(vm), (std::vector<bool>{true, true, true, true}));

    QSignalSpy closed(&vm, &ImportPickerSheetVM::closedChanged);
    vm.select();
    // The first call has closed the sheet, so this one neither calls back nor signals.
    vm.select();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(handed.size(), 4u);
    EXPECT_TRUE(vm.closed());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(ImportPickerSheetTest, ClosingHandsNothingOverAndSelectNeedsFiles) {
    writeFile(imports() / "2024_0512_1430#x" / "GX010001.MP4", "x");
    int calls = 0;
    ImportPickerSheetVM vm(std::nullopt, [&](std::vector<ImportFileRef>) { ++calls; }, nullptr);
    vm.select();
    EXPECT_FALSE(vm.closed());
    // With a file chosen, only the closed state can stop the select that follows close.
    vm.clickFile(0, ImportPickerSheetVM::Plain);
    vm.close();
    vm.select();
    EXPECT_TRUE(vm.closed());
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace test
} // namespace vlm
