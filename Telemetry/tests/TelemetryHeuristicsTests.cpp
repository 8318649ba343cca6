#include "Telemetry/TelemetryAnalyser.h"
#include "Telemetry/TelemetryHeuristics.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vlm;

namespace {

// Smoothed samples every 0.05 s from `from` to `to` (inclusive), magnitude given by f(time).
std::vector<MagnitudeSample> samples(double from, double to, const std::function<double(double)>& f) {
    std::vector<MagnitudeSample> out;
    for (int i = 0;; ++i) {
        const double t = from + i * 0.05;
        if (t > to + 1e-9)
            break;
        out.push_back({std::round(t * 100) / 100, f(t)});
    }
    return out;
}

// Slices along z every 0.05 s from 0 to `to`, magnitude f(time).
std::vector<TelemetrySlice> slices(double to, const std::function<double(double)>& f) {
    std::vector<TelemetrySlice> out;
    for (int i = 0; i * 0.05 <= to + 1e-9; ++i) {
        const double t = i * 0.05, m = f(t);
        out.push_back({t, m, m, m, 0, 0, m});
    }
    return out;
}

} // namespace

TEST(TelemetryHeuristics, SmoothingWindow) {
    const auto s = slices(10, [](double t) { return t; });
    EXPECT_EQ(smoothedMagnitudes(s, 2.0, 20).size(), s.size() - 39);
    EXPECT_EQ(smoothedMagnitudes(s, 0.01, 20).size(), s.size()); // 0.2 rounds to 0: one slice
    EXPECT_EQ(smoothedMagnitudes(s, 0.05, 20).size(), s.size()); // 1
    EXPECT_TRUE(smoothedMagnitudes(slices(1.9, [](double) { return 9.81; }), 2.0, 20).empty());
    // The length of the mean vector, not the mean of the lengths: opposite vectors cancel.
    std::vector<TelemetrySlice> opposite = {{0, 5, 5, 5, 5, 0, 0}, {0.05, 5, 5, 5, -5, 0, 0}};
    EXPECT_EQ(smoothedMagnitudes(opposite, 0.1, 20), (std::vector<MagnitudeSample>{{0.05, 0}}));
    const auto m = smoothedMagnitudes(slices(3, [](double t) { return t < 1 ? 0 : 4; }), 2.0, 20);
    EXPECT_NEAR(m.front().time, 1.95, 1e-12);
    EXPECT_NEAR(m.front().magnitude, 4.0 * 20 / 40, 1e-12);
}

TEST(TelemetryHeuristics, ZoneDurations) {
    auto stretch = [](double end) {
        return samples(0, 20, [end](double t) { return t >= 10.0 - 1e-9 && t < end - 1e-9 ? 3.0 : 9.81; });
    };
    // From 10.0 to the first sample at or above the threshold at 14.0: exactly 4.0 s, no zone.
    EXPECT_TRUE(candidateZones(stretch(14.0), false, 8.5, 4.0).empty());
    EXPECT_EQ(candidateZones(stretch(14.05), false, 8.5, 4.0), (std::vector<TelemetryZone>{{10.0, 14.05}}));
    // A series that ends inside the stretch still counts it, measured to the last sample.
    const auto open = samples(0, 15, [](double t) { return t >= 10.0 - 1e-9 ? 3.0 : 9.81; });
    EXPECT_EQ(candidateZones(open, false, 8.5, 4.0), (std::vector<TelemetryZone>{{10.0, 15.0}}));
    // Not-a-number is in no zone.
    const auto nan = samples(0, 10, [](double) { return NAN; });
    EXPECT_TRUE(candidateZones(nan, false, 8.5, 1.0).empty());
    EXPECT_TRUE(candidateZones(nan, true, 8.5, 1.0).empty());
}

TEST(TelemetryHeuristics, ExitNeedsExactlyOneZone) {
    auto series = [](std::vector<std::pair<double, double>> lows) {
        return slices(60, [lows](double t) {
            for (auto [a, b] : lows)
                if (t >= a && t < b)
                    return 2.0;
            return 9.81;
        });
    };
    // Smoothing lags: the zone begins once enough low slices fill the 2 s window.
    const auto one = heuristicExit(series({{20, 30}}));
    ASSERT_TRUE(one);
    const auto zone = candidateZones(smoothedMagnitudes(series({{20, 30}}), 2.0, 20), false, 8.5, 4.0);
    ASSERT_EQ(zone.size(), 1u);
    EXPECT_DOUBLE_EQ(*one, zone.front().start - 0.6);
    EXPECT_FALSE(heuristicExit(series({{10, 16}, {30, 50}}))); // two zones, even though one is longer
    EXPECT_FALSE(heuristicExit(series({})));
    // Not clamped: an exit zone at the very start gives a negative time.
    const auto early = slices(30, [](double t) { return t < 10 ? 2.0 : 9.81; });
    EXPECT_LT(*heuristicExit(early), 2.0);
}

