/*
 * Runs ImportFolder against real directories under sources() and imports(), with a settable clock,
 * a fake QR detector that counts its calls and a log recorder. Most tests build a folder, let it
 * load, copy or scan, then compare its signals, state and log with what is left on disk. Copy
 * failures come from a copier put in through a dependency override, so the folder's own error path
 * runs unchanged. Folder names carry the import date to the minute, so tests about dates or age
 * set the clock before they make or scan folders.
 */
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/FileError.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include "ImporterTestSupport.h"

#include <QDateTime>
#include <QSignalSpy>

#include <fmt/format.h>

#include <cstring>
#include <regex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {
namespace test {
namespace {

using namespace std::chrono_literals;

// Builds the time through QDateTime in the local zone because folder names hold local wall-clock
// time; a UTC value would miss the expected dates by the zone offset. Months count from 1.
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s = 0) {
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s));
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

// Formats down to the minute, so the seconds of t are lost and the date read back can lie up to a
// minute before t. The tail is fixed: two times within one minute give the same name, and so the
// same directory.
std::string folderNameAt(std::chrono::system_clock::time_point t) {
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count())
               .toString("yyyy_MMdd_HHmm")
               .toStdString() +
           "#6F1C2B1E-0C1B-4D5E-9C0A-2B3C4D5E6F70";
}

// Fails the copy of one named source the way a pulled card does.
class FailingCopier : public FileCopier {
public:
    // The defaults stand for a read that fails with EIO. The code and the errno are separate
    // because the report treats them separately: EDQUOT comes with the general writeUnknown code
    // and must still read as a full drive.
    explicit FailingCopier(std::string failOn, int code = FileError::readUnknown, int posixCode = EIO)
        : m_failOn(std::move(failOn)), m_code(code), m_posixCode(posixCode) {}
    // Compares the bare file name, so the source's directory plays no part. It throws before the
    // real copier is reached, so nothing of the failing file gets into the folder and beforeRename
    // does not run for it.
    Result copy(const std::filesystem::path& source, const std::filesystem::path& folder,
                const CancellationToken& token, const BeforeRename& beforeRename) const override {
        if (source.filename() == m_failOn)
            throw FileError("Could not read " + m_failOn + ": " + std::strerror(m_posixCode), m_code, m_posixCode);
        // Other sources take the real path, so the files ahead of the failure are truly on disk,
        // with their checksum lines, when the error report is written.
        return FileCopier::copy(source, folder, token, beforeRename);
    }

private:
    std::string m_failOn;
    int m_code;
    int m_posixCode;
};

class ImportFolderTest : public ImportTest {
protected:
    // Clip i is size + i bytes long, numbered from 1, so no two clips have the same length and a
    // mix-up shows in sizes as well as in contents. Three clips of 300000 come to 300001 + 300002
    // + 300003 = 900006 bytes.
    std::vector<std::filesystem::path> clips(int n, std::size_t size = 4096, const std::string& ext = ".MP4") {
        std::vector<std::filesystem::path> paths;
        for (int i = 1; i <= n; ++i) {
            const auto name = fmt::format("GX01{:04d}{}", i, ext);
            writeFile(sources() / name, clipBytes(name, size + std::size_t(i)));
            paths.push_back(sources() / name);
        }
        return paths;
    }
    // Puts one-byte files on disk before making the folder object. The object's own file list is a
    // separate matter: tests that need it call loadFiles() or setFiles() afterwards.
    std::shared_ptr<ImportFolder> existing(const std::string& name, std::vector<std::string> entries = {}) {
        std::filesystem::create_directories(imports() / name);
        for (const auto& e : entries)
            writeFile(imports() / name / e, "x");
        return ImportFolder::makeExisting(name);
    }
};

