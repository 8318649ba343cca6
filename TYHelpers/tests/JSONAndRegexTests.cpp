/*
 * Compares the JSON and regular expression helpers with literal results; text positions count
 * UTF-16 units, as in QString.
 */
#include "TYHelpers/JSONHelpers.h"
#include "TYHelpers/RegexHelpers.h"

#include <gtest/gtest.h>

using namespace vlm;

TEST(JSONHelpers, PrettySortedWithoutEscapedSlashes) {
    // ordered_json keeps insertion order, so adding "b" first shows that the sorting is done by
    // prettyJSON.
    nlohmann::ordered_json record;
    record["b"] = 1;
    record["a"] = "a/b";
    EXPECT_EQ(prettyJSON(record), "{\n  \"a\": \"a/b\",\n  \"b\": 1\n}");
    EXPECT_EQ(prettyJSON(nlohmann::json(record)), prettyJSON(record));
}

TEST(RegexHelpers, WholeTextMatching) {
    const QRegularExpression none("zzz");
    EXPECT_TRUE(matches(none, "abc").empty());
    EXPECT_EQ(numberOfMatches(none, "abc"), 0);
    EXPECT_FALSE(firstMatch(none, "abc"));
    EXPECT_EQ(rangeOfFirstMatch(none, "abc"), (TextRange{TextRange::notFound, 0}));

    const QRegularExpression ab("(a)(b)");
    const auto m = firstMatch(ab, "xab");
    ASSERT_TRUE(m);
    EXPECT_EQ(groups(*m), (QStringList{"ab", "a", "b"}));
    // The range is a start and a length: "ab" begins at 1 and is 2 long.
    EXPECT_EQ(rangeOfFirstMatch(ab, "xab"), (TextRange{1, 2}));

    // An emoji is two UTF-16 units; a match right at the end is still found.
    const QString withEmoji = QString::fromUtf8("\xF0\x9F\x98\x80 end");
    // Two units for the emoji and one for the space put "end" at 3.
    EXPECT_EQ(rangeOfFirstMatch(QRegularExpression("end"), withEmoji), (TextRange{3, 3}));
    EXPECT_EQ(numberOfMatches(QRegularExpression("\\d"), "a1b22"), 3);

    const auto partial = firstMatch(QRegularExpression("(x)?(y)"), "y");
    ASSERT_TRUE(partial);
    // A group that took no part keeps its place as an empty string, so later groups keep their
    // numbers.
    EXPECT_EQ(groups(*partial), (QStringList{"y", "", "y"}));
}
