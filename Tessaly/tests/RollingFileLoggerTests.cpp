/*
 * Runs the file logger against a temporary folder and a clock that moves only when told to, so
 * ages and file names are exact. Most tests write lines, advance the clock or force a roll-over,
 * and then compare the files on disk, newest first. Unless a test sets a formatter, the message
 * text itself is what lands in the file, which keeps byte counts predictable.
 */
#include "Tessaly/RollingFileLogger.h"
#include "Tessaly/TYLogFormatter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vlm;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "com.TessalySoftware.Velmora";

// The path and severity give the "I [Thing] " seen in tests that set the formatter.
log::Message line(std::string text) {
    return log::Message{std::move(text), log::Info, "/src/Thing.cpp", "f()", 1, {}};
}

// Members are destroyed in reverse order, so the logger closes its file before the temporary
// folder goes.
struct Fixture {
    test::TempDir dir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::unique_ptr<RollingFileLogger> logger;

    explicit Fixture(unsigned files = 9) { reopen(files); }
    // Stands in for a new process: a fresh logger with no open file, on the same folder and clock.
    void reopen(unsigned files = 9) {
        LogFileManager manager(dir.path(), kPrefix);
        manager.setMaximumNumberOfFiles(files);
        logger = std::make_unique<RollingFileLogger>(std::move(manager), clock);
    }
    std::vector<LogFileManager::LogFile> files() { return logger->fileManager().sortedLogFiles(); }
};

} // namespace

TEST(LogFileManager, NamesFilesAfterThePrefixAndUtcCreationTime) {
    LogFileManager manager("/tmp", kPrefix);
    // 2023-11-14 22:13:20.045 UTC
    auto t = Clock::TimePoint(std::chrono::seconds(1'700'000'000)) + 45ms;
    EXPECT_EQ(manager.fileName(t), "com.TessalySoftware.Velmora 2023-11-14--22-13-20-045.log");
    EXPECT_EQ(manager.creationTime(manager.fileName(t)), t);
    EXPECT_EQ(manager.creationTime("other 2023-11-14--22-13-20-045.log"), std::nullopt);
    // As long as a valid name, so it is the ending that gets it refused.
    EXPECT_EQ(manager.creationTime("com.TessalySoftware.Velmora 2023-11-14--22-13-20-045.txt"), std::nullopt);
    // Its stamp has 28 characters instead of 24, so the length check already refuses it.
    EXPECT_EQ(manager.creationTime("com.TessalySoftware.Velmora notadate-xx-xx--xx-xx-xx-xxx.log"), std::nullopt);
}

TEST(RollingFileLogger, WritesEachLineOnceWithOneNewline) {
    Fixture f;
    f.logger->setFormatter(std::make_shared<TYLogFormatter>(false));
    f.logger->write(line("first"));
    f.logger->write(line("ends with newline\n"));
    auto empty = line("");
    // With the formatter in place an empty text would still become "I [Thing] " and be written;
    // without it the line is truly empty.
    f.logger->setFormatter(nullptr);
    f.logger->write(empty); // an empty line is not written
    auto file = f.logger->currentLogFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), f.dir.path());
    EXPECT_EQ(test::readText(*file), "I [Thing] first\nI [Thing] ends with newline\n");
}

TEST(RollingFileLogger, StartsANewFileAtOneMebibyte) {
    Fixture f;
    const std::string kib(1023, 'x'); // 1 KiB with the newline
    for (int i = 0; i < 1024; ++i)
        f.logger->write(line(kib));
    // The last line brings the file to exactly 1 MiB, which closes it. Its successor appears only
    // with the next line, hence still one file.
    auto files = f.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 1024u * 1024u);
    f.logger->write(line("next"));
    files = f.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(test::readText(files[0].path), "next\n");
    EXPECT_EQ(files[1].size, 1024u * 1024u);
}

TEST(RollingFileLogger, StartsANewFileAfterADayOnTheClock) {
    Fixture f;
    f.logger->write(line("day one"));
    // One second short of the limit, so the file goes on; the further second below makes its age
    // exactly 86400 s, which is due.
    f.clock->advance(86399s);
    f.logger->write(line("still day one"));
    EXPECT_EQ(f.files().size(), 1u);
    f.clock->advance(1s);
    f.logger->write(line("day two"));
    auto files = f.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(test::readText(files[0].path), "day two\n");
    EXPECT_EQ(test::readText(files[1].path), "day one\nstill day one\n");
    EXPECT_EQ(files[0].created - files[1].created, Clock::Duration(86400s));
}

TEST(RollingFileLogger, ANewProcessGoesOnWithTheNewestFileWithinTheLimits) {
    Fixture f;
    f.logger->write(line("first run"));
    // An hour is well within the day, so the reopened logger appends to the same file.
    f.clock->advance(3600s);
    f.reopen();
    f.logger->write(line("second run"));
    auto files = f.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(test::readText(files[0].path), "first run\nsecond run\n");
    // A day later the newest file is too old for the next run.
    f.clock->advance(86400s);
    // The file is now 3600 + 86400 = 90000 s old, counted from its creation and not from the last
    // line.
    f.reopen();
    f.logger->write(line("third run"));
    EXPECT_EQ(f.files().size(), 2u);
}

