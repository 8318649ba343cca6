#include "Velmora/Models/Uploads/Screenshotter.h"

#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

TEST(Screenshotter, FramesAreDenseNearInterestPointsAndSparseElsewhere) {
    std::vector<double> expected;
    for (int i = 0; i <= 29; ++i)
        expected.push_back(0.5 * i);
    for (double t : {16.0, 18.0, 20.0, 22.0, 24.0})
        expected.push_back(t);
    EXPECT_EQ(Screenshotter::frameTimes(25, {5}), expected);
    EXPECT_EQ(Screenshotter::frameTimes(7, {}), (std::vector<double>{0, 2, 4, 6}));
    EXPECT_EQ(Screenshotter::frameTimes(0.4, {}), (std::vector<double>{0}));
    EXPECT_TRUE(Screenshotter::frameTimes(0, {1}).empty());
    EXPECT_EQ(Screenshotter::frameFileName(ClipType::freefall, 0, "GX010123.MP4"), "freefall.0_00.GX010123_MP4.png");
    EXPECT_EQ(Screenshotter::frameFileName(ClipType::landingAndInterview, 12.5, "a b"), "landingAndInterview.12_50.a b.png");
}

TEST(Screenshotter, SavesTheFramesAndTheClipInfo) {
    ProjectEnv env;
    Dependencies::Override<ImportFolderProviderKey> imports{std::make_shared<FixedFolderProvider>(env.dir.path() / "imports")};
    const auto movie = env.dir.path() / "imports" / "f" / "GX010123.MP4";
    std::filesystem::create_directories(movie.parent_path());
    MediaFixtureSpec spec;
    spec.durationSeconds = 5;
    writeMediaFixture(movie, spec);
    auto clip = Clip::make(ImportFile::make("f", "GX010123.MP4"), MediaTime::seconds(5), CGSize{320, 180});
    clip->setType(ClipType::landingAndInterview);
    const auto out = env.dir.path() / "shots";
    Screenshotter shots(clip, "GX010123.MP4", out);
    run(shots.saveScreenshots());
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<double> points;
    for (const auto& p : clip->interestPoints())
        points.push_back(p->locationSeconds());
    const auto times = Screenshotter::frameTimes(5, points);
    ASSERT_GE(times.size(), 3u);
    ASSERT_EQ(names.size(), times.size() + 1);
    EXPECT_EQ(names.front(), "info.json");
    EXPECT_EQ(names[1], "landingAndInterview.0_00.GX010123_MP4.png");
    const auto info = nlohmann::json::parse(readFile(out / "info.json"));
    EXPECT_EQ(info["type"], "landing_and_interview");
    EXPECT_EQ(info["camera"], "handcam");
    EXPECT_EQ(info["interestPoints"].size(), clip->interestPoints().size());
}
