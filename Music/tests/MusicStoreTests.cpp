/*
 * Checks how a MusicStore keeps tracks in a folder and what the library, the health report and the
 * provider make of them. A track is a pair of files under one key, the audio and a JSON sidecar,
 * and the key is the checksum made fit for a file name. The tests write such pairs, some of them
 * damaged on purpose, and then ask the store which still count as tracks. The last two follow an
 * audio file that is on disk but unusable, from being set aside to being replaced through
 * install().
 */
#include "Music/MusicProvider.h"
#include "Music/MusicStore.h"
#include "VLMHelpers/PhotoHelpers.h"
#include "TYHelpers/DataHelpers.h"
#include "Music/MusicHealth.h"
#include "Music/MusicLibrary.h"
#include "TYHelpers/Dependencies.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>

namespace vlm {
namespace {

namespace fs = std::filesystem;

// Builds a complete variant whose checksum the caller picks, since that names the files. The
// duration is only what the sidecar claims; the audio is written separately.
MusicVariant track(std::string slug, std::int64_t durationMs, std::string checksum) {
    MusicVariant v;
    v.id = 7;
    v.slug = std::move(slug);
    // Reads v.slug because the parameter has been moved from by now.
    v.name = v.slug + "-full";
    v.title = "Title";
    v.durationMs = durationMs;
    v.crescendosMs = {30000};
    v.checksum = std::move(checksum);
    v.downloadUrl = "https://music.example/x.m4a";
    return v;
}

// The temporary stream closes at the end of the statement, so the text is on disk when the
// function returns. Binary mode keeps line ends as given.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Compares only the start of each line, so the reason that follows it may have any wording.
long linesStarting(const test::LogCapture& log, const std::string& start) {
    const auto texts = log.texts();
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; });
}

TEST(MusicStore, AbsentFolderIsAnEmptyLibrary) {
    test::TempDir dir;
    // The folder is never created: the store has to answer as for an empty one, without throwing.
    const MusicStore store(dir / "music");
    EXPECT_TRUE(store.storedKeys().empty());
    EXPECT_TRUE(store.loadAll().empty());
    EXPECT_FALSE(store.existingAudio("abc"));
}

TEST(MusicStore, SidecarsRoundTripInCamelCaseWithIsoDates) {
    test::TempDir dir;
    const MusicStore store(dir / "music");
    auto v = track("sunrise", 120000, "ab/cd==");
    // A whole second, since the sidecar's date has no fraction and the variant read back must
    // equal the one written.
    v.missingSince = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{12};
    store.writeSidecar(v);
    // Characters unfit for a file name become underscores: "ab/cd==" is stored as "ab_cd__".
    ASSERT_TRUE(fs::exists(dir / "music" / "ab_cd__.json"));
    const auto j = nlohmann::json::parse(*readTextFile(dir / "music" / "ab_cd__.json"));
    EXPECT_EQ(j.at("durationMs"), 120000);
    EXPECT_EQ(j.at("downloadUrl"), "https://music.example/x.m4a");
    EXPECT_EQ(j.at("missingSince"), "2024-05-01T12:00:00Z");
    // An optional field without a value is left out, not written as null.
    EXPECT_FALSE(j.contains("author"));
    EXPECT_EQ(store.sidecar("ab_cd__"), v);
    EXPECT_EQ(store.storedKeys(), std::set<std::string>{"ab_cd__"});

    // Without a checksum nothing is written.
    auto none = track("x", 1000, "");
    none.checksum.reset();
    // The key comes from the checksum, so without one there is no file name to write to.
    store.writeSidecar(none);
    EXPECT_EQ(store.storedKeys().size(), 1u);
}