TEST(TelemetryHeuristics, OpeningSearchesAgainWithTheShorterMinimum) {
    // Smoothed samples above 14 during the given stretches.
    auto series = [](std::vector<std::pair<double, double>> highs) {
        return samples(0, 60, [highs](double t) {
            for (auto [a, b] : highs)
                if (t >= a - 1e-9 && t < b - 1e-9)
                    return 20.0;
            return 9.81;
        });
    };
    EXPECT_EQ(openingFromSmoothed(series({{20, 22.5}})), 18.0); // only the second search finds it
    EXPECT_FALSE(openingFromSmoothed(series({{10, 13.5}, {30, 33.5}})));
    EXPECT_EQ(openingFromSmoothed(series({{10, 13.5}, {30, 32.5}})), 8.0);
    EXPECT_FALSE(openingFromSmoothed(series({{10, 11.5}})));
    EXPECT_FALSE(openingFromSmoothed(series({{10, 12.5}, {30, 32.5}}))); // two in the second search
    // On slices the smoothing widens a zone by the window: 0.5 s of a hard shock makes a zone of about 2.5 s.
    const auto shock = slices(60, [](double t) { return t >= 20 && t < 20.5 ? 1000.0 : 9.81; });
    const auto opening = heuristicOpening(shock);
    ASSERT_TRUE(opening);
    EXPECT_NEAR(*opening, 18.0, 1e-9);
}

TEST(TelemetryHeuristics, ExitPlacementOnSmoothedSamples) {
    auto stretch = [](double from, double to) {
        return samples(0, 30, [from, to](double t) { return t >= from - 1e-9 && t < to - 1e-9 ? 3.0 : 9.81; });
    };
    EXPECT_EQ(exitFromSmoothed(stretch(10.0, 14.05)), 9.4);
    EXPECT_FALSE(exitFromSmoothed(stretch(10.0, 14.0)));
    EXPECT_NEAR(*exitFromSmoothed(stretch(0.3, 10)), -0.3, 1e-12); // not clamped
}

TEST(TelemetryHeuristics, LandingSearch) {
    auto run = [](double from, double to) {
        return samples(0, 104, [from, to](double t) { return t >= from - 1e-9 && t <= to + 1e-9 ? 15.0 : 9.81; });
    };
    EXPECT_EQ(landingSearch(run(100.0, 100.5), 9.0, 11.0, 0.3, 3.0), 100.5);
    EXPECT_EQ(landingFromSmoothed(run(100.0, 100.5)), 98.5);
    EXPECT_FALSE(landingSearch(run(101.0, 101.5), 9.0, 11.0, 0.3, 3.0)); // inside the ignored tail
    EXPECT_FALSE(landingSearch(run(100.0, 100.25), 9.0, 11.0, 0.3, 3.0)); // too short
    EXPECT_FALSE(landingSearch(run(100.0, 100.0), 9.0, 11.0, 0.3, 3.0));  // a single sample has length 0
    EXPECT_FALSE(landingSearch({}, 9.0, 11.0, 0.3, 3.0));
    // A run with no rest before it does not count.
    const auto moving = samples(0, 104, [](double t) { return t <= 100.5 ? 15.0 : 9.81; });
    EXPECT_FALSE(landingSearch(moving, 9.0, 11.0, 0.3, 3.0));
    // The band's ends are at rest; not-a-number is movement.
    const auto edges = samples(0, 104, [](double t) { return t < 50 ? 9.0 : t < 100 ? 11.0 : t <= 100.5 ? NAN : 9.81; });
    EXPECT_EQ(landingSearch(edges, 9.0, 11.0, 0.3, 3.0), 100.5);
}

TEST(TelemetryHeuristics, CanopyLoadStartsAboveFifteen) {
    auto series = [](double peak) { return samples(0, 20, [peak](double t) { return t >= 10 - 1e-9 ? peak : 9.81; }); };
    EXPECT_FALSE(canopyGForceStartFromSmoothed(series(15.0)));
    EXPECT_EQ(canopyGForceStartFromSmoothed(series(15.0001)), 10.0);
    EXPECT_FALSE(heuristicCanopyGForceStart(slices(1.5, [](double) { return 50.0; }))); // fewer than 40 slices
    EXPECT_FALSE(heuristicExit(slices(1.5, [](double) { return 1.0; })));
    EXPECT_FALSE(heuristicOpening(slices(1.5, [](double) { return 50.0; })));
    EXPECT_FALSE(heuristicLanding(slices(1.5, [](double) { return 50.0; })));
    EXPECT_STREQ(TelemetryAnalyser::heuristicVersion, "heuristic-2026-07");
}