TEST_F(ImportFolderTest, NamesCarryTheMinuteAndAUniqueTail) {
    // The 31 seconds are there to be dropped: the name stops at the minute, so the import date
    // below is expected at 20:40:00.
    clock->setNow(localTime(2026, 12, 16, 20, 40, 31));
    auto a = ImportFolder::make(std::string("Smith"));
    auto b = ImportFolder::make(std::nullopt);
    const std::regex form("2026_1216_2040#[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(a->folderName(), form)) << a->folderName();
    // Both folders are made at the same clock time and share the date part, so the tail alone
    // keeps their directories apart.
    EXPECT_NE(a->folderName(), b->folderName());
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(a->importDate(), localTime(2026, 12, 16, 20, 40));
    EXPECT_EQ(a->importDate(), b->importDate());
    EXPECT_EQ(a->placeholderCustomerName(), "Smith");
    EXPECT_EQ(a->path(), imports() / a->folderName());
}

TEST_F(ImportFolderTest, ImportDateAndItsText) {
    clock->setNow(localTime(2026, 12, 16, 20, 40));
    struct Case {
        const char* name;
        std::string folder;
        std::optional<std::chrono::system_clock::time_point> date;
        std::string text;
    };
    // The date is read from the part before the first '#', which is why a valid date after
    // "holiday#" does not count. A folder from the clock's current day shows the time alone, with
    // :00 seconds since the name has none; an earlier day shows month and day instead. Month 13
    // gives no date at all rather than rolling over into the next year.
    const Case cases[] = {
        {"today", "2026_1216_0905#X", localTime(2026, 12, 16, 9, 5), "9:05:00 AM"},
        {"date part alone", "2026_1214_1730", localTime(2026, 12, 14, 17, 30), "Dec 14, 5:30 PM"},
        {"not a date", "holiday#2026_1216_0905", std::nullopt, "Unable to parse import date"},
        {"bad month", "2026_1316_0905", std::nullopt, "Unable to parse import date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = ImportFolder::makeExisting(c.folder);
        EXPECT_EQ(folder->importDate(), c.date);
        EXPECT_EQ(folder->importDateDescription(), c.text);
    }
}

TEST_F(ImportFolderTest, LoadsMediaFilesAndJudgesTheKind) {
    // The list covers both letter cases of an extension, a hidden clip that must be passed over,
    // and two names whose last extension is not a media type.
    auto folder = existing("2026_1216_2040#A",
                           {"GX010001.MP4", "gx010002.mp4", "IMG_0001.JPG", ".GX010003.MP4", "notes.txt", "x.tar.gz"});
    // A directory with a clip's extension is listed like a file, because loading goes by the name
    // and does not check the entry's type.
    std::filesystem::create_directories(folder->path() / "sub.mp4");
    LogRecorder log;
    QSignalSpy imported(folder.get(), &ImportFolder::importedChanged);
    folder->loadFiles();
    std::set<std::string> names;
    for (const auto& f : folder->files())
        names.insert(f->fileName());
    EXPECT_EQ(names, (std::set<std::string>{"GX010001.MP4", "gx010002.mp4", "IMG_0001.JPG", "sub.mp4"}));
    // Movies and images together make the kind an error, but the files are still listed and the
    // folder still counts as imported.
    EXPECT_EQ(folder->kind(), ImportFolder::Kind::error);
    EXPECT_EQ(log.count("Both movies and images in selection"), 1);
    EXPECT_TRUE(folder->imported());
    EXPECT_EQ(imported.count(), 1);
    EXPECT_EQ(ImportFolder::image(folder->kind()), "exclamationmark.triangle");
}

TEST_F(ImportFolderTest, AnEmptyFolderIsUndeterminedAndEmpty) {
    auto folder = existing("2026_1216_2040#B");
    LogRecorder log;
    QSignalSpy files(folder.get(), &ImportFolder::filesChanged);
    folder->loadFiles();
    EXPECT_TRUE(folder->files().empty());
    EXPECT_EQ(files.count(), 0); // an equal (empty) list is stored silently
    // Finding neither movies nor images is kept apart from finding both: the first is
    // undetermined, the second an error.
    EXPECT_EQ(folder->kind(), ImportFolder::Kind::undetermined);
    EXPECT_EQ(folder->state(), ImportFolder::State::empty);
    EXPECT_EQ(log.count("Neither movies, nor images in selection"), 1);
}

TEST_F(ImportFolderTest, StatesFollowTheFiles) {
    auto folder = existing("2026_1216_2040#C", {"GX010001.MP4", "GX010002.MP4"});
    // Sets the list by hand instead of calling loadFiles(), which would also set imported and so
    // skip the importing state checked here.
    folder->setFiles({ImportFile::make(folder->folderName(), "GX010001.MP4"),
                      ImportFile::make(folder->folderName(), "GX010002.MP4")});
    EXPECT_EQ(folder->kind(), ImportFolder::Kind::videos);
    EXPECT_EQ(folder->state(), ImportFolder::State::importing);
    folder->setImported(true);
    EXPECT_EQ(folder->state(), ImportFolder::State::processingQRs);
    // A file without a code and a file whose check failed both count as settled, so the folder
    // moves on to analysing once neither is pending.
    folder->files()[0]->setQrState(ImportFile::QrState::none());
    folder->files()[1]->setQrState(ImportFile::QrState::failed());
    EXPECT_EQ(folder->state(), ImportFolder::State::analysing);
    EXPECT_FALSE(folder->qrInfos()); // settled, but no codes
    // One finished analysis is not enough. The folder becomes ready when both files are done, and
    // a failed analysis counts as done, so a bad clip cannot hold the folder back.
    folder->files()[0]->setAnalysisState(ImportFile::AnalysisState::failed());
    EXPECT_FALSE(folder->analysisComplete());
    folder->files()[1]->setAnalysisState(ImportFile::AnalysisState::failed());
    EXPECT_EQ(folder->state(), ImportFolder::State::ready);
    // Progress updates are throttled by the test clock, so the loop has to move that clock on by
    // an interval each turn; spinning alone would not bring the last count through.
    spinUntil([&] {
        clock->advance(TYProgress::throttleInterval);
        return folder->analysisProgress()->done() == 2;
    });
    EXPECT_EQ(folder->analysisProgress()->required(), 2);
    EXPECT_EQ(folder->qrProgress()->done(), 2);
}

TEST_F(ImportFolderTest, QrCheckKeepsTheCodesThatParse) {
    auto folder = existing("2026_1216_2040#D", {"A.MP4", "B.MP4", "C.MP4"});
    folder->setFiles({ImportFile::make(folder->folderName(), "A.MP4"), ImportFile::make(folder->folderName(), "B.MP4"),
                      ImportFile::make(folder->folderName(), "C.MP4")});
    QSignalSpy infos(folder.get(), &ImportFolder::qrInfosChanged);
    // Finds files by name so the test does not rest on the list's order. An unknown name gives a
    // null reference, which the calls below would dereference, so pass only names set above.
    auto byName = [&](const std::string& n) {
        for (const auto& f : folder->files())
            if (f->fileName() == n)
                return f;
        return ImportFileRef();
    };
    // The text splits at the colons: "jump-9" is the jump, 17 the number and v the videographer
    // camera.
    byName("A.MP4")->setQrState(ImportFile::QrState::qr("f:jump-9:17:v"));
    // This code does not parse, yet the file counts as checked. It is left out of the resulting
    // infos and does not stop the check from completing.
    byName("B.MP4")->setQrState(ImportFile::QrState::qr("not a card"));
    EXPECT_FALSE(folder->qrCheckComplete());
    byName("C.MP4")->setQrState(ImportFile::QrState::none());
    EXPECT_TRUE(folder->qrCheckComplete());
    ASSERT_TRUE(folder->qrInfos());
    EXPECT_EQ(*folder->qrInfos(), (std::vector<QRInfo>{{CameraType::videographer, 17, "jump-9"}}));
    EXPECT_TRUE(folder->qrCheckComplete());
    // Three files settled and the infos were read twice, but the change is announced once, when
    // the last file completes the check.
    EXPECT_EQ(infos.count(), 1);
}

TEST_F(ImportFolderTest, VideosThatLookLikeOneJump) {
    struct Case {
        const char* name;
        int files;
        std::vector<int> withCode; // indexes
        bool sameCode;
        bool expected;
        int loads; // detector calls
    };
    // One file and eighteen files are turned down by their number, before the detector is asked.
    // In between, a single code is enough even for four files, and ten files pass without one,
    // while four without one do not. A second code ends the search whether or not it equals the
    // first: with codes at indexes 1 and 3 the detector stops after files 0 to 3, which is 4 calls
    // out of 8.
    const Case cases[] = {
        {"one file", 1, {}, false, false, 0},          {"eighteen files", 18, {}, false, false, 0},
        {"four, no code", 4, {}, false, false, 4},     {"four, one code", 4, {2}, false, true, 4},
        {"ten, no code", 10, {}, false, true, 10},     {"two with the same code", 6, {0, 1}, true, false, 2},
        {"second code stops early", 8, {1, 3}, false, false, 4},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "2026_1216_2040#V" + std::to_string(++n);
        std::vector<ImportFileRef> files;
        // The fake detector is shared by the whole loop, so its codes and its count are cleared
        // per case; leftovers would change both the answer and the number of calls.
        qr.codes.clear();
        qr.calls = 0;
        for (int i = 0; i < c.files; ++i) {
            // Numbering starts at 0 here, unlike clips(), so that an index in withCode is also the
            // number in the file name.
            const auto file = fmt::format("GX01{:04d}.MP4", i);
            writeFile(imports() / name / file, "x");
            files.push_back(ImportFile::make(name, file));
        }
        for (int i : c.withCode)
            qr.codes[fmt::format("GX01{:04d}.MP4", i)] = c.sameCode ? "f:same:1:v" : "f:code" + std::to_string(i) + ":1:v";
        auto folder = ImportFolder::makeExisting(name);
        folder->setFiles(files);
        EXPECT_EQ(vlm::test::run(folder->videosLookLikeOneJump()), c.expected);
        // The call count pins the early exits, which the boolean result alone would not show.
        EXPECT_EQ(qr.calls, c.loads);
    }
}

TEST_F(ImportFolderTest, ImagesThatShareOneCode) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> codes;
        bool expected;
        int loads;
    };
    // A single image has nothing to be compared with and gives false without a detector call. The
    // first difference ends the search: a, a, b stops after 3 of 4 images. Images that all lack a
    // code count as alike, so two without one give true.
    const Case cases[] = {
        {"one image", {"f:a:1:v"}, false, 0},
        {"five with the same code", {"f:a:1:v", "f:a:1:v", "f:a:1:v", "f:a:1:v", "f:a:1:v"}, true, 5},
        {"same, same, different", {"f:a:1:v", "f:a:1:v", "f:b:1:v", "f:a:1:v"}, false, 3},
        {"no codes", {std::nullopt, std::nullopt}, true, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "2026_1216_2040#I" + std::to_string(++n);
        std::vector<ImportFileRef> files;
        qr.codes.clear();
        qr.calls = 0;
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            const auto file = fmt::format("IMG_{:04d}.JPG", i);
            writeFile(imports() / name / file, "x");
            files.push_back(ImportFile::make(name, file));
            qr.codes[file] = c.codes[i];
        }
        auto folder = ImportFolder::makeExisting(name);
        folder->setFiles(files);
        EXPECT_EQ(vlm::test::run(folder->imagesShareOneQRCode()), c.expected);
        EXPECT_EQ(qr.calls, c.loads);
    }
}

