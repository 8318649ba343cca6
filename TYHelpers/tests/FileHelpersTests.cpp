#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/DateHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DispatchHelpers.h"
#include "TYHelpers/FileManager.h"
#include "TYHelpers/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace vlm;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// Runs with TZ set, restoring it afterwards.
struct TimeZone {
    std::optional<std::string> saved;
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            saved = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (saved)
            ::setenv("TZ", saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
};
} // namespace

TEST(DataHelpers, Md5ReproducesTheRfcSuite) {
    struct Case {
        const char* input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(md5String(QByteArray(c.input)), c.digest);
        EXPECT_EQ(md5Data(QByteArray(c.input)).size(), 16);
    }
}

TEST(DataHelpers, TextDecoding) {
    EXPECT_EQ(utf8String(QByteArray("h\xC3\xA9", 3)), "h\xC3\xA9");
    EXPECT_EQ(utf8String(QByteArray("\xC3\x28", 2)), std::nullopt);
    EXPECT_EQ(utf16String(QByteArray("\xFF\xFEh\0i\0", 6)), "hi");
    EXPECT_EQ(utf16String(QByteArray("\xFE\xFF\0h\0i", 6)), "hi");
    EXPECT_EQ(utf16String(QByteArray("h\0i", 3)), std::nullopt);
}

TEST(DataHelpers, ReadsTextFilesWhole) {
    test::TempDir dir;
    std::ofstream(dir / "text.txt", std::ios::binary) << "line one\r\nline two";
    EXPECT_EQ(readTextFile(dir / "text.txt"), std::string("line one\r\nline two"));
    const std::string withZero("a\0b", 3);
    std::ofstream(dir / "zero.bin", std::ios::binary) << withZero;
    EXPECT_EQ(readTextFile(dir / "zero.bin"), withZero);
    EXPECT_EQ(readTextFile(dir / "missing.txt"), std::nullopt);
}

TEST(DataHelpers, WritesWholeAndMakesTheFoldersFirst) {
    test::TempDir dir;
    auto target = dir / "x" / "y" / "z.bin";
    writeWithIntermediaryDirectories(QByteArray("first"), target);
    EXPECT_EQ(test::readText(target), "first");
    writeWithIntermediaryDirectories(QByteArray("second, longer"), target);
    EXPECT_EQ(test::readText(target), "second, longer");
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "x" / "y"), fs::directory_iterator()), 1);
    std::ofstream(dir / "file") << "a file where a folder should be";
    EXPECT_THROW(writeWithIntermediaryDirectories(QByteArray("x"), dir / "file" / "z.bin"), fs::filesystem_error);
}

TEST(FileManager, SaveRefusesEmptyDataUnlessAllowed) {
    test::TempDir dir;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FileManager::save(QByteArray(), dir / "empty.txt", false, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "attempted to save an empty file : " + (dir / "empty.txt").string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "empty.txt"));
    EXPECT_TRUE(FileManager::save(QByteArray(), dir / "empty.txt", false, true));
    EXPECT_TRUE(fs::exists(dir / "empty.txt"));
    EXPECT_TRUE(FileManager::save(QByteArray("data"), dir / "a" / "b.txt", true, false));
    EXPECT_EQ(test::readText(dir / "a" / "b.txt"), "data");
    EXPECT_FALSE(FileManager::save(QByteArray("data"), dir / "missing" / "b.txt", false, false));
}

TEST(FileManager, UniquePathCountsFromOne) {
    test::TempDir dir;
    EXPECT_EQ(FileManager::uniquePath(dir / "a.txt"), dir / "a.txt");
    std::ofstream(dir / "a.txt") << "";
    std::ofstream(dir / "a_1.txt") << "";
    EXPECT_EQ(FileManager::uniquePath(dir / "a.txt"), dir / "a_2.txt");
    std::ofstream(dir / "notes") << "";
    EXPECT_EQ(FileManager::uniquePath(dir / "notes"), dir / "notes_1.");
}

