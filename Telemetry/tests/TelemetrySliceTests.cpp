/*
 * Checks how samples become slices: the bucket a time falls in, the statistics of a bucket and the
 * CSV text, and also the brand texts of CameraDetails. The bucket cases build samples with at()
 * and compare just the slice times that times() reads back.
 */
#include "Telemetry/CameraDetails.h"
#include "Telemetry/TelemetrySlice.h"

#include <gtest/gtest.h>

using namespace vlm;

namespace {
// Has just the four members AccelerometerSample asks for, so makeSlices takes it without a
// parser's type.
struct Sample {
    double time, x, y, z;
};
std::vector<Sample> at(std::initializer_list<double> times) {
    std::vector<Sample> s;
    for (double t : times)
        s.push_back({t, 0, 0, 9.81});
    return s;
}
std::vector<double> times(const std::vector<TelemetrySlice>& slices) {
    std::vector<double> t;
    for (const auto& s : slices)
        t.push_back(s.time);
    return t;
}
} // namespace

TEST(TelemetrySlice, BucketsSamplesAtTheSliceRate) {
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        double rate;
        // Bucket starts, not sample times: -0.01 * 20 is -0.2, which floors to bucket -1 and so
        // gives -0.05.
        std::vector<double> sliceTimes;
    } cases[] = {
        {"no samples", {}, 20, {}},
        {"rate 0", at({0.0, 0.01}), 0, {}},
        {"negative rate", at({0.0, 0.01}), -20, {}},
        {"two buckets", at({0.00, 0.01, 0.02, 0.05, 0.06}), 20, {0.0, 0.05}},
        {"a hair below a boundary counts to the next", at({0.04999999999995}), 20, {0.05}},
        {"0.0499 counts to its own bucket", at({0.0499}), 20, {0.0}},
        {"negative time", at({-0.01}), 20, {-0.05}},
        {"out of order makes separate slices", at({0.0, 0.1, 0.02}), 20, {0.0, 0.1, 0.0}},
        {"holes stay holes", at({0.0, 0.1, 0.2}), 20, {0.0, 0.1, 0.2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact equality holds because a slice's time is bucket / rate, one correctly rounded
        // division: 1 / 20 is the same double as 0.05.
        EXPECT_EQ(times(makeSlices(c.samples, c.rate)), c.sliceTimes);
    }
}

TEST(TelemetrySlice, SliceStatistics) {
    const std::vector<Sample> samples = {{0.00, 3, 4, 0}, {0.01, 0, 0, 10}, {0.02, 6, 8, 0}};
    const auto slices = makeSlices(samples, 20);
    ASSERT_EQ(slices.size(), 1u);
    // The magnitudes 5, 10 and 10 have the mean 25 / 3; the axis sums are 9, 12 and 10.
    EXPECT_EQ(slices[0], (TelemetrySlice{0, 25.0 / 3, 5, 10, 3, 4, 10.0 / 3}));
    const std::vector<Sample> withNan = {{0.0, NAN, 0, 0}, {0.01, 0, 0, 2}};
    const auto s = makeSlices(withNan, 20);
    // A comparison with NaN is false, so the first sample becomes neither minimum nor maximum, but
    // it still enters the sums.
    EXPECT_EQ(s[0].minMagnitude, 2);
    EXPECT_EQ(s[0].maxMagnitude, 2);
    EXPECT_TRUE(std::isnan(s[0].meanMagnitude));
    EXPECT_NE(s[0], s[0]); // a not-a-number field makes slices unequal
}

TEST(TelemetrySlice, BucketIndexLimits) {
    EXPECT_EQ(bucketIndex(NAN, 20), 0);
    // The finiteness check comes before the limits, so infinity gives 0 and not the maximum.
    EXPECT_EQ(bucketIndex(INFINITY, 20), 0);
    EXPECT_EQ(bucketIndex(1e300, 20), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(bucketIndex(-1e300, 20), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(bucketIndex(0.999999999 / 20, 20), 0);   // 1e-9 below: the bucket under
    EXPECT_EQ(bucketIndex(0.9999999995 / 20, 20), 1);  // less than 1e-9 below: the next
    // 12.34 * 20 is 246.8, far from a whole number, so it is floored.
    EXPECT_EQ(bucketIndex(12.34, 20), 246);
}

TEST(TelemetrySlice, CsvText) {
    EXPECT_EQ(TelemetrySlice::csv({}), "time_s,mean_mag,min_mag,max_mag,mean_x,mean_y,mean_z\n");
    // Times keep three decimals, so 1.23456 becomes 1.235; the other columns keep five.
    EXPECT_EQ(TelemetrySlice::csv({{1.23456, 9.8, 9.7, 9.9, 0.1, 0.2, 9.79}}),
              "time_s,mean_mag,min_mag,max_mag,mean_x,mean_y,mean_z\n"
              "1.235,9.80000,9.70000,9.90000,0.10000,0.20000,9.79000\n");
}

TEST(CameraDetails, BrandsByExactText) {
    EXPECT_EQ(CameraBrand::fromText("goPro"), CameraBrand(CameraBrand::goPro));
    EXPECT_EQ(CameraBrand::fromText("dji"), CameraBrand(CameraBrand::dji));
    EXPECT_EQ(CameraBrand::fromText("insta360"), CameraBrand(CameraBrand::insta360));
    EXPECT_FALSE(CameraBrand::fromText("GoPro"));
    EXPECT_FALSE(CameraBrand::fromText(""));
    EXPECT_EQ(CameraBrand(CameraBrand::insta360).text(), "insta360");
    EXPECT_EQ((CameraDetails{CameraBrand::dji, "Osmo"}), (CameraDetails{CameraBrand::dji, "Osmo"}));
    EXPECT_NE((CameraDetails{CameraBrand::dji, "Osmo"}), (CameraDetails{CameraBrand::goPro, "Osmo"}));
}
