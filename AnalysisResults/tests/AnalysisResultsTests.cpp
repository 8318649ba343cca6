/*
 * Pins down the behaviour of clip and frame analysis: the JSON form, the model names, scene
 * counts, jump moments, face quality and focus. The frames are built in memory by small helpers
 * that set just the parts a question depends on, so an expected value can be worked out by hand
 * from the numbers in the test. Many cases sit right on a threshold or a window size and show
 * which side it falls on. Where a clip is reused, the order of calls matters, because scene counts
 * and the focus interpolator are kept between calls.
 */
#include "AnalysisResults/ClipAnalysis.h"

#include <gtest/gtest.h>

using namespace vlm;

namespace {

FrameAnalysis frameAt(double seconds) {
    FrameAnalysis f;
    f.actualSeconds = seconds;
    return f;
}

// The key is a model key such as "scenes" or "exit.handcam"; the frame has no faces, people or
// salient area.
FrameAnalysis labelled(double seconds, const std::string& key, const std::string& label, float confidence) {
    auto f = frameAt(seconds);
    f.modelClassifications[key] = {label, confidence};
    return f;
}

// A face of the given quality whose centre is at (midX, midY), 0.1 wide and high unless told.
FaceInfo face(float quality, double midX, double midY, double width = 0.1) {
    // CGRect takes the corner, so half the width and half the fixed height of 0.1 are taken off
    // the centre.
    return {quality, CGRect(midX - width / 2, midY - 0.05, width, 0.1)};
}

} // namespace

TEST(AnalysisJson, FrameWritesOnlyWhatItHas) {
    auto bare = frameAt(1.5);
    // The exact text relies on nlohmann's default object, which keeps its keys in alphabetical
    // order.
    EXPECT_EQ(bare.toJson().dump(), R"({"actualSeconds":1.5,"modelClassifications":{}})");
    auto back = FrameAnalysis::fromJson(bare.toJson());
    EXPECT_FALSE(back.faceInfos);
    EXPECT_FALSE(back.humanRects);
    EXPECT_FALSE(back.saliencyRect);
    EXPECT_FALSE(back.saliencyHotspot);

    auto full = labelled(2, "scenes", "v_freefall", 0.9f);
    full.faceInfos = std::vector<FaceInfo>{{0.5f, CGRect(0.25, 0.5, 0.1, 0.2)}};
    // An empty list, not none: it has to appear as [] and come back as an empty list, or the final
    // comparison fails.
    full.humanRects = std::vector<CGRect>{};
    full.saliencyRect = CGRect(0, 0, 1, 0.5);
    full.saliencyHotspot = CGPoint{0.25, 0.75};
    const auto json = full.toJson();
    EXPECT_EQ(json["faceInfos"][0]["rect"].dump(), "[[0.25,0.5],[0.1,0.2]]");
    // Shows the short decimal form; a plain conversion of 0.9f to double would print a long tail
    // of digits.
    EXPECT_EQ(json["modelClassifications"]["scenes"].dump(), R"({"confidence":0.9,"identifier":"v_freefall"})");
    EXPECT_EQ(json["saliencyHotspot"].dump(), "[0.25,0.75]");
    EXPECT_EQ(json["humanRects"].dump(), "[]");
    EXPECT_EQ(FrameAnalysis::fromJson(json), full);
}

TEST(AnalysisJson, ClipKeepsFileOrderAndSourceSize) {
    // The public constructor sorts by time, while decoding below keeps 1 s ahead of 0 s, as in the
    // text.
    ClipAnalysis sorted({frameAt(1.0), frameAt(0.0), frameAt(0.5)}, CGSize{1920, 1080});
    ASSERT_EQ(sorted.analysis().size(), 3u);
    EXPECT_EQ(sorted.analysis()[0].actualSeconds, 0.0);
    EXPECT_EQ(sorted.analysis()[2].actualSeconds, 1.0);
    EXPECT_EQ(sorted.toJson()["sourceAspectRatio"].dump(), "[1920.0,1080.0]");
    EXPECT_FALSE(ClipAnalysis({}, std::nullopt).toJson().contains("sourceAspectRatio"));

    // Tolerated input: unknown keys at both levels, a null faceInfos, whole numbers for seconds,
    // and a classifier key for a camera that has no selection. That last entry is kept in the
    // frame but must not answer for the videographer.
    auto decoded = ClipAnalysis::fromJson(nlohmann::json::parse(
        R"({"analysis":[{"actualSeconds":1,"modelClassifications":{"exit.pilot":{"identifier":"after","confidence":0.9}},"extra":1},
                        {"actualSeconds":0,"modelClassifications":{},"faceInfos":null}],"other":true})"));
    EXPECT_EQ(decoded.analysis()[0].actualSeconds, 1.0);
    EXPECT_EQ(decoded.analysis()[0].modelClassifications.count("exit.pilot"), 1u);
    EXPECT_FALSE(decoded.exit(CameraType::videographer));
}

