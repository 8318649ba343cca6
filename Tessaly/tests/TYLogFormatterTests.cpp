/*
 * Checks the line the formatter makes of a log message and its count of the loggers that use it.
 * The format test runs one table through a fixed message time, so a row differs from another only
 * in flag, file, text and time stamp setting. The count test follows one formatter while loggers
 * take it, give it up and are destroyed.
 */
#include "Tessaly/TYLogFormatter.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace vlm;

namespace {

// 14 March (this year) 09:26:53 local time.
std::chrono::system_clock::time_point march14() {
    std::tm local{};
    // Years count from 1900 and months from 0, so 124 and 2 mean March 2024.
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 9;
    local.tm_min = 26;
    local.tm_sec = 53;
    // With -1, mktime works out daylight saving itself, so the hour stays 9 in any zone.
    local.tm_isdst = -1;
    // The 640 milliseconds must be dropped, not rounded: the table expects second 53, not 54.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(640);
}

log::Message message(unsigned flag, std::string text, std::string file) {
    return log::Message{std::move(text), flag, std::move(file), "upload()", 42, march14()};
}

} // namespace

TEST(TYLogFormatter, LineFormatTable) {
    struct Case {
        const char* name;
        bool showTimestamp;
        unsigned flag;
        std::string file;
        std::string text;
        std::string expected;
    };
    // The folder has to be cut off before the last dot is looked for: in "/a/v1.2/Thing" the only
    // dot belongs to the folder.
    const Case cases[] = {
        {"warning with time stamp", true, log::Warning, "/src/Velmora/Uploader.swift", "disk low",
         "03-14 09:26:53 W [Uploader] disk low"},
        {"warning without time stamp", false, log::Warning, "/src/Velmora/Uploader.swift", "disk low",
         "W [Uploader] disk low"},
        {"error tag", false, log::Error, "/a/Thing.cpp", "x", "E! [Thing] x"},
        {"info tag", false, log::Info, "/a/Thing.cpp", "x", "I [Thing] x"},
        {"debug tag", false, log::Debug, "/a/Thing.cpp", "x", "D [Thing] x"},
        {"verbose tag", false, log::Verbose, "/a/Thing.cpp", "x", "V [Thing] x"},
        {"flag value 3 is not a single flag", false, 3, "/a/Thing.cpp", "x", "V [Thing] x"},
        {"flag value 0", false, 0, "/a/Thing.cpp", "x", "V [Thing] x"},
        {"only the last dot goes", false, log::Info, "/a/b/Thing.tests.ext", "x", "I [Thing.tests] x"},
        {"no dot keeps the whole component", false, log::Info, "/a/b/Makefile", "x", "I [Makefile] x"},
        {"a dotted folder is not the file", false, log::Info, "/a/v1.2/Thing", "x", "I [Thing] x"},
        {"two lines after one prefix", false, log::Info, "/a/Thing.cpp", "first\nsecond",
         "I [Thing] first\nsecond"},
        {"two lines with time stamp", true, log::Error, "/a/Thing.cpp", "first\nsecond",
         "03-14 09:26:53 E! [Thing] first\nsecond"},
        {"empty text keeps the prefix", false, log::Info, "/a/Thing.cpp", "", "I [Thing] "},
        {"text is not escaped", false, log::Info, "/a/Thing.cpp", "100% \"done\" [ok]",
         "I [Thing] 100% \"done\" [ok]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TYLogFormatter formatter(c.showTimestamp);
        EXPECT_EQ(formatter.format(message(c.flag, c.text, c.file)), c.expected);
    }
}

TEST(TYLogFormatter, CountsTheLoggersItIsAttachedTo) {
    struct NullLogger : log::Logger {
        void write(const log::Message&) override {}
    };
    auto formatter = std::make_shared<TYLogFormatter>(false);
    EXPECT_EQ(formatter->loggerCount(), 0);
    {
        // The inner block ends both loggers before the last check. By then b has already given the
        // formatter up, so only a may lower the count, from 1 to 0.
        NullLogger a, b;
        a.setFormatter(formatter);
        b.setFormatter(formatter);
        EXPECT_EQ(formatter->loggerCount(), 2);
        b.setFormatter(nullptr);
        EXPECT_EQ(formatter->loggerCount(), 1);
    }
    EXPECT_EQ(formatter->loggerCount(), 0);
}