TEST_F(ImportFolderTest, MarkingFailedNotifiesOnlyOnChange) {
    auto folder = existing("2026_1216_2040#E");
    QSignalSpy imported(folder.get(), &ImportFolder::importedChanged);
    QSignalSpy intervention(folder.get(), &ImportFolder::needsInterventionChanged);
    QSignalSpy error(folder.get(), &ImportFolder::conversionErrorChanged);
    folder->markImportFailed();
    // The second call finds the values already set and must stay silent, so each spy below ends at
    // one signal.
    folder->markImportFailed();
    EXPECT_EQ(imported.count(), 1);
    EXPECT_EQ(intervention.count(), 1);
    EXPECT_EQ(error.count(), 1);
    EXPECT_EQ(folder->conversionError(), "Import failed. Possible partial import. Please review.");
}

TEST_F(ImportFolderTest, MarkersAreCreatedThenTouched) {
    auto folder = existing("2026_1216_2040#F");
    EXPECT_FALSE(folder->hasMarker(false));
    clock->setNow(localTime(2026, 12, 1, 8, 0));
    folder->writeMarker(false);
    EXPECT_TRUE(folder->hasMarker(false));
    // The flag picks between two marker files: false is the finished import, true the allocated
    // files. Writing one must not make the other appear.
    EXPECT_FALSE(folder->hasMarker(true));
    const auto marker = folder->path() / "_vlm_import_finished.txt";
    EXPECT_EQ(std::filesystem::file_size(marker), 0u);
    // The file time is taken from the test clock, not the system's. That is why the second write
    // can be expected exactly one hour later although almost no real time passes.
    const auto first = std::filesystem::last_write_time(marker);
    clock->advance(std::chrono::hours(1));
    folder->writeMarker(false);
    EXPECT_EQ(std::filesystem::last_write_time(marker) - first, std::chrono::hours(1));
    folder->writeMarker(true);
    EXPECT_TRUE(std::filesystem::exists(folder->path() / "_vlm_files_allocated.txt"));
    // Writing a marker does not create the folder; a missing directory surfaces as a system_error.
    auto missing = ImportFolder::makeExisting("never-created");
    EXPECT_THROW(missing->writeMarker(true), std::system_error);
}

