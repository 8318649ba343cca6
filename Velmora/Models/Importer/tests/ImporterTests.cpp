/*
 * Runs the importer against real files in a temporary directory and checks both what lands on disk
 * and what the import list is shown. The fixture builds source folders with predictable bytes,
 * runs an import to its end and hands back either the map from source path to copy path or the
 * Fail it threw. Progress and the list are shared by the imports of one test, so a test that
 * imports repeatedly clears the list where it matters. Failures are provoked by swapping the file
 * copier or by a limit on file size, and the tests then check which folders, markers and log lines
 * remain. Limits, duplicate names, customer names, free space and placeholder project names are
 * checked through tables or direct calls.
 */
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/FileError.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Importer/PlaceholderNames.h"

#include "ImporterTestSupport.h"

#include "VLMHelpers/Defaults.h"

#include <fmt/format.h>

#include <csignal>
#include <regex>
#include <set>

#include <sys/resource.h>

namespace vlm {
namespace test {
namespace {

using Case = Importer::Fail::Case;

// Fails for one file name before a byte is written and passes other files to the real copier, so
// the files around the failure are truly copied. The code goes into the FileError; the tests below
// expect copyingFailed for 256 and fileCopyFailed for 512.
class CopierFailingOn : public FileCopier {
public:
    CopierFailingOn(std::string name, int code) : m_name(std::move(name)), m_code(code) {}
    Result copy(const std::filesystem::path& source, const std::filesystem::path& folder,
                const CancellationToken& token, const BeforeRename& beforeRename) const override {
        if (source.filename() == m_name)
            throw FileError("The card went away", m_code, EIO);
        return FileCopier::copy(source, folder, token, beforeRename);
    }

private:
    std::string m_name;
    int m_code;
};

class ImporterTest : public ImportTest {
protected:
    // The setting lives outside the fixture, so a value written by one test would otherwise change
    // the video limit in the next.
    ~ImporterTest() override { Defaults::allowLargeImport.reset(); }

    // Numbers start at 1 and are padded to four digits: prefix GX01, count 2 and .MP4 give
    // GX010001.MP4 and GX010002.MP4. The contents depend on the name alone, so equal names in two
    // folders also have equal bytes.
    std::vector<std::filesystem::path> make(const std::filesystem::path& folder, int count, const std::string& prefix,
                                            const std::string& ext) {
        std::vector<std::filesystem::path> paths;
        for (int i = 1; i <= count; ++i) {
            const auto name = fmt::format("{}{:04d}{}", prefix, i, ext);
            writeFile(folder / name, clipBytes(name, 512));
            paths.push_back(folder / name);
        }
        return paths;
    }

    // Builds a new Importer for each call but passes the same progress and list, so folders from
    // earlier imports in a test stay in `list`. The result maps each source path to the path of
    // its copy.
    std::map<std::string, std::string> import(std::vector<std::filesystem::path> selection) {
        Importer importer(progress, std::move(selection), &list);
        return vlm::test::run(importer.doImport());
    }

    // The Fail an import throws, or nothing.
    std::optional<Importer::Fail> failure(std::vector<std::filesystem::path> selection) {
        try {
            import(std::move(selection));
        } catch (const Importer::Fail& f) {
            // Only Fail is turned into a value. Another exception, a cancellation for example,
            // leaves this helper and fails the test.
            return f;
        }
        return std::nullopt;
    }

    // Reads the disk rather than the list, so a folder that was withdrawn from the list but left
    // behind still shows.
    std::vector<std::filesystem::path> importFolders() {
        std::vector<std::filesystem::path> folders;
        for (const auto& e : std::filesystem::directory_iterator(imports()))
            folders.push_back(e.path());
        return folders;
    }

