/*
 * Checks how damaged stretches of a clip's video and audio are reported, joined and turned into
 * censor ranges. The same regions feed all three: a summary text lists them, merged() joins those
 * that lie close together, and censorRanges() carries over their bounds. The order of the reasons
 * matters as well as their names, because a joined region keeps the greater one.
 */
#include "Velmora/Models/Clip/ClipIntegrityReport.h"

#include <gtest/gtest.h>

using namespace vlm;
using Reason = CorruptRegion::Reason;

TEST(ClipIntegrityReport, Summaries) {
    struct Case {
        const char* name;
        ClipIntegrityReport report;
        std::string expected;
    };
    // The braces hold the video regions, the audio regions and the file-missing flag. Times are
    // shown with one decimal, so 12.34 reads 12.3s, and the newline appears only between two
    // filled parts.
    const Case cases[] = {
        {"clean", {}, "clean"},
        {"video only", {{{12.34, 14, Reason::stalled}}, {}}, "video: 12.3s - 14.0s (decoder stalled)"},
        {"audio only, no leading newline", {{}, {{0, 1, Reason::decodeFailed}, {3, 60, Reason::wedged}}},
         "audio: 0.0s - 1.0s (decode failed), 3.0s - 60.0s (decoder wedged)"},
        {"both, video first", {{{1, 2, Reason::decodeFailed}}, {{5, 6, Reason::stalled}}},
         "video: 1.0s - 2.0s (decode failed)\naudio: 5.0s - 6.0s (decoder stalled)"},
        {"file missing", {{}, {}, true}, "file missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.report.summary(), c.expected);
    }
    EXPECT_TRUE(ClipIntegrityReport{}.isClean());
    // A missing file has no regions to list but must still not count as clean.
    EXPECT_FALSE((ClipIntegrityReport{{}, {}, true}).isClean());
}

TEST(ClipIntegrityReport, Merging) {
    struct Case {
        const char* name;
        std::vector<CorruptRegion> regions;
        double gap;
        std::vector<CorruptRegion> expected;
    };
    // Regions join when the next start is at most the previous end plus the gap. With gap 1, a
    // region ending at 1 takes in one starting at 2 but not one starting at 2.5. The joined end is
    // the greater of the two, so {0, 10} with {2, 3} still ends at 10.
    const Case cases[] = {
        {"empty", {}, 0, {}},
        {"touching at gap 0 takes the greater reason",
         {{0, 1, Reason::decodeFailed}, {1, 2, Reason::stalled}}, 0, {{0, 2, Reason::stalled}}},
        {"apart at gap 0", {{0, 1, Reason::decodeFailed}, {1.5, 2, Reason::decodeFailed}}, 0,
         {{0, 1, Reason::decodeFailed}, {1.5, 2, Reason::decodeFailed}}},
        {"within gap 1", {{0, 1, Reason::decodeFailed}, {2, 3, Reason::decodeFailed}}, 1, {{0, 3, Reason::decodeFailed}}},
        {"beyond gap 1", {{0, 1, Reason::decodeFailed}, {2.5, 3, Reason::decodeFailed}}, 1,
         {{0, 1, Reason::decodeFailed}, {2.5, 3, Reason::decodeFailed}}},
        {"inside the previous one", {{0, 10, Reason::decodeFailed}, {2, 3, Reason::wedged}}, 0,
         {{0, 10, Reason::wedged}}},
        {"unsorted", {{5, 6, Reason::decodeFailed}, {0, 10, Reason::decodeFailed}}, 0, {{0, 10, Reason::decodeFailed}}},
        {"equal starts, either order", {{0, 2, Reason::stalled}, {0, 5, Reason::decodeFailed}}, 0,
         {{0, 5, Reason::stalled}}},
        {"equal starts, other order", {{0, 5, Reason::decodeFailed}, {0, 2, Reason::stalled}}, 0,
         {{0, 5, Reason::stalled}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorruptRegion::merged(c.regions, c.gap), c.expected);
    }
}

TEST(ClipIntegrityReport, CensorRangesAndReasonTexts) {
    // The second region runs backwards, from 4 to 3, to show that bounds are copied without
    // sorting or dropping.
    const auto ranges = CorruptRegion::censorRanges({{1, 2, Reason::wedged}, {4, 3, Reason::stalled}});
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0]->start(), 1);
    EXPECT_EQ(ranges[0]->end(), 2);
    EXPECT_EQ(ranges[1]->start(), 4); // as given, not put in order
    // Ranges made in one call must not share an id, or they could not be told apart.
    EXPECT_NE(ranges[0]->id(), ranges[1]->id());
    EXPECT_TRUE(CorruptRegion::censorRanges({}).empty());

    // The raw text must read back to the same reason. It differs from the wording in summaries:
    // "decodeFailed" is a raw value, "decode failed" is not.
    for (const auto reason : {Reason::decodeFailed, Reason::stalled, Reason::wedged})
        EXPECT_EQ(corruptRegionReason::fromRawValue(corruptRegionReason::rawValue(reason)), reason);
    EXPECT_EQ(corruptRegionReason::rawValue(Reason::decodeFailed), "decodeFailed");
    EXPECT_FALSE(corruptRegionReason::fromRawValue("decode failed"));
    // merged() depends on this order: decodeFailed joined with stalled gives stalled, and joined
    // with wedged gives wedged.
    EXPECT_LT(Reason::decodeFailed, Reason::stalled);
    EXPECT_LT(Reason::stalled, Reason::wedged);
}
