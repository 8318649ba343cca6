#include "Music/MusicProvider.h"
#include "Music/MusicStore.h"
#include "TYHelpers/DataHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MusicVariant track(std::string slug, std::int64_t durationMs, std::string checksum) {
    MusicVariant v;
    v.id = 7;
    v.slug = std::move(slug);
    v.name = v.slug + "-full";
    v.title = "Title";
    v.durationMs = durationMs;
    v.crescendosMs = {30000};
    v.checksum = std::move(checksum);
    v.downloadUrl = "https://music.example/x.m4a";
    return v;
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(MusicStore, AbsentFolderIsAnEmptyLibrary) {
    test::TempDir dir;
    const MusicStore store(dir / "music");
    EXPECT_TRUE(store.storedKeys().empty());
    EXPECT_TRUE(store.loadAll().empty());
    EXPECT_FALSE(store.existingAudio("abc"));
}

TEST(MusicStore, SidecarsRoundTripInCamelCaseWithIsoDates) {
    test::TempDir dir;
    const MusicStore store(dir / "music");
    auto v = track("sunrise", 120000, "ab/cd==");
    v.missingSince = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{12};
    store.writeSidecar(v);
    ASSERT_TRUE(fs::exists(dir / "music" / "ab_cd__.json"));
    const auto j = nlohmann::json::parse(*readTextFile(dir / "music" / "ab_cd__.json"));
    EXPECT_EQ(j.at("durationMs"), 120000);
    EXPECT_EQ(j.at("downloadUrl"), "https://music.example/x.m4a");
    EXPECT_EQ(j.at("missingSince"), "2024-05-01T12:00:00Z");
    EXPECT_FALSE(j.contains("author"));
    EXPECT_EQ(store.sidecar("ab_cd__"), v);
    EXPECT_EQ(store.storedKeys(), std::set<std::string>{"ab_cd__"});

    // Without a checksum nothing is written.
    auto none = track("x", 1000, "");
    none.checksum.reset();
    store.writeSidecar(none);
    EXPECT_EQ(store.storedKeys().size(), 1u);
}

TEST(MusicStore, OnlyCompleteCurrentVariantsAreInTheLibrary) {
    test::TempDir dir;
    const fs::path music = dir / "music";
    const MusicStore store(music);
    const auto good = track("good", 120000, "good");
    store.writeSidecar(good);
    writeText(music / "good.m4a", "audio");
    store.writeSidecar(track("sidecar-only", 120000, "sidecaronly"));
    writeText(music / "audioonly.m4a", "audio");
    // A sidecar under another key than its checksum makes.
    store.writeSidecar(track("moved", 120000, "moved"));
    fs::rename(music / "moved.json", music / "elsewhere.json");
    writeText(music / "elsewhere.m4a", "audio");
    auto missing = track("missing", 120000, "missing");
    missing.missingSince = std::chrono::system_clock::now();
    store.writeSidecar(missing);
    writeText(music / "missing.m4a", "audio");
    writeText(music / "broken.json", R"({"id": 1, "slug": "b", "name": "b", "title": "b", "crescendosMs": [], "checksum": "broken"})");
    writeText(music / "broken.m4a", "audio");

    const auto all = store.loadAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], good);
    EXPECT_TRUE(store.storedKeys().contains("sidecaronly"));
    EXPECT_FALSE(store.sidecar("broken")) << "durationMs is required";
    EXPECT_EQ(store.existingAudio("missing"), music / "missing.m4a") << "a project using it still finds it";
    EXPECT_EQ(store.loadGroups().size(), 1u);
}

TEST(MusicStore, InstallAndRemove) {
    test::TempDir dir;
    const MusicStore store(dir / "music");
    writeText(dir / "download.tmp", "new audio");
    store.install(dir / "download.tmp", "key1");
    EXPECT_FALSE(fs::exists(dir / "download.tmp"));
    EXPECT_EQ(readTextFile(dir / "music" / "key1.m4a"), "new audio");
    writeText(dir / "again.tmp", "newer");
    store.install(dir / "again.tmp", "key1");
    EXPECT_EQ(readTextFile(dir / "music" / "key1.m4a"), "newer");
    EXPECT_THROW(store.install(dir / "absent.tmp", "key2"), fs::filesystem_error);

    store.writeSidecar(track("k", 1000, "key1"));
    store.remove("key1");
    EXPECT_FALSE(fs::exists(dir / "music" / "key1.m4a"));
    EXPECT_FALSE(fs::exists(dir / "music" / "key1.json"));
    store.remove("never-there");

    // Keys that are not file-safe never name a file.
    writeText(dir / "outside.m4a", "keep me");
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
        writeText(dir / "music" / (std::string(slug) + "-sum.m4a"), "audio");
    }
    const QUuid project = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    auto provider = std::make_shared<MusicProvider>(project, std::nullopt,
                                                    std::vector<std::pair<RenderType, Music>>{}, store);
    const RenderType type{RenderKind::highlights, RenderSource::selfie};
    const auto source = test::run(ProviderMusicPicker(provider).musicSource(std::nullopt, MediaTimeRange::seconds(0, 60), type));
    EXPECT_EQ(source.url.toLocalFile().toStdString(), (dir / "music" / (source.music.file + ".m4a")).string());
    // A second provider for the same project (another session) chooses the same track.
    MusicProvider again(project, std::nullopt, {}, store);
    EXPECT_EQ(again.suitableTrack(type, std::nullopt, MediaTimeRange::seconds(0, 60)), source.music);
}

} // namespace
} // namespace vlm