TEST(AnalysisJson, DecodingRefusesMissingKeysAndWrongTypes) {
    // In order: no frame list, no time, no classifications, time as text, a rectangle as four flat
    // numbers instead of two pairs, a face without quality, and a classification without
    // confidence.
    const char* bad[] = {
        R"({})",
        R"({"analysis":[{"modelClassifications":{}}]})",
        R"({"analysis":[{"actualSeconds":0}]})",
        R"({"analysis":[{"actualSeconds":"0","modelClassifications":{}}]})",
        R"({"analysis":[{"actualSeconds":0,"modelClassifications":{},"saliencyRect":[0,0,1,1]}]})",
        R"({"analysis":[{"actualSeconds":0,"modelClassifications":{},"faceInfos":[{"rect":[[0,0],[1,1]]}]}]})",
        R"({"analysis":[{"actualSeconds":0,"modelClassifications":{"scenes":{"identifier":"other"}}}]})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Accepts whatever type is thrown, as the decoder raises both nlohmann's exceptions and
        // std::invalid_argument.
        EXPECT_ANY_THROW(ClipAnalysis::fromJson(nlohmann::json::parse(text)));
    }
}

TEST(AnalysisTypes, SelectionsKeysAndLabels) {
    EXPECT_EQ((ModelSelection{ModelType::scenes, std::nullopt}.prefix()), "scenes");
    EXPECT_EQ((ModelSelection{ModelType::exit, CameraType::handcam}.prefix()), "exit.handcam");
    EXPECT_EQ((ModelSelection{ModelType::exit, CameraType::handcam}.description()), "Handcam, Exit");
    EXPECT_EQ((ModelSelection{ModelType::scenes, std::nullopt}.description()), "Scenes");
    // auto makes a copy here, so the sort below leaves the shared list behind all() in its own
    // order.
    auto all = ModelSelection::all();
    std::vector<std::string> keys;
    for (const auto& s : all)
        keys.push_back(s.prefix());
    EXPECT_EQ(keys, (std::vector<std::string>{"exit.videographer", "opening.videographer", "landing.videographer", "exit.handcam",
                                              "opening.handcam", "landing.handcam", "scenes"}));
    // Sorting goes by prefix text, which puts landing ahead of opening and handcam ahead of
    // videographer, unlike the service's order checked above.
    std::sort(all.begin(), all.end());
    keys.clear();
    for (const auto& s : all)
        keys.push_back(s.prefix());
    EXPECT_EQ(keys, (std::vector<std::string>{"exit.handcam", "exit.videographer", "landing.handcam", "landing.videographer",
                                              "opening.handcam", "opening.videographer", "scenes"}));
    EXPECT_EQ(classificationType::fromRawValue("h_pre_exit"), ClassificationType::handcamPreExit);
    EXPECT_FALSE(classificationType::fromRawValue("H_PRE_EXIT"));
    EXPECT_FALSE(classificationType::fromRawValue("pre_exit"));
}

