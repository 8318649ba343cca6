/*
 * Checks the number, optional, vector and rectangle helpers against small literal results. The
 * scalar rules for remainders and rounding return in the vector tests, where they apply to each
 * component. Vector operations accept a mix of point, size and vector types, so those tests fix
 * the result's type as well as its values.
 */
#include "TYHelpers/Geometry.h"
#include "TYHelpers/Numeric.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <set>

using namespace vlm;

// The result lies from 0 up to, but not including, the divisor's absolute value. For -7 and 3 it
// is 2, since -7 = -3 * 3 + 2, where C++'s % gives -1. A negative divisor changes nothing: 7 and
// -3 give 1, not -2.
TEST(FloorMod, NeverNegativeForNonZeroDivisor) {
    struct Case { const char* name; double a; double b; double expected; };
    const Case cases[] = {
        {"positive", 7, 3, 1}, {"negative dividend", -7, 3, 2}, {"negative divisor", 7, -3, 1},
        {"both negative", -7, -3, 2}, {"fraction", -7.5, 2, 0.5}, {"zero dividend", 0, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(floorMod(c.a, c.b), c.expected);
        // Only whole dividends are repeated as integers, because -7.5 would lose its fraction in
        // the cast.
        if (c.a == std::trunc(c.a)) {
            EXPECT_EQ(floorMod(std::int64_t(c.a), std::int64_t(c.b)), std::int64_t(c.expected)) << "integer";
        }
    }
    EXPECT_FLOAT_EQ(floorMod(-1.0f, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(floorMod(7.0f, -3.0f), 1.0f);
    EXPECT_TRUE(std::isnan(floorMod(1.0, 0.0)));
}

// The two conversions differ only for negative fractions: -2.5 becomes -3 as int but -2 as int64.
// Swapping them would go unnoticed at 2.7, where both give 2.
TEST(FloatConvertible, IntRoundsDownInt64Truncates) {
    EXPECT_EQ(toInt(-2.5), -3);
    EXPECT_EQ(toInt64(-2.5), -2);
    EXPECT_DOUBLE_EQ(toDouble(-2.5f), -2.5);
    EXPECT_EQ(toInt(2.7), 2);
    EXPECT_EQ(toInt64(2.7), 2);
    EXPECT_FLOAT_EQ(toFloat(std::int64_t(3)), 3.0f);
}

TEST(Presence, OptionalTextAndBool) {
    const std::optional<std::string> empty = std::string();
    EXPECT_FALSE(isPresent(empty));
    EXPECT_TRUE(isNilOrBlank(empty));
    EXPECT_TRUE(isNotNil(empty));
    // Blank means empty here: a single space is already content. Likewise, an optional holding 0
    // counts as present below.
    EXPECT_FALSE(isNilOrBlank(std::optional<std::string>(" ")));
    EXPECT_TRUE(isPresent(std::optional<int>(0)));
    EXPECT_TRUE(isNil(std::optional<int>()));
    EXPECT_FALSE(isNilOrFalse(std::optional<bool>(true)));
    EXPECT_TRUE(isNilOrFalse(std::optional<bool>()));
    EXPECT_TRUE(isNilOrFalse(std::optional<bool>(false)));
    EXPECT_TRUE(isNilOrEmpty(std::optional<std::string>("")));
    EXPECT_FALSE(isNilOrEmpty(std::optional<std::string>("x")));
}

TEST(Times, EvaluatesExactlyNTimesInOrder) {
    int calls = 0;
    EXPECT_TRUE(times(0, [&] { return ++calls; }).empty());
    EXPECT_TRUE(times(-2, [&] { return ++calls; }).empty());
    EXPECT_EQ(calls, 0);
    // Starting at 1 also proves that the calls with 0 and -2 never ran the closure, as they share
    // this counter.
    EXPECT_EQ(times(3, [&] { return ++calls; }), (std::vector<int>{1, 2, 3}));
    // Three different ids show that the closure runs for each element, not once with its result
    // copied.
    const auto ids = times(3, [] { return QUuid::createUuid(); });
    EXPECT_EQ(std::set<QUuid>(ids.begin(), ids.end()).size(), 3u);
}

TEST(Vector, MixedTypesKeepTheLeftType) {
    const CGSize size{2, 5};
    EXPECT_EQ(maxEach(size, CGPoint{3, 1}), (CGSize{3, 5}));
    EXPECT_EQ(minEach(size, CGPoint{3, 1}), (CGSize{2, 1}));
    EXPECT_EQ((CGSize{4, 6} / 2), (CGSize{2, 3}));
    EXPECT_EQ((CGPoint{1, 2} + CGVector{3, 4}), (CGPoint{4, 6}));
    EXPECT_EQ((CGPoint{1, 2} - 1), (CGPoint{0, 1}));
    // % keeps the sign of the dividend, so -7 % 3 is -1; floorMod on the next line turns the same
    // component into 2.
    EXPECT_EQ((CGPoint{-7, 7} % CGPoint{3, 3}), (CGPoint{-1, 1}));
    EXPECT_EQ(floorMod(CGPoint{-7, 7}, CGSize{3, 3}), (CGPoint{2, 1}));
    EXPECT_DOUBLE_EQ(length(CGPoint{3, 4}), 5);
    EXPECT_DOUBLE_EQ(lengthSquared(CGPoint{3, 4}), 25);
    // Both components must be above zero; one zero is enough to fail.
    EXPECT_FALSE(isPositive(CGPoint{1, 0}));
    EXPECT_EQ(floorVector(CGPoint{1.7, -1.2}), (CGPoint{1, -2}));
    // An explicit template argument replaces the operand's type as the result type.
    EXPECT_EQ((floorVector<CGSize>(CGPoint{1.7, -1.2})), (CGSize{1, -2}));
    EXPECT_EQ(vectorWithSide<CGSize>(3), (CGSize{3, 3}));
    EXPECT_EQ(vectorCast<CGVector>(CGSize{1, 2}), (CGVector{1, 2}));
}

TEST(Vector, EveryNameReachesTheStoredComponent) {
    CGPoint p{1, 2};
    // The accessor returns a reference, so writing through a name from another type changes the
    // stored member, here y.
    p.height() = 9;
    EXPECT_EQ(p.y, 9);
    CGSize s{1, 2};
    s.x() = 7;
    EXPECT_EQ(s.width, 7);
    CGVector v{1, 2};
    v.width() = 4;
    EXPECT_EQ(v.dx, 4);
}

TEST(Rect, CentreScaleAndMultiply) {
    CGRect r(10, 20, 30, 40);
    EXPECT_EQ(r.center(), (CGPoint{25, 40}));
    // The centre (25, 40) stays while the size doubles to 60 by 80, so the origin moves to 25 - 30
    // = -5 and 40 - 40 = 0. Multiplying, as on the next line, scales the origin too.
    EXPECT_EQ(r.scaledOnCenter(2), CGRect(-5, 0, 60, 80));
    EXPECT_EQ(r * 2, CGRect(20, 40, 60, 80));
    EXPECT_EQ(r * (CGSize{2, 0.5}), CGRect(20, 10, 60, 20));
    r.setCenter({0, 0});
    EXPECT_EQ(r, CGRect(-15, -20, 30, 40));
    EXPECT_FALSE(CGRect(0, 0, 0, 5).isPositive());
    EXPECT_TRUE(CGRect::withSize(3, 4.5f).isPositive());
}

TEST(Rect, BoundingRect) {
    EXPECT_EQ(boundingRect({CGRect(0, 0, 10, 10), CGRect(20, 20, 5, 5)}), CGRect(0, 0, 25, 25));
    EXPECT_EQ(boundingRect({}), CGRect(0, 0, 0, 0));
    EXPECT_EQ(boundingRect({CGRect(5, 5, -5, -5)}), CGRect(5, 5, -5, -5)) << "a lone rectangle is kept as it is";
}
