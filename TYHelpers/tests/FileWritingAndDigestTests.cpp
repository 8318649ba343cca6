/*
 * Writes, lists, removes and hashes real files in a temporary folder, then compares what is on
 * disk with the expected result. The atomic-write tests check contents, mode and the folder's
 * listing, so a leftover temporary shows up as an extra name. The movie tests put one table of
 * names through both the name check and the removal, which keeps the two in agreement. The digest
 * tests hash the same bytes in several chunk sizes, by path and by descriptor, and expect one
 * result. The umask belongs to the whole process, so tests that change it restore it before their
 * first check.
 */
#include "TYHelpers/AtomicFile.h"
#include "TYHelpers/FileDigest.h"
#include "TYHelpers/WriteTemporaries.h"
#include "tests/support/Fifo.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

// The iterator gives entries in no fixed order, so sorting is what allows comparison with a
// literal list. Dot files are listed too, which is how a hidden temporary would be noticed.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesTheFileWholeWithItsModeAndLeavesNoTemporary) {
    TempDir dir;
    const auto file = dir / "apiKey";
    // A fixed umask makes the result independent of the shell that starts the tests. 0600 shares
    // no bits with 022, so the requested mode must arrive unchanged.
    const mode_t mask = ::umask(022);
    writeFileWhole(file, "first");
    writeFileWhole(file, "second, longer", {0600, std::nullopt});
    ::umask(mask);
    EXPECT_EQ(readText(file), "second, longer");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // st_mode holds the file type as well; 0777 keeps only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new file takes the mode it was written with";
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"apiKey"}));
}

TEST(AtomicFile, ACallersTemporaryNameIsUsedAndAFailureLeavesTheOldFile) {
    TempDir dir;
    const auto file = dir / "list.md5";
    writeFileWhole(file, "old");
    // The temporary sits in the target's own folder, because a rename works only within one file
    // system.
    writeFileWhole(file, "new", {0644, dir / ".list.md5.0123456789ab.tmp"});
    EXPECT_EQ(readText(file), "new");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"list.md5"}));

    // A folder in the way of the rename: the old contents stay, the temporary goes.
    fs::create_directories(dir / "taken" / "inside");
    try {
        writeFileWhole(dir / "taken", "x");
        FAIL() << "expected a failure";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot replace file"), std::string::npos) << e.what();
        EXPECT_EQ(e.code().value(), EISDIR);
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"list.md5", "taken"}));
    try {
        // This fails one step earlier than the case above: the parent folder does not exist, so
        // the temporary itself cannot be created and the code is ENOENT, not EISDIR.
        writeFileWhole(dir / "missing" / "x", "x");
        FAIL() << "expected a failure";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create temporary file"), std::string::npos) << e.what();
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

// A run to a movie removes only what its own writer left beside it: another output's live temporary whose name
// begins with the movie's, a user's hidden files (six letters too) and other writers' temporaries stay.
TEST(MovieTemporaries, OnlyTheMovieWritersOwnTemporariesOfTheMovieGo) {
    struct Case {
        const char* name;
        std::string file;
        bool removed;
    };
    // A match is a dot, the movie's name, a dot, exactly six ASCII letters or digits, then
    // ".part". ".long.mp4.v2.AbC123.part" has the right start and end, but "v2.AbC123" stands
    // where the six characters belong: it is a temporary of "long.mp4.v2".
    const Case cases[] = {
        {"a killed writer's temporary", ".long.mp4.AbC123.part", true},
        {"another killed one", ".long.mp4.x9Y8z7.part", true},
        {"another output's live temporary", ".long.mp4.v2.AbC123.part", false},
        {"a user's hidden file of six letters", ".long.mp4.backup", false},
        {"a user's hidden file", ".long.mp4.notes.txt", false},
        {"a whole-file write's temporary", ".long.mp4.tmp-123", false},
        {"five letters", ".long.mp4.AbC12.part", false},
        {"seven letters", ".long.mp4.AbC1234.part", false},
        {"not letters or digits", ".long.mp4.AbC-12.part", false},
        {"not hidden", "long.mp4.AbC123.part", false},
        {"the movie itself", "long.mp4", false},
    };
    TempDir dir;
    for (const auto& c : cases)
        std::ofstream(dir / c.file) << c.name;
    // "Folder" has six letters, so this name fits the pattern and only being a folder protects it.
    // It must not add to the removal count either.
    fs::create_directories(dir / ".long.mp4.Folder.part");
    int expected = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(isMovieTemporaryOf(c.file, "long.mp4"), c.removed) << c.name;
        // A bool adds 0 or 1, so expected ends as the number of rows marked for removal, here 2.
        expected += c.removed;
    }
    EXPECT_EQ(removeMovieTemporariesOf(dir / "long.mp4"), expected);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(dir / c.file), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / ".long.mp4.Folder.part")) << "a folder is never removed";
}

