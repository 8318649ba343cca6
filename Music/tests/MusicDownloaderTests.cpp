/*
 * Runs a MusicDownloader against a scripted local web server and checks what a sync leaves behind:
 * files in the music folder, counters, notifications and log lines. A test scripts the catalogue
 * and audio replies, runs a sync to its end, then reads the folder back, often through a fresh
 * MusicStore, so the answer comes from disk and not from the downloader's own state. The server,
 * log, clock and key come from the base fixture, so a scripted reply or a moved clock stays in
 * force for later syncs of the same test.
 */
#include "Music/MusicDownloader.h"
#include "Music/MusicLibrary.h"
#include "Music/MusicProvider.h"
#include "TYHelpers/DataHelpers.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/APIError.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/tests/StandInFixture.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using test::WebReply;

// Counts "MusicDownloader.libraryChanged" while it lives.
class Posts {
public:
    Posts()
        : m_token(NotificationCenter::defaultCenter().addObserver(MusicDownloader::libraryChangedNotification, nullptr,
                                                                  NotificationQueue::posting,
                                                                  [this](const Notification&) { ++m_count; })) {}
    // The callback holds a raw `this`, so the observer has to go before the object does.
    ~Posts() { NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count() const { return m_count; }

private:
    // Declared before m_token, so the count exists before the observer that increments it is
    // registered. Being atomic, it can be incremented on one thread and read on another without a
    // data race.
    std::atomic<int> m_count{0};
    NotificationCenter::Token m_token;
};

class MusicDownloaderTest : public test::StandInTest {
protected:
    MusicDownloaderTest() {
        MusicDownloadPolicy policy;
        policy.allowLoopbackHttp = true;
        downloader = std::make_shared<MusicDownloader>(MusicStore(dir / "music"), policy);
    }
    // This body runs before the folder and the base class's server are destroyed, so a sync still
    // in flight is caught while both exist.
    ~MusicDownloaderTest() override { EXPECT_TRUE(settled(downloader)); }

    // A catalogue entry as the service sends it (snake case); `path` is where the stand-in serves its audio.
    // An empty `url` leaves the address out.
    nlohmann::json track(const std::string& slug, std::optional<std::string> url = std::nullopt) const {
        // The checksum decides the file names: "one==" becomes the key "one__", hence one__.m4a
        // and one__.json. The id is the same for all tracks, so tests tell them apart by slug.
        nlohmann::json j = {{"id", 7},           {"slug", slug},          {"name", slug + "-90"},
                            {"title", slug},      {"duration_ms", 90000},  {"crescendos_ms", {30000}},
                            {"checksum", slug + "=="}};
        if (!url || !url->empty())
            j["download_url"] = url.value_or(server.baseUrl() + "/audio/" + slug + ".m4a");
        return j;
    }
    void catalogue(std::vector<nlohmann::json> tracks) {
        // The one reply answers every catalogue request until this is called again, so a test can
        // sync twice against the same catalogue.
        server.script("GET", test::apiPath("music_tracks"), {WebReply::json(200, {{"music_tracks", tracks}})});
    }
    static WebReply audio(std::string body) { return WebReply::text(200, std::move(body), "audio/mp4"); }
    // Replies are used in order, one per request: a failure followed by audio makes the first sync
    // fail and the next succeed.
    void serve(const std::string& slug, std::vector<WebReply> replies) {
        server.script("GET", "/audio/" + slug + ".m4a", std::move(replies));
    }
    void sync() { test::run(downloader->sync()); }
    // Returns nullopt for an absent file, which keeps it distinct from an empty one.
    std::optional<std::string> audioOf(const std::string& slug) const {
        const auto file = dir / "music" / (slug + "__.m4a");
        if (!fs::exists(file))
            return std::nullopt;
        return readTextFile(file);
    }
    bool hasSidecar(const std::string& slug) const { return fs::exists(dir / "music" / (slug + "__.json")); }
    // Nothing but finished audio and sidecars in the folder.
    std::vector<std::string> strayFiles() const {
        // With the error code, a music folder that does not exist yet gives an empty list instead
        // of an exception.
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "music", ec))
            if (e.path().extension() != ".m4a" && e.path().extension() != ".json")
                out.push_back(e.path().filename().string());
        return out;
    }
    std::size_t catalogueRequests() const { return server.count("GET", test::apiPath("music_tracks")); }

    test::TempDir dir;
    std::shared_ptr<MusicDownloader> downloader;
};

