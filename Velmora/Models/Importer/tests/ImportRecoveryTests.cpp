// What an import leaves when the process dies in the middle, and what the next start makes of it; names that
// the checksum list, the listing and the duplicate check must survive.
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/Importer.h"

#include "ImporterTestSupport.h"

#include <fmt/format.h>

#include <cstdlib>

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;

// The media files under their final names, as a kill at this moment would leave them.
std::vector<std::string> landed(const fs::path& folder) {
    // The scan does not descend into subfolders, and it throws if the folder is absent. Directory
    // order is unspecified, hence the sort at the end.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const auto name = e.path().filename().string();
        // The type check alone is not enough: a hidden name such as ".GX010001.MP4" has a media
        // extension too, yet is no file under its final name.
        if (!name.starts_with(".") && isVideoFileType(e.path()))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Copies for real and, after each copy returns, keeps the folder as it stands under another name: what a kill
// -9 right after that file took its name would leave on disk.
class SnapshotCopier : public FileCopier {
public:
    // The map goes from a source's file name to the folder name its snapshot gets under the
    // imports root. With an empty map no snapshot is taken, and the copier only gathers names for
    // unlisted.
    SnapshotCopier(fs::path imports, std::map<std::string, std::string> snapshots)
        : m_imports(std::move(imports)), m_snapshots(std::move(snapshots)) {}
    Result copy(const fs::path& source, const fs::path& folder, const CancellationToken& token,
                const BeforeRename& beforeRename) const override {
        // The real copy runs first, so the file has its final name by the time the folder is
        // photographed, and the importer has not yet been told that this copy is done. If the copy
        // throws, there is neither a snapshot nor a list check for it.
        auto result = FileCopier::copy(source, folder, token, beforeRename);
        if (const auto found = m_snapshots.find(source.filename().string()); found != m_snapshots.end())
            snapshot(folder, m_imports / found->second);
        // Reads the list back from the folder right after the copy, so a file that is listed only
        // once the importer regains control shows up as unlisted. The whole folder is checked
        // after each copy, so a name that stays missing is recorded again every time.
        const auto sums = ImportFolder::makeExisting(folder.filename().string())->checksums();
        for (const auto& name : landed(folder))
            if (!sums.count(name))
                unlisted.push_back(name);
        return result;
    }
    // Mutable because copy() is const in the base class and still has to record here. The test
    // reads it once the import has ended.
    mutable std::vector<std::string> unlisted;

private:
    // The importer may be replacing one of the folder's records (temporary file, then rename) meanwhile: a
    // temporary that vanishes under the copy means taking the snapshot again.
    static void snapshot(const fs::path& folder, const fs::path& to) {
        // Attempts run from 0 to 50, so the 51st failure in a row is rethrown and an error that
        // does not pass cannot loop forever.
        for (int attempt = 0;; ++attempt) {
            try {
                fs::copy(folder, to, fs::copy_options::recursive);
                return;
            } catch (const fs::filesystem_error&) {
                // The half-made snapshot has to go before the next try: without an overwrite
                // option fs::copy fails on files that already exist, and a stale record could
                // otherwise stay in the snapshot.
                fs::remove_all(to);
                if (attempt == 50)
                    throw;
            }
        }
    }

    fs::path m_imports;
    std::map<std::string, std::string> m_snapshots;
};

class ImportRecoveryTest : public ImportTest {
protected:
    // The name's length is added to the size, so "GX010001.MP4" gets 70012 bytes by default. The
    // paths come back in the order of the names, which is the order the tests hand them to the
    // import.
    std::vector<fs::path> clips(const std::vector<std::string>& names, std::size_t size = 70000) {
        std::vector<fs::path> paths;
        for (const auto& name : names) {
            writeFile(sources() / name, clipBytes(name, size + name.size()));
            paths.push_back(sources() / name);
        }
        return paths;
    }
    // Asking for the unallocated folders is what stands for the next start here: the call itself
    // settles interrupted imports and clears leftovers on disk. Keying by folder name frees the
    // tests from the order of the result.
    std::map<std::string, std::shared_ptr<ImportFolder>> startUp() {
        std::map<std::string, std::shared_ptr<ImportFolder>> byName;
        for (const auto& f : ImportFolder::unallocatedFolders())
            byName[f->folderName()] = f;
        return byName;
    }
    // Every file under its final name is the source's bytes and listed with their MD5.
    void expectIntact(const std::string& folderName, std::size_t files) {
        // The expected count is passed in because the loop below would pass on an empty folder
        // without checking anything.
        SCOPED_TRACE(folderName);
        const auto folder = imports() / folderName;
        const auto sums = ImportFolder::makeExisting(folderName)->checksums();
        const auto names = landed(folder);
        EXPECT_EQ(names.size(), files);
        for (const auto& name : names) {
            const auto bytes = readText(sources() / name);
            // Compared inside EXPECT_TRUE so that a mismatch prints the name and not some 70000
            // bytes of clip.
            EXPECT_TRUE(readText(folder / name) == bytes) << name;
            ASSERT_TRUE(sums.count(name)) << name;
            EXPECT_EQ(sums.at(name), md5Hex(bytes)) << name;
        }
        // Each landed name was found in the list above, so equal sizes mean the list names no file
        // that is absent.
        EXPECT_EQ(sums.size(), names.size());
    }
};

TEST_F(ImportRecoveryTest, AFileIsListedBeforeItTakesItsName) {
    const auto sources = clips({"GX010001.MP4", "GX010002.MP4", "GX010003.MP4"});
    auto copier = std::make_shared<SnapshotCopier>(imports(), std::map<std::string, std::string>{});
    Dependencies::Override<FileCopierKey> snapshots(copier);
    auto folder = ImportFolder::make(std::nullopt);
    vlm::test::run(folder->copy(sources));
    EXPECT_TRUE(copier->unlisted.empty()) << fmt::format("{}", fmt::join(copier->unlisted, ", "));
}

TEST_F(ImportRecoveryTest, AKilledImportIsReportedOrFinishedAtTheNextStart) {
    const auto sources = clips({"GX010001.MP4", "GX010002.MP4", "GX010003.MP4"});
    // Both snapshots come from one import of three files. The first is taken with two of them
    // landed; the second has all three, but the importer has not yet heard that the last copy
    // ended, so only the bookkeeping after it is missing.
    auto copier = std::make_shared<SnapshotCopier>(
        imports(), std::map<std::string, std::string>{{"GX010002.MP4", "killed-mid-import"},
                                                      {"GX010003.MP4", "killed-after-the-last-file"}});
    Dependencies::Override<FileCopierKey> snapshots(copier);
    auto folder = ImportFolder::make(std::nullopt);
    vlm::test::run(folder->copy(sources));
    fs::remove_all(folder->path()); // only the two snapshots stay

    LogRecorder log;
    auto folders = startUp();
    ASSERT_EQ(folders.size(), 2u);

    const auto mid = folders.at("killed-mid-import");
    EXPECT_TRUE(mid->needsIntervention());
    EXPECT_EQ(mid->conversionError(), "Import failed. Possible partial import. Please review.");
    EXPECT_EQ(mid->files().size(), 2u);
    EXPECT_FALSE(mid->hasMarker(false));
    const auto report = readText(imports() / "killed-mid-import" / "import.error.txt");
    EXPECT_NE(report.find("\nFailed after copying 2 of 3 files\n"), std::string::npos) << report;
    // GX010003.MP4 is not a file in this snapshot, so its name has to come from what the import
    // had recorded in the folder before the copy reached it.
    EXPECT_TRUE(report.ends_with("Copied successfully (2):\n  GX010001.MP4\n  GX010002.MP4\n\n"
                                 "Not copied (1):\n  GX010003.MP4"))
        << report;
    EXPECT_TRUE(log.contains("Import into killed-mid-import was interrupted after 2 of 3 files"));
    expectIntact("killed-mid-import", 2);

    const auto last = folders.at("killed-after-the-last-file");
    EXPECT_FALSE(last->needsIntervention());
    EXPECT_TRUE(last->hasMarker(false)) << "every file had landed: the import is finished";
    EXPECT_FALSE(last->importFailed());
    EXPECT_EQ(last->files().size(), 3u);
    expectIntact("killed-after-the-last-file", 3);

    // The decision is made once: the next start finds a reported folder and a finished one.
    LogRecorder again;
    // A second recorder is needed because the first already holds the "interrupted" line from the
    // earlier start.
    folders = startUp();
    EXPECT_TRUE(folders.at("killed-mid-import")->needsIntervention());
    EXPECT_FALSE(folders.at("killed-after-the-last-file")->needsIntervention());
    EXPECT_FALSE(again.contains("interrupted"));
}

TEST_F(ImportRecoveryTest, TheStartRemovesWholeFileWriteLeftovers) {
    const auto name = "2026_1216_1100#INTERRUPTED";
    const auto folder = imports() / name;
    writeFile(folder / "GX010001.MP4", "clip");
    // One leftover for each form: a clip's copy, a replaced text file and the replaced checksum
    // list. The last two carry twelve hex digits before ".tmp".
    const std::vector<std::string> leftovers{".vlm-copy-0123456789abcdef.partial",
                                             ".GX010001.qr.txt.0123456789ab.tmp",
                                             "._vlm_checksums.md5.a1b2c3d4e5f6.tmp"};
    // Near misses that must survive: a plain dot file, a ".tmp" without the hex digits, and a name
    // where the digits and ".tmp" are followed by more. A looser pattern would delete files that
    // belong to the user.
    const std::vector<std::string> kept{".keep", ".GX010001.qr.txt.tmp", ".notes.0123456789ab.tmp.bak"};
    for (const auto& n : leftovers)
        writeFile(folder / n, "half");
    for (const auto& n : kept)
        writeFile(folder / n, "mine");
    ASSERT_EQ(startUp().size(), 1u);
    for (const auto& n : leftovers)
        EXPECT_FALSE(fs::exists(folder / n)) << n;
    for (const auto& n : kept)
        EXPECT_TRUE(fs::exists(folder / n)) << n;
}

// Names as a camera card or a hostile stick may carry them: the list still reads back name for name, and
// md5sum -c accepts it.
TEST_F(ImportRecoveryTest, ChecksumNamesAreWrittenEscapedTheWayMd5sumReadsThem) {
    // Written raw, the newline would split this name over two lines, and the second would read as
    // an entry of its own: 32 hex digits, two spaces and a file name.
    const std::string forged = "x\n0123456789abcdef0123456789abcdef  GX010009.MP4";
    const std::vector<std::string> names{"new\nline.MP4", "back\\slash.MP4", "carriage\rreturn.MP4",
                                         forged + ".MP4", "plain name.MP4"};
    const auto paths = clips(names, 3000);
    auto folder = ImportFolder::make(std::nullopt);
    vlm::test::run(folder->copy(paths));

    const auto sums = folder->checksums();
    EXPECT_EQ(sums.size(), names.size());
    EXPECT_FALSE(sums.count("GX010009.MP4")) << "no forged line";
    for (const auto& name : names) {
        ASSERT_TRUE(sums.count(name)) << name;
        EXPECT_EQ(sums.at(name), md5Hex(readText(sources() / name)));
    }
    const auto text = readText(folder->path() / ImportFolder::checksumsName);
    EXPECT_NE(text.find("  new\\nline.MP4\n"), std::string::npos) << text;
    // A line whose name needed escaping starts with a backslash before the digest, which tells
    // md5sum to undo the escapes; the backslash within the name is doubled.
    EXPECT_NE(text.find("\\" + sums.at("back\\slash.MP4") + "  back\\\\slash.MP4\n"), std::string::npos)
        << text;
    // One newline per name, five in all, shows that none of the names brought a raw one into the
    // list.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(names.size()));
    // The names in the list are relative, so md5sum has to run inside the folder. With --strict a
    // badly formed line fails the command, where md5sum would otherwise only warn.
    const auto command = fmt::format("cd '{}' && md5sum --quiet --strict -c {} >/dev/null 2>&1",
                                     folder->path().string(), ImportFolder::checksumsName);
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ImportRecoveryTest, HiddenSourcesAreSkippedWithALogLine) {
    const auto card = sources() / "DCIM";
    writeFile(card / ".GX010001.MP4", "hidden");
    writeFile(card / "._GX010002.MP4", "resource fork");
    writeFile(card / "GX010002.MP4", clipBytes("b", 900));
    writeFile(card / ".notes", "not media");
    LogRecorder log;
    FakeImportList list;
    Importer folderRoad(nullptr, {card}, &list);
    const auto fromFolder = vlm::test::run(folderRoad.doImport());
    EXPECT_EQ(fromFolder.size(), 1u);
    EXPECT_EQ(log.count("Skipping hidden file " + (card / ".GX010001.MP4").string()), 1);
    EXPECT_EQ(log.count("Skipping hidden file " + (card / "._GX010002.MP4").string()), 1);
    EXPECT_FALSE(log.contains(".notes")) << "only footage is worth a line";

    // The same recorder and list serve both roads, so the count for .GX010001.MP4 goes from 1 to
    // 2, and the last loop looks through the folders of both imports.
    Importer fileRoad(nullptr, {card / ".GX010001.MP4", card / "GX010002.MP4"}, &list);
    const auto fromFiles = vlm::test::run(fileRoad.doImport());
    ASSERT_EQ(fromFiles.size(), 1u);
    EXPECT_TRUE(fromFiles.count((card / "GX010002.MP4").string()));
    EXPECT_EQ(log.count("Skipping hidden file " + (card / ".GX010001.MP4").string()), 2);
    for (const auto& f : list.folders)
        EXPECT_FALSE(fs::exists(f->path() / ".GX010001.MP4"));
}

TEST_F(ImportRecoveryTest, NamesThatDifferOnlyInInvalidBytesAreNotDuplicates) {
    // Decoding names with U+FFFD in place of bad bytes would make the first three pairs equal; EF
    // BF BD is that character itself in UTF-8. The last two pairs show that case and accents are
    // still ignored around an invalid byte that is the same on both sides.
    const struct {
        const char* name;
        std::vector<fs::path> paths;
        bool duplicate;
    } cases[] = {
        {"two invalid bytes", {"/a/GX01\xff.MP4", "/b/GX01\xfe.MP4"}, false},
        {"invalid byte and a replacement character", {"/a/GX01\xff.MP4", "/b/GX01\xEF\xBF\xBD.MP4"}, false},
        {"a cut-short sequence and another", {"/a/GX01\xC3.MP4", "/b/GX01\xE2\x82.MP4"}, false},
        {"same invalid byte, case differs", {"/a/A\xff.MP4", "/b/a\xff.mp4"}, true},
        {"same invalid byte, accent differs", {"/a/Caf\xC3\xA9\xff.MP4", "/b/Cafe\xff.MP4"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Importer::hasDuplicateFileNames(c.paths), c.duplicate);
    }

    // The same names through a real import, which needs a file system that takes names that are
    // not UTF-8. Results are keyed by the full source path, so three entries mean neither odd name
    // displaced the other.
    const auto card = sources() / "DCIM";
    const std::vector<std::string> names{"GX01\xff.MP4", "GX01\xfe.MP4", "GX010003.MP4"};
    for (const auto& n : names)
        writeFile(card / n, clipBytes(n, 2000));
    FakeImportList list;
    Importer importer(nullptr, {card / names[0], card / names[1], card / names[2]}, &list);
    const auto result = vlm::test::run(importer.doImport());
    ASSERT_EQ(result.size(), 3u);
    for (const auto& n : names)
        EXPECT_TRUE(readText(fs::path(result.at((card / n).string()))) == readText(card / n));
}

} // namespace
} // namespace test
} // namespace vlm