TEST(MusicStore, OnlyCompleteCurrentVariantsAreInTheLibrary) {
    test::TempDir dir;
    const fs::path music = dir / "music";
    const MusicStore store(music);
    // The only variant that meets all conditions: a readable sidecar under its own key, playable
    // audio beside it and no missing mark. Those that follow each break at least one.
    const auto good = track("good", 120000, "good");
    store.writeSidecar(good);
    test::writeMusicAudio(music / "good.m4a");
    store.writeSidecar(track("sidecar-only", 120000, "sidecaronly"));
    writeText(music / "audioonly.m4a", "audio");
    // A sidecar under another key than its checksum makes.
    store.writeSidecar(track("moved", 120000, "moved"));
    // The sidecar still holds the checksum "moved" but now sits under the key "elsewhere", so the
    // two disagree.
    fs::rename(music / "moved.json", music / "elsewhere.json");
    writeText(music / "elsewhere.m4a", "audio");
    auto missing = track("missing", 120000, "missing");
    missing.missingSince = std::chrono::system_clock::now();
    store.writeSidecar(missing);
    // This audio plays, so the missing mark alone keeps the variant out of the library.
    test::writeMusicAudio(music / "missing.m4a");
    writeText(music / "broken.json", R"({"id": 1, "slug": "b", "name": "b", "title": "b", "crescendosMs": [], "checksum": "broken"})");
    writeText(music / "broken.m4a", "audio");

    const auto all = store.loadAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], good);
    // Stored keys go by the sidecar alone, so a variant whose audio is absent is still listed here
    // though loadAll() leaves it out.
    EXPECT_TRUE(store.storedKeys().contains("sidecaronly"));
    EXPECT_FALSE(store.sidecar("broken")) << "durationMs is required";
    EXPECT_EQ(store.existingAudio("missing"), music / "missing.m4a") << "a project using it still finds it";
    EXPECT_EQ(store.loadGroups().size(), 1u);
}

TEST(MusicStore, InstallAndRemove) {
    test::TempDir dir;
    const MusicStore store(dir / "music");
    writeText(dir / "download.tmp", "new audio");
    // The music folder does not exist yet; install() creates it and moves the file in, so the
    // source is gone afterwards.
    store.install(dir / "download.tmp", "key1");
    EXPECT_FALSE(fs::exists(dir / "download.tmp"));
    EXPECT_EQ(readTextFile(dir / "music" / "key1.m4a"), "new audio");
    writeText(dir / "again.tmp", "newer");
    // A second install under the same key replaces the audio and does not fail because the name is
    // taken.
    store.install(dir / "again.tmp", "key1");
    EXPECT_EQ(readTextFile(dir / "music" / "key1.m4a"), "newer");
    EXPECT_THROW(store.install(dir / "absent.tmp", "key2"), fs::filesystem_error);

    store.writeSidecar(track("k", 1000, "key1"));
    store.remove("key1");
    EXPECT_FALSE(fs::exists(dir / "music" / "key1.m4a"));
    EXPECT_FALSE(fs::exists(dir / "music" / "key1.json"));
    // Removing an unknown key does nothing and throws nothing.
    store.remove("never-there");

    // Keys that are not file-safe never name a file.
    writeText(dir / "outside.m4a", "keep me");
    // Seen from the music folder, "../outside" would name the file just written. install() throws
    // on such a key, while remove() and existingAudio() treat it as a key that has no files.
    EXPECT_THROW(store.install(dir / "outside.m4a", "../x"), std::invalid_argument);
    store.remove("../outside");
    EXPECT_TRUE(fs::exists(dir / "outside.m4a"));
    EXPECT_FALSE(store.existingAudio("../outside"));
}

TEST(MusicStore, TheProviderChoosesFromTheFolder) {
    test::TempDir dir;
    auto store = std::make_shared<MusicStore>(dir / "music");
    for (const char* slug : {"alpha", "beta", "gamma"}) {
        store->writeSidecar(track(slug, 120000, std::string(slug) + "-sum"));
        test::writeMusicAudio(dir / "music" / (std::string(slug) + "-sum.m4a"));
    }
    const QUuid project = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    auto provider = std::make_shared<MusicProvider>(project, std::nullopt,
                                                    std::vector<std::pair<RenderType, Music>>{}, store);
    const RenderType type{RenderKind::highlights, RenderSource::selfie};
    const auto source = test::run(ProviderMusicPicker(provider).musicSource(std::nullopt, MediaTimeRange::seconds(0, 60), type));
    // The chosen track's `file` is the key, so the address can be rebuilt from it.
    EXPECT_EQ(source.url.toLocalFile().toStdString(), (dir / "music" / (source.music.file + ".m4a")).string());
    // A second provider for the same project (another session) chooses the same track.
    MusicProvider again(project, std::nullopt, {}, store);
    EXPECT_EQ(again.suitableTrack(type, std::nullopt, MediaTimeRange::seconds(0, 60)), source.music);
}

