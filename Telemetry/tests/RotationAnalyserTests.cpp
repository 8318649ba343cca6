#include "Telemetry/RotationAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include <unistd.h>

using namespace vlm;

namespace {
QuaternionSample identity(double t) { return {t, 1, 0, 0, 0}; }
// A turn of `angle` about y (pitch).
QuaternionSample pitched(double t, double angle) { return {t, std::cos(angle / 2), 0, std::sin(angle / 2), 0}; }
} // namespace

TEST(RotationAnalyser, AveragesWindowsAndDropsTheLastOne) {
    const RotationAnalyser tooShort({identity(0.0), identity(0.03), identity(0.06)}, 0.1);
    EXPECT_TRUE(tooShort.reducedAndNormalizedSamples().empty());
    EXPECT_TRUE(tooShort.rotations().empty());
    EXPECT_FALSE(tooShort.firstPitchFlip(0, 1));

    const RotationAnalyser a({{0.00, 2, 0, 0, 0}, {0.05, 2, 0, 0, 0}, {0.12, 0, 3, 0, 0}, {0.31, 1, 0, 0, 0}}, 0.1);
    const auto& r = a.reducedAndNormalizedSamples();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (QuaternionSample{0.05, 1, 0, 0, 0}));
    EXPECT_NEAR(r[1].time, 0.15, 1e-12);
    EXPECT_EQ(r[1].b, 1);
    ASSERT_EQ(a.rotations().size(), 1u);
    EXPECT_NEAR(a.rotations()[0].time, 0.15, 1e-12);
}

TEST(RotationAnalyser, StepAngles) {
    // Two equal averages: no turn.
    const RotationAnalyser still({identity(0), identity(0.1), identity(0.2)}, 0.1);
    ASSERT_EQ(still.rotations().size(), 1u);
    EXPECT_NEAR(still.rotations()[0].time, 0.15, 1e-12);
    EXPECT_EQ(still.rotations()[0].roll, 0);
    EXPECT_EQ(still.rotations()[0].pitch, 0);
    EXPECT_EQ(still.rotations()[0].yaw, 0);
    // A 90-degree pitch: s is 1, the pitch is pi/2.
    const RotationAnalyser quarter({identity(0), pitched(0.1, std::numbers::pi / 2), identity(0.2)}, 0.1);
    ASSERT_EQ(quarter.rotations().size(), 1u);
    EXPECT_NEAR(quarter.rotations()[0].pitch, std::numbers::pi / 2, 1e-9);
    EXPECT_NEAR(quarter.rotations()[0].roll, 0, 1e-9);
    EXPECT_NEAR(quarter.rotations()[0].yaw, 0, 1e-9);
}

TEST(RotationAnalyser, FirstPitchFlipNeedsMoreThanTwoRadiansOverTenToFifteenSteps) {
    // Averages every 0.1 s; each step pitches by `step` radians from 1.0 s on, for `steps` steps.
    auto flip = [](double step, int steps, double from = 0, double to = 100) {
        std::vector<QuaternionSample> q;
        double angle = 0;
        for (int i = 0; i < 60; ++i) {
            const double t = i == 0 ? 0.0 : i * 0.1 + 0.05; // windows start at 0; one sample in the middle of each
            if (i >= 10 && i < 10 + steps)
                angle += step;
            q.push_back(pitched(t, angle));
        }
        q.push_back(identity(6.05));
        return RotationAnalyser(q, 0.1).firstPitchFlip(from, to);
    };
    EXPECT_FALSE(flip(0.1999, 10));    // 1.999 in ten steps is not enough
    EXPECT_TRUE(flip(0.20001, 10));    // 2.0001 is
    EXPECT_TRUE(flip(-0.20001, 10));   // and so does -2.0001
    EXPECT_FALSE(flip(0.05, 40));      // slow turn: never above 2 in 15 steps
    EXPECT_FALSE(flip(0.3, 10, 1.0, 1.85)); // a range of 9 rotations gives nothing
    // Steps of 0.3: the first ten-step window above 2 holds seven of them and starts at rotation 7.
    const auto t = flip(0.3, 10);
    ASSERT_TRUE(t);
    EXPECT_NEAR(*t, 0.75, 1e-9);
}

TEST(RotationAnalyser, WindowedSums) {
    const RotationAnalyser a({identity(0), pitched(0.15, 0.1), pitched(0.25, 0.3), pitched(0.35, 0.6), identity(0.45)}, 0.1);
    ASSERT_EQ(a.rotations().size(), 3u);
    const auto sums = a.windowedSums(2);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_NEAR(sums[0].pitch, 0.3, 1e-9);
    EXPECT_NEAR(sums[1].pitch, 0.5, 1e-9);
    EXPECT_TRUE(a.windowedSums(4).empty());
}

TEST(RotationAnalyser, ReducedByBucketAlignsSigns) {
    EXPECT_TRUE(reducedByBucket({identity(0)}, 0).empty());
    EXPECT_TRUE(reducedByBucket({}, 0.1).empty());
    // A quaternion and its negative are one orientation: they average to it, not to zero.
    const auto r = reducedByBucket({{0.01, 1, 0, 0, 0}, {0.02, -1, 0, 0, 0}, {0.15, 0, 1, 0, 0}}, 0.1);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (QuaternionSample{0, 1, 0, 0, 0}));
    EXPECT_EQ(r[1], (QuaternionSample{0.1, 0, 1, 0, 0}));
    EXPECT_TRUE(reducedByBucket({{0.01, 0, 0, 0, 0}}, 0.1).empty()); // a zero sum is dropped
}

// Times so large that one window's width no longer moves them (about 3e15 s: 0.1 is below half their step)
// end the reduction there: the windows before them are kept, and the analyser returns. Run in a child process
// with an alarm, so a reduction that never ends fails this test instead of hanging the suite.
TEST(RotationAnalyser, TimesBeyondTheWindowResolutionEndTheReduction) {
    struct Case {
        const char* name;
        std::vector<QuaternionSample> samples;
        size_t averages;
    } cases[] = {
        {"every sample there", {identity(3e15), identity(3e15 + 1), identity(3e15 + 2)}, 0},
        {"after ordinary samples", {identity(0), identity(0.05), identity(0.12), identity(0.25), identity(3e15), identity(3e15 + 1)}, 3},
        {"a single sample", {identity(3.1e15)}, 0},
        {"a first time that is not a number", {identity(std::nan("")), identity(0), identity(0.05), identity(0.12)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                alarm(10);
                const RotationAnalyser a(c.samples, 0.1);
                std::exit(a.reducedAndNormalizedSamples().size() == c.averages &&
                                  a.rotations().size() + 1 == std::max<size_t>(c.averages, 1)
                              ? 0
                              : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