    std::shared_ptr<TYProgress> progress = TYProgress::make(0, 0);
    FakeImportList list;
};

TEST_F(ImporterTest, AFolderOfVideosAndPhotosBecomesTwoImports) {
    const auto card = sources() / "0412-Smith";
    const auto videos = make(card, 50, "GX01", ".MP4");
    const auto photos = make(card, 10, "IMG_", ".JPG");
    make(card, 2, "notes", ".txt");
    writeFile(card / ".GX019999.MP4", "hidden");
    // A directory with a video's extension: it must be skipped by its type, since its name alone
    // would pass.
    std::filesystem::create_directories(card / "MISC.MP4");

    const auto result = import({card});

    // 50 videos and 10 photos; the two text files, the hidden clip and the directory add nothing.
    EXPECT_EQ(result.size(), 60u);
    ASSERT_EQ(list.folders.size(), 2u);
    const auto& videoFolder = list.folders[0];
    const auto& photoFolder = list.folders[1];
    EXPECT_EQ(videoFolder->kind(), ImportFolder::Kind::videos);
    EXPECT_EQ(photoFolder->kind(), ImportFolder::Kind::images);
    EXPECT_EQ(videoFolder->files().size(), 50u);
    EXPECT_EQ(photoFolder->files().size(), 10u);
    EXPECT_EQ(videoFolder->placeholderCustomerName(), "Smith");
    EXPECT_EQ(photoFolder->placeholderCustomerName(), "Smith");
    for (const auto& folder : list.folders) {
        EXPECT_TRUE(folder->hasMarker(false));
        EXPECT_FALSE(folder->hasMarker(true));
        EXPECT_TRUE(folder->imported());
        // Three groups of four digits, a # and 36 characters of upper-case hex digits and hyphens,
        // the length of a UUID in text form.
        EXPECT_TRUE(std::regex_match(folder->folderName(), std::regex("[0-9]{4}_[0-9]{4}_[0-9]{4}#[0-9A-F-]{36}")));
    }
    for (const auto& source : videos) {
        const auto copy = std::filesystem::path(result.at(source.string()));
        EXPECT_EQ(copy, videoFolder->path() / source.filename());
        // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents of
        // both files.
        EXPECT_TRUE(readText(copy) == readText(source));
    }
    for (const auto& source : photos)
        EXPECT_EQ(std::filesystem::path(result.at(source.string())).parent_path(), photoFolder->path());
    EXPECT_EQ(videoFolder->checksums().size(), 50u);
    // Progress updates are throttled on the injected clock, so each try moves it on by one
    // interval before asking.
    EXPECT_TRUE(spinUntil([&] {
        clock->advance(TYProgress::throttleInterval);
        return progress->isFinished();
    }));
    EXPECT_EQ(progress->required(), progress->done());
}

// Calls checkLimits directly with made-up paths, which shows that the counts go by file name and
// need no files on disk. Each limit is tried at its last allowed value and one above it.
TEST_F(ImporterTest, LimitsApplyToSelectedFolders) {
    struct LimitCase {
        const char* name;
        int videos;
        int images;
        bool largeImports;
        std::optional<Case> expected;
        std::string text;
    };
    const LimitCase cases[] = {
        {"50 videos", 50, 0, false, std::nullopt, ""},
        {"51 videos", 51, 0, false, Case::tooManyVideoFiles, "Too many video files. Maximum is 50"},
        {"51 videos, large imports", 51, 0, true, std::nullopt, ""},
        {"200 videos, large imports", 200, 0, true, std::nullopt, ""},
        {"201 videos, large imports", 201, 0, true, Case::tooManyVideoFiles, "Too many video files. Maximum is 200"},
        {"2000 images", 0, 2000, false, std::nullopt, ""},
        {"2001 images", 0, 2001, false, Case::tooManyImageFiles, "Too many image files. Maximum is 2000"},
        {"videos checked first", 51, 2001, false, Case::tooManyVideoFiles, "Too many video files. Maximum is 50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each row, so that no row inherits the setting of the one before.
        Defaults::allowLargeImport.write(c.largeImports);
        std::vector<std::filesystem::path> files;
        for (int i = 0; i < c.videos; ++i)
            files.push_back(fmt::format("/card/GX01{:04d}.MP4", i));
        for (int i = 0; i < c.images; ++i)
            files.push_back(fmt::format("/card/IMG_{:04d}.jpeg", i));
        // Counts towards neither limit: the row with 50 videos holds 51 paths and still passes.
        files.push_back("/card/notes.txt");
        std::optional<Importer::Fail> thrown;
        try {
            Importer::checkLimits(files);
        } catch (const Importer::Fail& f) {
            thrown = f;
        }
        // Comparing optionals covers both directions: an unexpected Fail and a missing one each
        // make the row fail.
        EXPECT_EQ(thrown ? std::optional<Case>(thrown->failCase()) : std::nullopt, c.expected);
        if (thrown) {
            EXPECT_EQ(thrown->description(), c.text);
        }
    }
}

// The same Fail object gives 50 and then 200, so the text is put together on each call to
// description() and not stored when the error is made.
TEST_F(ImporterTest, TheVideoLimitTextFollowsTheSettingWhenRead) {
    const Importer::Fail fail(Case::tooManyVideoFiles);
    EXPECT_EQ(fail.description(), "Too many video files. Maximum is 50");
    Defaults::allowLargeImport.write(true);
    EXPECT_EQ(fail.description(), "Too many video files. Maximum is 200");
}

TEST_F(ImporterTest, TooManyVideosInAFolderCreatesNothing) {
    const auto card = sources() / "DCIM";
    make(card, 51, "GX01", ".MP4");
    const auto fail = failure({card});
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->failCase(), Case::tooManyVideoFiles);
    EXPECT_EQ(std::string(fail->what()), "Too many video files. Maximum is 50");
    // The limit is checked before a folder is created or shown, so a refusal leaves nothing to
    // tidy up.
    EXPECT_TRUE(importFolders().empty());
    EXPECT_EQ(list.adds, 0);

    // Picked as files, the same 51 are imported: limits are for selected folders only.
    std::vector<std::filesystem::path> picked;
    for (const auto& e : std::filesystem::directory_iterator(card))
        picked.push_back(e.path());
    EXPECT_EQ(import(picked).size(), 51u);
    EXPECT_EQ(list.folders.size(), 1u);
}

// The customer is the part after the first hyphen, up to the next: 0412-Smith-Jones gives Smith.
// An extension on the folder's own name is dropped. For folders such as videos, Video or V the
// parent's whole name is used, so 0412-Smith/videos gives 0412-Smith and Smith.v2 keeps its
// ending. No hyphen gives no value, while 0412- gives an empty string.
TEST_F(ImporterTest, PlaceholderNamesFromFolderNames) {
    const struct {
        const char* folder;
        std::optional<std::string> expected;
    } cases[] = {
        {"/media/0412-Smith", "Smith"},
        {"/media/0412-Smith-Jones", "Smith"},
        {"/media/Smith", std::nullopt},
        {"/media/0412-", ""},
        {"/media/0412-Smith/videos", "0412-Smith"},
        {"/media/Smith.v2/Video", "Smith.v2"},
        {"/media/Smith/V", "Smith"},
        {"/media/0412-Smith.old", "Smith"},
        {"/media/0412-Smith/", "Smith"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(Importer::placeholderCustomerName(c.folder), c.expected);
    }
}

TEST_F(ImporterTest, SelectionsThatImportNothing) {
    const auto odd = sources() / "odd";
    writeFile(odd / ".GX010001.MP4", "hidden");
    writeFile(odd / "notes.txt", "text");
    // Only a card's DCIM is searched one level down; a clip in an ordinary subfolder such as this
    // one is not picked up.
    std::filesystem::create_directories(odd / "sub");
    writeFile(odd / "sub" / "GX010002.MP4", "nested");
    LogRecorder log;
    EXPECT_TRUE(import({odd}).empty());
    EXPECT_EQ(log.count("Nothing to import in " + odd.string()), 1);

    // A missing path is neither a file nor a folder, so it goes the folders' way and is logged there.
    EXPECT_TRUE(import({sources() / "missing"}).empty());
    EXPECT_EQ(log.count("Tried to import a non-existent directory: " + (sources() / "missing").string()), 1);
    // The folder import is called directly because a text file in a selection is treated as a file
    // and would never reach the check for non-directories.
    Importer direct(progress, {}, &list);
    EXPECT_TRUE(vlm::test::run(direct.doImport(odd / "notes.txt")).empty());
    EXPECT_EQ(log.count("Tried to import a non-directory as a directory: " + (odd / "notes.txt").string()), 1);

    // Picked as a file, the text file is passed over without an error, as is an empty selection.
    EXPECT_TRUE(import({odd / "notes.txt"}).empty());
    EXPECT_TRUE(import({}).empty());
    EXPECT_TRUE(importFolders().empty());
    EXPECT_EQ(list.adds, 0);
}

// A folder holding a copied card imports the camera's files as the card would: those in DCIM and in its folders
// one level down, hidden names, links and deeper folders left out; the folder (or DCIM itself) can be chosen.
TEST_F(ImporterTest, AFolderHoldingACopiedCardImportsItsCameraFiles) {
    const auto card = sources() / "0412-Smith";
    const auto dcim = card / "DCIM";
    make(dcim / "100GOPRO", 2, "GX01", ".MP4");
    writeFile(dcim / "101GOPRO" / "GX020003.MP4", clipBytes("third", 512));
    writeFile(dcim / "100GOPRO" / "GOPR0004.JPG", clipBytes("photo", 512));
    writeFile(dcim / "100GOPRO" / "GX010001.THM", "thumbnail");
    writeFile(dcim / "100GOPRO" / ".GX019999.MP4", "hidden");
    writeFile(dcim / "100GOPRO" / "deeper" / "GX030001.MP4", "two levels down");
    // Lies beside DCIM, so it is left out even when the whole card folder is chosen.
    writeFile(card / "MISC" / "GX040001.MP4", "not the camera's");
    writeFile(sources() / "elsewhere.MP4", "outside the card");
    std::filesystem::create_symlink(sources() / "elsewhere.MP4", dcim / "100GOPRO" / "GX050001.MP4");

    for (const auto& chosen : {card, dcim}) {
        SCOPED_TRACE(chosen.string());
        // Both rounds add to the same list; without this the second would find four folders
        // instead of two.
        list.folders.clear();
        const auto result = import({chosen});
        std::set<std::string> names;
        for (const auto& [source, copy] : result)
            names.insert(std::filesystem::path(copy).filename().string());
        // Three clips from two camera folders and one photo. The thumbnail, the hidden clip, the
        // deeper clip, the MISC clip and the link are all missing from the result.
        EXPECT_EQ(names, (std::set<std::string>{"GX010001.MP4", "GX010002.MP4", "GX020003.MP4", "GOPR0004.JPG"}));
        ASSERT_EQ(list.folders.size(), 2u);
        EXPECT_EQ(list.folders[0]->kind(), ImportFolder::Kind::videos);
        EXPECT_EQ(list.folders[0]->files().size(), 3u);
        EXPECT_EQ(list.folders[1]->kind(), ImportFolder::Kind::images);
        // Holds for both choices: with DCIM chosen the name still comes from the card folder above
        // it and is split at the hyphen, unlike the videos subfolder in the table of names.
        EXPECT_EQ(list.folders[0]->placeholderCustomerName(), "Smith");
        EXPECT_EQ(readText(result.at((dcim / "101GOPRO" / "GX020003.MP4").string())),
                  readText(dcim / "101GOPRO" / "GX020003.MP4"));
    }
}

TEST_F(ImporterTest, FilesAndFoldersTogetherAreRefused) {
    const auto card = sources() / "DCIM";
    const auto clips = make(card, 2, "GX01", ".MP4");
    // A link counts as what it points to, so a link to a clip chosen with a folder is refused just
    // like the clip itself.
    std::filesystem::create_symlink(clips[1], sources() / "link-to-a-clip");
    LogRecorder log;
    for (const auto& selection : {std::vector<std::filesystem::path>{clips[0], card},
                                  std::vector<std::filesystem::path>{sources() / "link-to-a-clip", card}}) {
        const auto fail = failure(selection);
        ASSERT_TRUE(fail);
        EXPECT_EQ(fail->failCase(), Case::selectionIsFilesAndDirectories);
        EXPECT_EQ(fail->description(), "Please select either files, or directories");
    }
    // One line for each of the two refused selections.
    EXPECT_EQ(log.count("Selection contains both files and directories"), 2);
    EXPECT_TRUE(importFolders().empty());
}

// A folder reached through a symbolic link (footage kept on another disk, a card's copy linked in) is that folder,
// whether the link is chosen alone or with other folders; a link to a file is a file.
TEST_F(ImporterTest, AFolderReachedThroughALinkIsAFolder) {
    const auto clips = sources() / "kept" / "0412-Smith";
    make(clips, 3, "GX01", ".MP4");
    const auto card = sources() / "kept" / "copied-card";
    make(card / "DCIM" / "100GOPRO", 2, "GX02", ".MP4");
    const auto other = sources() / "0413-Jones";
    make(other, 1, "GX03", ".MP4");
    std::filesystem::create_symlink(clips, sources() / "0412-Smith");
    // The link and its target have different names on purpose: the expected customer Brown can
    // only come from the link, as copied-card has no such part.
    std::filesystem::create_symlink(card, sources() / "0412-Brown");
    const struct {
        const char* name;
        std::vector<std::filesystem::path> selection;
        std::size_t files;
        std::vector<std::string> customers;
    } cases[] = {
        {"a link to a folder of clips", {sources() / "0412-Smith"}, 3, {"Smith"}},
        {"a link to a copied card", {sources() / "0412-Brown"}, 2, {"Brown"}},
        {"a link beside a folder", {sources() / "0412-Smith", other}, 4, {"Smith", "Jones"}},
    };
    LogRecorder log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list.folders.clear();
        std::map<std::string, std::string> result;
        ASSERT_NO_THROW(result = import(c.selection));
        EXPECT_EQ(result.size(), c.files);
        // Gathered in list order, so the customers must follow the order of the selection. A
        // folder without a name is entered as an empty string and shows up as a mismatch.
        std::vector<std::string> customers;
        for (const auto& folder : list.folders)
            customers.push_back(folder->placeholderCustomerName().value_or(""));
        EXPECT_EQ(customers, c.customers);
    }
    EXPECT_EQ(log.count("Selection contains both files and directories"), 0);
}

// Names are compared the way the platform's file system would: case, accents and width folded.
TEST_F(ImporterTest, DuplicateNamesAcrossFolders) {
    // Only the names are compared and these paths need not exist. The extension is part of the
    // name, so GX010001.MP4 and GX010001.MOV do not clash.
    const struct {
        const char* name;
        std::vector<std::filesystem::path> paths;
        bool duplicate;
    } cases[] = {
        {"case differs", {"/a/A.MP4", "/b/a.mp4"}, true},
        {"composed and decomposed accent", {"/a/Caf\xC3\xA9.MP4", "/b/Cafe\xCC\x81.MP4"}, true},
        {"accent and none", {"/a/Caf\xC3\xA9.MP4", "/b/Cafe.MP4"}, true},
        {"full-width letters", {"/a/\xEF\xBC\xA1.MP4", "/b/A.MP4"}, true},
        {"different names", {"/a/GX010001.MP4", "/b/GX010002.MP4"}, false},
        {"same folder stem, other extension", {"/a/GX010001.MP4", "/a/GX010001.MOV"}, false},
        {"one file", {"/a/A.MP4"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Importer::hasDuplicateFileNames(c.paths), c.duplicate);
    }

    // The same rule through a whole import: the names differ only in case, and the import is
    // refused before a folder is created.
    writeFile(sources() / "a" / "A.MP4", "upper");
    writeFile(sources() / "b" / "a.mp4", "lower");
    const auto fail = failure({sources() / "a" / "A.MP4", sources() / "b" / "a.mp4"});
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->failCase(), Case::duplicateFileNamesInMultipleFolders);
    EXPECT_EQ(fail->description(), "Duplicate file names in multiple folders. Please import manually.");
    EXPECT_TRUE(importFolders().empty());
}

TEST_F(ImporterTest, AFailureOnTheFirstFileLeavesNoFolder) {
    const auto card = sources() / "DCIM";
    make(card, 5, "GX01", ".MP4");
    const auto first = lsUnsorted(card).front().filename().string(); // the listing order decides
    // Stays in force until the end of the test, so the import below gets this copier in place of
    // the usual one.
    Dependencies::Override<FileCopierKey> failing(std::make_shared<CopierFailingOn>(first, 256));
    LogRecorder log;
    const auto fail = failure({card});
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->failCase(), Case::copyingFailed);
    EXPECT_EQ(fail->description(), "The card went away");
    // The folder is shown before the first copy succeeds, then withdrawn when that copy fails: one
    // add, one remove, and nothing left in the list or on disk.
    EXPECT_EQ(list.adds, 1);
    EXPECT_EQ(list.removes, 1);
    EXPECT_TRUE(list.folders.empty());
    EXPECT_TRUE(importFolders().empty());
    EXPECT_EQ(log.count("Importing Failed, The card went away"), 1);
}

TEST_F(ImporterTest, AFailureOnTheFifthFileKeepsTheFolderFlagged) {
    const auto card = sources() / "DCIM";
    const auto clips = make(card, 6, "GX01", ".MP4");
    LogRecorder log;
    // The listing order decides which file is fifth.
    const auto listed = lsUnsorted(card);
    // Index 4 is the fifth file. Four clips land before it, and the sixth is never copied, which
    // is why four files are expected below.
    Dependencies::Override<FileCopierKey> fifth(
        std::make_shared<CopierFailingOn>(listed[4].filename().string(), 512));
    const auto fail = failure({card});
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->failCase(), Case::fileCopyFailed);
    EXPECT_EQ(log.count("Failed to copy file: The card went away"), 1);
    ASSERT_EQ(list.folders.size(), 1u);
    const auto folder = list.folders[0];
    EXPECT_EQ(folder->files().size(), 4u);
    EXPECT_TRUE(folder->needsIntervention());
    // A failed import also counts as imported, so imported() alone does not tell success. The
    // error, importFailed() and the absent marker set it apart from a complete one.
    EXPECT_TRUE(folder->imported());
    EXPECT_EQ(folder->conversionError(), "Import failed. Possible partial import. Please review.");
    EXPECT_TRUE(folder->importFailed());
    EXPECT_FALSE(folder->hasMarker(false));
    EXPECT_FALSE(std::filesystem::exists(folder->path() / listed[4].filename()));
    for (const auto& c : clips)
        EXPECT_TRUE(std::filesystem::exists(c)); // sources untouched
}

// A file-size limit stands in for a disk that fills up half-way through a clip.
TEST_F(ImporterTest, AFullDiskLeavesNoPartialClip) {
    const auto card = sources() / "DCIM";
    // Both sources are written before the limit is lowered, because the limit holds for the whole
    // process and would stop the 6 MiB file here.
    writeFile(card / "GX010001.MP4", clipBytes("a", 1 << 20));
    writeFile(card / "GX010002.MP4", clipBytes("b", 6 << 20));
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the copier can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // 3 MiB lets the 1 MiB clip through and stops the 6 MiB one part-way. Only the soft limit is
    // lowered, so the old value can be set again without privileges.
    limited.rlim_cur = 3 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::optional<Importer::Fail> fail;
    try {
        import({card / "GX010001.MP4", card / "GX010002.MP4"});
    } catch (const Importer::Fail& f) {
        fail = f;
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the signal handler are put back before the first assertion on the result,
    // since a failing ASSERT leaves the test at once and later tests would inherit both.
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->failCase(), Case::copyingFailed);
    ASSERT_EQ(list.folders.size(), 1u);
    const auto folder = list.folders[0];
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder->path()))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // The iterator lists hidden names too, so this exact list proves that neither the second clip
    // nor a temporary for it is left. The first clip stays with its QR text and the checksums,
    // next to the error report.
    EXPECT_EQ(names, (std::vector<std::string>{"GX010001.MP4", "GX010001.qr.txt", "_vlm_checksums.md5", "import.error.txt"}));
    EXPECT_NE(readText(folder->path() / "import.error.txt").find("Domain: NSCocoaErrorDomain Code: 640"),
              std::string::npos);
}

