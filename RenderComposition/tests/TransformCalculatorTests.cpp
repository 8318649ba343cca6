/*
 * Checks how a source picture is scaled, turned and placed in a 1080p frame, either filling it or
 * fitting inside it. Most cases push the picture's corners through the transform and compare the
 * box they land in with one worked out by hand, so another way of composing the same matrix still
 * passes. Two constant calculators, one portrait and one landscape, serve all the tests.
 */
#include "RenderComposition/TransformCalculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace vlm {
namespace {

// a and b say where the x axis goes, c and d where the y axis goes. Swapping b and c here would
// reverse the direction of a turn.
CGPoint apply(const AffineTransform& t, double x, double y) {
    return {t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty};
}

// The render-frame box that the whole source picture lands in.
CGRect landing(const AffineTransform& t, CGSize size) {
    // All four corners are needed because a turn changes which one ends up top left: after half a
    // turn (0, 0) is the bottom right.
    const CGPoint corners[] = {apply(t, 0, 0), apply(t, size.width, 0), apply(t, 0, size.height),
                               apply(t, size.width, size.height)};
    // Start values far outside the frame, so the first corner replaces them all.
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const auto& p : corners) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

void expectBox(const CGRect& box, double x, double y, double w, double h) {
    EXPECT_NEAR(box.origin.x, x, 1e-6);
    EXPECT_NEAR(box.origin.y, y, 1e-6);
    EXPECT_NEAR(box.size.width, w, 1e-6);
    EXPECT_NEAR(box.size.height, h, 1e-6);
}

const TransformCalculator kPortrait1080({Resolution::_1080p, true});
const TransformCalculator kLandscape1080({Resolution::_1080p, false});

TEST(TransformCalculator, FillFollowsTheFocusWithinTheOverflow) {
    const CGSize hd{1920, 1080};
    struct Case {
        const char* name;
        std::optional<Orientation> orientation, track;
        double focus;
        bool centered;
        double left; // where the source's box starts in the 1080-wide portrait frame
    };
    // Filling a height of 1920 from 1080 takes a scale of 1.778, so 2333.33 of the picture's width
    // overflows the 1080-wide frame.
    const double width = 1920 * (1920.0 / 1080); // 3413.33
    // 540 is the middle of the frame, which gives -1166.67. A focus a quarter of the width left of
    // the middle moves the box right by 853.33, to -313.33.
    const double centredLeft = 540 - width / 2;
    // Unclamped, the left edge would be 540 for focus 0 and -2873.33 for focus 1. Both would
    // uncover part of the frame, so the box stops at 0 and at 1080 - width = -2333.33. The first
    // row passes 0.25 together with centered to show that the focus is then ignored.
    const Case cases[] = {
        {"centred", Orientation::up, std::nullopt, 0.25, true, centredLeft},
        {"focus in the middle", Orientation::up, std::nullopt, 0.5, false, centredLeft},
        {"focus at a quarter", Orientation::up, std::nullopt, 0.25, false, centredLeft + 0.25 * width},
        {"focus at the left edge is clamped", Orientation::up, std::nullopt, 0, false, 0},
        {"focus at the right edge is clamped", Orientation::up, std::nullopt, 1, false, 1080 - width},
        {"upside down in an upright track mirrors the focus", Orientation::down, Orientation::up, 0.25, false,
         centredLeft - 0.25 * width},
        {"up in an upright track does not", Orientation::up, Orientation::up, 0.25, false, centredLeft + 0.25 * width},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = kPortrait1080.fillTransform({hd, c.orientation, c.track}, c.focus, c.centered);
        expectBox(landing(t, hd), c.left, 0, width, 1920);
    }
}

TEST(TransformCalculator, FillCoversTheFrame) {
    struct Case { const char* name; CGSize size; std::optional<Orientation> orientation; double x, y, w, h; };
    // The 4:3 row is scaled by 1920 / 1440 to a height of 1440, so 360 is cut, 180 at either end.
    // The expected boxes may reach outside the frame but never leave a part of it bare.
    const Case cases[] = {
        {"4K into 1080p", {3840, 2160}, Orientation::up, 0, 0, 1920, 1080},
        {"4:3 is cropped top and bottom", {1440, 1080}, std::nullopt, 0, -180, 1920, 1440},
        {"upside down", {1920, 1080}, Orientation::down, 0, 0, 1920, 1080},
        // Scaled on the turned picture: a quarter-turned clip still covers a landscape frame.
        {"quarter turn", {1920, 1080}, Orientation::right, 0, (1080 - 3413.333333333333) / 2, 1920, 3413.333333333333},
        {"other quarter turn", {1920, 1080}, Orientation::left, 0, (1080 - 3413.333333333333) / 2, 1920, 3413.333333333333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectBox(landing(kLandscape1080.fillTransform({c.size, c.orientation, std::nullopt}, 0, true), c.size), c.x,
                  c.y, c.w, c.h);
    }
    // A picture turned upside down maps its top-left pixel to the frame's bottom-right.
    const auto turned = kLandscape1080.fillTransform({{1920, 1080}, Orientation::down, std::nullopt}, 0, true);
    // The box of a half turn equals that of an unturned picture, so it takes a single corner to
    // tell them apart.
    EXPECT_NEAR(apply(turned, 0, 0).x, 1920, 1e-9);
    EXPECT_NEAR(apply(turned, 0, 0).y, 1080, 1e-9);
}

TEST(TransformCalculator, FitCentresThePicture) {
    EXPECT_TRUE(kPortrait1080.fitTransform({{1080, 1920}, Orientation::up, std::nullopt}).isIdentity());
    // A landscape pre-rendered clip in a portrait render sits in the middle, not against the top.
    expectBox(landing(kPortrait1080.fitTransform({{1920, 1080}, std::nullopt, std::nullopt}), {1920, 1080}), 0,
              (1920 - 607.5) / 2, 1080, 607.5);
    // Turned, the picture is 1080x1920. Its height limits the scale to 0.5625, so it is 607.5 wide
    // with 656.25 free on each side.
    expectBox(landing(kLandscape1080.fitTransform({{1920, 1080}, Orientation::right, std::nullopt}), {1920, 1080}),
              (1920 - 607.5) / 2, 0, 607.5, 1080);
}

TEST(TransformCalculator, RefusesSizesThatCannotBeFramed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN needs its own case: it compares false with every number, so a plain test for size <= 0
    // would let it through.
    for (CGSize size : {CGSize{0, 1080}, CGSize{1920, -1}, CGSize{nan, 1080}}) {
        EXPECT_THROW(kLandscape1080.fillTransform({size, std::nullopt, std::nullopt}, 0.5, false), std::invalid_argument);
        EXPECT_THROW(kLandscape1080.fitTransform({size, std::nullopt, std::nullopt}), std::invalid_argument);
    }
}

} // namespace
} // namespace vlm
