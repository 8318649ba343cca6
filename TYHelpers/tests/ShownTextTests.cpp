#include "TYHelpers/ShownText.h"

#include "TYHelpers/Utf8.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vlm;

namespace {

const std::string rlo = "\xE2\x80\xAE";  // U+202E RIGHT-TO-LEFT OVERRIDE
const std::string lri = "\xE2\x81\xA6";  // U+2066 LEFT-TO-RIGHT ISOLATE
const std::string pdi = "\xE2\x81\xA9";  // U+2069 POP DIRECTIONAL ISOLATE
const std::string lre = "\xE2\x80\xAA";  // U+202A LEFT-TO-RIGHT EMBEDDING

// Control characters are dropped wherever they stand; every other character, and bytes that are not UTF-8, stay.
TEST(ShownText, DropsC0AndBidirectionalControlsOnly) {
    struct Case {
        const char* name;
        std::string read;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "GX010001.MP4", "GX010001.MP4"},
        {"markup stays (views show it as plain text)", "<img src=a>GX010001.MP4", "<img src=a>GX010001.MP4"},
        {"NUL inside", std::string("Ann\0Smith", 9), "AnnSmith"},
        {"every C0 control", [] { std::string s; for (char c = 0; c < 0x20; ++c) s += c; return s + "x"; }(), "x"},
        {"line breaks and tabs", "Ann\r\n\tSmith", "AnnSmith"},
        {"right-to-left override", "photo" + rlo + "gpj.exe", "photogpj.exe"},
        {"each embedding, override and isolate",
         "\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD" "d\xE2\x80\xAE" "e\xE2\x81\xA6" "f\xE2\x81\xA7"
         "g\xE2\x81\xA8" "h\xE2\x81\xA9",
         "abcdefgh"},
        // Neighbours of the ranges are ordinary characters.
        {"U+2029, U+202F, U+2065 and U+206A stay", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"DEL and U+200F stay", "a\x7F\xE2\x80\x8F" "b", "a\x7F\xE2\x80\x8F" "b"},
        {"accents and emoji", "Zo\xC3\xAB \xF0\x9F\xAA\x82", "Zo\xC3\xAB \xF0\x9F\xAA\x82"},
        {"bytes that are not UTF-8", "caf\xE9\x01\xFF", "caf\xE9\xFF"},
        {"a cut-short override is no override", "a\xE2\x80", "a\xE2\x80"},
        {"isolated name", lri + "Ann" + pdi, "Ann"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::shownText(c.read), c.shown);
        EXPECT_EQ(text::shownText(text::shownText(c.read)), c.shown) << "made once is made";
    }
    const auto shown = text::shownText(QString::fromStdString(lre + "Ann\tSmith" + rlo));
    EXPECT_EQ(shown, QStringLiteral("AnnSmith"));
}

// The bound applies to what is shown, cut on a character boundary and logged under the caller's name.
TEST(ShownText, IsKeptWithinItsBoundWithALine) {
    std::string read;
    while (read.size() < 1200)
        read += rlo + "\xC3\xA9" + "A";  // the override goes, then three bytes a turn
    test::LogCapture log;
    const auto shown = text::shownText(read, "Booking: name");
    EXPECT_EQ(shown.size(), 255u);
    EXPECT_TRUE(isValidUtf8(std::string_view(shown)));
    EXPECT_EQ(shown.find(rlo), std::string::npos);
    const auto lines = log.texts();
    const std::string line = "Booking: name of " + std::to_string(read.size() / 6 * 3) + " bytes cut to 255 bytes";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << testing::PrintToString(lines);

    test::LogCapture other;
    const std::string whole(text::maxShownTextBytes, 'a');
    EXPECT_EQ(text::shownText(whole + rlo + "\n"), whole) << "controls do not count against the bound";
    EXPECT_EQ(text::shownText(whole + "b", "Name", 4), "aaaa");
    EXPECT_EQ(other.texts(), std::vector<std::string>{"Name of 257 bytes cut to 4 bytes"});
}

} // namespace
