// The dropzone's intro and outro as clips, with the portrait intro made by the real render service.
#include "Velmora/Models/Clip/DownloadClipCache.h"
#include "Velmora/Models/Clip/DownloadClipProviderKey.h"

#include "ClipTestSupport.h"
#include "DZInfo/DZInfoManager.h"
#include "RenderClient/XPCRenderClient.h"
#include "TYObserver/NotificationCenter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vlm::test {
namespace {

namespace fs = std::filesystem;

// Runs the clip cache against the real render service in a temporary home. A test writes movies
// into the identity directory, lists them in the dropzone settings and asks the cache for an
// asset; the cache calls back into the fixture when it wants a portrait version made.
class DownloadClips : public ClipEnvironment {
protected:
    TempDir home;
    fs::path identity;
    std::shared_ptr<XPCRenderClient> renders;
    // Counts attempts, failed ones included, because it goes up before the service is called.
    int conversions = 0;

    void SetUp() override {
        const fs::path serviceDir = VLM_SERVICE_DIR;
        identity = useServiceHome(home.path(), serviceDir, "corrabin") / "identity";
        fs::create_directories(identity);
        XPCClientOptions options;
        options.serviceDirectory = serviceDir;
        // The conversion's time-out runs in real time; the test clock drives only the clip code.
        options.clock = Clock::live();
        renders = std::make_shared<XPCRenderClient>(options);
    }
    void TearDown() override {
        // The client is let go first, while the service home it was set up with is still in place.
        renders.reset();
        clearServiceHome();
    }

    std::shared_ptr<DownloadClipCache> makeCache() {
        // The paths are taken by value so that they live in the coroutine's own frame across the
        // wait. The captured fixture does not: it is reached through the lambda, so cache and
        // fixture must both outlive a running conversion.
        return DownloadClipCache::make([this](fs::path from, fs::path to) -> QCoro::Task<void> {
            ++conversions;
            auto call = renders->portratitise(std::move(from), std::move(to), DownloadClipCache::portraitTimeout);
            co_await std::move(call);
        });
    }

    fs::path movie(const std::string& name, int width = 1280, int height = 720) {
        MediaFixtureSpec spec;
        spec.width = width;
        spec.height = height;
        spec.durationSeconds = 1;
        spec.audio = FixtureAudio{};
        writeMediaFixture(identity / name, spec);
        return identity / name;
    }

    // Replaces the whole listing, so assets from an earlier call are gone. The paths are not
    // checked, which lets a test list a file that does not exist.
    void list(std::map<IdentityAsset, fs::path> assets) {
        auto info = dzInfo->info();
        info.identityAssets.clear();
        for (const auto& [asset, path] : assets)
            info.identityAssets[asset] = IdentityAssetInfo{path, 1};
        dzInfo->setInfo(info);
    }

    // In real time: the conversion runs in the service.
    std::shared_ptr<Clipish> clip(DownloadClipCache& cache, IdentityAsset asset) { return run(cache.downloadedClip(asset)); }
};

TEST_F(DownloadClips, ListedFilesBecomeClipsAndMissingOrDamagedOnesDoNot) {
    std::ofstream(identity / "outro.mp4") << "half a download";
    list({{IdentityAsset::intro, movie("intro.mp4")}, {IdentityAsset::outro, identity / "outro.mp4"},
          {IdentityAsset::introPortrait, identity / "gone.mp4"}});
    auto cache = makeCache();
    const auto intro = clip(*cache, IdentityAsset::intro);
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->type(), ClipType::introClip);
    // Compares pointers: the second request must return the same object, not an equal clip loaded
    // again.
    EXPECT_EQ(clip(*cache, IdentityAsset::intro), intro) << "answered from the cache";
    EXPECT_FALSE(clip(*cache, IdentityAsset::outro)) << "a damaged file";
    EXPECT_FALSE(clip(*cache, IdentityAsset::introPortrait)) << "a listed portrait intro is used as listed, even missing";
    EXPECT_EQ(conversions, 0);
    // Just the intro is kept; the two requests that gave nothing leave no entry behind.
    EXPECT_EQ(cache->cachedCount(), 1u);
}

TEST_F(DownloadClips, APortraitIntroIsConvertedOnceBesideTheIntro) {
    list({{IdentityAsset::intro, movie("intro.mp4")}});
    auto cache = makeCache();
    const auto portrait = clip(*cache, IdentityAsset::introPortrait);
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->type(), ClipType::introClip);
    const auto file = identity / "intro.portrait.mp4";
    // Probes the file on disk rather than the clip: the 1280x720 intro must have become 720x1280.
    const auto video = ffprobeStream(ffprobe(file), "video");
    EXPECT_EQ(video["width"], 720);
    EXPECT_EQ(video["height"], 1280);
    EXPECT_EQ(clip(*cache, IdentityAsset::introPortrait), portrait);
    EXPECT_EQ(conversions, 1);

    // New settings empty the cache; the file beside the intro is reused without converting again.
    NotificationCenter::defaultCenter().post(DZInfoManager::changedNotification);
    // Lets the posted change be delivered before the count is read.
    processEvents();
    EXPECT_EQ(cache->cachedCount(), 0u);
    const auto again = clip(*cache, IdentityAsset::introPortrait);
    ASSERT_TRUE(again);
    // A new object proves the clip was loaded again after the cache was emptied, while the
    // unchanged count below proves the file was not made again.
    EXPECT_NE(again, portrait);
    EXPECT_EQ(conversions, 1);
}

TEST_F(DownloadClips, AFailedConversionIsLoggedAndTriedAgainNextTime) {
    // A size the conversion does not know: the service refuses it.
    list({{IdentityAsset::intro, movie("odd.mp4", 320, 180)}});
    auto cache = makeCache();
    LogCapture log;
    EXPECT_FALSE(clip(*cache, IdentityAsset::introPortrait));
    EXPECT_FALSE(clip(*cache, IdentityAsset::introPortrait));
    // One attempt for each request: a failure is not remembered as an answer, so a later request
    // can still succeed.
    EXPECT_EQ(conversions, 2);
    const auto errors = log.texts(log::Error);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.rfind("Failed to portraitise video: ", 0) == 0; }),
              2);
    // No file may stay behind after a failure, because a portrait file found beside the intro is
    // reused without converting.
    EXPECT_FALSE(fs::exists(identity / "odd.portrait.mp4"));
}

TEST_F(DownloadClips, NoIntroListedMeansNoIntroClips) {
    list({});
    auto cache = makeCache();
    EXPECT_FALSE(clip(*cache, IdentityAsset::intro));
    EXPECT_FALSE(clip(*cache, IdentityAsset::introPortrait));
    // With no intro there is nothing to convert from, so the service is not even asked.
    EXPECT_EQ(conversions, 0);
}

TEST_F(DownloadClips, PreviewsAndTestsGetNoClips) {
    list({{IdentityAsset::intro, movie("intro.mp4")}});
    // The intro is listed and readable here, so the empty answer comes from the provider that
    // tests get by default and not from missing data.
    auto provider = Dependencies::get<DownloadClipProviderKey>();
    EXPECT_FALSE(drive(provider->downloadedClip(IdentityAsset::intro)));
}

} // namespace
} // namespace vlm::test