TEST(RollingFileLogger, TheTenthFileMakesTheOldestGo) {
    Fixture f;
    std::vector<fs::path> made;
    for (int i = 0; i < 10; ++i) {
        f.logger->write(line("file " + std::to_string(i)));
        // Asked before the clock moves: a day later the call itself would start another file.
        made.push_back(*f.logger->currentLogFile());
        f.clock->advance(86400s);
    }
    auto files = f.files();
    ASSERT_EQ(files.size(), 9u);
    // The tenth file is the current one and counts, so only eight of the nine before it fit under
    // the limit of nine.
    EXPECT_FALSE(fs::exists(made[0]));
    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE(fs::exists(made[i])) << i;
    EXPECT_EQ(files[0].path, made[9]);
}

TEST(RollingFileLogger, KeepsAtMostTheConfiguredNumberOfFiles) {
    Fixture f(3);
    for (int i = 0; i < 6; ++i) {
        f.logger->write(line("x"));
        // The day makes the file due, so each round starts a new one; after the third, each new
        // file pushes one out.
        f.clock->advance(86400s);
    }
    EXPECT_EQ(f.files().size(), 3u);
}

TEST(RollingFileLogger, KeepsTheNewestFilesWithinTwentyMebibytes) {
    // A count limit of 30 is out of reach here, so only the total size can delete files.
    Fixture f(30);
    // Files of 3 MiB (one line each, so the size limit rolls after every line): 20 MiB hold six of them.
    const std::string big(3 * 1024 * 1024 - 1, 'x');
    // Deletion runs while the new file is still empty. After the eighth big line seven big files,
    // 21 MiB, are therefore on disk until the next file is started.
    for (int i = 0; i < 8; ++i) {
        f.logger->write(line(big));
        f.clock->advance(1s);
    }
    f.logger->write(line("current"));
    auto files = f.files();
    // When the current file was started the six newest big ones fitted in 20 MiB (18 MiB), a seventh not.
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(test::readText(files[0].path), "current\n");
    std::uintmax_t total = 0;
    for (const auto& file : files)
        total += file.size;
    EXPECT_LE(total, LogFileManager::defaultMaximumTotalSize);
}

TEST(RollingFileLogger, TheCurrentFileStaysEvenWhenAloneItIsOverTheTotal) {
    Fixture f;
    // Each file takes 501 bytes, so one alone is already over the total of 100.
    f.logger->fileManager().setMaximumTotalSize(100);
    f.logger->write(line(std::string(500, 'y')));
    f.logger->rollLogFile();
    f.clock->advance(1s);
    // The second file starts empty, but 0 + 501 exceeds 100 and the first one is deleted; the
    // second then grows past the limit and stays.
    f.logger->write(line(std::string(500, 'z')));
    auto files = f.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(test::readText(files[0].path), std::string(500, 'z') + "\n");
}

TEST(RollingFileLogger, FilesMadeWithinOneMillisecondGetDistinctOrderedNames) {
    Fixture f;
    f.logger->write(line("a"));
    // The clock stands still and the first file is within its limits, so only the forced roll-over
    // leads to a second one, whose name is taken and moves on by 1 ms.
    f.logger->rollLogFile();
    f.logger->write(line("b"));
    auto files = f.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(test::readText(files[0].path), "b\n");
    EXPECT_EQ(files[0].created - files[1].created, Clock::Duration(1ms));
}

TEST(RollingFileLogger, LeavesOtherFilesInTheFolderAlone) {
    // With a limit of one, every older log file is deleted, so a foreign file that was counted as
    // ours would go as well.
    Fixture f(1);
    std::ofstream(f.dir / "notes.txt") << "keep";
    // Has a valid stamp and ending, so only the prefix tells it apart.
    std::ofstream(f.dir / "other 2020-01-01--00-00-00-000.log") << "keep";
    for (int i = 0; i < 3; ++i) {
        f.logger->write(line("x"));
        f.clock->advance(86400s);
    }
    EXPECT_TRUE(fs::exists(f.dir / "notes.txt"));
    EXPECT_TRUE(fs::exists(f.dir / "other 2020-01-01--00-00-00-000.log"));
    EXPECT_EQ(f.files().size(), 1u);
}

TEST(RollingFileLogger, AFolderThatCannotBeMadeGivesNoFile) {
    test::TempDir dir;
    std::ofstream(dir / "blocker") << "a file where the folder should be";
    // A regular file sits in the path, so creating the folder fails whatever the user's rights
    // are.
    RollingFileLogger logger(LogFileManager(dir / "blocker" / "logs", kPrefix), std::make_shared<TestClock>());
    // The line is dropped without an exception, and the logger can still be asked for its file.
    logger.write(line("lost"));
    EXPECT_EQ(logger.currentLogFile(), std::nullopt);
}

TEST(RollingFileLogger, LogFilesAreReadableByTheOwnerOnly) {
    Fixture f;
    // A file an older version left readable to all is narrowed when this process goes on writing to it.
    auto older = f.dir / (std::string(kPrefix) + " 2023-11-14--22-13-19-000.log");
    // The name must not lie a day or more before the test clock's time, or the logger would start
    // a new file and leave this one's mode alone.
    std::ofstream(older) << "I [Thing] earlier\n";
    // Set explicitly, because the mode of a freshly created file depends on the umask.
    fs::permissions(older, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    f.logger->write(line("goes on"));
    EXPECT_EQ(fs::status(older).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    f.logger->rollLogFile();
    f.logger->write(line("new file"));
    auto files = f.files();
    ASSERT_EQ(files.size(), 2u);
    // Covers both ways to the mode 0600: the older file was narrowed on opening, the new one was
    // created with it.
    for (const auto& file : files) {
        SCOPED_TRACE(file.path.filename().string());
        EXPECT_EQ(fs::status(file.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
}