TEST_F(ImportFolderTest, CopyBringsEveryFileIntactInOrder) {
    auto sources = clips(3, 300000);
    // The sidecar is not in the list handed to copy(); the folder has to find it beside
    // GX010002.MP4 and bring it along. The local variable sources hides the fixture's method,
    // hence this->.
    writeFile(this->sources() / "GX010002.qr.txt", "f:jump-1:5:v");
    auto folder = ImportFolder::make(std::nullopt);
    std::vector<std::string> seen;
    // Notes the newest file at each change and adds " after" if imported was already set. The
    // plain names expected below thus prove two things: files appear in source order, and imported
    // turns true after the last of them.
    QObject::connect(folder.get(), &ImportFolder::filesChanged, [&] {
        seen.push_back(folder->files().back()->fileName() + (folder->imported() ? " after" : ""));
    });
    QSignalSpy imported(folder.get(), &ImportFolder::importedChanged);
    LogRecorder log;
    const auto result = vlm::test::run(folder->copy(sources));

    EXPECT_EQ(seen, (std::vector<std::string>{"GX010001.MP4", "GX010002.MP4", "GX010003.MP4"}));
    EXPECT_TRUE(folder->imported());
    EXPECT_EQ(imported.count(), 1);
    EXPECT_EQ(folder->kind(), ImportFolder::Kind::videos);
    ASSERT_EQ(result.size(), 3u);
    const auto sums = folder->checksums();
    for (const auto& source : sources) {
        const auto copy = folder->path() / source.filename();
        EXPECT_EQ(result.at(source.string()), copy.string());
        // Compares inside EXPECT_TRUE so that a mismatch does not print two 300 KB strings.
        EXPECT_TRUE(readText(copy) == readText(source));
        EXPECT_EQ(sums.at(source.filename().string()), md5Hex(readText(source)));
    }
    EXPECT_EQ(readText(folder->path() / "GX010002.qr.txt"), "f:jump-1:5:v");
    EXPECT_EQ(folder->files()[1]->qrState(), ImportFile::QrState::qr("f:jump-1:5:v")); // from the sidecar
    EXPECT_EQ(log.count("Importing 3 files into " + folder->folderName()), 1);
    const auto infos = log.texts(log::Info);
    // The seconds per gigabyte depend on real speed, so a pattern checks the form, with exactly
    // six decimals, and not the value.
    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [&](const std::string& t) {
        return std::regex_match(t, std::regex("Imported 3 files into " + folder->folderName() + "\\. [0-9]+\\.[0-9]{6} s/gb"));
    }));
    spinUntil([&] {
        clock->advance(TYProgress::throttleInterval);
        return folder->copyProgress()->isFinished();
    });
    // The sum of the three clips, 300001 + 300002 + 300003. The copied sidecar's 12 bytes are not
    // part of it.
    EXPECT_EQ(folder->copyProgress()->required(), 900006);
    EXPECT_EQ(folder->copyProgress()->done(), 900006);
    // Copies in progress have names that start with a dot; after a completed import none may
    // remain.
    for (const auto& e : std::filesystem::directory_iterator(folder->path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

TEST_F(ImportFolderTest, AnEmptyCopyStillFinishes) {
    auto folder = ImportFolder::make(std::nullopt);
    LogRecorder log;
    EXPECT_TRUE(vlm::test::run(folder->copy({})).empty());
    // With nothing to copy the directory is still made and imported still set, so later steps see
    // a finished, empty import.
    EXPECT_TRUE(std::filesystem::is_directory(folder->path()));
    EXPECT_TRUE(folder->imported());
    EXPECT_EQ(log.count("Importing 0 files into " + folder->folderName()), 1);
    // The rate is left out of the comparison, since no bytes were copied to measure it by.
    EXPECT_TRUE(log.contains("Imported 0 files into " + folder->folderName() + ". "));
}

TEST_F(ImportFolderTest, AFailedCopyWritesTheReportAndStops) {
    clock->setNow(localTime(2026, 12, 16, 20, 40, 12));
    auto sources = clips(5);
    // Put in place before the folder is made and held until the test ends, so the whole copy runs
    // with the failing copier.
    Dependencies::Override<FileCopierKey> failing(std::make_shared<FailingCopier>("GX010003.MP4"));
    auto folder = ImportFolder::make(std::nullopt);
    LogRecorder log;
    try {
        vlm::test::run(folder->copy(sources));
        FAIL() << "the copy went through";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::readUnknown);
    }
    // Compared as a whole, so spacing, line order and the missing final newline all count. The
    // failed file opens the "Not copied" list: 2 copied plus 3 not copied make the 5 sources. The
    // date line shows seconds, which is why the clock is set to 20:40:12.
    const std::string expected = "Velmora Import Error\n"
                                 "==========================\n"
                                 "Date: Dec 16, 2026 at 8:40:12 PM\n"
                                 "Folder: " + folder->folderName() + "\n"
                                 "\n"
                                 "Failed copying: GX010003.MP4 (file 3 of 5)\n"
                                 "Error: Could not read GX010003.MP4: Input/output error\n"
                                 "Domain: NSCocoaErrorDomain Code: 256\n"
                                 "\n"
                                 "This usually means the card or camera was disconnected during import.\n"
                                 "If it was reconnected it will have been re-imported into a later folder.\n"
                                 "\n"
                                 "Copied successfully (2):\n"
                                 "  GX010001.MP4\n"
                                 "  GX010002.MP4\n"
                                 "\n"
                                 "Not copied (3):\n"
                                 "  GX010003.MP4   <- failed here\n"
                                 "  GX010004.MP4\n"
                                 "  GX010005.MP4";
    EXPECT_EQ(readText(folder->path() / "import.error.txt"), expected);
    EXPECT_TRUE(folder->importFailed());
    // What was copied before the failure stays, in the list, on disk and in the checksums. The
    // file after the failed one is not attempted, and imported stays false.
    EXPECT_EQ(folder->files().size(), 2u);
    EXPECT_FALSE(folder->imported());
    EXPECT_FALSE(std::filesystem::exists(folder->path() / "GX010003.MP4"));
    EXPECT_FALSE(std::filesystem::exists(folder->path() / "GX010004.MP4"));
    EXPECT_EQ(log.count("Could not read GX010003.MP4: Input/output error"), 1);
    EXPECT_EQ(log.count("Failed to import file://" + sources[2].string() + " to " + folder->path().string()), 1);
    EXPECT_EQ(log.count("Import aborted: copied 2 of 5 into " + folder->folderName() + ", failed on GX010003.MP4"), 1);
    EXPECT_EQ(folder->checksums().size(), 2u);
}

// Files added to a folder whose import ended (Add File) that fail leave it as it was: no error report, no marker
// of an import under way. Eight FIFOs named like clips, added at once, fail at once, and a card's import (through
// the same copier, eight places) runs after them.
TEST_F(ImportFolderTest, FailedAdditionsLeaveTheFolderAsItWasAndFifosHoldNoPlace) {
    auto folder = existing("2026_1217_1200#6F1C2B1E-0C1B-4D5E-9C0A-2B3C4D5E6F71", {"GX030001.MP4"});
    // With both markers written the folder stands as imported and allocated, and the snapshot
    // taken below includes them.
    folder->writeMarker(false);
    folder->writeMarker(true);
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder->path()))
            names.insert(e.path().filename().string());
        return names;
    };
    const auto before = entries();
    std::vector<std::filesystem::path> fifos;
    for (int i = 0; i < 8; ++i) {
        fifos.push_back(sources() / fmt::format("GX02{:04d}.MP4", i));
        std::filesystem::create_directories(sources());
        // Opening a FIFO for reading blocks until a writer opens it, and none does here. A copier
        // that opens its source before checking the type would hang and keep its place.
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0644), 0);
    }
    int ended = 0;
    std::vector<std::string> errors;
    // The lambda captures nothing and takes its state as parameters. The closure is a temporary
    // that is gone once the statement ends, while the coroutine may still be suspended; parameters
    // live in the coroutine's frame, captures would not.
    for (const auto& fifo : fifos)
        [](std::shared_ptr<ImportFolder> f, std::filesystem::path path, int& done,
           std::vector<std::string>& why) -> QCoro::Task<void> {
            std::vector<std::filesystem::path> one;
            one.push_back(std::move(path));
            try {
                co_await f->addCopies(std::move(one));
            } catch (const std::exception& e) {
                why.push_back(e.what());
            }
            // Counts endings of either sort, so the wait below finishes even if an addition
            // succeeds; the size of errors then tells whether all eight failed.
            ++done;
        }(ImportFolder::makeExisting(folder->folderName()), fifo, ended, errors);
    const bool prompt = spinUntil([&] { return ended == 8; });
    if (!prompt)
        for (const auto& fifo : fifos) {
            // A writer that comes and goes lets a blocked open return, so the test ends either way.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // A non-blocking open for writing fails when nobody is reading the FIFO, so a negative
            // result is normal here and there is nothing to close.
            if (writer >= 0)
                ::close(writer);
        }
    ASSERT_TRUE(prompt) << "the additions waited for writers";
    ASSERT_EQ(errors.size(), 8u);
    EXPECT_NE(errors[0].find("not a regular file"), std::string::npos) << errors[0];
    EXPECT_EQ(entries(), before) << "no error report, no import marker, nothing else";
    EXPECT_FALSE(folder->importFailed());

    auto card = ImportFolder::make(std::nullopt);
    EXPECT_EQ(vlm::test::run(card->copy(clips(2))).size(), 2u);
}

