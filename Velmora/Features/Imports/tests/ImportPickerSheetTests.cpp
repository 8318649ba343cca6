// The picker sheet's lists and gestures as the views use them: folder rows with their section, time, filmer,
// kind and failure mark; clicks, Ctrl-clicks and Shift-clicks against the Preview and Select rules; Select hands
// over once and closes, closing hands nothing over.
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Features/Imports/ImportPickerSheet.h"
#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"

#include <QSignalSpy>

namespace vlm {
namespace test {
namespace {

// Reads the selection back through the file model's roles, as a view does, rather than from the
// sheet's own state.
class ImportPickerSheetTest : public ImportTest {
protected:
    static std::vector<bool> selected(ImportPickerSheet& sheet) {
        auto* files = sheet.files();
        std::vector<bool> out;
        for (int i = 0; i < files->rowCount(); ++i)
            out.push_back(files->data(files->index(i), ImportPickerFiles::SelectedRole).toBool());
        return out;
    }
};

// Rows come newest first with undated folders last: 14:30 is row 0, 09:05 of the same day row 1,
// and misc row 2.
TEST_F(ImportPickerSheetTest, FolderRowsCarryTheirDayTimeFilmerAndFailure) {
    writeFile(imports() / "2024_0512_1430#tandem" / "GX010001.MP4", "x");
    // The third field of the card text is the filmer's number, here 123, which the bookings below
    // know as Ada Jumper; the closing v gives the folder the external video kind checked for row
    // 0.
    writeFile(imports() / "2024_0512_1430#tandem" / "GX010001.qr.txt", "f:jump:123:v");
    writeFile(imports() / "2024_0512_0905#unknown" / "GX010001.MP4", "x");
    writeFile(imports() / "2024_0512_0905#unknown" / "GX010001.qr.txt", "f:jump:99:v");
    // This report file in the folder is what gives row 1 its failure mark.
    writeFile(imports() / "2024_0512_0905#unknown" / ImportFolder::errorReportName, "partial");
    writeFile(imports() / "misc" / "note.txt", "x");
    // Number 99 is left out on purpose, so row 1 shows an empty filmer instead of a bare number.
    auto filmers = std::make_shared<KnownFilmers>(std::vector<Filmer>{{7, "Someone"}, {123, "Ada Jumper"}});
    ImportPickerSheet sheet(std::nullopt, nullptr, filmers);
    auto* folders = sheet.folders();
    ASSERT_EQ(folders->rowCount(), 3);
    const auto role = [&](int row, int r) { return folders->data(folders->index(row), r); };
    EXPECT_EQ(role(0, ImportPickerFolders::NameRole).toString(), "2024_0512_1430#tandem");
    // Rows of one day carry the same section text, which is what lets a view put them under one
    // heading.
    EXPECT_EQ(role(0, ImportPickerFolders::SectionRole).toString(), role(1, ImportPickerFolders::SectionRole).toString());
    EXPECT_NE(role(0, ImportPickerFolders::SectionRole).toString(), "Today");
    EXPECT_NE(role(2, ImportPickerFolders::SectionRole).toString(), role(1, ImportPickerFolders::SectionRole).toString());
    // Only minutes and seconds are compared, since the hour may read 14 or 2 depending on the
    // clock format.
    EXPECT_TRUE(role(0, ImportPickerFolders::TimeRole).toString().contains("30:00"));
    EXPECT_EQ(role(0, ImportPickerFolders::FilmerRole).toString(), "Ada Jumper");
    EXPECT_EQ(role(1, ImportPickerFolders::FilmerRole).toString(), "") << "a filmer the bookings do not know";
    EXPECT_FALSE(role(0, ImportPickerFolders::FailedRole).toBool());
    EXPECT_TRUE(role(1, ImportPickerFolders::FailedRole).toBool());
    EXPECT_EQ(role(0, ImportPickerFolders::KindIconRole).toString(),
              QString::fromStdString(ImportFolder::image(ImportFolder::Kind::videoExternal)));
    // A folder with only a note in it has no kind, hence no icon.
    EXPECT_EQ(role(2, ImportPickerFolders::KindIconRole).toString(), "");
    // A folder without a date: no time, the view shows its name.
    EXPECT_EQ(role(2, ImportPickerFolders::TimeRole).toString(), "");
    EXPECT_EQ(role(2, ImportPickerFolders::NameRole).toString(), "misc");
    // The first row is the chosen one from the start, without a call to chooseFolder.
    EXPECT_TRUE(role(0, ImportPickerFolders::CurrentRole).toBool());
    EXPECT_FALSE(sheet.selectedFolderFailed());

    QSignalSpy failed(&sheet, &ImportPickerSheet::selectedFolderChanged);
    // The failure flag belongs to the chosen folder, so it turns true with this change, and the
    // current mark moves from row 0 to row 1.
    sheet.chooseFolder(1);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(sheet.selectedFolderFailed());
    EXPECT_TRUE(role(1, ImportPickerFolders::CurrentRole).toBool());
    EXPECT_FALSE(role(0, ImportPickerFolders::CurrentRole).toBool());
}

TEST_F(ImportPickerSheetTest, ClicksDriveThePreviewAndSelectButtons) {
    // All five go into one folder; the image sorts behind the clips and is row 4.
    for (const char* name : {"GX010001.MP4", "GX010002.MP4", "GX010003.MP4", "GX010004.MP4", "IMG_1.jpeg"})
        writeFile(imports() / "2024_0512_1430#x" / name, "x");
    std::vector<ImportFileRef> handed;
    int called = 0;
    // The files are moved out to the test, so their number can be checked after the sheet has
    // closed.
    ImportPickerSheet sheet(std::nullopt, [&](std::vector<ImportFileRef> files) {
        ++called;
        handed = std::move(files);
    }, nullptr);
    auto* files = sheet.files();
    ASSERT_EQ(files->rowCount(), 5);
    EXPECT_TRUE(files->data(files->index(4), ImportPickerFiles::IsImageRole).toBool());
    EXPECT_TRUE(files->data(files->index(0), ImportPickerFiles::IsVideoRole).toBool());
    // With nothing chosen both buttons are off, and confirm refuses instead of handing over an
    // empty list.
    EXPECT_FALSE(sheet.canPreview());
    EXPECT_FALSE(sheet.canSelect());
    EXPECT_FALSE(sheet.confirm());

    sheet.clickFile(0, ImportPickerSheet::Click);
    EXPECT_TRUE(sheet.canPreview());
    EXPECT_EQ(sheet.lastSelectedFileName(), "GX010001.MP4");
    EXPECT_EQ(sheet.lastSelectedFolderName(), "2024_0512_1430#x");
    // Shift two rows further on adds two at once: no single file to preview.
    sheet.clickFile(2, ImportPickerSheet::Range);
    // The range runs from row 0, the last plain click, to row 2. Select needs at least one file,
    // Preview the one file added last, so the two buttons differ here.
    EXPECT_EQ(sheet.selectedCount(), 3);
    EXPECT_FALSE(sheet.canPreview());
    EXPECT_TRUE(sheet.canSelect());
    EXPECT_EQ(selected(sheet), (std::vector<bool>{true, true, true, false, false}));
    // Ctrl on a chosen row takes just that one out.
    sheet.clickFile(1, ImportPickerSheet::Toggle);
    EXPECT_EQ(selected(sheet), (std::vector<bool>{true, false, true, false, false}));
    // Puts row 1 back, so rows 0 to 2 are chosen again; adding and removing the image below then
    // goes from 3 to 4 and back to 3.
    sheet.clickFile(1, ImportPickerSheet::Toggle);
    // Ctrl adds one more, which becomes the one to preview; Ctrl again takes it out.
    sheet.clickFile(4, ImportPickerSheet::Toggle);
    EXPECT_EQ(sheet.lastSelectedFileName(), "IMG_1.jpeg");
    sheet.clickFile(4, ImportPickerSheet::Toggle);
    // Taking out the file added last leaves none to preview, although three are still chosen.
    EXPECT_FALSE(sheet.canPreview());
    EXPECT_EQ(sheet.selectedCount(), 3);
    // A plain click starts again with one file.
    sheet.clickFile(3, ImportPickerSheet::Click);
    EXPECT_EQ(sheet.selectedCount(), 1);
    EXPECT_EQ(sheet.lastSelectedFileName(), "GX010004.MP4");
    EXPECT_EQ(selected(sheet), (std::vector<bool>{false, false, false, true, false}));
    sheet.selectNone();
    EXPECT_FALSE(sheet.canSelect());
    sheet.selectAll();
    // Round brackets make five values of true; braces would be read as a list of two values.
    EXPECT_EQ(selected(sheet), (std::vector<bool>(5, true)));

    // The spy is set up just before confirm. The count must stay at 1 through the second confirm
    // and the cancel below.
    QSignalSpy closed(&sheet, &ImportPickerSheet::closed);
    EXPECT_TRUE(sheet.confirm());
    EXPECT_EQ(called, 1);
    EXPECT_EQ(handed.size(), 5u);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(sheet.isClosed());
    // A second Select (Ctrl+Return while the sheet goes) hands nothing more over.
    EXPECT_FALSE(sheet.confirm());
    // Cancel on a sheet that is already closed neither calls back nor signals again.
    sheet.cancel();
    EXPECT_EQ(called, 1) << "closing hands nothing over";
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(ImportPickerSheetTest, ClosingHandsNothingOverAndSelectNeedsFiles) {
    writeFile(imports() / "2024_0512_1430#x" / "GX010001.MP4", "x");
    int called = 0;
    ImportPickerSheet sheet(std::nullopt, [&](std::vector<ImportFileRef>) { ++called; }, nullptr);
    QSignalSpy closed(&sheet, &ImportPickerSheet::closed);
    EXPECT_FALSE(sheet.confirm());
    EXPECT_FALSE(sheet.isClosed()) << "Select with nothing chosen leaves the sheet open";
    // A file is chosen before cancel, so the refusal further down can only come from the sheet
    // being closed, not from an empty selection.
    sheet.clickFile(0, ImportPickerSheet::Click);
    sheet.cancel();
    EXPECT_TRUE(sheet.isClosed());
    EXPECT_FALSE(sheet.confirm());
    EXPECT_EQ(called, 0);
    // The refused confirm after cancel sends no second signal.
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
} // namespace test
} // namespace vlm
