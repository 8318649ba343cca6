/*
 * Exercises interest points, whose location is chosen from manual, accelerometer and analysis
 * values, and censor ranges, whose setters keep start and end in order. Signal spies count the
 * change notifications, because how often a setter notifies is part of the behaviour. The JSON
 * tests show that decoding keeps stored values as they are and does not run the choosing or
 * swapping that the setters do.
 */
#include "RenderTypes/CensorRange.h"
#include "RenderTypes/InterestPoint.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

namespace vlm {
namespace {

using nlohmann::json;

TEST(InterestPoint, ChoosesManualThenAccelerometerThenAnalysis) {
    InterestPoint p(InterestType::opening);
    QSignalSpy location(&p, &InterestPoint::locationSecondsChanged);
    EXPECT_EQ(p.locationSeconds(), 0);
    p.setAiLocationSeconds(40.2);
    EXPECT_EQ(p.locationSeconds(), 40.2);
    p.setManualLocationSeconds(41.0);
    EXPECT_EQ(p.locationSeconds(), 41.0);
    p.setManualLocationSeconds(std::nullopt);
    EXPECT_EQ(p.locationSeconds(), 40.2);
    // Clearing the last source leaves nothing to choose from, so the previous location stays and
    // no signal is sent. The three signals come from the changes to 40.2, to 41.0 and back to
    // 40.2.
    p.setAiLocationSeconds(std::nullopt);
    EXPECT_EQ(p.locationSeconds(), 40.2);
    EXPECT_EQ(location.count(), 3);
}

TEST(InterestPoint, ManualAdjustment) {
    InterestPoint p(InterestType::exit);
    p.setAiLocationSeconds(10.0);
    p.setAccelerometerLocationSeconds(11.6);
    p.setManualLocationSeconds(12.0);
    EXPECT_EQ(p.locationSeconds(), 12.0);
    // The adjustment is measured from the accelerometer value if there is one, 12.0 - 11.6 = 0.4,
    // and otherwise from the analysed one, 12.0 - 10.0 = 2.0.
    EXPECT_NEAR(*p.manualAdjustment(), 0.4, 1e-9);
    p.setAccelerometerLocationSeconds(std::nullopt);
    EXPECT_NEAR(*p.manualAdjustment(), 2.0, 1e-9);
    p.setManualLocationSeconds(std::nullopt);
    EXPECT_EQ(p.manualAdjustment(), std::nullopt);
}

TEST(InterestPoint, EqualSourceStillRechoosesButDoesNotNotifyTheSource) {
    InterestPoint p(InterestType::landing);
    p.setAccelerometerLocationSeconds(5.0);
    // Overrides the chosen location directly and leaves the accelerometer value at 5.0.
    p.setLocationSeconds(9.0);
    // The spies are created after the setup, so their counts start from here.
    QSignalSpy acc(&p, &InterestPoint::accelerometerLocationSecondsChanged);
    QSignalSpy location(&p, &InterestPoint::locationSecondsChanged);
    // Assigning the same value leaves the source unchanged, hence no signal for it, but the choice
    // runs again and replaces the 9.0.
    p.setAccelerometerLocationSeconds(5.0);
    EXPECT_EQ(p.locationSeconds(), 5.0);
    EXPECT_EQ(acc.count(), 0);
    EXPECT_EQ(location.count(), 1);
    p.setLocationSeconds(5.0);
    EXPECT_EQ(location.count(), 1) << "an equal value notifies nobody";
    // NaN compares unequal even to itself, so both assignments notify and the count goes from 1 to
    // 3.
    p.setLocationSeconds(std::nan(""));
    p.setLocationSeconds(std::nan(""));
    EXPECT_EQ(location.count(), 3) << "a NaN always differs";
}

TEST(InterestPoint, JsonEqualityOrderingAndText) {
    InterestPoint p(InterestType::exit);
    EXPECT_EQ(p.toJson(), json::parse(R"({"interestType":"exit","aiLocationSeconds":null,
        "accelerometerLocationSeconds":null,"manualLocationSeconds":null,"locationSeconds":0.0})"));
    // Choosing again would give the analysed 9, but the stored 3.5 is kept. The member
    // unableToPosition is not read, so the flag stays false despite the true in the input.
    const auto decoded = InterestPoint::fromJson(
        json::parse(R"({"interestType":"opening","locationSeconds":3.5,"aiLocationSeconds":9,"unableToPosition":true})"));
    EXPECT_EQ(decoded->interestType(), InterestType::opening);
    EXPECT_EQ(decoded->locationSeconds(), 3.5) << "kept as stored";
    EXPECT_EQ(decoded->aiLocationSeconds(), 9.0);
    EXPECT_EQ(decoded->accelerometerLocationSeconds(), std::nullopt);
    EXPECT_FALSE(decoded->unableToPosition());
    // The location is required and may not be null, unlike the three sources. An unknown type or a
    // source given as a string is refused too.
    EXPECT_THROW(InterestPoint::fromJson(json::parse(R"({"interestType":"exit"})")), DecodeError);
    EXPECT_THROW(InterestPoint::fromJson(json::parse(R"({"interestType":"exit","locationSeconds":null})")), DecodeError);
    EXPECT_THROW(InterestPoint::fromJson(json::parse(R"({"interestType":"door","locationSeconds":1})")), DecodeError);
    EXPECT_THROW(InterestPoint::fromJson(json::parse(R"({"interestType":"exit","locationSeconds":1,"aiLocationSeconds":"1"})")),
                 DecodeError);

    // Equality looks at neither the sources nor the flag, in which these two points differ.
    // Ordering puts the type before the location: exit at 3 s sorts before opening at 1 s.
    InterestPoint a(InterestType::exit, 3, 1.0, std::nullopt, std::nullopt, false);
    InterestPoint b(InterestType::exit, 3, std::nullopt, 2.0, 4.0, true);
    EXPECT_TRUE(a == b);
    InterestPoint later(InterestType::opening, 1, std::nullopt, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(a < later);
    EXPECT_FALSE(later < a);

    InterestPoint text(InterestType::exit, 12.5, 12.5, std::nullopt, std::nullopt, false);
    EXPECT_EQ(text.debugDescription(), "exit, 12.5 (ai:12.5, acc:-, man:-)");
    // The copy is independent, so moving it leaves the original at 12.5.
    const auto copy = text.copy();
    copy->setManualLocationSeconds(1.0);
    EXPECT_EQ(text.locationSeconds(), 12.5);
}

// An empty optional means that no padding is defined for the combination, which is not the same as
// 0. The padding after a landing depends on the clip type: 5 s for a plain landing, 30 s if the
// interview follows in the same clip.
TEST(InterestType, Numbers) {
    EXPECT_EQ(interestType::leftPaddingSeconds(InterestType::exit, CameraType::handcam), 3.0);
    EXPECT_EQ(interestType::leftPaddingSeconds(InterestType::opening, CameraType::handcam), std::nullopt);
    EXPECT_EQ(interestType::rightPaddingSeconds(InterestType::landing, CameraType::videographer, ClipType::landing), 5.0);
    EXPECT_EQ(interestType::rightPaddingSeconds(InterestType::landing, CameraType::videographer,
                                                ClipType::landingAndInterview), 30.0);
    EXPECT_EQ(interestType::description(InterestType::opening, CameraType::handcam), "Opening: 'Deploy'");
    EXPECT_EQ(interestType::clipTypeForPositioning(InterestType::opening), ClipType::freefall);
}

// The constructor accepts a reversed range as given, and the next assignment puts it in order:
// with start 5, setting the end to 1 gives 1 to 5.
TEST(CensorRange, SwapsOnAssignmentOnly) {
    CensorRange reversed(5, 2);
    EXPECT_EQ(reversed.start(), 5);
    EXPECT_EQ(reversed.end(), 2);
    reversed.setEnd(1);
    EXPECT_EQ(reversed.start(), 1);
    EXPECT_EQ(reversed.end(), 5);

    CensorRange r(3, 6);
    QSignalSpy start(&r, &CensorRange::startChanged);
    QSignalSpy end(&r, &CensorRange::endChanged);
    r.setStart(7);
    EXPECT_EQ(r.start(), 6);
    EXPECT_EQ(r.end(), 7);
    // The start changes twice, to 7 and then to 6 in the swap, while the end changes once, from 6
    // to 7. Listeners therefore see an intermediate start.
    EXPECT_EQ(start.count(), 2);
    EXPECT_EQ(end.count(), 1);

    EXPECT_TRUE(CensorRange(1, 2) == CensorRange(1, 2));
    // The id belongs to the object and is left out of equality.
    EXPECT_NE(CensorRange(1, 2).id(), CensorRange(1, 2).id());
    const auto t = CensorRange(1.5, 4.0).cmTimeRange();
    // In 120ths of a second 1.5 s is 180, and the duration of 2.5 s is 300.
    EXPECT_TRUE(t.start.identical(MediaTime::make(180, 120)));
    EXPECT_TRUE(t.duration.identical(MediaTime::make(300, 120)));

    const auto decoded = CensorRange::fromJson(json::parse(R"({"start":9,"end":4})"));
    EXPECT_EQ(decoded->start(), 9) << "decoding does not normalise";
    EXPECT_EQ(decoded->toJson(), json::parse(R"({"start":9.0,"end":4.0})"));
    EXPECT_THROW(CensorRange::fromJson(json::parse(R"({"start":9,"end":null})")), DecodeError);
}

} // namespace
} // namespace vlm
