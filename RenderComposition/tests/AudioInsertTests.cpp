/*
 * Checks how steps are gathered into runs of source sound, and which part of the output counts as
 * footage for colour processing. The helpers build steps in units of 1/120 s, so expected values
 * are whole numbers and compare exactly. run() makes three adjoining steps of one clip; the tests
 * vary sound flags, groups, fades and slow motion on them and compare the inserts, which are keyed
 * by the index of the step that starts each run.
 */
#include "RenderComposition/AudioInsert.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

// 120 units are one second, so 1200 is 10 s.
MediaTime t120(int64_t units) { return MediaTime::make(units, 120); }
MediaTimeRange r120(int64_t start, int64_t duration) { return MediaTimeRange::make(t120(start), t120(duration)); }

// The clip is 100 s long (12000 / 120), more than any step here reads.
std::shared_ptr<RenderClip> clip(const char* name, ClipType type = ClipType::freefall) {
    return std::make_shared<RenderClip>(QUrl::fromLocalFile(QString("/footage/") + name), type, t120(12000),
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Only the difference between the two ids matters to the tests.
const QUuid kGroup = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid kOther = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

// Three back-to-back one-second steps of one clip (source 10 s on), each 1 s in the output from `start`.
std::vector<CalculatedVideoStep> run(std::array<bool, 3> needsAudio, std::array<std::optional<QUuid>, 3> groups,
                                     std::optional<int64_t> lastFade = std::nullopt) {
    auto c = clip("a.mp4");
    std::vector<CalculatedVideoStep> steps;
    for (int i = 0; i < 3; ++i) {
        CalculatedVideoStep s;
        s.clip = c;
        s.sourceRange = r120(1200 + 120 * i, 120);
        s.destinationMainRange = r120(120 * i, 120);
        s.needsSourceAudio = needsAudio[i];
        s.audioGroup = groups[i];
        steps.push_back(s);
    }
    if (lastFade) {
        // A fade reads on past the main range: with 60 units the last step takes 180 of source
        // while its main range stays 120, and the fade starts at 360, where the main ranges end.
        steps[2].sourceRange.duration = t120(120 + *lastFade);
        steps[2].destinationFadeRange = r120(360, *lastFade);
    }
    return steps;
}

// key is the index of the step that starts the run; the other numbers are in 1/120 s.
struct Expect { size_t key; int64_t sourceStart, sourceDuration, destStart, destDuration; };

TEST(AudioInsert, RunsFollowGroupsAndSoundFlags) {
    struct Case { const char* name; std::vector<CalculatedVideoStep> steps; std::vector<Expect> inserts; };
    // In the fade case the steps read 1200 to 1620 in the source; taking off the 60-unit tail
    // gives the same 360 as without a fade.
    const Case cases[] = {
        {"one group, three steps", run({true, true, true}, {kGroup, kGroup, kGroup}), {{0, 1200, 360, 0, 360}}},
        {"a silent middle step splits the run", run({true, false, true}, {kGroup, kGroup, kGroup}),
         {{0, 1200, 120, 0, 120}, {2, 1440, 120, 240, 120}}},
        {"no group: each step alone", run({true, true, false}, {std::nullopt, std::nullopt, std::nullopt}),
         {{0, 1200, 120, 0, 120}, {1, 1320, 120, 120, 120}}},
        {"silent first step starts the run at the second", run({false, true, true}, {kGroup, kGroup, kGroup}),
         {{1, 1320, 240, 120, 240}}},
        {"another group starts a new run", run({true, true, true}, {kGroup, kGroup, kOther}),
         {{0, 1200, 240, 0, 240}, {2, 1440, 120, 240, 120}}},
        {"the last step's fade tail is left out", run({true, true, true}, {kGroup, kGroup, kGroup}, 60),
         {{0, 1200, 360, 0, 360}}},
        {"nothing needs sound", run({false, false, false}, {kGroup, kGroup, kGroup}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inserts = AudioInsert::inserts(c.steps);
        // Comparing the size first makes an extra insert fail even when each expected key is
        // there.
        ASSERT_EQ(inserts.size(), c.inserts.size());
        for (const auto& e : c.inserts) {
            SCOPED_TRACE(e.key);
            ASSERT_TRUE(inserts.count(e.key));
            const AudioInsert& insert = inserts.at(e.key);
            EXPECT_EQ(insert.clip, c.steps[e.key].clip);
            EXPECT_EQ(insert.sourceRange, r120(e.sourceStart, e.sourceDuration));
            EXPECT_EQ(insert.destinationStart, t120(e.destStart));
            EXPECT_EQ(insert.destinationDuration, t120(e.destDuration));
        }
    }
}

TEST(AudioInsert, AFadeAsLongAsTheRunGivesNoInsert) {
    // Unlike run() with a fade, the source is not lengthened here: 360 units of source less a
    // 360-unit fade leave nothing to insert.
    auto steps = run({true, true, true}, {kGroup, kGroup, kGroup});
    steps[2].destinationFadeRange = r120(360, 360); // the whole source span of the run
    EXPECT_FALSE(AudioInsert::make(steps, 0, 2));
    EXPECT_TRUE(AudioInsert::inserts(steps).empty());
}

TEST(AudioInsert, ScalingComesFromTheFirstStep) {
    auto steps = run({true, true, true}, {kGroup, kGroup, kGroup});
    steps[0].isSlowmo = true;
    steps[0].destinationMainRange = r120(0, 360); // 1 s of source over 3 s
    steps[1].destinationMainRange = r120(360, 120);
    steps[2].destinationMainRange = r120(480, 120);
    const auto inserts = AudioInsert::inserts(steps);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_TRUE(inserts.at(0).isScaled);
    EXPECT_EQ(inserts.at(0).sourceRange, r120(1200, 360));
    // The length in the output is the sum of the main ranges, 360 + 120 + 120 = 600, against 360
    // of source.
    EXPECT_EQ(inserts.at(0).destinationDuration, t120(600));
    // With slow motion moved to the second step the lengths are unchanged, yet the run no longer
    // counts as scaled: the first step's flag decides.
    steps[0].isSlowmo = false;
    steps[1].isSlowmo = true;
    EXPECT_FALSE(AudioInsert::inserts(steps).at(0).isScaled);
}

TEST(ColourProcessableRange, SpansTheFootageBetweenPrerenderedClips) {
    auto step = [](std::shared_ptr<RenderClip> c, int64_t start, int64_t length, std::optional<int64_t> fade) {
        CalculatedVideoStep s;
        s.clip = std::move(c);
        s.sourceRange = r120(0, length + fade.value_or(0));
        s.destinationMainRange = r120(start, length);
        if (fade)
            s.destinationFadeRange = r120(start + length, *fade);
        return s;
    };
    const auto intro = clip("intro.mp4", ClipType::introClip);
    const auto outro = clip("outro.mp4", ClipType::outroClip);
    const auto footage = clip("a.mp4", ClipType::canopy);
    // The footage runs from 240 to 960 + 360 = 1320, a length of 1080. Counting the last footage
    // step's fade would have made it 1140.
    std::vector<CalculatedVideoStep> steps = {step(intro, 0, 240, 30), step(footage, 240, 600, 30),
                                              step(intro, 840, 120, std::nullopt), step(footage, 960, 360, 60),
                                              step(outro, 1320, 480, std::nullopt)};
    EXPECT_EQ(colourProcessableRange(steps), r120(240, 1080)) << "fades are not added; the middle intro is inside";
    EXPECT_FALSE(colourProcessableRange({}));
    EXPECT_FALSE(colourProcessableRange({step(intro, 0, 240, std::nullopt), step(outro, 240, 240, std::nullopt)}));
}

} // namespace
} // namespace vlm
