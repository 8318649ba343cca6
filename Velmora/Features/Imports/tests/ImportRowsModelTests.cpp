// The import rows: stage words and progress by folder state, the filmer of the first QR card, the error line,
// and the ready row's button handing the folder to the splitter.
#include "Velmora/Features/Imports/ImportRowsModel.h"
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"

#include <QSignalSpy>

namespace vlm {
namespace test {
namespace {


using ImportRowsTest = ImportTest;

// Adds one folder per stage to the same list, so row n shows case n and earlier rows stay in
// place.
TEST_F(ImportRowsTest, StageFilmerErrorAndSplitButtonFollowTheFolder) {
    // The order matters: the values are compared with the state role as integers, and the >= tests
    // below rely on later stages having higher values.
    enum Step { empty, importing, qrs, analysing, ready };
    // The first and fourth members set up the folder, the others are what its row must show. No
    // filmerId means a folder without a QR card.
    struct Case {
        Step step;
        const char* stage;
        bool hasProgress;
        std::optional<std::int64_t> filmerId;
        const char* filmer;
    };
    // Filmer 8 is not in the bookings below, so that row's filmer stays empty although the folder
    // has a card.
    const Case cases[] = {
        {empty, "Undetermined", false, std::nullopt, ""},
        {importing, "Importing", true, 7, "Ada Lovelace"},
        {qrs, "Processing QRs", true, 8, ""},
        {analysing, "Analysing", true, std::nullopt, ""},
        {ready, "Ready", false, 7, "Ada Lovelace"},
    };
    ImportListVM list{ImportListVM::Empty{}};
    ImportRowsModel rows(&list, std::make_shared<KnownFilmers>(std::vector<Filmer>{{7, "Ada Lovelace"}}));
    QSignalSpy count(&rows, &ImportRowsModel::countChanged);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        // Gives 2026_1217_0910#R0 to 2026_1217_0914#R4; counting from 10 keeps the minutes at two
        // digits.
        const auto name = "2026_1217_09" + std::to_string(10 + n) + "#R" + std::to_string(n);
        auto folder = ImportFolder::makeExisting(name);
        std::vector<ImportFileRef> files;
        if (c.step != empty) {
            // Two files let a stage stand half done: in qrs only the first has its QR search
            // behind it, in analysing only the first is analysed.
            for (int i = 0; i < 2; ++i) {
                auto f = ImportFile::make(name, "GX0" + std::to_string(i) + ".MP4");
                if (c.step >= analysing || (c.step == qrs && i == 0))
                    f->setQrState(ImportFile::QrState::none());
                // A failed analysis counts as finished, so the ready case needs no real analysis
                // result.
                if (c.step == ready || (c.step == analysing && i == 0))
                    f->setAnalysisState(ImportFile::AnalysisState::failed());
                files.push_back(f);
            }
        }
        folder->setFiles(files);
        // The empty case counts as imported too, but without files its stage remains Undetermined.
        folder->setImported(c.step != importing);
        if (c.filmerId)
            folder->setQrInfos(std::vector<QRInfo>{QRInfo{CameraType::handcam, c.filmerId, "f:abc"}});
        // The folder is set up completely before it is added; the model takes it up within this
        // call, so its row can be read on the next line.
        list.add(folder);
        const auto row = rows.index(n++);
        EXPECT_EQ(rows.data(row, ImportRowsModel::StageRole).toString(), c.stage);
        EXPECT_EQ(rows.data(row, ImportRowsModel::StateRole).toInt(), int(c.step));
        // A row without a bar reports -1, so the sign tells whether there is one; the values are
        // compared after the loop.
        EXPECT_EQ(rows.data(row, ImportRowsModel::ProgressRole).toDouble() >= 0, c.hasProgress);
        EXPECT_EQ(rows.data(row, ImportRowsModel::FilmerRole).toString(), c.filmer);
        EXPECT_EQ(rows.data(row, ImportRowsModel::ReadyRole).toBool(), c.step == ready);
        EXPECT_EQ(rows.data(row, ImportRowsModel::ErrorRole).toString(), "");
    }
    EXPECT_EQ(rows.rowCount(), 5);
    EXPECT_EQ(count.count(), 5);
    // Each stage shows its own progress node.
    EXPECT_DOUBLE_EQ(rows.data(rows.index(1), ImportRowsModel::ProgressRole).toDouble(),
                     list.imports()[1]->copyProgress()->progress());
    EXPECT_DOUBLE_EQ(rows.data(rows.index(3), ImportRowsModel::ProgressRole).toDouble(),
                     list.imports()[3]->analysisProgress()->progress());
    // Compares the node itself rather than its value, as two different nodes could show the same
    // progress.
    EXPECT_EQ(importRow::stageProgress(*list.imports()[2], ImportFolder::State::processingQRs),
              list.imports()[2]->qrProgress());

    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    // The change is made on the folder, not through the list, and must still reach the row. How
    // many signals it takes is left open, hence at least one.
    list.imports()[4]->setConversionError("Conversion Failed: no clips");
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(rows.data(rows.index(4), ImportRowsModel::ErrorRole).toString(), "Conversion Failed: no clips");

    QSignalSpy splitter(&list, &ImportListVM::showImportSplitterChanged);
    rows.split(4);
    EXPECT_EQ(splitter.count(), 1);
    EXPECT_EQ(list.showImportSplitter(), list.imports()[4]);
    // There are five rows, so row 9 is ignored and the splitter keeps its folder.
    rows.split(9);
    EXPECT_EQ(splitter.count(), 1);
}

// Every row's menu shows its own import folder in the file manager, whatever its stage.
TEST_F(ImportRowsTest, TheRowsMenuShowsItsImportFolderInTheFileManager) {
    ImportListVM list{ImportListVM::Empty{}};
    std::vector<std::filesystem::path> shown;
    ImportRowsModel rows(&list, std::make_shared<KnownFilmers>(std::vector<Filmer>{}),
                         [&](const std::filesystem::path& p) { shown.push_back(p); });
    // This folder gets no files and no states: the menu entry doesn't depend on the stage.
    auto copying = ImportFolder::makeExisting("2026_1217_0901#A");
    auto ready = ImportFolder::makeExisting("2026_1217_0902#B");
    auto f = ImportFile::make(ready->folderName(), "GX010001.MP4");
    f->setQrState(ImportFile::QrState::none());
    f->setAnalysisState(ImportFile::AnalysisState::failed());
    ready->setFiles({f});
    ready->setImported(true);
    list.add(copying);
    list.add(ready);
    // Row 1 is called before row 0, so the paths show that the row number picks the folder.
    rows.showInFileManager(1);
    rows.showInFileManager(0);
    rows.showInFileManager(2); // no such row
    rows.showInFileManager(-1);
    // Two paths from four calls: the rows 2 and -1 reach no folder and call nothing.
    EXPECT_EQ(shown, (std::vector<std::filesystem::path>{imports() / "2026_1217_0902#B", imports() / "2026_1217_0901#A"}));
}

} // namespace
} // namespace test
} // namespace vlm