TEST_F(ImporterTest, CancellingStopsAfterTheCurrentFile) {
    const auto card = sources() / "DCIM";
    make(card, 3, "GX01", ".MP4");
    CancellationSource cancel;
    // Cancelled before the import starts, so the outcome does not depend on timing and no folder
    // may remain.
    cancel.cancel();
    Importer importer(progress, {card}, &list);
    // Run directly rather than through failure(), because cancelling throws CancellationError and
    // not a Fail.
    EXPECT_THROW(vlm::test::run(importer.doImport(cancel.token())), CancellationError);
    EXPECT_TRUE(importFolders().empty());
    EXPECT_TRUE(list.folders.empty());
}

// The floor of 10,000,000,000 bytes is itself enough; one byte less is refused. When the free
// space cannot be read the import is allowed, so an unknown value must not be treated as zero.
TEST_F(ImporterTest, FreeSpaceFloor) {
    const struct {
        const char* name;
        std::optional<std::int64_t> free;
        bool allowed;
    } cases[] = {
        {"exactly the floor", 10'000'000'000, true},
        {"one byte short", 9'999'999'999, false},
        {"a full disk", 0, false},
        {"unreadable", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path asked;
        Dependencies::Override<FreeSpaceReaderKey> reader([&](const std::filesystem::path& p) {
            asked = p;
            return c.free;
        });
        EXPECT_EQ(MainHardDrive::diskFreeSpace(), c.free);
        EXPECT_EQ(MainHardDrive::hasSpaceForImport(), c.allowed);
        // The space must be asked for where the copies will go, not for the sources or some other
        // path.
        EXPECT_EQ(asked, imports());
    }
    // The real reader is given a path whose last two folders do not exist, and must still give a
    // figure.
    const auto live = FreeSpaceReaderKey::liveValue()(imports() / "not" / "yet");
    ASSERT_TRUE(live);
    EXPECT_GT(*live, 0);
}

TEST(PlaceholderNames, TwoWordsFromTheFixedLists) {
    EXPECT_EQ(placeholderAdjectives().size(), 57u);
    EXPECT_EQ(placeholderNouns().size(), 47u);
    std::vector<std::size_t> asked;
    // The picker receives the size of a list and returns an index into it. Here it takes the first
    // adjective (0) and the last noun (46 of 47), which pins both ends of the lists.
    const auto name = randomProjectName([&](std::size_t n) {
        asked.push_back(n);
        return asked.size() == 1 ? std::size_t(0) : std::size_t(46);
    });
    EXPECT_EQ(name, "Thrilling Swoop");
    // The adjective is drawn before the noun, each with the size of its own list.
    EXPECT_EQ(asked, (std::vector<std::size_t>{57, 47}));
    // Picks the last entry of both lists, indexes 56 and 46, the highest a picker may return.
    EXPECT_EQ(randomProjectName([](std::size_t n) { return n - 1; }), "Lush Swoop");
    // Random draws with the default picker: two words with one space between them, where only the
    // first may contain a hyphen.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(std::regex_match(randomProjectName(), std::regex("[A-Za-z-]+ [A-Za-z]+")));
}

} // namespace
} // namespace test
} // namespace vlm
