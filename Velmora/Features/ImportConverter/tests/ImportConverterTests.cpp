/*
 * Runs the converter against real folders in a temporary import tree, with a project list that
 * only records what it is given. Each test builds folders that count as analysed, and most then
 * post the analysis notification and wait for the conversion tasks to end. The results are read
 * from the recorded projects, the folder flags, the markers on disk and the log. The manual path
 * is called directly, without a pass.
 */
#include "Velmora/Features/ImportConverter/ImportConverter.h"
#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"
#include "tests/support/LogCapture.h"

#include <fmt/format.h>

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;

class RecordingProjectList : public AddsProjects {
public:
    std::vector<ProjectRef> projects;
    void add(ProjectRef project) override { projects.push_back(std::move(project)); }
};

// Member order matters here: the converter is built from the list and the recorder, so both are
// declared before it, and it is destroyed first. The fixture also owns the recorder, which the
// converter holds only weakly.
class ImportConverterTest : public ImportTest {
protected:
    ImportConverterTest()
        : projects(std::make_shared<RecordingProjectList>()), converter(ImportConverter::make(projects, &list)) {
        converter->startObservingAnalysis();
    }

    // An imported folder of `count` clips whose files are analysed; codes by index.
    ImportFolderRef analysedFolder(const std::string& name, int count, std::map<int, std::string> codes = {},
                                   const std::string& extension = "MP4") {
        std::vector<ImportFileRef> files;
        for (int i = 0; i < count; ++i) {
            const auto file = fmt::format("GX01{:04d}.{}", i, extension);
            // Written to disk because the conversion puts its marker into the folder.
            writeFile(imports() / name / file, "not a movie");
            auto f = ImportFile::make(name, file);
            const auto code = codes.find(i);
            // An index without an entry in codes gets the state none; {1, "x"} with three files
            // gives none, x, none.
            f->setQrState(code == codes.end() ? ImportFile::QrState::none() : ImportFile::QrState::qr(code->second));
            // A failed analysis is finished too, so these folders are picked up without readable
            // movies.
            f->setAnalysisState(ImportFile::AnalysisState::failed());
            files.push_back(f);
        }
        auto folder = ImportFolder::makeExisting(name);
        folder->setFiles(files);
        // Set before the folder is listed, hence before the converter watches it. The pass is
        // started by the notification in settle.
        folder->setImported(true);
        list.add(folder);
        return folder;
    }
    // The count may be zero simply because no pass has begun, so posted work is run and the count
    // awaited a second time. A failed ASSERT leaves this helper only, not the test that called it.
    void settle() {
        postNotification(importFileAnalysedNotification);
        ASSERT_TRUE(spinUntil([&] { return converter->runningConversions() == 0; }));
        runPostedWork();
        ASSERT_TRUE(spinUntil([&] { return converter->runningConversions() == 0; }));
    }

    ImportListVM list{ImportListVM::Empty{}};
    std::shared_ptr<RecordingProjectList> projects;
    std::shared_ptr<ImportConverter> converter;
};

TEST_F(ImportConverterTest, OneJumpBecomesOneProjectOnce) {
    auto folder = analysedFolder("2026_1216_0900#ONE", 10);
    LogCapture log;
    // Five notifications here and a sixth in settle ask for the same folder; one project may come
    // of them.
    for (int i = 0; i < 5; ++i)
        postNotification(importFileAnalysedNotification);
    settle();
    ASSERT_EQ(projects->projects.size(), 1u);
    EXPECT_TRUE(list.imports().empty());
    // The test's own reference keeps the folder usable after the converter has taken it off the
    // list.
    EXPECT_TRUE(folder->hasMarker(true));
    EXPECT_TRUE(folder->converted());
    EXPECT_FALSE(folder->needsIntervention());
    EXPECT_EQ(log.count("Making videos project from cardImport. importName: \u2014, 10 file(s) from folder(s): "
                        "[2026_1216_0900#ONE], files: [GX010000.MP4, GX010001.MP4, GX010002.MP4, GX010003.MP4, "
                        "GX010004.MP4, GX010005.MP4, GX010006.MP4, GX010007.MP4, GX010008.MP4, GX010009.MP4]"),
              1u);
}

