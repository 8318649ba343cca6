/*
 * Checks the two steps between a fetched catalogue and the folder: downloadable() filters the
 * entries, and reconcileDeletions() marks, keeps or deletes what is stored but no longer listed.
 * Time is passed in as an argument, so thirty days pass without a clock.
 */
#include "Music/MusicSync.h"
#include "TYHelpers/DataHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

// The checksum "<slug>-sum" is also the file key, which the tests use to find sidecar and audio.
MusicVariant catalogued(const std::string& slug, bool withUrl = true) {
    MusicVariant v;
    v.id = 1;
    v.slug = slug;
    v.name = slug + "-long";
    v.title = slug;
    v.durationMs = 90000;
    v.checksum = slug + "-sum";
    if (withUrl)
        v.downloadUrl = "https://music.example/" + slug + ".m4a";
    return v;
}

struct Folder {
    test::TempDir dir;
    MusicStore store{dir / "music"};
    void add(const MusicVariant& v) {
        store.writeSidecar(v);
        test::writeMusicAudio(store.audioURL(*v.fileKey()));
    }
    // True if either file is left, so a false answer means that both are gone.
    bool hasFiles(const std::string& slug) const {
        return fs::exists(dir / "music" / (slug + "-sum.m4a")) || fs::exists(dir / "music" / (slug + "-sum.json"));
    }
};

const Date t0 = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};

TEST(MusicSync, OnlyVariantsWithChecksumAndAddressCount) {
    auto noUrl = catalogued("a", false);
    auto noSum = catalogued("b");
    noSum.checksum.reset();
    const auto kept = musicSync::downloadable({noUrl, catalogued("c"), noSum});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].slug, "c");
}

TEST(MusicSync, AbsentVariantsAreMarkedThenDeletedAfterThirtyDays) {
    test::LogCapture log;
    Folder f;
    f.add(catalogued("stays"));
    f.add(catalogued("leaves"));
    // "leaves" is still listed but has no address, so the filter drops it and it counts as absent.
    const auto catalogue = musicSync::downloadable({catalogued("stays"), catalogued("leaves", false)});

    musicSync::reconcileDeletions(f.store, catalogue, t0);
    EXPECT_EQ(f.store.sidecar("leaves-sum")->missingSince, t0);
    EXPECT_FALSE(f.store.sidecar("stays-sum")->missingSince);
    ASSERT_EQ(f.store.loadAll().size(), 1u) << "a marked variant is out of the library";
    EXPECT_TRUE(f.store.existingAudio("leaves-sum"));

    // A later sync within the grace period keeps the first mark.
    musicSync::reconcileDeletions(f.store, catalogue, t0 + std::chrono::days{29});
    // Were the mark renewed at each sync, the thirty days would never run out.
    EXPECT_EQ(f.store.sidecar("leaves-sum")->missingSince, t0);
    EXPECT_TRUE(f.hasFiles("leaves"));
    EXPECT_TRUE(log.texts().empty());

    // Exactly thirty days deletes.
    musicSync::reconcileDeletions(f.store, catalogue, t0 + musicSync::kMissingGrace);
    EXPECT_FALSE(f.hasFiles("leaves"));
    EXPECT_TRUE(f.hasFiles("stays"));
    EXPECT_EQ(log.count("Deleted expired music leaves/leaves-long"), 1u);
}

TEST(MusicSync, UnusableSidecarsOfAbsentVariantsAreDeletedSilently) {
    test::LogCapture log;
    Folder f;
    fs::create_directories(f.dir / "music");
    std::ofstream(f.dir / "music" / "junk.json") << "{not json";
    std::ofstream(f.dir / "music" / "junk.m4a") << "audio";
    std::ofstream(f.dir / "music" / "orphan.m4a") << "audio without sidecar";
    // An unreadable sidecar cannot carry a mark, so it gets no grace period. The orphan survives
    // because deletion starts from sidecars, not from audio files.
    musicSync::reconcileDeletions(f.store, {}, t0);
    EXPECT_FALSE(fs::exists(f.dir / "music" / "junk.json"));
    EXPECT_FALSE(fs::exists(f.dir / "music" / "junk.m4a"));
    EXPECT_TRUE(fs::exists(f.dir / "music" / "orphan.m4a"));
    EXPECT_TRUE(log.texts().empty());
}

} // namespace
} // namespace vlm