TEST_F(MusicDownloaderTest, DownloadsWhatIsMissingOneAtATimeAndCountsFailuresAsHandled) {
    catalogue({track("one"), track("two"), track("three")});
    serve("one", {audio(test::musicBytes(1))});
    serve("two", {WebReply::text(404, "<html>Not Found</html>", "text/html"), audio(test::musicBytes(2))});
    serve("three", {audio(test::musicBytes(3))});
    // The spy and the counter are created before the sync, since neither sees what was sent
    // earlier.
    QSignalSpy counters(downloader.get(), &MusicDownloader::countersChanged);
    Posts posts;

    sync();
    EXPECT_EQ(downloader->toDownload(), 3);
    // "two" failed, yet it counts: the number is of files handled, not of files stored. That is
    // why progress reaches 3/3 = 1.
    EXPECT_EQ(downloader->downloaded(), 3);
    EXPECT_FALSE(downloader->isSyncing());
    EXPECT_FLOAT_EQ(downloader->progress(), 1.0f);
    EXPECT_EQ(posts.count(), 4) << "one per file and one at the end";
    EXPECT_TRUE(audioOf("one") == test::musicBytes(1));
    EXPECT_EQ(audioOf("two"), std::nullopt) << "an error page is not music";
    EXPECT_FALSE(hasSidecar("two"));
    EXPECT_TRUE(audioOf("three") == test::musicBytes(3));
    EXPECT_EQ(log.count("Failed downloading music two/two-90: HTTP status 404"), 1u);
    // Only a lower bound, so extra counter signals do not break the test.
    EXPECT_GE(counters.count(), 4);
    // The key went to the catalogue, not to the file host.
    EXPECT_EQ(server.journal("GET", test::apiPath("music_tracks")).at(0).header("Authorization"), "1234");
    EXPECT_FALSE(server.journal("GET", "/audio/one.m4a").at(0).header("Authorization"));

    // The next sync fetches only the missing file.
    sync();
    // The total is set anew by each sync: 1 for the missing file, not 3 + 1.
    EXPECT_EQ(downloader->toDownload(), 1);
    EXPECT_TRUE(audioOf("two") == test::musicBytes(2));
    EXPECT_EQ(server.count("GET", "/audio/one.m4a"), 1u);
    EXPECT_EQ(server.count("GET", "/audio/two.m4a"), 2u);
    EXPECT_EQ(MusicStore(dir / "music").loadAll().size(), 3u);
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(MusicDownloaderTest, FailedDownloadsLeaveNoFileAndAreRetriedNextSync) {
    struct Row {
        const char* name;
        std::vector<WebReply> replies;
        std::optional<std::string> url; // in the first catalogue
        // Start of the reason in the log line. Empty means that only the text before the reason is
        // compared.
        const char* why;
    };
    const Row rows[] = {
        {"401", {WebReply::json(401, {{"error", "unauthorised"}}), audio("GOOD")}, std::nullopt, "HTTP status 401"},
        {"404 page", {WebReply::text(404, "<html>gone</html>", "text/html"), audio("GOOD")}, std::nullopt,
         "HTTP status 404"},
        {"short body", {WebReply::resetMidBody(4000, 100), audio("GOOD")}, std::nullopt, ""},
        {"http address", {audio("GOOD")}, "http://music.example/song.m4a", "not an https address"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one fixture, and each expects exactly one error line, so the lines of the
        // row before have to go.
        log.clear();
        catalogue({track("song", row.url)});
        serve("song", row.replies);
        sync();
        EXPECT_EQ(audioOf("song"), std::nullopt);
        EXPECT_FALSE(hasSidecar("song"));
        EXPECT_TRUE(strayFiles().empty());
        EXPECT_EQ(downloader->downloaded(), 1);
        ASSERT_EQ(log.texts(log::Error).size(), 1u);
        // rfind with position 0 tests whether the line starts with the text, so whatever follows
        // the reason does not matter.
        EXPECT_EQ(log.texts(log::Error)[0].rfind(std::string("Failed downloading music song/song-90: ") + row.why, 0),
                  0u)
            << log.texts(log::Error)[0];

        catalogue({track("song")});
        sync();
        EXPECT_EQ(audioOf("song"), "GOOD");
        EXPECT_TRUE(hasSidecar("song"));
        // Without this the next row would find the song already stored, download nothing and log
        // no failure.
        MusicStore(dir / "music").remove("song__");
    }
}

TEST_F(MusicDownloaderTest, ARejectedKeySignsOutAndTouchesNothing) {
    catalogue({track("kept")});
    serve("kept", {audio("KEPT")});
    sync();
    ASSERT_EQ(audioOf("kept"), "KEPT");
    const auto before = readTextFile(dir / "music" / "kept__.json");

    // From here on the server refuses the key that the first sync used.
    server.requireAuthorization("5678");
    Posts posts;
    QSignalSpy counters(downloader.get(), &MusicDownloader::countersChanged);
    // Had this empty catalogue been accepted, "kept" would be marked as missing. The unchanged
    // sidecar below therefore shows that a refused reply is not taken for an empty library.
    catalogue({});
    sync();
    EXPECT_TRUE(test::spinUntil([&] { return !tokens->token(); })) << "a 401 signs out";
    EXPECT_EQ(log.count("Music sync skipped (fetch failed): " + APIError::statusNotOK(401).errorDescription()), 1u);
    EXPECT_EQ(readTextFile(dir / "music" / "kept__.json"), before) << "nothing marked";
    EXPECT_EQ(audioOf("kept"), "KEPT");
    EXPECT_EQ(posts.count(), 0);
    EXPECT_EQ(counters.count(), 0);

    // Without a key a sync asks nothing.
    const auto asked = catalogueRequests();
    sync();
    EXPECT_EQ(catalogueRequests(), asked);
}

TEST_F(MusicDownloaderTest, VariantsThatLeaveTheCatalogueExpireOnTheClock) {
    catalogue({track("stays"), track("leaves")});
    serve("stays", {audio(test::musicBytes(1))});
    serve("leaves", {audio(test::musicBytes(2))});
    sync();
    ASSERT_EQ(MusicStore(dir / "music").loadAll().size(), 2u);

    // Leaving: marked, out of the library, files kept.
    catalogue({track("stays"), track("leaves", std::string())});
    sync();
    const auto marked = MusicStore(dir / "music").sidecar("leaves__");
    ASSERT_TRUE(marked);
    // The clock stands still unless a test moves it, so the mark can be compared exactly.
    EXPECT_EQ(marked->missingSince, clock->now());
    EXPECT_EQ(MusicStore(dir / "music").loadAll().size(), 1u);

    // A failed fetch changes nothing; 29 days on the file is still there.
    server.script("GET", test::apiPath("music_tracks"), {WebReply::text(500, "down")});
    // The failed sync runs at day 29 of the mark, and so does the successful one after it. One day
    // short of the limit, the files stay.
    clock->setNow(clock->now() + std::chrono::days{29});
    sync();
    EXPECT_EQ(MusicStore(dir / "music").sidecar("leaves__")->missingSince, marked->missingSince);
    catalogue({track("stays")});
    sync();
    EXPECT_TRUE(audioOf("leaves") == test::musicBytes(2));

    // Back within the grace period: unmarked and in the library again, without a new download.
    catalogue({track("stays"), track("leaves")});
    sync();
    EXPECT_FALSE(MusicStore(dir / "music").sidecar("leaves__")->missingSince);
    EXPECT_EQ(MusicStore(dir / "music").loadAll().size(), 2u);
    // Still the single request of the first sync: the files never left the folder, so clearing the
    // mark was enough.
    EXPECT_EQ(server.count("GET", "/audio/leaves.m4a"), 1u);

    // Gone for thirty days: deleted.
    catalogue({track("stays")});
    sync();
    // 2,592,000 s is 30 × 86,400 s, exactly thirty days after the mark set by the sync just above.
    // The earlier mark was cleared on return and does not count towards this period.
    clock->setNow(clock->now() + std::chrono::seconds(2'592'000));
    sync();
    EXPECT_EQ(audioOf("leaves"), std::nullopt);
    EXPECT_FALSE(hasSidecar("leaves"));
    EXPECT_EQ(log.count("Deleted expired music leaves/leaves-90"), 1u);
    EXPECT_TRUE(audioOf("stays") == test::musicBytes(1));
}

TEST_F(MusicDownloaderTest, OverlappingSyncsRunOneAfterTheOther) {
    catalogue({track("slow")});
    // The held reply keeps the first sync inside its download until release(), so the second is
    // certain to be requested while the first still runs.
    serve("slow", {WebReply::held(audio("SLOW-AUDIO"))});
    downloader->syncNow();
    downloader->syncNow();
    ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", "/audio/slow.m4a") == 1; }));
    // That something does not happen cannot be waited for, so the event loop gets a fixed number
    // of turns in which a second request could show up.
    for (int i = 0; i < 20; ++i)
        test::processEvents();
    EXPECT_EQ(catalogueRequests(), 1u) << "the second sync waits for the first";
    server.release();
    // Both conditions are needed: the second catalogue request is counted while its sync is still
    // running.
    ASSERT_TRUE(test::spinUntil([&] { return catalogueRequests() == 2 && !downloader->isSyncing(); }));
    ASSERT_TRUE(settled(downloader));
    EXPECT_EQ(server.count("GET", "/audio/slow.m4a"), 1u) << "the file is fetched once";
    EXPECT_EQ(audioOf("slow"), "SLOW-AUDIO");
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(MusicDownloaderTest, SyncsAtStartHourlyAndAtKeyChanges) {
    catalogue({});
    downloader->start();
    ASSERT_TRUE(test::spinUntil([&] { return catalogueRequests() == 1; }));
    // One second short of the hour asks nothing; the single second added below completes 3600 and
    // fires the timer.
    clock->advance(std::chrono::seconds(3599));
    test::processEvents();
    EXPECT_EQ(catalogueRequests(), 1u);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::spinUntil([&] { return catalogueRequests() == 2; }));
    // The clock does not move here, so the third request can only come from the key change.
    postNotification(AccountVM::apiKeyDidChange);
    ASSERT_TRUE(test::spinUntil([&] { return catalogueRequests() == 3; }));

    // Signed out: the timer still fires, and nothing is asked.
    tokens->setToken(std::nullopt);
    clock->advance(std::chrono::seconds(3600));
    for (int i = 0; i < 20; ++i)
        test::processEvents();
    EXPECT_EQ(catalogueRequests(), 3u);
    EXPECT_EQ(downloader->toDownload(), 0);
    EXPECT_FALSE(downloader->isDownloading());
    // With nothing to download progress is 0, not the result of 0/0.
    EXPECT_EQ(downloader->progress(), 0.0f);
}

TEST_F(MusicDownloaderTest, LibraryAndProvidersFollowTheDownloads) {
    auto store = std::make_shared<const MusicStore>(dir / "music");
    MusicLibrary library(store);
    QSignalSpy changed(&library, &MusicLibrary::groupsChanged);
    test::processEvents();
    EXPECT_TRUE(library.groups().empty());

    // A provider that met an empty library before the first download.
    const QUuid project("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}");
    MusicProvider provider(project, std::nullopt, {}, store);
    const RenderType type{RenderKind::main, RenderSource::videographer};
    const auto range = MediaTimeRange::secondsFromTo(0, 60);
    // The provider now remembers an empty library. It finds tracks later only because the sync's
    // notification makes it read again.
    EXPECT_FALSE(provider.suitableTrack(type, std::nullopt, range));

    catalogue({track("first"), track("second")});
    serve("first", {audio(test::musicBytes(1))});
    serve("second", {audio(test::musicBytes(2))});
    sync();
    // The library catches up after the notification, possibly later than the end of sync(), so the
    // groups are waited for.
    ASSERT_TRUE(test::spinUntil([&] { return library.groups().size() == 2; }));
    EXPECT_EQ(library.groups()[0].slug, "first");
    EXPECT_EQ(library.audioURL(library.groups()[0].variants[0]), dir / "music" / "first__.m4a");
    const auto track = provider.suitableTrack(type, std::nullopt, range);
    ASSERT_TRUE(track) << "an empty library is read again once it changed";
    // Which of the two is chosen depends on the project's id, so either is accepted. Both last 90
    // s and so outlast the 60 s range.
    EXPECT_TRUE(track->slug == "first" || track->slug == "second");

    // A change that changes nothing tells no one.
    const auto before = changed.count();
    postNotification(MusicDownloader::libraryChangedNotification);
    test::processEvents();
    EXPECT_EQ(changed.count(), before);
}

} // namespace
} // namespace vlm
