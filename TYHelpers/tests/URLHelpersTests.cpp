/*
 * Pins down how URLs are taken apart and rebuilt: the query as a list of named items, the
 * treatment of plus signs, paths and ports, and file bookmarks. Much of it concerns the difference
 * between an absent query or value and an empty one. Most query tests start from withQuery(),
 * which puts an already encoded query on a fixed base URL.
 */
#include "TYHelpers/URLHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vlm;

namespace {
URLComponents withQuery(const char* query) {
    URLComponents c("https", "api.example.com", std::nullopt, "items");
    // Goes in as encoded text, so a raw "+" or a name without "=" reaches the test unchanged.
    c.setPercentEncodedQuery(QString(query));
    return c;
}
} // namespace

TEST(URLHelpers, Directory) {
    EXPECT_EQ(directory(QUrl::fromLocalFile("/a/b/c.txt")).path(), "/a/b/");
    EXPECT_EQ(directory(QUrl::fromLocalFile("/a/b/")).path(), "/a/b/");
}

TEST(URLHelpers, QueryByName) {
    auto c = withQuery("page=1&q=x&page=3");
    // Setting a name drops every item that has it and puts the new one at the end: page=1 and
    // page=3 both go, q=x stays, page=2 follows.
    c.setQueryValue("page", QString("2"));
    EXPECT_EQ(c.percentEncodedQuery(), "q=x&page=2");

    auto single = withQuery("q=x");
    // Removing the last item removes the query itself, so the URL ends without a "?".
    single.setQueryValue("q", std::nullopt);
    EXPECT_EQ(single.percentEncodedQuery(), std::nullopt);
    EXPECT_EQ(single.url()->toString(), "https://api.example.com/items");

    // The first item with the name decides, even when a later one has a value. "k" without "=" has
    // no value, "k=" has an empty one, and "K" is a different name.
    EXPECT_EQ(withQuery("k&k=2").queryValue("k"), std::nullopt) << "the first item has no value";
    EXPECT_EQ(withQuery("k=&k=2").queryValue("k"), "");
    EXPECT_EQ(withQuery("K=1&k=2").queryValue("k"), "2");

    auto encoded = withQuery("");
    encoded.setQueryValue("from", QString("2024-01-01T00:00:00+01:00"));
    encoded.setQueryValue("name", QString("a&b=c d"));
    // The colons and the plus stay raw, while "&", "=" and the space inside a value are escaped so
    // that they can't split the item.
    EXPECT_EQ(encoded.percentEncodedQuery(), "from=2024-01-01T00:00:00+01:00&name=a%26b%3Dc%20d");
    EXPECT_EQ(encoded.queryValue("name"), "a&b=c d");
    // Many servers read a raw "+" in a query as a space. As %2B it survives them, and the decoded
    // value here stays the same.
    encoded.encodePlusses();
    EXPECT_EQ(encoded.queryValue("from"), "2024-01-01T00:00:00+01:00");
    EXPECT_TRUE(encoded.url()->toString(QUrl::FullyEncoded).contains("%2B01:00"));
}

TEST(URLHelpers, PlusFixes) {
    auto a = withQuery("a+b");
    a.encodePlusses();
    EXPECT_EQ(a.percentEncodedQuery(), "a%2Bb");
    auto b = withQuery("a+b");
    b.treatUnencodedPlussesAsSpaces();
    EXPECT_EQ(b.percentEncodedQuery(), "a%20b");
    // Without a query there is nothing to encode, and the call must not create an empty one.
    URLComponents none("https", "h");
    none.encodePlusses();
    EXPECT_EQ(none.percentEncodedQuery(), std::nullopt);
}

TEST(URLHelpers, BuildingAndAppending) {
    URLComponents c("https", "example.com", 8443, "api/items");
    EXPECT_EQ(c.path(), "/api/items");
    EXPECT_EQ(c.port(), 8443);
    EXPECT_EQ(URLComponents("https", "example.com", std::nullopt, "").path(), "");
    EXPECT_EQ(c.url()->toString(), "https://example.com:8443/api/items");

    // Unlike setQueryValue, appending keeps the item that already has this name.
    const auto appended = appendingQueryItem(QUrl("https://example.com/x?k=1"), {"k", QString("v")});
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->query(QUrl::FullyEncoded), "k=1&k=v");
}

TEST(URLHelpers, BookmarksGoStaleWhenTheFileIsReplaced) {
    test::TempDir dir;
    const auto path = dir / "folder";
    std::filesystem::create_directory(path);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path.string()));
    const auto mark = bookmark(url);
    ASSERT_TRUE(mark);
    EXPECT_EQ(urlFromBookmark(mark), url);
    EXPECT_EQ(urlFromBookmark(std::nullopt), std::nullopt);

    // Made while the first folder still exists, so the two can't share a file system identity such
    // as an inode number. After the rename only the path is the same.
    std::filesystem::create_directory(dir / "other");
    std::filesystem::remove(path);
    std::filesystem::rename(dir / "other", path);
    EXPECT_EQ(urlFromBookmark(mark), std::nullopt) << "another folder in its place";

    // The failure is reported on standard output as well as by the empty result, so capturing has
    // to begin before the call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(bookmark(QUrl::fromLocalFile("/no/such/thing")), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error making bookmark: /no/such/thing does not exist\n");
    EXPECT_EQ(accessSecurityScopedResource(url, [](const QUrl& u) { return u.path(); }), url.path());
}
