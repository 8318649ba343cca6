/*
 * Pins down string helpers that count in characters as a reader sees them, not in bytes or code
 * points, and that treat canonically equivalent spellings as equal. Slicing, searching and cutting
 * all follow this rule. The number and Base64 parsers are strict: text that is not wholly valid
 * gives no value instead of a partial one.
 */
#include "TYHelpers/StringHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vlm;

TEST(StringHelpers, SlicesByCharacter) {
    struct Case { const char* name; std::string got; std::string expected; };
    const std::string hello = "hello";
    // slice leaves out its end and sliceThrough includes it, so 1 and 3 give "el" and "ell".
    // Indexes outside the text do not fail: a slice ending past the last character returns the
    // whole text, so 3..<10 gives "hello" and not "lo", while a suffix starting past the end is
    // empty and one starting below 0 is everything.
    const Case cases[] = {
        {"1..<3", text::slice(hello, 1, 3), "el"},
        {"3..<10", text::slice(hello, 3, 10), "hello"},
        {"1...3", text::sliceThrough(hello, 1, 3), "ell"},
        {"...1", text::prefixThrough(hello, 1), "he"},
        {"..<0", text::prefixUpTo(hello, 0), ""},
        {"2...", text::suffixFrom(hello, 2), "llo"},
        {"9...", text::suffixFrom(hello, 9), ""},
        {"-1...", text::suffixFrom(hello, -1), "hello"},
        {"at 1", text::at(hello, 1), "e"},
        // "é" as e + combining accent is one character.
        {"combining", text::at("ae\xCC\x81z", 1), "e\xCC\x81"},
        {"emoji", text::slice("a\xF0\x9F\x98\x80z", 1, 2), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
    EXPECT_EQ(text::fullRange("\xF0\x9F\x98\x80"), (text::Range{0, 1}));
    // Four bytes and three code points, but two characters: "a", and "e" with its accent.
    EXPECT_EQ(text::count("ae\xCC\x81"), 2u);
}

TEST(StringHelpers, SearchPrefixSuffixAndCounting) {
    EXPECT_FALSE(text::contains("Hello", "hell"));
    EXPECT_TRUE(text::contains("Hello", "Hell"));
    EXPECT_TRUE(text::contains("caf\xC3\xA9", "cafe\xCC\x81")) << "canonically equivalent";
    // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, and the one at 1 is not counted.
    EXPECT_EQ(text::occurences("aaaa", "aa"), 2);
    EXPECT_EQ(text::occurences("abcabc", "x"), 0);
    EXPECT_EQ(text::deletingPrefix("abc", ""), "abc");
    EXPECT_EQ(text::deletingSuffix("abc", ""), "abc");
    EXPECT_EQ(text::deletingPrefix("abc", "abcd"), "abc");
    EXPECT_EQ(text::deletingPrefix("abc", "ab"), "c");
    EXPECT_EQ(text::deletingSuffix("abc", "bc"), "a");
    // The prefix spells its accent in one code point (5 bytes), the text in two (6 bytes). The cut
    // must be measured in the text; removing 5 bytes would leave half an accent behind.
    EXPECT_EQ(text::deletingPrefix("cafe\xCC\x81-x", "caf\xC3\xA9"), "-x");
    EXPECT_EQ(text::capitalizingFirstLetter("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(text::capitalizingFirstLetter(""), "");
    EXPECT_EQ(text::nilIfEmpty(""), std::nullopt);
    EXPECT_EQ(text::nilIfEmpty("a"), "a");

    std::string s = "abcdef";
    // The limit covers the kept text only, so the trailing mark comes on top: 3 characters plus 3.
    // Text exactly at the limit, as in the next case, gets no mark.
    text::truncate(s, 3, "...");
    EXPECT_EQ(s, "abc...");
    s = "abcdef";
    text::truncate(s, 6, "...");
    EXPECT_EQ(s, "abcdef");
    text::truncate(s, 2);
    EXPECT_EQ(s, "ab");
}

TEST(StringHelpers, Numbers) {
    struct Case { const char* text; std::optional<std::int64_t> value; bool integer; };
    // The two columns differ on purpose: parseInt accepts "+7", "007" and "-0", while isInteger
    // wants the form the number itself would print as. The last two rows are the smallest 64-bit
    // value, which fits, and one more than the largest, which does not.
    const Case cases[] = {
        {"", std::nullopt, false},      {"+", std::nullopt, false},     {"12a", std::nullopt, false},
        {"0", 0, true},                 {"42", 42, true},               {"-7", -7, true},
        {"+7", 7, false},               {"007", 7, false},              {"-0", 0, false},
        {" 7", std::nullopt, false},    {"7.0", std::nullopt, false},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), true},
        {"9223372036854775808", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::parseInt(c.text), c.value);
        EXPECT_EQ(text::isInteger(c.text), c.integer);
    }
    EXPECT_EQ(text::parseFloat(" 1.5"), std::nullopt);
    EXPECT_EQ(text::parseFloat("1.5"), 1.5f);
    EXPECT_EQ(text::parseFloat("1.5 "), std::nullopt);
    EXPECT_EQ(text::parseFloat("1e3"), 1000.0f);
    EXPECT_EQ(text::parseFloat(""), std::nullopt);
    EXPECT_TRUE(std::isinf(*text::parseFloat("inf")));
    EXPECT_EQ(text::description(5), "5");
    EXPECT_EQ(text::description(1.5), "1.5");
    // A whole double keeps its ".0", which tells it apart from the integer 5 above.
    EXPECT_EQ(text::description(1.0), "1.0");
    EXPECT_EQ(text::description(true), "true");
}

TEST(StringHelpers, EncodingsAndRandom) {
    EXPECT_EQ(text::md5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(text::md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(text::toBase64("hi?"), "aGk/");
    EXPECT_EQ(text::fromBase64("aGk/"), "hi?");
    // Neither a trailing line break nor missing padding is forgiven; "aGk" would need a closing
    // "=".
    EXPECT_EQ(text::fromBase64("aGk/\n"), std::nullopt);
    EXPECT_EQ(text::fromBase64("aGk"), std::nullopt);
    EXPECT_EQ(text::fromBase64("/w=="), std::nullopt) << "byte 0xFF is no UTF-8";
    EXPECT_EQ(text::random(0), "");
    const auto r = text::random(16);
    EXPECT_EQ(r.size(), 16u);
    // isalnum is undefined for negative values other than EOF, and char may be signed, hence the
    // cast.
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
    // A key without a translation comes back as it is.
    EXPECT_EQ(text::localizedString("Some key"), "Some key");
}
