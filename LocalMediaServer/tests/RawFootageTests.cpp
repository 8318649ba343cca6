#include "LocalMediaServer/RawFootage.h"
#include "LocalMediaServer/tests/ServerHarness.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vlm::test {
namespace {

class RawFootageTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    ServedFolder folder;
    std::filesystem::path imports = folder.dir / "imports";
    std::filesystem::path drive = folder.dir / "drive" / "imports";
    std::string big = patternBytes(25'000'000);
    std::shared_ptr<RawFilePathResolver> resolver =
        std::make_shared<RawFilePathResolver>([this] { return std::vector{imports, drive}; });
    RawFootageRoutes routes{resolver, [] { return std::string("0A0B0C0D-0000-4000-8000-000000000001"); },
                            "https://web.example:8443/"};
    std::uint16_t base = freePortRun(LocalMediaServer::portAttempts);
    LocalMediaServer server{[this] { return folder.list(); }, folder.folders(), base};

    void SetUp() override {
        writeFile(imports / "2024-05-01 Jump" / "GX010001.MP4", big);
        writeFile(drive / "2023-01-01 Old" / "clip.mov", "old clip");
        writeFile(imports / "2024-05-01 Jump" / "notes.txt", "notes");
        writeFile(folder.dir / "outside" / "raw.mp4", folder.secret);
        std::filesystem::create_symlink(folder.dir / "outside" / "raw.mp4", imports / "2024-05-01 Jump" / "link.mp4");
        std::filesystem::create_directory_symlink(folder.dir / "outside", imports / "Linked");
        server.addRouteMounter([this](http::Server& s) { routes.registerOn(s); });
        ASSERT_TRUE(server.start());
    }
    std::uint16_t port() { return *server.port(); }
    RawAnswer post(const std::string& body) {
        return rawRequest(port(), "POST /raw/check HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                  "application/json\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body);
    }
};