// A file on disk that cannot be played is no track: out of the library and of every choice, named in the Status
// window with why, looked at once however often it is asked about (and logged once); the downloader still sees it
// there. A new download under its name is looked at again and plays.
TEST(MusicStore, AnAudioFileThatCannotBePlayedIsNoTrackAndIsNamed) {
    test::TempDir dir;
    const fs::path music = dir / "music";
    const MusicStore store(music);
    store.writeSidecar(track("good", 120000, "good"));
    test::writeMusicAudio(music / "good.m4a");
    // Lies outside the music folder, so it is no track itself. It must be written before the
    // "truncated" case below copies a part of it.
    test::writeMusicAudio(dir / "whole.m4a", 2);
    struct Case {
        // Also serves as slug, and as part of the title and the checksum, so each case has its own
        // key and its own line in the report.
        const char* name;
        std::function<void(const fs::path&)> write;
    };
    // Each writes a file that exists but cannot be played. The sparse one is 2 × 2^30 =
    // 2,147,483,648 bytes long with no data written; the cast comes before the shift because that
    // number does not fit a 32-bit int.
    const Case cases[] = {
        {"0 bytes", [](const fs::path& f) { writeText(f, ""); }},
        {"text", [](const fs::path& f) { writeText(f, "not music at all\n"); }},
        {"truncated", [&dir](const fs::path& f) { test::writeTruncatedCopy(dir / "whole.m4a", f, 0.5); }},
        {"2 GB sparse", [](const fs::path& f) {
             writeText(f, "");
             fs::resize_file(f, std::uintmax_t(2) << 30);
         }},
    };
    // The log capture and the health override have to be in place before the first load, which is
    // when the files are looked at and the lines written.
    test::LogCapture log;
    auto health = std::make_shared<MusicHealth>();
    Dependencies::Override<MusicHealthKey> healthOverride(health);
    std::set<std::string> broken;
    for (const auto& c : cases) {
        auto v = track(c.name, 120000, std::string(c.name) + "-sum");
        v.title = std::string("Track ") + c.name;
        store.writeSidecar(v);
        c.write(store.audioURL(*v.fileKey()));
        broken.insert(*v.fileKey());
    }
    // Asks repeatedly on purpose: together with the single log line per file checked below, it
    // shows that the verdict is remembered between calls.
    for (int round = 0; round < 3; ++round) {
        const auto all = store.loadAll();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].slug, "good");
        EXPECT_EQ(store.playableKeys(), std::set<std::string>{"good"});
    }
    const auto named = store.unplayableTracks();
    // Equal sizes here and one match per case below mean that the list holds these tracks and no
    // others.
    ASSERT_EQ(named.size(), broken.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = safeFilename(std::string(c.name) + "-sum");
        // hasAudio() goes by the file being there, existingAudio() also by its being playable.
        // That difference keeps the downloader from fetching the file again at every sync.
        EXPECT_TRUE(store.hasAudio(key)) << "the downloader leaves it be";
        EXPECT_FALSE(store.existingAudio(key));
        const auto why = store.unplayableReason(key);
        ASSERT_TRUE(why);
        const std::string line = std::string("Track ") + c.name + " (" + key + ".m4a): " + *why;
        EXPECT_EQ(std::count(named.begin(), named.end(), line), 1) << line;
        EXPECT_EQ(linesStarting(log, "Music file " + key + ".m4a cannot be played, so it is no track: "), 1);
    }
    // No reason is given both for a file that plays and for a key that has no file, so an empty
    // answer alone does not prove that a track exists.
    EXPECT_FALSE(store.unplayableReason("good"));
    EXPECT_FALSE(store.unplayableReason("never-there"));

    // The library names them for the Status window, which counts only the one that plays.
    MusicLibrary library(std::make_shared<const MusicStore>(music));
    // The count has no value until the library has reported, so its presence marks the end of the
    // load.
    ASSERT_TRUE(test::spinUntil([&] { return health->trackCount().has_value(); }));
    EXPECT_EQ(health->trackCount(), 1);
    EXPECT_EQ(health->unplayableTracks(), named);
    ASSERT_TRUE(health->problem());
    EXPECT_EQ(health->problem()->rfind("music files that cannot be played are set aside: ", 0), 0u) << *health->problem();

    // Downloaded again whole: a track.
    const auto key = safeFilename("0 bytes-sum");
    test::writeMusicAudio(dir / "download.tmp");
    // Installing drops the old verdict for this name, so the new file is examined afresh. The
    // total becomes 2: "good" and this one, while the other three stay set aside.
    store.install(dir / "download.tmp", key);
    EXPECT_FALSE(store.unplayableReason(key));
    EXPECT_EQ(store.existingAudio(key), store.audioURL(key));
    EXPECT_EQ(store.loadAll().size(), 2u);
}

