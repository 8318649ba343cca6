/*
 * Runs ImportListVM against import folders on disk: what it loads at creation, when it signals a
 * change, when it reports imports in progress, and a manual import from the free-space check to
 * the error message. Tests that start from ImportListVM::Empty hold only the folders they add
 * themselves. Imports that copy files go through finish, which turns the event loop and moves the
 * test clock until the task ends. The free space comes from a fixture member, so a test sets it
 * before the call that reads it.
 */
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Importer/tests/ImporterTestSupport.h"

#include <QEventLoop>
#include <QSignalSpy>

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;

// Runs the task to its end on the event loop, moving the test clock along; the copies run on worker threads,
// so the wait is bounded by real time (60 s) rather than by a number of rounds.
void finish(QCoro::Task<void> task, TestClock& clock) {
    bool done = false;
    // The lambda captures nothing and takes the task and the flag as parameters: parameters live
    // in the coroutine's frame, while captures would go with the temporary closure at the end of
    // this statement. The returned task is dropped, but a QCoro task runs on without its handle
    // and sets the flag from the event loop.
    [](QCoro::Task<void> inner, bool* flag) -> QCoro::Task<void> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &done);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each pass takes the events at hand without waiting for new ones, so the time limit is looked
    // at again even when a worker thread is still busy.
    for (int i = 0; !done && std::chrono::steady_clock::now() < giveUp; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The test clock moves once in 64 rounds, at i = 63, 127 and so on, by 100 ms each time,
        // so sleeps on that clock end while events still get rounds in between.
        if (i % 64 == 63)
            clock.advance(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(done) << "the import did not end";
}

class ImportListVMTest : public ImportTest {
protected:
    // Free bytes as the importer is told them, 500 GB unless a test changes it; nullopt stands for
    // a volume whose space can't be read. It is declared before m_free, whose lambda reads it
    // through this at each call, so a new value counts from the next check on.
    std::optional<std::int64_t> free = std::int64_t(500'000'000'000);
    Dependencies::Override<FreeSpaceReaderKey> m_free{[this](const fs::path&) { return free; }};
};

TEST_F(ImportListVMTest, LoadsUnallocatedFoldersAtCreation) {
    writeFile(imports() / "2099_0101_1200#A" / "GX010001.MP4", "x");
    writeFile(imports() / "2099_0101_1201#B" / "GX010001.MP4", "x");
    // The marker file takes #B out of the list, which leaves one of the two folders.
    writeFile(imports() / "2099_0101_1201#B" / ImportFolder::allocatedMarker, "");
    ImportListVM list;
    ASSERT_EQ(list.imports().size(), 1u);
    EXPECT_EQ(list.imports()[0]->folderName(), "2099_0101_1200#A");
}

TEST_F(ImportListVMTest, NotifiesOnlyOnRealChanges) {
    ImportListVM list{ImportListVM::Empty{}};
    QSignalSpy disabled(&list, &ImportListVM::autoImportTemporarilyDisabledChanged);
    QSignalSpy splitter(&list, &ImportListVM::showImportSplitterChanged);
    QSignalSpy imports(&list, &ImportListVM::importsChanged);
    list.setAutoImportTemporarilyDisabled(true);
    list.setAutoImportTemporarilyDisabled(true);
    EXPECT_EQ(disabled.count(), 1);
    auto folder = ImportFolder::makeExisting("2099_0101_1200#A");
    list.setShowImportSplitter(folder);
    list.setShowImportSplitter(folder);
    EXPECT_EQ(splitter.count(), 1);
    list.add(folder);
    // The list keeps duplicates: the same folder added twice makes two entries and two signals.
    list.add(folder);
    EXPECT_EQ(list.imports().size(), 2u);
    // One remove takes out both entries of the folder, not just the first.
    list.remove(folder);
    EXPECT_TRUE(list.imports().empty());
    list.remove(folder);
    EXPECT_EQ(imports.count(), 4) << "a remove that finds nothing still notifies";
    // An empty list set on an empty list is no change, so the count stays at 4: two adds and two
    // removes.
    list.setImports({});
    EXPECT_EQ(imports.count(), 4);
}

TEST_F(ImportListVMTest, ProcessingUntilEveryFolderIsAnalysed) {
    ImportListVM list{ImportListVM::Empty{}};
    EXPECT_FALSE(list.isProcessingImports());
    // Makes a folder with one file whose QR search is over; the two arguments decide whether the
    // copy is complete and how the analysis stands.
    auto make = [&](const std::string& name, bool imported, ImportFile::AnalysisState state) {
        writeFile(imports() / name / "GX010001.MP4", "x");
        auto file = ImportFile::make(name, "GX010001.MP4");
        file->setQrState(ImportFile::QrState::none());
        file->setAnalysisState(state);
        auto folder = ImportFolder::makeExisting(name);
        folder->setFiles({file});
        folder->setImported(imported);
        return folder;
    };
    auto failed = make("2099_0101_1200#A", true, ImportFile::AnalysisState::failed());
    list.add(failed);
    EXPECT_FALSE(list.isProcessingImports()) << "a failed analysis counts as analysed";
    // Polls the progress node every 50 ms of test time, for 100 rounds or 5 s at most, until it
    // reads 1 of 1. The condition is evaluated again at the end, so running out of rounds gives
    // false.
    EXPECT_TRUE(drive(
        [](ImportFolderRef f, std::shared_ptr<TestClock> c) -> QCoro::Task<bool> {
            for (int i = 0; i < 100 && !(f->analysisProgress()->required() == 1 && f->analysisProgress()->done() == 1);
                 ++i)
                co_await c->sleep(std::chrono::milliseconds(50));
            co_return f->analysisProgress()->required() == 1 && f->analysisProgress()->done() == 1;
        }(failed, clock),
        *clock));
    // Its analysis has ended too, but the copy has not: one such folder is enough to make the
    // whole list count as processing.
    list.add(make("2099_0101_1201#B", false, ImportFile::AnalysisState::failed()));
    EXPECT_TRUE(list.isProcessingImports());
}

TEST_F(ImportListVMTest, ManualImportChecksSpaceAndReportsFailures) {
    ImportListVM list{ImportListVM::Empty{}};
    int asked = 0;
    // Stands in for the file dialog and counts how often it is opened. The answer is nullopt for a
    // cancelled dialog and an empty vector for one closed with nothing chosen.
    const auto chooser = [&](std::optional<std::vector<fs::path>> answer) {
        return [&asked, answer] {
            ++asked;
            return answer;
        };
    };
    // One byte below the 10,000,000,000 needed: the import stops with a message before the dialog
    // opens, so asked stays 0.
    free = 9'999'999'999;
    run(list.loadClipsDirectly(chooser(std::nullopt)));
    ASSERT_TRUE(list.errorMessage());
    EXPECT_EQ(list.errorMessage()->title, "Insufficent space on this computer");
    EXPECT_EQ(asked, 0);
    list.setErrorMessage(std::nullopt);

    // Exactly the limit is enough. The dialog opens both times, and neither cancelling nor
    // choosing nothing is an error.
    free = 10'000'000'000;
    run(list.loadClipsDirectly(chooser(std::nullopt)));
    run(list.loadClipsDirectly(chooser(std::vector<fs::path>{})));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(list.errorMessage());

    // Unknown free space doesn't block the import.
    free = std::nullopt;
    writeFile(sources() / "GX010001.MP4", clipBytes("a", 1000));
    finish(list.loadClipsDirectly(chooser(std::vector<fs::path>{sources() / "GX010001.MP4"})), *clock);
    EXPECT_FALSE(list.errorMessage());
    EXPECT_EQ(list.imports().size(), 1u);

    // The clip is chosen together with the folder that holds it, which ends in the failure
    // message.
    finish(list.loadClipsDirectly(chooser(std::vector<fs::path>{sources() / "GX010001.MP4", sources()})), *clock);
    ASSERT_TRUE(list.errorMessage());
    EXPECT_EQ(list.errorMessage()->title, "Import Failed");
    EXPECT_EQ(list.errorMessage()->dismissButton, "OK");

    // From a Folder on a folder reached through a symbolic link: that folder's clips.
    list.setErrorMessage(std::nullopt);
    writeFile(sources() / "kept" / "GX010002.MP4", clipBytes("b", 1000));
    fs::create_symlink(sources() / "kept", sources() / "linked");
    finish(list.loadClipsDirectly(chooser(std::vector<fs::path>{sources() / "linked"})), *clock);
    EXPECT_FALSE(list.errorMessage()) << list.errorMessage()->message.toStdString();
    // One folder from the first import and one from this: the failed import between them left no
    // entry.
    EXPECT_EQ(list.imports().size(), 2u);
}

// A folder with nothing the importer takes says so in the window, not only in the log.
TEST_F(ImportListVMTest, AFolderWithNothingToImportSaysSo) {
    ImportListVM list{ImportListVM::Empty{}};
    free = std::nullopt;
    const auto folder = sources() / "0412-Smith";
    writeFile(folder / "notes.txt", "text");
    // A proper clip, but in a subfolder other than DCIM, so it doesn't count as something to
    // import.
    writeFile(folder / "MISC" / "GX010001.MP4", clipBytes("a", 1000));
    finish(list.loadClipsDirectly([folder] { return std::optional(std::vector<fs::path>{folder}); }), *clock);
    ASSERT_TRUE(list.errorMessage());
    EXPECT_EQ(list.errorMessage()->title, "Nothing to Import");
    EXPECT_EQ(list.errorMessage()->message,
              "No movies or photos were found in \"0412-Smith\" (nor in a camera card's DCIM folder inside it).");
    EXPECT_EQ(list.errorMessage()->dismissButton, "OK");
    EXPECT_TRUE(list.imports().empty());

    // Files of types the importer does not take: the same.
    list.setErrorMessage(std::nullopt);
    // A chosen file gets the general wording, without the folder name that a single chosen folder
    // gets.
    finish(list.loadClipsDirectly([folder] { return std::optional(std::vector<fs::path>{folder / "notes.txt"}); }),
           *clock);
    ASSERT_TRUE(list.errorMessage());
    EXPECT_EQ(list.errorMessage()->title, "Nothing to Import");
    EXPECT_EQ(list.errorMessage()->message, "None of the chosen files and folders holds a movie or photo the importer takes.");
}

} // namespace
} // namespace test
} // namespace vlm
