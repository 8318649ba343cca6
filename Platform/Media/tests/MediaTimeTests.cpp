/*
 * Pins down the behaviour of MediaTime, a 64-bit value over a 32-bit timescale with flags and an
 * epoch, and of MediaTimeRange and their JSON form. Most tests are tables of named cases run
 * through one loop, with the case name in the trace so that a failure points to its row. Results
 * are mostly compared with expectIdentical, which checks the exact representation, and not with
 * ==, which holds for equal times in different timescales. Overflow, rounding and the special
 * kinds (invalid, indefinite, the infinities) recur in each arithmetic table, since every
 * operation has to settle them.
 */
#include "Platform/Media/MediaTime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vlm {
namespace {

// The largest value a time can hold; used to reach the overflow paths with small operands.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Builds an expected time that carries the rounding mark. Only the flag differs from make, so a
// result with the right value but a missing or needless mark still fails.
MediaTime rounded(int64_t value, int32_t timescale) {
    MediaTime t = MediaTime::make(value, timescale);
    t.flags |= MediaTime::HasBeenRounded;
    return t;
}

// Stricter than ==: 60/120 and 1/2 are equal but not identical. Use it where the timescale, the
// flags or the epoch of a result matter. The flags are printed separately to show a difference in
// the mark alone.
void expectIdentical(const MediaTime& actual, const MediaTime& expected) {
    EXPECT_TRUE(actual.identical(expected)) << "actual " << actual << " expected " << expected
                                            << " (flags " << actual.flags << " vs " << expected.flags << ")";
}

TEST(MediaTime, Constants) {
    struct Case { const char* name; MediaTime t; int64_t value; int32_t timescale; uint32_t flags; };
    // Every kind but invalid has flag bit 1 set, and indefinite and the infinities add one bit of
    // their own (16, 4 and 8). A timescale of 0 makes the result wholly invalid, so the value 5 is
    // dropped as well.
    const Case cases[] = {
        {"invalid", MediaTime::invalid(), 0, 0, 0},
        {"zero", MediaTime::zero(), 0, 1, 1},
        {"indefinite", MediaTime::indefinite(), 0, 0, 17},
        {"positive infinity", MediaTime::positiveInfinity(), 0, 0, 5},
        {"negative infinity", MediaTime::negativeInfinity(), 0, 0, 9},
        {"make with timescale 0", MediaTime::make(5, 0), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.t.value, c.value);
        EXPECT_EQ(c.t.timescale, c.timescale);
        EXPECT_EQ(c.t.flags, c.flags);
        EXPECT_EQ(c.t.epoch, 0);
    }
}

TEST(MediaTime, FromSeconds) {
    struct Case { const char* name; double seconds; int32_t timescale; MediaTime expected; };
    // The mark appears only when the product with the timescale is not whole: 0.001 * 120 = 0.12
    // becomes a marked 0, while 0.1 * 120 comes out as 12 unmarked. 1e17 * 120 = 1.2e19 does not
    // fit in 64 bits, so the timescale is halved to 60, where 6e18 fits exactly. Only when
    // timescale 1 is still too fine does the result become infinite.
    const Case cases[] = {
        {"2.5 s at 120", 2.5, 120, MediaTime::make(300, 120)},
        {"a third at 120 is exact", 1.0 / 3.0, 120, MediaTime::make(40, 120)},
        {"0.1 s at 120", 0.1, 120, MediaTime::make(12, 120)},
        {"negative", -1.25, 120, MediaTime::make(-150, 120)},
        {"below half a unit rounds to zero", 0.001, 120, rounded(0, 120)},
        {"half a unit rounds away from zero", 0.25, 2, rounded(1, 2)},
        {"negative half a unit rounds away from zero", -0.25, 2, rounded(-1, 2)},
        {"one and a half units", 0.75, 2, rounded(2, 2)},
        {"overflow halves the timescale", 1e17, 120, MediaTime::make(6000000000000000000, 60)},
        {"overflow at timescale 1 is infinite", 1e30, 120, MediaTime::positiveInfinity()},
        {"negative overflow", -1e30, 120, MediaTime::negativeInfinity()},
        {"NaN", std::nan(""), 120, MediaTime::invalid()},
        {"infinity", std::numeric_limits<double>::infinity(), 120, MediaTime::positiveInfinity()},
        {"timescale 0", 1.0, 0, MediaTime::invalid()},
        {"negative timescale", 1.0, -5, MediaTime::invalid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectIdentical(MediaTime::seconds(c.seconds, c.timescale), c.expected);
    }
    // Without a timescale argument, 120 is used.
    expectIdentical(MediaTime::seconds(2.5), MediaTime::make(300, 120));
    // The optional overload passes an absent value through as absent, not as an invalid time.
    EXPECT_FALSE(MediaTime::seconds(std::optional<double>{}).has_value());
    expectIdentical(*MediaTime::seconds(std::optional<double>{2.0}), MediaTime::make(240, 120));
}

TEST(MediaTime, ToSeconds) {
    EXPECT_DOUBLE_EQ(MediaTime::make(300, 120).toSeconds(), 2.5);
    // NaN never equals itself, so these two need isnan and not a comparison.
    EXPECT_TRUE(std::isnan(MediaTime::invalid().toSeconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().toSeconds()));
    EXPECT_EQ(MediaTime::positiveInfinity().toSeconds(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(MediaTime::negativeInfinity().toSeconds(), -std::numeric_limits<double>::infinity());
}

TEST(MediaTime, TotalOrderAcrossTimescalesAndKinds) {
    // Ascending; neighbours in one group are equal.
    const std::vector<std::vector<MediaTime>> groups = {
        {MediaTime::negativeInfinity()},
        {MediaTime::make(-1, 1), MediaTime::make(-120, 120)},
        {MediaTime::zero(), MediaTime::make(0, 120), MediaTime::make(0, 7)},
        {MediaTime::make(1, 2), MediaTime::make(60, 120), MediaTime::make(300, 600)},
        {MediaTime::make(kMax, 1000)},
        {MediaTime::make(kMax, 1)},
        {MediaTime::make(0, 1, 1)}, // a later epoch is later than any time of epoch 0
        {MediaTime::indefinite()},
        {MediaTime::positiveInfinity()},
        {MediaTime::invalid(), MediaTime{5, 0, 1, 0}}, // numeric flags but no timescale: unusable
    };
    // Compares every time with every other in both directions, and with itself, so a comparison
    // that is right one way round only would show. The order has to be total: an invalid time
    // equals itself, unlike NaN, and sorts after positive infinity. Telling kMax/1000 from kMax/1
    // cannot be done by cross-multiplying in 64 bits, as kMax * 1000 overflows.
    for (size_t i = 0; i < groups.size(); ++i)
        for (size_t j = 0; j < groups.size(); ++j)
            for (const auto& a : groups[i])
                for (const auto& b : groups[j]) {
                    SCOPED_TRACE(a.debugString() + " vs " + b.debugString());
                    // The group index alone gives the expected sign, so a new group must be
                    // inserted at its sorted place.
                    const int expected = i < j ? -1 : i > j ? 1 : 0;
                    EXPECT_EQ(MediaTime::compare(a, b), expected);
                    EXPECT_EQ(a == b, expected == 0);
                    EXPECT_EQ(a < b, expected < 0);
                }
}

TEST(MediaTime, Addition) {
    struct Case { const char* name; MediaTime a; MediaTime b; MediaTime expected; };
    const int32_t prime = MediaTime::kMaxTimescale; // 2^31 - 1 is prime
    // Sums use the least common multiple of the timescales: 1/120 + 1/1000 is 25/3000 + 3/3000 =
    // 28/3000. With prime and 2 that multiple is too large, so the timescale stays at prime, and 1
    // + 1073741823.5 rounds to 1073741825. On overflow the timescale is halved: (kMax + 2)/2 lies
    // half a unit between two values at timescale 1 and rounds up, with the mark.
    const Case cases[] = {
        {"same timescale", MediaTime::make(300, 120), MediaTime::make(60, 120), MediaTime::make(360, 120)},
        {"least common multiple", MediaTime::make(1, 2), MediaTime::make(1, 3), MediaTime::make(5, 6)},
        {"120 and 1000", MediaTime::make(1, 120), MediaTime::make(1, 1000), MediaTime::make(28, 3000)},
        {"600 plus 120", MediaTime::make(600, 600), MediaTime::seconds(0.5), MediaTime::make(900, 600)},
        {"common timescale above the maximum is rounded", MediaTime::make(1, prime), MediaTime::make(1, 2),
         rounded(1073741825, prime)},
        {"overflow halves the timescale", MediaTime::make(kMax, 2), MediaTime::make(2, 2),
         rounded(4611686018427387904 + 1, 1)},
        {"overflow at timescale 1", MediaTime::make(kMax, 1), MediaTime::make(1, 1), MediaTime::positiveInfinity()},
        {"negative overflow", MediaTime::make(-kMax, 1), MediaTime::make(-2, 1), MediaTime::negativeInfinity()},
        {"a rounded operand marks the sum", MediaTime::seconds(0.001), MediaTime::make(1, 1), rounded(120, 120)},
        {"invalid", MediaTime::invalid(), MediaTime::make(1, 1), MediaTime::invalid()},
        {"infinity plus a number", MediaTime::positiveInfinity(), MediaTime::make(1, 1), MediaTime::positiveInfinity()},
        {"number plus negative infinity", MediaTime::make(1, 1), MediaTime::negativeInfinity(), MediaTime::negativeInfinity()},
        {"infinity beats indefinite", MediaTime::indefinite(), MediaTime::positiveInfinity(), MediaTime::positiveInfinity()},
        {"opposite infinities", MediaTime::positiveInfinity(), MediaTime::negativeInfinity(), MediaTime::invalid()},
        {"equal infinities", MediaTime::negativeInfinity(), MediaTime::negativeInfinity(), MediaTime::negativeInfinity()},
        {"indefinite", MediaTime::indefinite(), MediaTime::make(1, 1), MediaTime::indefinite()},
        {"different epochs", MediaTime::make(1, 1, 1), MediaTime::make(1, 1, 2), MediaTime::invalid()},
        {"time plus duration keeps the epoch", MediaTime::make(1, 1, 3), MediaTime::make(1, 1), MediaTime::make(2, 1, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Identity matters here because == would accept a sum in another timescale or without its
        // rounding mark.
        expectIdentical(c.a + c.b, c.expected);
    }
}

TEST(MediaTime, Subtraction) {
    struct Case { const char* name; MediaTime a; MediaTime b; MediaTime expected; };
    // The epoch tells a point in time from a duration. Two times of epoch 2 differ by a duration
    // of epoch 0, and a duration taken from a time keeps epoch 2, but a time cannot be taken from
    // a duration, which gives invalid. Infinity minus itself is invalid as well, whereas infinity
    // minus negative infinity stays infinite.
    const Case cases[] = {
        {"across timescales", MediaTime::make(1, 2), MediaTime::make(1, 3), MediaTime::make(1, 6)},
        {"negative result", MediaTime::make(240, 120), MediaTime::make(5, 1), MediaTime::make(-360, 120)},
        {"infinity minus itself", MediaTime::positiveInfinity(), MediaTime::positiveInfinity(), MediaTime::invalid()},
        {"number minus infinity", MediaTime::make(1, 1), MediaTime::positiveInfinity(), MediaTime::negativeInfinity()},
        {"number minus negative infinity", MediaTime::make(1, 1), MediaTime::negativeInfinity(), MediaTime::positiveInfinity()},
        {"infinity minus negative infinity", MediaTime::positiveInfinity(), MediaTime::negativeInfinity(), MediaTime::positiveInfinity()},
        {"indefinite", MediaTime::make(1, 1), MediaTime::indefinite(), MediaTime::indefinite()},
        {"same epoch gives a duration", MediaTime::make(5, 1, 2), MediaTime::make(3, 1, 2), MediaTime::make(2, 1)},
        {"duration from a time keeps the epoch", MediaTime::make(5, 1, 2), MediaTime::make(3, 1), MediaTime::make(2, 1, 2)},
        {"time from a duration", MediaTime::make(5, 1), MediaTime::make(3, 1, 2), MediaTime::invalid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectIdentical(c.a - c.b, c.expected);
    }
    expectIdentical(-MediaTime::make(30, 120), MediaTime::make(-30, 120));
    // A plain number operand counts as seconds, and the result stays in the finer timescale 600.
    expectIdentical(MediaTime::make(600, 600) + 0.5, MediaTime::make(900, 600));
    expectIdentical(MediaTime::make(600, 600) - 0.5, MediaTime::make(300, 600));
}

TEST(MediaTime, MultiplyByRatio) {
    struct Case { const char* name; MediaTime t; int32_t mult; int32_t div; MediaTime expected; };
    // The timescale is kept, so a fraction is rounded and not moved to a finer scale: 100 * 2 / 3
    // = 66.7 gives 67. The sign of the divisor counts, as 5 * 3 / -2 = -7.5 gives -8. Doubling
    // kMax/120 overflows, but halving the timescale gives kMax/60 with nothing lost and so no
    // mark. A mark already on the operand stays even for the ratio 1/1.
    const Case cases[] = {
        {"exact", MediaTime::make(300, 120), 1, 2, MediaTime::make(150, 120)},
        {"half rounds away from zero", MediaTime::make(1, 120), 1, 2, rounded(1, 120)},
        {"negative half rounds away from zero", MediaTime::make(-1, 120), 1, 2, rounded(-1, 120)},
        {"two thirds", MediaTime::make(100, 120), 2, 3, rounded(67, 120)},
        {"below half rounds down", MediaTime::make(100, 120), 1, 3, rounded(33, 120)},
        {"negative divisor", MediaTime::make(5, 120), 3, -2, rounded(-8, 120)},
        {"overflow halves the timescale", MediaTime::make(kMax, 120), 2, 1, MediaTime::make(kMax, 60)},
        {"overflow at timescale 1", MediaTime::make(kMax, 1), 2, 1, MediaTime::positiveInfinity()},
        {"keeps a rounded mark", rounded(10, 120), 1, 1, rounded(10, 120)},
        {"infinity by a negative ratio", MediaTime::positiveInfinity(), -1, 1, MediaTime::negativeInfinity()},
        {"indefinite", MediaTime::indefinite(), 2, 3, MediaTime::indefinite()},
        {"divisor zero", MediaTime::make(1, 1), 1, 0, MediaTime::invalid()},
        {"invalid", MediaTime::invalid(), 1, 1, MediaTime::invalid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectIdentical(c.t.multiplyByRatio(c.mult, c.div), c.expected);
    }
}

TEST(MediaTime, ConvertScale) {
    using R = MediaTimeRounding;
    struct Case { const char* name; MediaTime t; int32_t timescale; R rounding; MediaTime expected; };
    // -5/2 at timescale 1 is -2.5, a tie below zero, which tells the rounding modes apart: -2
    // toward zero or positive infinity, -3 otherwise. QuickTime depends on the direction: 333/1000
    // at 120 is 39.96 and gives 39, while 1/120 at 1000 is 8.33 and gives 9. It also turns -0.01
    // into -1, so a negative time does not become zero. Overflow goes straight to infinity, as the
    // caller has fixed the timescale and it cannot be halved.
    const Case cases[] = {
        {"exact", MediaTime::make(300, 120), 600, R::Default, MediaTime::make(1500, 600)},
        {"default rounds to nearest", MediaTime::make(40, 120), 1000, R::Default, rounded(333, 1000)},
        {"half away from zero", MediaTime::make(-5, 2), 1, R::RoundHalfAwayFromZero, rounded(-3, 1)},
        {"toward zero", MediaTime::make(-5, 2), 1, R::RoundTowardZero, rounded(-2, 1)},
        {"away from zero", MediaTime::make(-5, 2), 1, R::RoundAwayFromZero, rounded(-3, 1)},
        {"toward positive infinity", MediaTime::make(-5, 2), 1, R::RoundTowardPositiveInfinity, rounded(-2, 1)},
        {"toward negative infinity", MediaTime::make(-5, 2), 1, R::RoundTowardNegativeInfinity, rounded(-3, 1)},
        {"QuickTime to fewer units truncates", MediaTime::make(333, 1000), 120, R::QuickTime, rounded(39, 120)},
        {"QuickTime to more units rounds up", MediaTime::make(1, 120), 1000, R::QuickTime, rounded(9, 1000)},
        {"QuickTime keeps a negative time below zero", MediaTime::make(-1, 1000), 10, R::QuickTime, rounded(-1, 10)},
        {"overflow is infinite", MediaTime::make(kMax, 1), 2, R::Default, MediaTime::positiveInfinity()},
        {"infinity passes through", MediaTime::negativeInfinity(), 120, R::Default, MediaTime::negativeInfinity()},
        {"timescale 0", MediaTime::make(1, 1), 0, R::Default, MediaTime::invalid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectIdentical(c.t.convertScale(c.timescale, c.rounding), c.expected);
    }
}

TEST(MediaTimeRange, EndContainsIntersectionUnion) {
    // secondsFromTo takes a start and an end, while seconds takes a start and a duration. Both
    // appear below, so seconds(3, 2) means 3..5.
    const auto r = MediaTimeRange::secondsFromTo(2, 5);
    expectIdentical(r.start, MediaTime::make(240, 120));
    expectIdentical(r.duration, MediaTime::make(360, 120));
    expectIdentical(r.end(), MediaTime::make(600, 120));
    EXPECT_TRUE(r.isValid());
    EXPECT_FALSE(r.isEmpty());

    // A range includes its start and excludes its end: 599/120 is the last 1/120 unit inside 2..5
    // s.
    EXPECT_TRUE(r.contains(MediaTime::make(2, 1)));
    EXPECT_TRUE(r.contains(MediaTime::make(599, 120)));
    EXPECT_FALSE(r.contains(MediaTime::make(5, 1))) << "the end is outside";
    EXPECT_FALSE(r.contains(MediaTime::invalid()));
    // A range may share its end with the one that contains it, although that end is not itself a
    // contained time; 3..5.5 goes past it.
    EXPECT_TRUE(r.containsRange(MediaTimeRange::seconds(3, 2)));
    EXPECT_FALSE(r.containsRange(MediaTimeRange::seconds(3, 2.5)));

    EXPECT_EQ(r.intersection(MediaTimeRange::secondsFromTo(4, 8)), MediaTimeRange::secondsFromTo(4, 5));
    // Ranges that only touch at 5 s meet in a length of zero. Ranges that are fully apart give the
    // zero range itself, not an empty range at some other start.
    EXPECT_EQ(r.intersection(MediaTimeRange::secondsFromTo(5, 8)).duration, MediaTime::zero());
    EXPECT_TRUE(r.intersection(MediaTimeRange::secondsFromTo(6, 8)).identical(MediaTimeRange::zero()));
    // The union is one range from the earliest start to the latest end, so it also covers 5..7 s,
    // which is in neither operand.
    EXPECT_EQ(r.unionWith(MediaTimeRange::secondsFromTo(7, 8)), MediaTimeRange::secondsFromTo(2, 8));

    // A negative duration makes a range invalid, while a duration of zero in any timescale leaves
    // it empty.
    EXPECT_FALSE((MediaTimeRange{MediaTime::zero(), MediaTime::make(-1, 1)}).isValid());
    EXPECT_TRUE((MediaTimeRange{MediaTime::make(3, 1), MediaTime::make(0, 600)}).isEmpty());
    EXPECT_FALSE(MediaTimeRange::invalid().isValid());
}

TEST(MediaTimeJSON, WritesTheFourMembers) {
    // Compares parsed JSON values, so member order and spacing do not matter.
    EXPECT_EQ(nlohmann::json(MediaTime::seconds(2.5)),
              nlohmann::json::parse(R"({"value":300,"timescale":120,"flags":1,"epoch":0})"));
    // An invalid time is written with all four members as well, not as null, so a reader can rely
    // on finding them.
    EXPECT_EQ(nlohmann::json(MediaTime::invalid()),
              nlohmann::json::parse(R"({"value":0,"timescale":0,"flags":0,"epoch":0})"));
    EXPECT_EQ(nlohmann::json(MediaTimeRange::secondsFromTo(2, 5)),
              nlohmann::json::parse(R"({"start":{"value":240,"timescale":120,"flags":1,"epoch":0},
                                        "duration":{"value":360,"timescale":120,"flags":1,"epoch":0}})"));
}

TEST(MediaTimeJSON, RoundTripsBitForBit) {
    // The last entries reach the limits: the largest value and timescale, a negative epoch, and a
    // combination with all flag bits set over a timescale of 0. Reading must keep such members as
    // they are and not tidy them into an invalid time.
    const MediaTime times[] = {MediaTime::seconds(2.5), MediaTime::invalid(), MediaTime::indefinite(),
                               MediaTime::positiveInfinity(), MediaTime::negativeInfinity(), rounded(-7, 600),
                               MediaTime::make(kMax, MediaTime::kMaxTimescale, -3), MediaTime{1, 0, 0xffffffffu, 9}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.debugString());
        expectIdentical(nlohmann::json(t).get<MediaTime>(), t);
    }
    const auto range = MediaTimeRange{rounded(1, 3), MediaTime::indefinite()};
    // Goes through text as well, unlike the loop above, and keeps both the rounding mark of the
    // start and the indefinite duration.
    EXPECT_TRUE(nlohmann::json::parse(nlohmann::json(range).dump()).get<MediaTimeRange>().identical(range));
}

TEST(MediaTimeJSON, StrictReading) {
    struct Case { const char* name; const char* json; bool ok; };
    // The numeric limits are tested one step beyond: 2147483648 is 2^31, 4294967296 is 2^32 and
    // 9223372036854775808 is 2^63. A float is accepted only if it is whole, so 300.0 passes and
    // 300.5 does not.
    const Case cases[] = {
        {"complete", R"({"value":300,"timescale":120,"flags":1,"epoch":0})", true},
        {"extra member ignored", R"({"value":300,"timescale":120,"flags":1,"epoch":0,"seconds":2.5})", true},
        {"integral float", R"({"value":300.0,"timescale":120,"flags":1,"epoch":0})", true},
        {"missing epoch", R"({"value":300,"timescale":120,"flags":1})", false},
        {"value as text", R"({"value":"300","timescale":120,"flags":1,"epoch":0})", false},
        {"value null", R"({"value":null,"timescale":120,"flags":1,"epoch":0})", false},
        {"fractional value", R"({"value":300.5,"timescale":120,"flags":1,"epoch":0})", false},
        {"timescale above 32 bits", R"({"value":300,"timescale":2147483648,"flags":1,"epoch":0})", false},
        {"negative flags", R"({"value":300,"timescale":120,"flags":-1,"epoch":0})", false},
        {"flags above 32 bits", R"({"value":300,"timescale":120,"flags":4294967296,"epoch":0})", false},
        {"value above 64 bits", R"({"value":9223372036854775808,"timescale":120,"flags":1,"epoch":0})", false},
        {"array", R"([300,120,1,0])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto j = nlohmann::json::parse(c.json);
        // Refusals must come as the JSON library's own exception base, so callers can catch bad
        // syntax and bad members alike.
        if (c.ok)
            EXPECT_NO_THROW(j.get<MediaTime>());
        else
            EXPECT_THROW(j.get<MediaTime>(), nlohmann::json::exception);
    }
    // Depends on the row order: index 1 is the case with the extra member. It shows that the
    // surplus seconds value does not influence the time read.
    expectIdentical(nlohmann::json::parse(cases[1].json).get<MediaTime>(), MediaTime::make(300, 120));
    // The start is complete here; the missing duration alone must make the range fail, with no
    // default filled in.
    EXPECT_THROW(nlohmann::json::parse(R"({"start":{"value":0,"timescale":1,"flags":1,"epoch":0}})").get<MediaTimeRange>(),
                 nlohmann::json::exception);
}

} // namespace
} // namespace vlm