// A track the render service refused is set aside: not chosen again (the provider that chose it chooses another,
// its groups read before), named with the service's words, and a track again once a new download replaces it.
TEST(MusicStore, ATrackTheRenderServiceRefusedIsSetAsideAndNotChosenAgain) {
    test::TempDir dir;
    auto store = std::make_shared<MusicStore>(dir / "music");
    // Two tracks, so that one is left to choose once the other is refused.
    for (const char* slug : {"alpha", "beta"}) {
        store->writeSidecar(track(slug, 120000, std::string(slug) + "-sum"));
        test::writeMusicAudio(store->audioURL(std::string(slug) + "-sum"));
    }
    const QUuid project = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    auto provider = std::make_shared<MusicProvider>(project, std::nullopt, std::vector<std::pair<RenderType, Music>>{}, store);
    const RenderType type{RenderKind::highlights, RenderSource::selfie};
    const auto range = MediaTimeRange::seconds(0, 60);
    const auto first = test::run(ProviderMusicPicker(provider).musicSource(std::nullopt, range, type));
    // Taken while the file still counts as a track, and needed again at the end to show that the
    // replacement has the same path.
    const auto refused = store->audioURL(first.music.file);
    test::LogCapture log;
    EXPECT_FALSE(MusicStore::setAside(dir / "music" / "none.m4a", "no such file")) << "nothing there to set aside";
    // Static, so it knows only the path; even so, the store created earlier leaves the file out
    // from its next answer on.
    EXPECT_TRUE(MusicStore::setAside(refused, "The music file cannot be played: " + refused.string()));
    EXPECT_EQ(linesStarting(log, "Music file " + refused.filename().string() + " set aside, no track until it is replaced: "), 1);
    EXPECT_FALSE(store->existingAudio(first.music.file));
    EXPECT_EQ(store->loadAll().size(), 1u);
    EXPECT_EQ(store->unplayableTracks(),
              std::vector<std::string>{"Title (" + first.music.file + ".m4a): the render service refused it: " +
                                       "The music file cannot be played: " + refused.string()});
    // The provider had kept the first track for this render type. It gives it up because
    // existingAudio() no longer finds it, although the groups it read earlier still list it.
    for (int again = 0; again < 3; ++again) {
        const auto next = test::run(ProviderMusicPicker(provider).musicSource(std::nullopt, range, type));
        EXPECT_NE(next.music.file, first.music.file) << "chosen again";
    }
    // With the same project id this provider would make the first choice again; it cannot, because
    // the track is no longer in what the store loads.
    EXPECT_NE(test::run(ProviderMusicPicker(std::make_shared<MusicProvider>(project, std::nullopt,
                                                                            std::vector<std::pair<RenderType, Music>>{}, store))
                            .musicSource(std::nullopt, range, type))
                  .music.file,
              first.music.file)
        << "a new provider does not choose it either";

    test::writeMusicAudio(dir / "download.tmp", 2);
    store->install(dir / "download.tmp", first.music.file);
    EXPECT_EQ(store->existingAudio(first.music.file), refused);
    EXPECT_TRUE(store->unplayableTracks().empty());
}

} // namespace
} // namespace vlm