TEST_F(RawFootageTest, FilesWithRangesHeadAndDownloadNames) {
    const std::string path = "/raw/file/2024-05-01%20Jump/GX010001.MP4";
    auto a = get(port(), path);
    ASSERT_EQ(a.status, 200u);
    EXPECT_EQ(a.headers.at("content-type"), "video/mp4");
    EXPECT_EQ(a.headers.at("accept-ranges"), "bytes");
    EXPECT_EQ(a.headers.count("access-control-allow-origin"), 0u);
    EXPECT_TRUE(a.body == big);
    struct Case {
        std::string range;
        unsigned status;
        std::size_t first, length;
    };
    for (const auto& c : std::vector<Case>{{"bytes=0-", 206, 0, 10'000'000},
                                           {"bytes=100-199", 206, 100, 100},
                                           {"bytes=-100", 200, 0, 25'000'000},
                                           {"bytes=100-30000000", 206, 100, 24'999'900},
                                           {"bytes=30000000-", 200, 0, 25'000'000}}) {
        SCOPED_TRACE(c.range);
        a = get(port(), path, "Range: " + c.range + "\r\n");
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body.size(), c.length);
        EXPECT_TRUE(a.body == big.substr(c.first, c.length));
    }
    a = rawRequest(port(), "HEAD " + path + " HTTP/1.1\r\nRange: bytes=0-9\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.headers.at("content-length"), "25000000");
    EXPECT_TRUE(a.body.empty());
    a = get(port(), path + "?download&filename=a%22b%5Cc%0D%0Ad.mp4", "Range: bytes=0-0\r\n");
    EXPECT_EQ(a.headers.at("content-disposition"), "attachment; filename=\"abcd.mp4\"");
    a = get(port(), path + "?download=0", "Range: bytes=0-0\r\n");
    EXPECT_EQ(a.headers.at("content-disposition"), "attachment; filename=\"GX010001.MP4\"");
    a = get(port(), path + "?filename=x", "Range: bytes=0-0\r\n");
    EXPECT_EQ(a.headers.count("content-disposition"), 0u);
    EXPECT_EQ(get(port(), "/raw/file/2024-05-01%20Jump/notes.txt").headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(get(port(), "/raw/file/2023-01-01%20Old/clip.mov").body, "old clip"); // from the backup drive
}

TEST_F(RawFootageTest, HostileNamesLinksAndFoldersAreNotServed) {
    LogCapture log;
    for (const std::string t : {"/raw/file/2024-05-01%20Jump/..", "/raw/file/..%2F..%2Foutside/raw.mp4",
                                "/raw/file/a%5Cb/GX010001.MP4", "/raw/file/2024-05-01%20Jump/link.mp4",
                                "/raw/file/Linked/raw.mp4", "/raw/file/2024-05-01%20Jump/%00",
                                "/raw/file/2024-05-01%20Jump", "/raw/file/imports/2024-05-01%20Jump",
                                "/raw/file/.//GX010001.MP4"}) {
        SCOPED_TRACE(t);
        const auto a = get(port(), t);
        EXPECT_EQ(a.status, 404u);
        EXPECT_EQ(a.body.find(folder.secret), std::string::npos);
    }
    EXPECT_EQ(log.count("RawFilePathResolver: rejected unsafe components 2024-05-01 Jump/.."), 1u);
    EXPECT_EQ(log.count("RawFilePathResolver: rejected unsafe components a\\b/GX010001.MP4"), 1u);
    EXPECT_EQ(resolver->cachedFiles(), 0u);
}

// A file found but not readable (a failing disk): an error line names it and the viewer gets 500, not a hang.
TEST_F(RawFootageTest, AFileThatCannotBeReadIsAnErrorLineAnd500) {
    RawFootageRoutes failing{resolver, [] { return std::string("id"); }, "https://web.example:8443",
                             [](const std::filesystem::path&, const std::filesystem::path&, std::error_code& error)
                                 -> std::optional<RegularFile> {
                                 error = std::error_code(EIO, std::generic_category());
                                 return std::nullopt;
                             }};
    http::Request request;
    request.method = "GET";
    LogCapture log;
    const auto answer = failing.handleFile(request, "2024-05-01 Jump", "GX010001.MP4");
    EXPECT_EQ(answer.status, 500u);
    EXPECT_EQ(log.count("RawFootageRoutes: failed to serve 2024-05-01 Jump/GX010001.MP4: Input/output error"), 1u);
    // A name that is not there stays a plain 404 without an error line.
    EXPECT_EQ(failing.handleFile(request, "2024-05-01 Jump", "GX019999.MP4").status, 404u);
    EXPECT_EQ(log.count("RawFootageRoutes: failed to serve 2024-05-01 Jump/GX019999.MP4: Input/output error"), 0u);
}

TEST_F(RawFootageTest, AvailabilityCheck) {
    auto a = post(R"({"files": [{"folderName": "2024-05-01 Jump", "fileName": "GX010001.MP4"},
                                {"folderName": "2024-05-01 Jump", "fileName": "missing.mp4"},
                                {"folderName": "2024-05-01 Jump", "fileName": "link.mp4"}], "extra": 1})");
    ASSERT_EQ(a.status, 200u);
    const auto body = nlohmann::json::parse(a.body);
    EXPECT_EQ(body["vidServerId"], "0A0B0C0D-0000-4000-8000-000000000001");
    EXPECT_EQ(body["files"][0]["available"], true);
    EXPECT_EQ(body["files"][0]["size"], 25'000'000);
    EXPECT_EQ(body["files"][1], (nlohmann::json{{"available", false}, {"fileName", "missing.mp4"},
                                                 {"folderName", "2024-05-01 Jump"}}));
    EXPECT_EQ(body["files"][2]["available"], false);
    EXPECT_EQ(nlohmann::json::parse(post(R"({"files": []})").body)["files"].size(), 0u);
    nlohmann::json many = {{"files", nlohmann::json::array()}};
    for (int i = 0; i < 201; ++i)
        many["files"].push_back({{"folderName", "f"}, {"fileName", std::to_string(i)}});
    EXPECT_EQ(post(many.dump()).status, 400u);
    many["files"].erase(many["files"].begin());
    EXPECT_EQ(post(many.dump()).status, 200u);
    for (const std::string bad : {"not json", R"({"files": {}})", R"({"files": [{"folderName": 1, "fileName": "a"}]})",
                                  R"({})", "{\"files\": [{\"folderName\": \"a\""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(post(bad).status, 400u);
    }
    const auto pre = rawRequest(port(), "OPTIONS /raw/check HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(pre.status, 204u);
    EXPECT_EQ(pre.headers.at("access-control-allow-methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(pre.headers.count("access-control-allow-origin"), 0u);
    EXPECT_EQ(rawRequest(port(), "OPTIONS /raw/file/a/b HTTP/1.1\r\nConnection: close\r\n\r\n").status, 404u);
}

// Only the web service's own pages (its scheme, host and port) may read the answers from a browser: each answer,
// errors and the preflight included, names that origin back and no other.
TEST_F(RawFootageTest, OnlyTheWebServicesOriginMayReadTheAnswers) {
    struct Origin {
        const char* name;
        std::string header;
        bool allowed;
    };
    const Origin origins[] = {
        {"the web service", "https://web.example:8443", true},
        {"its host in capitals", "https://WEB.example:8443", true},
        {"no origin", "", false},
        {"plain http", "http://web.example:8443", false},
        {"the default port", "https://web.example", false},
        {"another port", "https://web.example:8444", false},
        {"a longer host", "https://web.example:8443.evil.test", false},
        {"a sub-domain", "https://evil.web.example:8443", false},
        {"a user before the host", "https://web.example:8443@evil.test", false},
        {"another site", "https://evil.test", false},
        {"an opaque origin", "null", false},
        {"a wildcard", "*", false},
    };
    const std::string body = R"({"files": []})";
    struct Call {
        const char* name;
        std::string head;
        std::string body;
        unsigned status;
    };
    const Call calls[] = {
        {"GET", "GET /raw/file/2024-05-01%20Jump/GX010001.MP4 HTTP/1.1\r\nRange: bytes=0-9\r\n", "", 206},
        {"HEAD", "HEAD /raw/file/2024-05-01%20Jump/GX010001.MP4 HTTP/1.1\r\n", "", 200},
        {"missing file", "GET /raw/file/2024-05-01%20Jump/none.MP4 HTTP/1.1\r\n", "", 404},
        {"check", "POST /raw/check HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n", body, 200},
        {"bad check", "POST /raw/check HTTP/1.1\r\nContent-Length: 3\r\n", "not", 400},
        {"preflight", "OPTIONS /raw/check HTTP/1.1\r\n", "", 204},
    };
    for (const auto& origin : origins)
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(origin.name) + ", " + call.name);
            clock->advance(RawFootageRoutes::checkWindow); // no check is refused for its rate here
            const auto a = rawRequest(port(), call.head + "Host: x\r\nConnection: close\r\n" +
                                                  (origin.header.empty() ? "" : "Origin: " + origin.header + "\r\n") +
                                                  "\r\n" + call.body);
            EXPECT_EQ(a.status, call.status);
            const auto allowed = a.headers.find("access-control-allow-origin");
            EXPECT_EQ(allowed != a.headers.end() ? allowed->second : "(none)", origin.allowed ? origin.header : "(none)");
            EXPECT_EQ(a.headers.count("vary") ? a.headers.at("vary") : "", "Origin") << "caches keep answers apart";
        }
}

TEST_F(RawFootageTest, ChecksAreRateLimitedPerClient) {
    int answered = 0, limited = 0;
    for (int i = 0; i < RawFootageRoutes::checksPerWindow + 5; ++i) {
        const auto status = post(R"({"files": []})").status;
        answered += status == 200;
        limited += status == 429;
    }
    EXPECT_EQ(answered, RawFootageRoutes::checksPerWindow);
    EXPECT_EQ(limited, 5);
    clock->advance(RawFootageRoutes::checkWindow);
    EXPECT_EQ(post(R"({"files": []})").status, 200u);
}

TEST(RawFilePathResolver, CachesFilesAndFolderRootsFirstInFirstOut) {
    TempDir dir;
    for (int i = 0; i < 101; ++i)
        writeFile(dir / "imports" / "F" / ('c' + std::to_string(i)), "x");
    RawFilePathResolver resolver([&] { return std::vector{dir / "imports"}; });
    ASSERT_TRUE(resolver.resolve("F", "c0"));
    EXPECT_EQ(resolver.searches(), 1u);
    EXPECT_TRUE(resolver.resolve("F", "c0"));
    EXPECT_TRUE(resolver.resolve("F", "c1")); // through the folder root, no search
    EXPECT_EQ(resolver.searches(), 1u);
    for (int i = 2; i < 101; ++i)
        resolver.resolve("F", 'c' + std::to_string(i));
    EXPECT_EQ(resolver.cachedFiles(), 100u);
    std::filesystem::remove(dir / "imports" / "F" / "c50");
    EXPECT_FALSE(resolver.resolve("F", "c50"));
    EXPECT_FALSE(resolver.resolve("F", "c50")); // a miss is searched again
    EXPECT_EQ(resolver.searches(), 3u);
    EXPECT_EQ(resolver.cachedFiles(), 99u);
}

} // namespace
} // namespace vlm::test
