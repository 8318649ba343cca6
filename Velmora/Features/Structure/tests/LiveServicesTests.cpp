/*
 * Checks which services the dependency keys give while a LiveServices object lives, after it has
 * gone, and when there was none. The first test looks the same keys up inside and outside an inner
 * scope, the second hands in its own choices for some of them, and the third asks two keys
 * directly for their live value and counts the lines logged.
 */
#include "Velmora/Features/Structure/LiveServices.h"

#include "Analyser/Analyser.h"
#include "Analyser/AnalysisClipQueries.h"
#include "Velmora/Features/Structure/LiveProjectServices.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

// Asks by dynamic_cast whether the object behind a key has the concrete type Live. A null pointer
// gives false too, so false says only that the live service is not there.
template <class Live, class Value>
bool holds(const Value& value) {
    return dynamic_cast<Live*>(value.get()) != nullptr;
}

// The one wiring of the live programs puts the real service behind every key, and its end brings the
// stand-ins back.
TEST(LiveServices, InstallsEveryLiveServiceForItsLifetime) {
    // Kept so that the last check can ask for this very clock, not just for one that is not live.
    const auto testClock = Dependencies::get<ClockKey>();
    {
        const LiveServices services;
        EXPECT_TRUE(holds<Analyser>(Dependencies::get<AnalysisProviderKey>()));
        EXPECT_TRUE(holds<AnalysisClipQueries>(Dependencies::get<ClipAnalysisQueriesKey>()));
        EXPECT_TRUE(holds<LiveProjectServices>(Dependencies::get<ProjectServicesKey>()));
        EXPECT_TRUE(holds<PhotoProcessing>(Dependencies::get<StillsPhotoProcessingKey>()));
        EXPECT_EQ(Dependencies::get<ClockKey>(), Clock::live());
        // No such file is needed: the test only makes a detector and never runs it.
        const auto detector = Dependencies::get<QRDetectorFactoryKey>()("/nowhere/GX010001.MP4");
        ASSERT_NE(detector, nullptr);
    }
    EXPECT_FALSE(holds<Analyser>(Dependencies::get<AnalysisProviderKey>()));
    EXPECT_FALSE(holds<AnalysisClipQueries>(Dependencies::get<ClipAnalysisQueriesKey>()));
    EXPECT_FALSE(holds<LiveProjectServices>(Dependencies::get<ProjectServicesKey>()));
    EXPECT_FALSE(holds<PhotoProcessing>(Dependencies::get<StillsPhotoProcessingKey>()));
    EXPECT_EQ(Dependencies::get<ClockKey>(), testClock);
}

TEST(LiveServices, AToolsChoicesReplaceTheVisionServiceAndTheClock) {
    const auto cacheOnly = AnalysisProviderKey::unavailable();
    const auto clock = std::make_shared<TestClock>();
    const LiveServices services({cacheOnly, QRDetectorFactoryKey::unavailable(), clock});
    EXPECT_EQ(Dependencies::get<AnalysisProviderKey>(), cacheOnly);
    EXPECT_EQ(Dependencies::get<ClockKey>(), clock);
    // A key outside the three choices still gets its live service.
    EXPECT_TRUE(holds<AnalysisClipQueries>(Dependencies::get<ClipAnalysisQueriesKey>()));
}

// A program that never installed the services gets the stand-ins, and its log says which key is missing.
TEST(LiveServices, AKeyAskedForItsLiveValueWithoutThemSaysSoOnce) {
    LogCapture log;
    EXPECT_FALSE(holds<AnalysisClipQueries>(ClipAnalysisQueriesKey::liveValue()));
    EXPECT_FALSE(holds<AnalysisClipQueries>(ClipAnalysisQueriesKey::liveValue()));
    EXPECT_FALSE(holds<LiveProjectServices>(ProjectServicesKey::liveValue()));
    // This key was asked twice above, so a count of 1 shows that the line is not repeated with
    // each call.
    EXPECT_EQ(log.count("ClipAnalysisQueriesKey: no live service installed; it answers as unavailable"), 1u);
    EXPECT_EQ(log.count("ProjectServicesKey: no live service installed; it answers as unavailable"), 1u);
}

} // namespace
} // namespace vlm::test
