// The plan clip's cached media asset.
#include "RenderTypes/RenderClip.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vlm {
namespace {

// Needs no media file: the duration and orientation are given, so only the path differs between
// tests.
std::shared_ptr<RenderClip> clipAt(const std::string& path) {
    return std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(path)), ClipType::canopy,
                                        MediaTime::seconds(4), Orientation::up, std::nullopt, std::nullopt, std::nullopt);
}

// The path does not exist, so the test shows that asset() creates the object without opening the
// file. Repeated calls return the same object, and setAsset replaces the one that was kept.
TEST(RenderClipAsset, IsMadeOnceWithoutTouchingTheFileAndKept) {
    const auto clip = clipAt("/nonexistent/folder/canopy.mp4");
    const auto asset = clip->asset();
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->path(), "/nonexistent/folder/canopy.mp4");
    EXPECT_FALSE(asset->isLoaded()) << "reading the asset opens nothing";
    EXPECT_EQ(clip->asset(), asset);
    // A missing file shows only when its media is loaded, and a failed load is not kept.
    EXPECT_ANY_THROW(asset->load());
    EXPECT_FALSE(asset->isLoaded());

    auto replacement = std::make_shared<ClipAsset>("/elsewhere.mp4");
    clip->setAsset(replacement);
    EXPECT_EQ(clip->asset(), replacement);
}

// The cached asset is not part of the JSON, so two clips decoded from the same text each create
// their own.
TEST(RenderClipAsset, DecodedStepsHaveTheirOwnCaches) {
    const auto shared = clipAt("/footage/canopy.mp4");
    const auto first = RenderClip::fromJson(shared->toJson());
    const auto second = RenderClip::fromJson(shared->toJson());
    const auto asset = first->asset();
    EXPECT_NE(second->asset(), asset);
    EXPECT_EQ(shared->toJson(), first->toJson()) << "the asset is never encoded";
}

TEST(RenderClipAsset, RacingFirstReadsAgreeOnOneAsset) {
    // Only the first read of a clip can race, so every round needs a new one.
    for (int round = 0; round < 50; ++round) {
        const auto clip = clipAt("/footage/canopy.mp4");
        // The vector has its full size before the threads start and each thread writes only its
        // own element, so the results need no lock.
        std::vector<std::shared_ptr<ClipAsset>> seen(4);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] { seen[i] = clip->asset(); });
        // Joining first makes the threads' writes visible to the comparisons below.
        for (auto& t : threads)
            t.join();
        for (const auto& s : seen)
            EXPECT_EQ(s, clip->asset());
    }
}

} // namespace
} // namespace vlm