TEST(SceneQueries, CountsTimelinesAndShares) {
    // Three of four frames carry a scene label. The one at exactly 0.6 is in the timeline and the
    // unfiltered counts but not among the confident ones, while 0.61 is.
    ClipAnalysis clip({labelled(0, "scenes", "v_freefall", 0.9f), labelled(0.5, "scenes", "v_freefall", 0.6f),
                       labelled(1, "scenes", "other", 0.61f), frameAt(1.5)},
                      std::nullopt);
    EXPECT_EQ(clip.sceneTimeline().size(), 3u);
    EXPECT_EQ(clip.sceneCounts(), (std::map<std::string, int>{{"v_freefall", 1}, {"other", 1}}));
    EXPECT_EQ(clip.unfilteredSceneCounts(), (std::map<std::string, int>{{"v_freefall", 2}, {"other", 1}}));
    // The same label listed twice is counted twice: one confident frame gives 2.
    const std::vector<ClassificationType> twice{ClassificationType::videographerFreefall, ClassificationType::videographerFreefall};
    EXPECT_EQ(clip.sceneCount(twice), 2);
    // One of the two confident labels is v_freefall, a share of 0.5: it passes 0.4 but not 0.5
    // itself. The count of 5 is out of reach, so the share alone decides.
    EXPECT_TRUE(clip.hasScene({ClassificationType::videographerFreefall}, 0.4f, 5));
    EXPECT_FALSE(clip.hasScene({ClassificationType::videographerFreefall}, 0.5f, 5));
    // Counts set from outside replace the kept ones and are returned as they are, although the
    // frames still hold labels.
    clip.setSceneCounts({});
    EXPECT_TRUE(clip.sceneCounts().empty());
    ClipAnalysis empty({}, std::nullopt);
    // Without labels the count is 0, which exceeds -1 but not 0, so the count test is strict too.
    // The share of an empty clip does not pass even a limit of 0.
    EXPECT_TRUE(empty.hasScene({ClassificationType::other}, 0.5f, -1));
    EXPECT_FALSE(empty.hasScene({ClassificationType::other}, 0.0f, 0));

    struct Case {
        float confidence;
        const char* label;
        std::optional<ClassificationType> expected;
    };
    // 0.8 itself is not enough, 0.81 is, and a high confidence does not help a label that is
    // missing from the table.
    for (const auto& c : {Case{0.8f, "h_landed", std::nullopt}, Case{0.81f, "h_landed", ClassificationType::handcamLanded},
                          Case{0.95f, "freefall", std::nullopt}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(labelled(0, "scenes", c.label, c.confidence).probableScene(), c.expected);
    }

    auto models = ClipAnalysis({labelled(0, "scenes", "other", 1), labelled(0.5, "exit.videographer", "after", 1),
                                labelled(1, "opening.videographer", "x", 1), labelled(1.5, "landing.videographer", "x", 1)},
                               std::nullopt)
                      .analysedModels();
    std::vector<std::string> keys;
    for (const auto& m : models)
        keys.push_back(m.prefix());
    // Sorted by prefix and not by first appearance: the opening label comes at 1 s and the landing
    // label at 1.5 s, yet landing is listed first.
    EXPECT_EQ(keys, (std::vector<std::string>{"exit.videographer", "landing.videographer", "opening.videographer", "scenes"}));
}

TEST(JumpMoments, WindowsFindExitLandingAndOpening) {
    // Builds count frames half a second apart; those from index from to index to, both included,
    // carry the label, the others have no classification.
    auto frames = [](int count, std::string key, std::string label, float confidence, int from, int to) {
        std::vector<FrameAnalysis> list;
        for (int i = 0; i < count; ++i)
            list.push_back(i >= from && i <= to ? labelled(i * 0.5, key, label, confidence) : frameAt(i * 0.5));
        return list;
    };
    // Frames 1 to 5 fill exactly half of the first ten-frame window, whose middle element is frame
    // 5 at 2.5 s. The same frames give 1.3 s for the videographer and 1.8 s for the handcam, so
    // the result lies 1.2 s or 0.7 s before that frame, depending on the camera.
    EXPECT_NEAR(*ClipAnalysis(frames(11, "exit.videographer", "after", 0.9f, 1, 5), {}).exit(CameraType::videographer), 1.3, 1e-9);
    EXPECT_NEAR(*ClipAnalysis(frames(11, "exit.handcam", "after", 0.9f, 1, 5), {}).exit(CameraType::handcam), 1.8, 1e-9);
    // Three ways to find nothing: labels of too low confidence, a clip no longer than the window,
    // and four labelled frames where a window of ten needs five.
    EXPECT_FALSE(ClipAnalysis(frames(11, "exit.videographer", "after", 0.3f, 1, 5), {}).exit(CameraType::videographer));
    EXPECT_FALSE(ClipAnalysis(frames(10, "exit.videographer", "after", 0.9f, 0, 9), {}).exit(CameraType::videographer));
    EXPECT_FALSE(ClipAnalysis(frames(11, "exit.videographer", "after", 0.9f, 1, 4), {}).exit(CameraType::videographer));
    // The first window that is half full has frame 25, at 12.5 s, in its middle; the landing is
    // reported one second earlier.
    EXPECT_NEAR(*ClipAnalysis(frames(40, "landing.handcam", "after", 0.9f, 25, 39), {}).landing(CameraType::handcam), 11.5, 1e-9);

    // Opening: the reversed walk over exit + 7 ... exit + 80 s.
    std::vector<FrameAnalysis> fall;
    // Frames 0 to 80 say "before". Walking back from 90 s, the first window with five of them runs
    // from frame 85 down to 76, and its middle element is frame 80, at 40 s.
    for (int i = 0; i < 220; ++i)
        fall.push_back(labelled(i * 0.5, "opening.handcam", i * 0.5 <= 40 ? "before" : "after", 0.9f));
    ClipAnalysis clip(fall, {});
    // Reversed from 90 s: windows of 10 reach "before" frames once five of them are at or below 40 s.
    EXPECT_NEAR(*clip.opening(CameraType::handcam, 10.0), 40.0, 1e-9);
    // Without an exit time the opening is still searched, and here too ten frames are too few
    // while eleven are enough.
    EXPECT_FALSE(ClipAnalysis(frames(10, "opening.handcam", "before", 0.9f, 0, 9), {}).opening(CameraType::handcam, std::nullopt));
    EXPECT_TRUE(ClipAnalysis(frames(11, "opening.handcam", "before", 0.9f, 0, 10), {}).opening(CameraType::handcam, std::nullopt));

    std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The window 0...9 has only four values from 6 up; 1...10 has five, and its element at offset
    // 5 is 6.
    EXPECT_EQ(findPhaseTransition(items, 10, [](int v) { return v >= 6; }), 6);
    // A window as large as the collection gives none, even though each element passes.
    EXPECT_FALSE(findPhaseTransition(std::vector<int>(10, 1), 10, [](int) { return true; }));
    // The matching window is 5, 6, 7, and its first element is returned, not the one tested.
    EXPECT_EQ(firstMatching(items, 3, [](const std::vector<int>& w) { return w[2] == 7; }), 5);
}

TEST(JumpMoments, NonGreatMomentsNeedAFacelessNeighbour) {
    auto withFace = [](double t, float q = 0.5f) {
        auto f = frameAt(t);
        f.faceInfos = std::vector<FaceInfo>{face(q, 0.5, 0.5)};
        return f;
    };
    ClipAnalysis clip({frameAt(0), withFace(0.5), frameAt(1), frameAt(1.5), withFace(2), frameAt(2.5)}, {});
    // The frames at 1 and 1.5 s are faceless neighbours. Those at 0 and 2.5 s are faceless too,
    // but their only neighbour has a face.
    EXPECT_EQ(clip.nonGreatMoments(), (std::vector<double>{1, 1.5}));
    // Of two faceless frames only the second is reported; the clip's first frame is left out.
    EXPECT_EQ(ClipAnalysis({frameAt(0), frameAt(0.5)}, {}).nonGreatMoments(), (std::vector<double>{0.5}));
    auto zeroFirst = frameAt(0.5);
    // A first face of quality 0 counts as no face, whatever the second one has.
    zeroFirst.faceInfos = std::vector<FaceInfo>{face(0, 0.5, 0.5), face(0.8f, 0.2, 0.2)};
    EXPECT_EQ(ClipAnalysis({frameAt(0), zeroFirst}, {}).nonGreatMoments(), (std::vector<double>{0.5}));
}

TEST(FaceQuality, LeadFaceFocusAndPortraitCrop) {
    auto f = frameAt(0);
    f.faceInfos = std::vector<FaceInfo>{face(0.9f, 0.5, 0.7), face(0.4f, 0.5, 0.3), face(1.0f, 0.5, 0.1)};
    // In a skydive the lower of the first two faces leads, the one at height 0.3; the third lies
    // lower still but is not considered. Otherwise the first face leads.
    EXPECT_FLOAT_EQ(f.faceQuality(false, true, std::nullopt), 0.4f);
    EXPECT_FLOAT_EQ(f.faceQuality(false, false, std::nullopt), 0.9f);

    auto one = frameAt(0);
    one.saliencyRect = CGRect(0, 0, 1, 1);
    one.saliencyHotspot = CGPoint{0.8, 0.5};
    one.faceInfos = std::vector<FaceInfo>{face(0.5f, 0.3, 0.5)};
    // A single face cannot form a pair, so the hotspot at 0.8 stands although the face is at 0.3.
    EXPECT_DOUBLE_EQ(one.focusX(true), 0.8);

    auto two = one;
    two.faceInfos = std::vector<FaceInfo>{face(0.5f, 0.2, 0.6, 0.2), face(0.5f, 0.35, 0.4, 0.3), face(0.5f, 0.6, 0.1, 0.1)};
    // The two widest faces are centred at heights 0.6 and 0.4, and the lower one gives 0.35.
    // Outside a skydive the same frame answers with its hotspot.
    EXPECT_DOUBLE_EQ(two.focusX(true), 0.35);
    EXPECT_DOUBLE_EQ(two.focusX(false), 0.8);

    auto noHotspot = two;
    noHotspot.saliencyHotspot.reset();
    EXPECT_DOUBLE_EQ(noHotspot.focusX(true), 0.5);
    EXPECT_TRUE(noHotspot.isCentered(true));
    auto at = [](double x) {
        auto g = frameAt(0);
        g.saliencyHotspot = CGPoint{x, 0.5};
        return g;
    };
    EXPECT_TRUE(at(0.59).isCentered(false));
    EXPECT_FALSE(at(0.61).isCentered(false));

    // The face is 0.13 from the focus and the limit for this source is about 0.1266, so it falls
    // outside. Moving the focus to 0.55 brings the distance down to 0.08.
    auto portrait = at(0.5);
    portrait.faceInfos = std::vector<FaceInfo>{face(0.7f, 0.63, 0.5)};
    EXPECT_FLOAT_EQ(portrait.faceQuality(true, false, CGSize{1920, 1080}), 0.f);
    auto shifted = at(0.55);
    shifted.faceInfos = portrait.faceInfos;
    EXPECT_FLOAT_EQ(shifted.faceQuality(true, false, CGSize{1920, 1080}), 0.7f);
    // For an upright 1080x1920 source the crop is the whole width and the limit 0.4, so a distance
    // of 0.35 fits. Without a source size the 16:9 limit applies and the face is out.
    auto far = at(0.5);
    far.faceInfos = std::vector<FaceInfo>{face(0.7f, 0.85, 0.5)};
    EXPECT_FLOAT_EQ(far.faceQuality(true, false, CGSize{1080, 1920}), 0.7f);
    EXPECT_FLOAT_EQ(far.faceQuality(true, false, std::nullopt), 0.f);
}

TEST(FaceQuality, BestSelfieAndBestRange) {
    std::vector<FrameAnalysis> frames;
    const float qualities[] = {0.15f, 0.5f, 0.5f, 0.3f};
    for (int i = 0; i < 4; ++i) {
        auto f = frameAt(i * 0.5);
        f.faceInfos = std::vector<FaceInfo>{face(qualities[i], 0.5, 0.5)};
        frames.push_back(f);
    }
    ClipAnalysis clip(frames, {});
    auto best = clip.bestSelfie(MediaTimeRange::seconds(0, 10), false);
    ASSERT_TRUE(best);
    // The frames at 0.5 and 1 s have equal quality; the earlier one is returned.
    EXPECT_DOUBLE_EQ(best->toSeconds(), 0.5);

    std::vector<FrameAnalysis> many;
    for (int i = 0; i < 30; ++i) {
        auto f = frameAt(i * 0.5);
        f.faceInfos = std::vector<FaceInfo>{face(i == 19 ? 1.0f : 0.1f, 0.5, 0.5)};
        many.push_back(f);
    }
    ClipAnalysis long_(many, {});
    // Frames 0 to 19 lie in the range; the one at exactly 10 s does not, as the end is excluded.
    EXPECT_EQ(long_.analysis(MediaTimeRange::seconds(0, 10)).size(), 20u);
    // The single good frame lifts its window's average to (1.0 + 5 * 0.1) / 6 = 0.25, against 0.1
    // elsewhere.
    auto range = long_.bestAverageSelfieRange(MediaTimeRange::seconds(0, 10), MediaTime::seconds(3), false, false);
    ASSERT_TRUE(range);
    // The window at 7.0 s holds 6 samples, the high frame at 9.5 s among them: the best average.
    EXPECT_DOUBLE_EQ(range->start.toSeconds(), 7.0);
    // A range of 2 s cannot hold a window of 3 s.
    EXPECT_FALSE(long_.bestAverageSelfieRange(MediaTimeRange::seconds(0, 2), MediaTime::seconds(3), false, false));
}

TEST(Focus, InterpolatesSmoothsAndCaches) {
    ClipAnalysis empty({}, {});
    auto none = empty.focusInfo(true);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->precomputedFocusPoints(), (std::vector<double>{0.5}));
    EXPECT_DOUBLE_EQ(none->focusCenter(MediaTime::seconds(3)), 0.5);

    auto at = [](double t, double x) {
        auto f = frameAt(t);
        f.saliencyHotspot = CGPoint{x, 0.5};
        return f;
    };
    ClipAnalysis clip({at(0, 0.2), at(0.5, 0.7)}, {});
    auto info = clip.focusInfo(false);
    // The raw grid rises by 0.1 per step. Smoothing changes its ends, where the window is cut:
    // (0.2 + 0.3 + 0.4) / 3 = 0.3 and (0.2 + 0.3 + 0.4 + 0.5) / 4 = 0.35, while the two middle
    // entries stay.
    const std::vector<double> raw{0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    const std::vector<double> smooth{0.3, 0.35, 0.4, 0.5, 0.55, 0.6};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_NEAR(clip.focusInterpolator()->precomputedFocusPoints()[i], raw[i], 1e-9);
        EXPECT_NEAR(info->precomputedFocusPoints()[i], smooth[i], 1e-9);
    }
    // 0.25 s lies halfway between entries 2 and 3, that is between 0.4 and 0.5. Times past the end
    // or before the start give the last or first entry.
    EXPECT_NEAR(info->focusCenter(MediaTime::seconds(0.25)), 0.45, 1e-9);
    EXPECT_NEAR(info->focusCenter(MediaTime::seconds(2)), 0.6, 1e-9);
    EXPECT_NEAR(info->focusCenter(MediaTime::seconds(-1)), 0.3, 1e-9);
    // Would fail if decoding smoothed again: the first entry would move from 0.3 to 0.35.
    EXPECT_EQ(FocusInfo::fromJson(info->toJson()).precomputedFocusPoints(), info->precomputedFocusPoints());

    ClipAnalysis single({at(2.5, 0.8)}, {});
    auto flat = single.focusInfo(true);
    // One point at 2.5 s gives entries 0 to 25, all with its position.
    EXPECT_EQ(flat->precomputedFocusPoints().size(), 26u);
    for (double v : flat->precomputedFocusPoints())
        EXPECT_NEAR(v, 0.8, 1e-12);

    // Holding the pointers keeps the old interpolators alive, so a new one cannot land at the same
    // address and pass for the old. Asking again with the same flag reuses the interpolator;
    // changing the flag replaces it, and changing back builds another, as only the latest is kept.
    auto first = clip.focusInterpolator();
    clip.focusInfo(false);
    EXPECT_EQ(clip.focusInterpolator(), first);
    clip.focusInfo(true);
    auto second = clip.focusInterpolator();
    EXPECT_NE(second, first);
    clip.focusInfo(false);
    EXPECT_NE(clip.focusInterpolator(), second);
}

TEST(Focus, ClosestFrame) {
    ClipAnalysis clip({frameAt(1.0), frameAt(1.5)}, {});
    struct Case {
        double at;
        double expected;
    };
    // 1.25 s is equally far from both frames and goes to the later one; times outside the clip get
    // the nearest end.
    for (auto c : {Case{1.2, 1.0}, Case{1.25, 1.5}, Case{9, 1.5}, Case{-3, 1.0}}) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(clip.closestFrame(c.at)->actualSeconds, c.expected);
    }
    EXPECT_FALSE(ClipAnalysis({}, {}).closestFrame(1));
}