TEST(FileManager, SizesDatesAndFolders) {
    test::TempDir dir;
    EXPECT_FALSE(FileManager::fileIsDirectory(dir / "missing"));
    EXPECT_TRUE(FileManager::fileIsDirectory(dir.path()));
    EXPECT_EQ(FileManager::sizeOfFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(FileManager::modificationDateOfFile(dir / "missing"), std::nullopt);
    std::ofstream(dir / "five") << "12345";
    EXPECT_EQ(FileManager::sizeOfFile(dir / "five"), 5);
    EXPECT_FALSE(FileManager::fileIsDirectory(dir / "five"));
    EXPECT_TRUE(FileManager::modificationDateOfFile(dir / "five").has_value());

    auto made = FileManager::createTemporaryDirectory("frames");
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(made.filename(), "frames");
    EXPECT_EQ(made.parent_path().parent_path(), fs::temp_directory_path());
    EXPECT_EQ(made.parent_path().filename().string().size(), 36u);
    EXPECT_EQ(made.parent_path().filename().string(), QString::fromStdString(made.parent_path().filename().string())
                                                          .toUpper()
                                                          .toStdString());
    fs::remove_all(made.parent_path());
}

TEST(DateHelpers, PastAndFutureAgainstTheClock) {
    auto clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> useClock(clock);
    const Date now = clock->now();
    EXPECT_TRUE(isInThePast(now - 1h));
    EXPECT_DOUBLE_EQ(secondsAgo(now - 1h), 3600.0);
    EXPECT_TRUE(isInTheFuture(now + 1h));
    EXPECT_DOUBLE_EQ(secondsAgo(now + 1h), -3600.0);
    EXPECT_FALSE(isInThePast(now));
    EXPECT_FALSE(isInTheFuture(now));
    EXPECT_DOUBLE_EQ(secondsBetween(now, now - 90s), 90.0);
}

TEST(DateHelpers, CalendarDatesInTheLocalZone) {
    TimeZone zone("Europe/Berlin");
    EXPECT_EQ(dateWith(2024, 2, 29, 12, 0), utcDate(2024, 2, 29, 11, 0));
    EXPECT_EQ(dateWith(2023, 2, 29, 12, 0), std::nullopt);
    EXPECT_EQ(dateWith(2024, 4, 31, 12, 0), std::nullopt);
    EXPECT_EQ(dateWith(2024, 13, 1, 12, 0), std::nullopt);
    // 02:30 does not exist on 31 March 2024 in Berlin: the next existing time is 03:00 (01:00 UTC).
    EXPECT_EQ(dateWith(2024, 3, 31, 2, 30), utcDate(2024, 3, 31, 1, 0));
    // 02:30 happens twice on 27 October 2024: the first is still summer time (00:30 UTC).
    EXPECT_EQ(dateWith(2024, 10, 27, 2, 30), utcDate(2024, 10, 27, 0, 30));

    auto clock = std::make_shared<TestClock>(utcDate(2024, 3, 14, 20, 0));
    Dependencies::Override<ClockKey> useClock(clock);
    EXPECT_EQ(todayAt(9, 30), utcDate(2024, 3, 14, 8, 30));
    EXPECT_EQ(todayAt(25, 0), std::nullopt);
    EXPECT_EQ(todayAt(9, 60), std::nullopt);
}

TEST(DateHelpers, UtcDatesFromCalendarFields) {
    EXPECT_EQ(utcDate(2024, 3, 7, 14, 5, 9).time_since_epoch(), std::chrono::seconds(1709820309));
    // 30 February rolls over into March.
    EXPECT_EQ(utcDate(2024, 2, 30, 0, 0), utcDate(2024, 3, 1, 0, 0));
    EXPECT_EQ(utcDate(2024, 3, 1, 0, 0).time_since_epoch(), std::chrono::seconds(1709251200));
}

TEST(DateHelpers, TextForms) {
    TimeZone zone("UTC");
    const Date d = utcDate(2024, 3, 7, 14, 5, 9);
    EXPECT_EQ(shortDateTimeString(d), "Mar-07 14:05:09");
    EXPECT_EQ(fixedShortDateTimeString(d), shortDateTimeString(d));
    EXPECT_EQ(timeString(d), "14:05");
    EXPECT_EQ(localTimeString(d), "14:05");
    EXPECT_EQ(presentableShortDateString(d), "3/7/24");
    EXPECT_EQ(presentableTimeString(d), "2:05 PM");
}

TEST(DispatchHelpers, AsyncAfterRunsOnceOnTheMainThreadWhenTheClockSaysSo) {
    auto clock = std::make_shared<TestClock>();
    int runs = 0;
    asyncAfter(2.5, [&] { ++runs; }, clock);
    clock->advance(2s);
    EXPECT_EQ(runs, 0);
    clock->advance(500ms);
    EXPECT_EQ(runs, 1);
    clock->advance(10s);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clock->pendingTimers(), 0u);
}