// The writer's temporary becomes the movie: it takes the mode any new file of the user's gets, not mkstemp's 0600.
TEST(MovieTemporaries, ATemporaryIsNewEachTimeAndTakesTheModeTheUmaskGives) {
    TempDir dir;
    // The loop variable hides the function of the same name, so the calls inside must be written
    // ::umask.
    for (const mode_t umask : {mode_t(022), mode_t(027), mode_t(077)}) {
        SCOPED_TRACE(umask);
        const mode_t before = ::umask(umask);
        const auto first = createMovieTemporary(dir / "main.mp4");
        const auto second = createMovieTemporary(dir / "main.mp4");
        ::umask(before);
        EXPECT_NE(first, second);
        for (const auto& made : {first, second}) {
            EXPECT_EQ(made.parent_path(), dir.path());
            EXPECT_TRUE(isMovieTemporaryOf(made.filename().string(), "main.mp4")) << made;
            struct stat st {};
            ASSERT_EQ(::stat(made.c_str(), &st), 0);
            // New files start from 0666 and lose the umask's bits: 022 gives 0644, 027 gives 0640
            // and 077 gives 0600.
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~umask) << made;
            EXPECT_EQ(st.st_size, 0);
        }
        // Clearing both files here also keeps the count at 2 for the next round, which uses the
        // same folder.
        EXPECT_EQ(removeMovieTemporariesOf(dir / "main.mp4"), 2);
    }
    try {
        createMovieTemporary(dir / "missing" / "main.mp4");
        FAIL() << "expected a failure";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT) << e.what();
    }
}

TEST(FileDigest, TheMD5OfAWholeFileInAnyChunkSize) {
    TempDir dir;
    std::ofstream(dir / "empty");
    std::ofstream(dir / "abc") << "abc";
    struct Case {
        const char* name;
        std::size_t chunk;
        const char* hex;
    };
    // "abc" is three bytes: chunks of 1 and 3 divide it evenly, while chunks of 2 leave a last
    // short read of one byte. The digest must not depend on where the reads split.
    const Case cases[] = {
        {"empty", filedigest::defaultChunk, "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
        {"abc", 2, "900150983cd24fb0d6963f7d28e17f72"},
        {"abc", 3, "900150983cd24fb0d6963f7d28e17f72"},
        {"abc", filedigest::defaultChunk, "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(c.chunk));
        EXPECT_EQ(filedigest::md5(dir / c.name, c.chunk).hex(), c.hex);
    }
    // Base64 encodes the 16 raw digest bytes, not the 32 hex characters, hence 24 characters
    // ending in "==".
    EXPECT_EQ(filedigest::md5(dir / "abc").base64(), "kAFQmDzST7DWlj99KOF/cg==");
    EXPECT_THROW(filedigest::md5(dir / "missing"), std::system_error);
    EXPECT_THROW(filedigest::md5(dir.path()), std::system_error); // a folder cannot be read as a file

    // A FIFO under a clip's name is refused, not waited on for a writer.
    const Fifo fifo(dir / "GX010001.MP4");
    bool refused = false;
    // A plain blocking open of a FIFO for reading waits until a writer opens it. The time limit
    // turns such a wait into a failed check.
    EXPECT_TRUE(fifo.endsWithin([&] {
        try {
            filedigest::md5(fifo.path());
        } catch (const std::system_error&) {
            refused = true;
        }
    })) << "the digest waited for a writer";
    EXPECT_TRUE(refused);
}

TEST(FileDigest, ADescriptorIsHashedFromItsStartAndKeepsItsPosition) {
    TempDir dir;
    std::ofstream(dir / "abc") << "abc";
    const int fd = ::open((dir / "abc").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char first = 0;
    // This moves the descriptor's offset to 1. A digest that started at the current offset would
    // cover only "bc".
    ASSERT_EQ(::read(fd, &first, 1), 1);
    EXPECT_EQ(filedigest::md5(fd).hex(), "900150983cd24fb0d6963f7d28e17f72");
    // Seeking by 0 from the current position reports the offset without moving it.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1);
    ::close(fd);
    EXPECT_THROW(filedigest::md5(-1), std::system_error);
}

} // namespace
} // namespace vlm::test
