/*
 * Runs downloadMusic against a scripted local web server and a store in a temporary folder, then
 * checks the return value, the files left behind and the log. The fixture builds one variant whose
 * address each test can vary, together with a policy that permits plain HTTP to the loopback host.
 * Between them the tests cover a complete download, failed answers followed by a good one, and
 * requests refused by address or size.
 */
#include "Music/MusicFileDownload.h"
#include "TYHelpers/DataHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebService/WebService.h"

#include <QNetworkProxy>

#include <gtest/gtest.h>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using test::WebReply;

class MusicDownloadTest : public ::testing::Test {
protected:
    // Loopback peers only: never through a proxy from the environment.
    void SetUp() override {
        network.setProxy(QNetworkProxy::NoProxy);
        server.start();
    }

    MusicVariant variant(const std::string& url) const {
        MusicVariant v;
        v.id = 3;
        v.slug = "sunrise";
        v.name = "sunrise-90";
        v.title = "Sunrise";
        v.durationMs = 90000;
        // Becomes the file key "c0ffee__", under which the tests look for the files.
        v.checksum = "c0ffee==";
        v.downloadUrl = url;
        return v;
    }
    MusicVariant served() const { return variant(server.baseUrl() + "/audio/sunrise.m4a"); }
    // Runs the download task to its end, so the checks that follow see its final state.
    bool download(const MusicVariant& v, MusicDownloadPolicy policy) {
        return test::run(downloadMusic(network, store, v, policy));
    }
    MusicDownloadPolicy loopback() const {
        MusicDownloadPolicy p;
        p.allowLoopbackHttp = true;
        return p;
    }
    bool leftNothing() const {
        // is_empty reports false with an error for a folder that does not exist, hence the second
        // test: a folder that was never created also counts as nothing left.
        std::error_code ec;
        return fs::is_empty(dir.path() / "music", ec) || !fs::exists(dir.path() / "music");
    }
    static WebReply audio(std::string body) {
        WebReply r;
        r.status = 200;
        r.headers = {{"Content-Type", "audio/mp4"}};
        r.body = std::move(body);
        return r;
    }

    // Declared before the store, which takes its path from it, and therefore destroyed after it.
    test::TempDir dir;
    MusicStore store{dir / "music"};
    QNetworkAccessManager network;
    test::WebService server;
    test::LogCapture log;
};

TEST_F(MusicDownloadTest, ACompleteAnswerIsInstalledWithItsSidecar) {
    server.script("GET", "/audio/sunrise.m4a", {audio(test::musicBytes())});
    auto v = served();
    // Stands for a variant that had left the catalogue and came back: the installed sidecar must
    // no longer carry the mark.
    v.missingSince = std::chrono::system_clock::now();
    EXPECT_TRUE(download(v, loopback()));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the audio bytes.
    EXPECT_TRUE(readTextFile(dir / "music" / "c0ffee__.m4a") == test::musicBytes());
    const auto sidecar = store.sidecar("c0ffee__");
    ASSERT_TRUE(sidecar);
    EXPECT_FALSE(sidecar->missingSince);
    // loadAll also asks whether the audio can be played, which is why this test serves real music
    // and not just text.
    EXPECT_EQ(store.loadAll().size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "music" / "c0ffee__.download"));
    EXPECT_TRUE(log.texts().empty());
    // No API key goes to the file host.
    EXPECT_FALSE(server.journal("GET", "/audio/sunrise.m4a").at(0).header("Authorization"));
}

TEST_F(MusicDownloadTest, FailedAnswersLeaveNoFileAndAreRetriedNextTime) {
    struct Row {
        const char* name;
        WebReply reply;
        const char* why;
    };
    WebReply unauthorised = WebReply::json(401, {{"error", "unauthorised"}});
    WebReply notFound;
    notFound.status = 404;
    notFound.headers = {{"Content-Type", "text/html"}};
    notFound.body = "<html><body>Not Found</body></html>";
    // The last row leaves the reason empty: its connection breaks after part of the body, and the
    // test does not insist on the wording of that error.
    const Row rows[] = {
        {"401", unauthorised, "HTTP status 401"},
        {"404 page", notFound, "HTTP status 404"},
        {"short body", WebReply::resetMidBody(5000, 100), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        // Two answers in order: the first download gets the failure, the second the good body.
        server.script("GET", "/audio/sunrise.m4a", {row.reply, audio("GOOD-AUDIO")});
        EXPECT_FALSE(download(served(), loopback()));
        EXPECT_TRUE(leftNothing()) << "nothing may be installed";
        EXPECT_FALSE(store.existingAudio("c0ffee__"));
        ASSERT_EQ(log.texts().size(), 1u);
        // A search from position 0 that must return 0 is a test for the prefix, so text after the
        // reason is allowed.
        EXPECT_EQ(log.texts()[0].rfind("Failed downloading music sunrise/sunrise-90: " + std::string(row.why), 0), 0u)
            << log.texts()[0];
        // The next sync fetches it again and succeeds.
        EXPECT_TRUE(download(served(), loopback()));
        // Read straight from the disk, since the store would also judge whether these bytes can be
        // played.
        EXPECT_EQ(readTextFile(dir / "music" / "c0ffee__.m4a"), "GOOD-AUDIO");
        // The next row expects an empty folder again.
        store.remove("c0ffee__");
    }
}

TEST_F(MusicDownloadTest, PlainHttpAndOversizedBodiesAreRefused) {
    server.script("GET", "/audio/sunrise.m4a", {audio(std::string(100, 'x'))});
    // Permission for loopback does not extend to other hosts; the next call shows that the default
    // policy refuses plain HTTP even to loopback.
    EXPECT_FALSE(download(variant("http://music.example/sunrise.m4a"), loopback()));
    EXPECT_FALSE(download(served(), MusicDownloadPolicy{}));
    // Has to be checked before the size case below, which does reach the server.
    EXPECT_EQ(server.count("GET", "/audio/sunrise.m4a"), 0u) << "refused before any request";
    EXPECT_EQ(log.count("Failed downloading music sunrise/sunrise-90: not an https address: "
                        "http://music.example/sunrise.m4a"),
              1u);

    auto small = loopback();
    // The scripted body has 100 bytes, ten times this limit.
    small.maxBytes = 10;
    EXPECT_FALSE(download(served(), small));
    EXPECT_TRUE(leftNothing());

    // Without a checksum or an address there is nothing to fetch, and nothing is logged.
    log.clear();
    auto noSum = served();
    noSum.checksum.reset();
    EXPECT_FALSE(download(noSum, loopback()));
    EXPECT_FALSE(download(variant("not a url ::"), loopback()));
    EXPECT_TRUE(log.texts().empty());
}

} // namespace
} // namespace vlm