TEST_F(ImportConverterTest, FoldersThatAreNotOneJumpWaitForSplitting) {
    // One, 18 and 4 clips without codes do not pass as one jump, while 10 do in the test above.
    // Eight without codes pass in the test below, so in the last case it is the two coded clips
    // that decide.
    const struct {
        const char* name;
        int files;
        std::map<int, std::string> codes;
    } cases[] = {
        {"2026_1216_0901#A", 1, {}},
        {"2026_1216_0902#B", 18, {}},
        {"2026_1216_0903#C", 4, {}},
        {"2026_1216_0904#D", 8, {{0, "f:same:1:v"}, {3, "f:same:1:v"}}},
    };
    for (const auto& c : cases)
        analysedFolder(c.name, c.files, c.codes);
    auto single = analysedFolder("2026_1216_0905#E", 3, {{1, "f:jump:2:v"}});
    settle();
    EXPECT_EQ(projects->projects.size(), 1u) << "three clips with exactly one code are one jump";
    // Five folders went in; only the converted one has left the list.
    ASSERT_EQ(list.imports().size(), 4u);
    for (const auto& folder : list.imports()) {
        EXPECT_TRUE(folder->needsIntervention()) << folder->folderName();
        EXPECT_FALSE(folder->hasMarker(true)) << folder->folderName();
    }
    EXPECT_TRUE(single->hasMarker(true));
}

TEST_F(ImportConverterTest, AFolderThatCannotBeClaimedMakesNoProject) {
    // Eight clips without codes pass the one-jump check, so the failure comes from the marker and
    // not from the content.
    auto folder = analysedFolder("2026_1216_0910#GONE", 8);
    // The marker cannot be written: the folder went away after its files were analysed.
    fs::remove_all(imports() / "2026_1216_0910#GONE");
    settle();
    EXPECT_TRUE(projects->projects.empty());
    EXPECT_TRUE(folder->needsIntervention());
    ASSERT_TRUE(folder->conversionError());
    EXPECT_TRUE(folder->conversionError()->starts_with("Conversion Failed: ")) << *folder->conversionError();
    // A folder leaves the list only after success, so the failed one is still there to be split.
    EXPECT_EQ(list.imports().size(), 1u);
    // The claim is given back: staff can still split the folder by hand.
    EXPECT_FALSE(converter->claimant(*folder));
    EXPECT_TRUE(converter->claim(*folder, ImportConverter::Origin::split));
}

TEST_F(ImportConverterTest, ManualPathsRefuseMixedAndWrongFiles) {
    auto videos = analysedFolder("2026_1216_0920#V", 2);
    auto images = analysedFolder("2026_1216_0921#I", 2, {}, "JPG");
    // A copy, so adding the image does not change the video folder's own files.
    auto mixed = videos->files();
    mixed.push_back(images->files().front());
    LogCapture log;
    try {
        run(converter->makeProjectFrom(mixed, std::nullopt, ImportConverter::Origin::split));
        ADD_FAILURE() << "mixed files made a project";
    } catch (const ImportConverter::Fail& e) {
        EXPECT_STREQ(e.what(), "badFolderType");
    }
    // The line is logged although the files are refused. Names are sorted across both folders,
    // which puts the JPG before the MP4 of the same number.
    EXPECT_EQ(log.count("Making error project from split. importName: \u2014, 3 file(s) from folder(s): "
                        "[2026_1216_0920#V, 2026_1216_0921#I], files: [GX010000.JPG, GX010000.MP4, GX010001.MP4]"),
              1u);
    // Calling the two makers directly skips the check of the kind, so their own check of each file
    // has to refuse.
    EXPECT_THROW(run(converter->makeProjectFromImageFiles(videos->files(), std::nullopt)), ImportConverter::Fail);
    EXPECT_THROW(run(converter->makeProjectFromVideoFiles(images->files(), std::nullopt)), ImportConverter::Fail);
    run(converter->makeProjectFrom(images->files(), std::nullopt, ImportConverter::Origin::previousImports));
    // Counts the last call alone: none of the three refused ones handed over a project.
    EXPECT_EQ(projects->projects.size(), 1u);
}

} // namespace
} // namespace test
} // namespace vlm
