/*
 * Tests ImportPickerVM without any view: which folders it offers, in what groups and order, what
 * kind each has, and how it tracks the selection. The folders are read when the picker is built,
 * so the tests write them beforehand. The selection is set as a whole list, and the last selected
 * file comes from comparing the new list with the one before, so the order of the calls matters.
 * confirm passes the selection to the callback.
 */
#include "Velmora/Features/Imports/ImportPickerVM.h"
#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;

class ImportPickerTest : public ImportTest {};

TEST_F(ImportPickerTest, EmptyImportsFolder) {
    // The folder is missing altogether, not just empty; the picker then has no groups and no
    // chosen folder.
    fs::remove_all(imports());
    int called = 0;
    ImportPickerVM picker(std::nullopt, [&](std::vector<ImportFileRef>) { ++called; });
    EXPECT_TRUE(picker.groupedFolders().empty());
    EXPECT_FALSE(picker.selectedFolder());
    // Without a folder this selects nothing, so confirm refuses and the callback isn't reached.
    picker.selectAll();
    EXPECT_FALSE(picker.confirm());
    EXPECT_EQ(called, 0);
}

TEST_F(ImportPickerTest, FoldersByDayWithQRKindAndFailure) {
    writeFile(imports() / "2024_0512_1430#tandem" / "GX010001.MP4", "x");
    // The abc in this card is no number, so the filmer comes from the next card: 123.
    writeFile(imports() / "2024_0512_1430#tandem" / "GX010001.qr.txt", "f:jump:abc:v");
    writeFile(imports() / "2024_0512_1430#tandem" / "GX010002.qr.txt", "f:jump:123:v");
    // Without a card the contents decide: one photo beside a clip is enough for the images kind.
    writeFile(imports() / "2024_0512_1430#b" / "A.JPG", "x");
    writeFile(imports() / "2024_0512_1430#b" / "B.MP4", "x");
    writeFile(imports() / "2024_0512_1430#b" / ImportFolder::errorReportName, "failed");
    writeFile(imports() / "2024_0513_0900#hand" / "IMG_1.jpeg", "x");
    // The card outranks the contents: this folder holds only a photo, yet the h makes it handcam
    // video.
    writeFile(imports() / "2024_0513_0900#hand" / "x.qr.txt", "f:jump:7:h");
    writeFile(imports() / "misc" / "note.txt", "x");

    ImportPickerVM all(std::nullopt, nullptr);
    // Three groups: 13 May, 12 May and, last, the folder without a date.
    ASSERT_EQ(all.groupedFolders().size(), 3u);
    EXPECT_EQ(all.groupedFolders()[0].folders[0].path.filename(), "2024_0513_0900#hand");
    EXPECT_EQ(all.groupedFolders()[0].folders[0].kind, ImportFolder::Kind::videoHandcam);
    const auto& may12 = all.groupedFolders()[1].folders;
    ASSERT_EQ(may12.size(), 2u);
    EXPECT_EQ(may12[0].path.filename(), "2024_0512_1430#b") << "equal dates keep path order";
    EXPECT_EQ(may12[0].kind, ImportFolder::Kind::images);
    EXPECT_TRUE(may12[0].importFailed);
    EXPECT_EQ(may12[1].kind, ImportFolder::Kind::videoExternal);
    ASSERT_TRUE(may12[1].qr);
    EXPECT_EQ(may12[1].qr->filmerId, 123);
    EXPECT_EQ(all.groupedFolders()[2].folders[0].path.filename(), "misc");
    EXPECT_EQ(all.groupedFolders()[2].folders[0].kind, ImportFolder::Kind::undetermined);
    EXPECT_EQ(all.selectedFolder()->path.filename(), "2024_0513_0900#hand");

    // The filter goes by the folder's kind, not by its files: #hand is not offered although it
    // holds a photo, because its kind is handcam video.
    ImportPickerVM images(ImportFolder::Kind::images, nullptr);
    ASSERT_EQ(images.groupedFolders().size(), 1u);
    EXPECT_EQ(images.groupedFolders()[0].folders.size(), 1u);
    EXPECT_EQ(images.folderContents().size(), 2u) << "an offered folder lists its videos too";
}

TEST_F(ImportPickerTest, FolderContentsInRecordingOrder) {
    // Written out of order, so the expected list can't come from the order of creation. Number
    // 9999 comes before 0001, then both parts of 0005 with GOPR ahead of GP02, and the photo last.
    for (const char* name : {"IMG_1.jpeg", "GP020005.MP4", "GOPR0005.MP4", "GH019999.MP4", "GX010001.MP4"})
        writeFile(imports() / "2024_0512_1430#x" / name, "x");
    ImportPickerVM picker(std::nullopt, nullptr);
    std::vector<std::string> names;
    for (const auto& f : picker.folderContents())
        names.push_back(f->fileName());
    EXPECT_EQ(names, (std::vector<std::string>{"GH019999.MP4", "GX010001.MP4", "GOPR0005.MP4", "GP020005.MP4",
                                               "IMG_1.jpeg"}));
}

TEST_F(ImportPickerTest, SelectionAndLastSelectedFile) {
    // Four of these seven are listed; the QR text, the ._ file, .DS_Store and the error report
    // written below are left out.
    for (const char* name : {"GX010001.MP4", "GX010002.MP4", "GX010003.MP4", "IMG_1.jpeg", "GX010001.qr.txt",
                             "._GX010001.MP4", ".DS_Store"})
        writeFile(imports() / "2024_0512_1430#x" / name, "x");
    writeFile(imports() / "2024_0512_1430#x" / ImportFolder::errorReportName, "x");
    std::vector<ImportFileRef> handed;
    int called = 0;
    ImportPickerVM picker(std::nullopt, [&](std::vector<ImportFileRef> files) {
        ++called;
        handed = std::move(files);
    });
    const auto files = picker.folderContents();
    ASSERT_EQ(files.size(), 4u);
    picker.setSelectedFiles({files[0]});
    ASSERT_TRUE(picker.lastSelectedFile());
    EXPECT_EQ(picker.lastSelectedFile()->fileName(), files[0]->fileName());
    // The list before held file 0, so file 1 is the single addition and becomes the last one.
    picker.setSelectedFiles({files[0], files[1]});
    EXPECT_EQ(picker.lastSelectedFile()->fileName(), files[1]->fileName());
    picker.setSelectedFiles({files[0], files[1], files[2], files[3]});
    EXPECT_FALSE(picker.lastSelectedFile()) << "two added at once";
    picker.setSelectedFiles({files[0], files[1]});
    EXPECT_FALSE(picker.lastSelectedFile()) << "removing adds nothing";
    picker.setSelectedFiles({files[0], files[1], files[2]});
    // Three of four files were chosen, so selectAll adds just one, which counts as the last
    // selected file.
    picker.selectAll();
    EXPECT_EQ(picker.lastSelectedFile()->fileName(), files[3]->fileName());
    picker.setSelectedFiles({files[0], files[1], files[2]});
    EXPECT_TRUE(picker.confirm());
    EXPECT_EQ(called, 1);
    EXPECT_EQ(handed.size(), 3u);
    // Setting the folder that is already chosen still clears the selection and the last file.
    picker.setSelectedFolder(picker.selectedFolder());
    EXPECT_TRUE(picker.selectedFiles().empty());
    EXPECT_FALSE(picker.lastSelectedFile());
}

} // namespace
} // namespace test
} // namespace vlm