// An added copy refused after all goes again with its QR sidecar and checksum line; the folder's other files
// and lines stay as they were.
TEST_F(ImportFolderTest, ARefusedAdditionIsTakenOutAgain) {
    auto folder = existing("2026_1217_1201#B1", {"GX030001.MP4"});
    // A checksum line is 32 hex digits, two spaces and the file name. This one belongs to the
    // older clip and has to survive the removals byte for byte.
    writeFile(folder->path() / ImportFolder::checksumsName, "0123456789abcdef0123456789abcdef  GX030001.MP4\n");
    folder->writeMarker(false);
    // Maps names to full contents, so a changed checksum file is noticed as well as a missing or
    // extra entry.
    const auto contents = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(folder->path()))
            files[e.path().filename().string()] = readText(e.path());
        return files;
    };
    const auto before = contents();
    auto added = clips(2);
    writeFile(importpaths::qrCodeFile(added[1]), "f:jump:1:v");
    // A second object on the same directory does the adding. The checks through folder still see
    // the result, because checksums() and removeAddedCopy() work from what is on disk.
    auto adding = ImportFolder::makeExisting(folder->folderName());
    vlm::test::run(adding->addCopies(added));
    // Their analyses have written the QR sidecars.
    ASSERT_TRUE(spinUntil([&] { return adding->files().size() == 2 && adding->analysisComplete(); }));
    // One line from before plus two for the added clips.
    ASSERT_EQ(folder->checksums().size(), 3u);
    ASSERT_EQ(readText(importpaths::qrCodeFile(folder->path() / "GX010002.MP4")), "f:jump:1:v");
    // Worked out before any removal, because it reads the first clip's sidecar and checksum while
    // they are surely there. It is the old contents plus that clip, its sidecar and its line after
    // the existing one, which is what must remain once the second clip is gone.
    const auto withFirst = [&] {
        auto files = before;
        files["GX010001.MP4"] = readText(added[0]);
        const auto sidecar = importpaths::qrCodeFile(folder->path() / "GX010001.MP4");
        files[sidecar.filename().string()] = readText(sidecar);
        files[ImportFolder::checksumsName] += importpaths::checksumLine(folder->checksums().at("GX010001.MP4"), "GX010001.MP4");
        return files;
    }();
    folder->removeAddedCopy("GX010002.MP4");
    EXPECT_EQ(contents(), withFirst);
    folder->removeAddedCopy("GX010001.MP4");
    EXPECT_EQ(contents(), before);
}

// A full drive is said to be full, not taken for a card pulled out.
TEST_F(ImportFolderTest, TheErrorReportSaysWhenTheDriveIsFull) {
    struct Case {
        const char* name;
        int code;
        int posixCode;
        bool full;
    };
    // The over-quota case carries the general writeUnknown code, so the errno has to be looked at
    // too; going by the code alone would put the blame on the card.
    const std::vector<Case> cases{
        {"no space left", FileError::writeOutOfSpace, ENOSPC, true},
        {"over quota", FileError::writeUnknown, EDQUOT, true},
        {"a read error", FileError::readUnknown, EIO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sources = clips(2);
        Dependencies::Override<FileCopierKey> failing(
            std::make_shared<FailingCopier>("GX010002.MP4", c.code, c.posixCode));
        // The same two sources are written anew for each case, but make() gives a new folder name,
        // so one round's copies and report cannot meet the next one's.
        auto folder = ImportFolder::make(std::nullopt);
        EXPECT_THROW(vlm::test::run(folder->copy(sources)), FileError);
        const auto report = readText(folder->path() / "import.error.txt");
        EXPECT_EQ(report.find("The drive the footage is copied to is full: there was no space left for the next file.\n"
                              "Free some space on it, then import the card again.\n") != std::string::npos,
                  c.full)
            << report;
        // The two explanations exclude each other: a full drive must not also send the reader to
        // look at the card.
        EXPECT_EQ(report.find("This usually means the card or camera was disconnected during import.") != std::string::npos,
                  !c.full);
    }
}

TEST_F(ImportFolderTest, ReportSummaries) {
    clock->setNow(localTime(2026, 3, 2, 9, 5, 7));
    auto folder = ImportFolder::make(std::nullopt);
    // make() settles the name but leaves the directory to copy(). The report is written directly
    // here, so the directory has to be made first.
    std::filesystem::create_directories(folder->path());
    auto report = [&] { return readText(folder->path() / "import.error.txt"); };
    auto error = std::make_exception_ptr(FileError("gone", FileError::writeUnknown));

    // Without a failed file the report gives a count instead of a name and position, and no line
    // carries the arrow.
    folder->writeErrorFile(std::nullopt, {"A.MP4", "B.MP4"}, {"A.MP4", "B.MP4"}, error);
    EXPECT_NE(report().find("Date: Mar 2, 2026 at 9:05:07 AM\n"), std::string::npos);
    EXPECT_NE(report().find("\nFailed after copying 2 of 2 files\nError: gone\nDomain: NSCocoaErrorDomain Code: 512\n"),
              std::string::npos);
    EXPECT_TRUE(report().ends_with("Copied successfully (2):\n  A.MP4\n  B.MP4\n\nNot copied (0):"));
    EXPECT_EQ(report().find("<- failed here"), std::string::npos);

    // The position is looked up in the full list of sources, so the first name gives "file 1 of 2"
    // although nothing was copied.
    folder->writeErrorFile("A.MP4", {"A.MP4", "B.MP4"}, {}, error);
    EXPECT_TRUE(report().ends_with("Copied successfully (0):\n\nNot copied (2):\n  A.MP4   <- failed here\n  B.MP4"));
    EXPECT_NE(report().find("Failed copying: A.MP4 (file 1 of 2)"), std::string::npos);

    // The same name from two card folders: the second copy fails, the position is the first one's.
    folder->writeErrorFile("A.MP4", {"A.MP4", "B.MP4", "A.MP4"}, {"A.MP4", "B.MP4"}, error);
    EXPECT_NE(report().find("Failed copying: A.MP4 (file 1 of 3)"), std::string::npos);
    // Not copied is worked out by name. A.MP4 is among the copied names, so its second source is
    // not listed, although it is the one that failed.
    EXPECT_TRUE(report().ends_with("Not copied (0):"));

    // A name that is not among the sources has no position, and the report says so instead of
    // giving a number.
    folder->writeErrorFile("Z.MP4", {"A.MP4"}, {}, error);
    EXPECT_NE(report().find("Failed copying: Z.MP4 (unknown position)"), std::string::npos);

    folder->writeErrorFile("A.MP4", {"A.MP4"}, {}, std::make_exception_ptr(CancellationError()));
    EXPECT_NE(report().find("Domain: NSCocoaErrorDomain Code: 3072"), std::string::npos);
}

TEST_F(ImportFolderTest, AReportThatCannotBeWrittenIsLogged) {
    auto folder = ImportFolder::makeExisting("not-there");
    LogRecorder log;
    // The call returns normally although the folder does not exist: a report that cannot be
    // written goes to the log and does not throw over the import error being handled.
    folder->writeErrorFile(std::nullopt, {}, {}, std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_TRUE(log.contains("Failed to write import.error.txt: "));
}

TEST_F(ImportFolderTest, TwoSourcesWithOneNameStopAtTheSecond) {
    writeFile(sources() / "a" / "GX010001.MP4", "first");
    writeFile(sources() / "b" / "GX010001.MP4", "second");
    auto folder = ImportFolder::make(std::nullopt);
    // Both sources map to one destination name. The second copy must fail rather than replace the
    // first, whose text is checked next.
    EXPECT_THROW(vlm::test::run(folder->copy({sources() / "a" / "GX010001.MP4", sources() / "b" / "GX010001.MP4"})),
                 FileError);
    EXPECT_EQ(readText(folder->path() / "GX010001.MP4"), "first");
    const auto report = readText(folder->path() / "import.error.txt");
    // The second source failed, yet the report says file 1, since the position is that of the
    // first source with the name.
    EXPECT_NE(report.find("Failed copying: GX010001.MP4 (file 1 of 2)"), std::string::npos);
    EXPECT_NE(report.find("Domain: NSCocoaErrorDomain Code: 516"), std::string::npos);
    EXPECT_TRUE(report.ends_with("Not copied (0):"));
}

// Fifteen days on the test clock decide whether a folder left from an earlier run is taken up again.
TEST_F(ImportFolderTest, UnallocatedFoldersAtStartUp) {
    const auto now = localTime(2026, 12, 16, 20, 40);
    clock->setNow(now);
    // 1'296'000 seconds are 15 times 86400. One minute is the smallest step a folder name can
    // show, so with now at Dec 16, 20:40 the two names stand for Dec 1 at 20:39 and at 20:41, one
    // on either side of the limit.
    const auto stale = folderNameAt(now - std::chrono::seconds(1'296'000) - 1min);
    const auto justInside = folderNameAt(now - std::chrono::seconds(1'296'000) + 1min);
    const auto emptyRecent = folderNameAt(now - std::chrono::hours(24 * 14));
    const auto allocated = "2026_1215_1000#ALLOCATED";
    // Stale and failed at once: age decides, so this folder is marked allocated and not handed
    // over for manual handling.
    const auto staleFailed = "2026_1101_1000#STALEFAILED";
    const auto recentFailed = "2026_1216_1000#FAILED";
    const auto interrupted = "2026_1216_1100#INTERRUPTED";
    // Without a date no age can be worked out, so the folder is not taken for stale and is
    // returned.
    const auto undated = "holiday";
    existing(stale, {"GX010001.MP4"});
    existing(justInside, {"GX010001.MP4"});
    existing(emptyRecent);
    existing(allocated, {"GX010001.MP4", "_vlm_files_allocated.txt", "import.error.txt"});
    existing(staleFailed, {"GX010001.MP4", "import.error.txt"});
    existing(recentFailed, {"GX010001.MP4", "import.error.txt"});
    // The partial file is what a copy cut short leaves behind. The scan removes it and returns the
    // folder as imported, without asking for intervention, because there is no import.error.txt.
    existing(interrupted, {"GX010001.MP4", ".vlm-copy-0123456789abcdef.partial"});
    existing(undated, {"IMG_0001.JPG"});
    existing(".hidden", {"GX010001.MP4"});
    writeFile(imports() / "stray.mp4", "x");

    LogRecorder log;
    // The scan also changes the disk: it marks stale folders as allocated and clears partial
    // copies. The folders must therefore all be in place before this call.
    const auto folders = ImportFolder::unallocatedFolders();
    std::map<std::string, std::shared_ptr<ImportFolder>> byName;
    for (const auto& f : folders)
        byName[f->folderName()] = f;
    // Left are justInside, interrupted, undated and recentFailed. The stale, allocated, empty and
    // hidden folders are passed over, as is the stray file, which is not a folder.
    EXPECT_EQ(byName.size(), 4u);
    EXPECT_TRUE(byName.count(justInside));
    EXPECT_TRUE(byName.count(interrupted));
    EXPECT_TRUE(byName.count(undated));
    ASSERT_TRUE(byName.count(recentFailed));
    EXPECT_TRUE(byName[recentFailed]->needsIntervention());
    EXPECT_EQ(byName[recentFailed]->conversionError(), "Import failed. Possible partial import. Please review.");
    EXPECT_FALSE(byName[interrupted]->needsIntervention());
    EXPECT_FALSE(std::filesystem::exists(imports() / interrupted / ".vlm-copy-0123456789abcdef.partial"));
    EXPECT_TRUE(byName[interrupted]->imported());
    EXPECT_EQ(byName[undated]->kind(), ImportFolder::Kind::images);

    EXPECT_TRUE(std::filesystem::exists(imports() / stale / "_vlm_files_allocated.txt"));
    EXPECT_TRUE(std::filesystem::exists(imports() / staleFailed / "_vlm_files_allocated.txt"));
    // An empty recent folder is passed over without a marker, so a later scan can still return it
    // if files turn up.
    EXPECT_FALSE(std::filesystem::exists(imports() / emptyRecent / "_vlm_files_allocated.txt"));
    EXPECT_FALSE(std::filesystem::exists(imports() / justInside / "_vlm_files_allocated.txt"));
    EXPECT_EQ(log.count("Folder not allocated and is stale. Auto marking imported: " + stale), 1);
    EXPECT_EQ(log.count("Import folder has a recorded import failure. Requires manual handling: " +
                        std::string(recentFailed)),
              1);

    // A second start skips the stale folder at its marker, without a word.
    LogRecorder again;
    // The same four come back, so being returned by a scan does not mark a folder; the allocated
    // marker has to be written separately.
    EXPECT_EQ(ImportFolder::unallocatedFolders().size(), 4u);
    EXPECT_FALSE(again.contains("stale"));

    // Two minutes later the folder that was just inside the window is stale too.
    clock->advance(2min);
    // The clock now reads 20:42 and the folder is dated 20:41 fifteen days before, one minute past
    // the limit. The other three are recent or undated and stay.
    EXPECT_EQ(ImportFolder::unallocatedFolders().size(), 3u);
}

} // namespace
} // namespace test
} // namespace vlm
