// The Clip Analysis window's load: the clip found by path, the summary, the timeline of the chosen model with
// its frame figures, the scene label counts, the verdicts, and the two failed states.
#include "Velmora/Features/Diagnostics/ClipTypeVerdicts.h"
#include "Velmora/Models/TypeAllocator/AnalysedClip.h"
#include "Velmora/Models/TypeAllocator/tests/AllocatorTestSupport.h"

#include <QLocale>
#include <QSignalSpy>

namespace vlm::test {
namespace {

using ClipAnalysisWindow = AllocatorEnvironment;

TEST_F(ClipAnalysisWindow, LoadsTheTimelineCountsAndVerdictsOfTheClipAtThePath) {
    struct UsEnglish {
        QLocale was;
        UsEnglish() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        ~UsEnglish() { QLocale::setDefault(was); }
    } locale;
    // 11 confident canopy frames, 25 unconfident "other": more than half discarded.
    auto clip = analysedClip("GX010007.MP4", 60, Scenes{{{"h_canopy", 11}}, 36, {}, {{"exit.handcam", 4}}});
    clip->setType(ClipType::canopy);
    const auto path = clip->file()->path().string();
    ClipAnalysisDebugVM vm(path, [&](const std::string& p) { return p == path ? clip : nullptr; });
    EXPECT_TRUE(vm.isLoading());
    drive(vm.load());
    ASSERT_FALSE(vm.isLoading());
    ASSERT_FALSE(vm.errorMessage()) << *vm.errorMessage();
    EXPECT_EQ(vm.clipName(), "GX010007.MP4");
    EXPECT_EQ(vm.clipSummary(), "Handcam · canopy · 60.0 s");

    // Two models: the picker starts on the scenes model.
    ASSERT_EQ(vm.availableModels().size(), 2u);
    ASSERT_TRUE(vm.selectedModel());
    EXPECT_EQ(vm.selectedModel()->type, ModelType::scenes);
    EXPECT_EQ(vm.modelNames().size(), 2);
    EXPECT_EQ(vm.totalFrames(), 36);
    EXPECT_EQ(vm.confidentFrames(), 11);
    EXPECT_NEAR(vm.discardedShare(), 25.0 / 36, 1e-12);
    EXPECT_EQ(vm.discardedShareText(), "69.4%");
    EXPECT_TRUE(vm.showsDiscardWarning());

    // The counts of the scenes model, largest total first; a label that never wins above the threshold keeps a row.
    ASSERT_EQ(vm.labelCounts().size(), 2u);
    EXPECT_EQ(vm.labelCounts()[0], (SceneLabelCount{"other", 0, 25}));
    EXPECT_EQ(vm.labelCounts()[1], (SceneLabelCount{"h_canopy", 11, 0}));
    EXPECT_TRUE(vm.labelRows()[0].toMap()["moreDiscarded"].toBool());
    ASSERT_EQ(vm.verdicts().size(), 5u);
    EXPECT_EQ(vm.verdictCards().size(), 5);

    // Another model changes the timeline and the figures, not the counts or the verdicts.
    QSignalSpy timeline(&vm, &ClipAnalysisDebugVM::timelineChanged);
    QSignalSpy verdicts(&vm, &ClipAnalysisDebugVM::verdictsChanged);
    const int other = vm.selectedModelIndex() == 0 ? 1 : 0;
    vm.selectModelAt(other);
    EXPECT_EQ(timeline.count(), 1);
    EXPECT_NE(vm.selectedModel()->type, ModelType::scenes);
    EXPECT_EQ(vm.totalFrames(), 36);
    EXPECT_EQ(vm.confidentFrames(), 36) << "the phase model is sure of every frame";
    EXPECT_EQ(vm.discardedShareText(), "0.0%");
    EXPECT_FALSE(vm.showsDiscardWarning());
    EXPECT_EQ(vm.labelCounts().size(), 2u);
    EXPECT_EQ(verdicts.count(), 0);
    vm.selectModelAt(other);
    EXPECT_EQ(timeline.count(), 1) << "the same model again changes nothing";
}

TEST_F(ClipAnalysisWindow, ThresholdEdgeAndEmptyShare) {
    // A confidence of exactly 0.6 counts as discarded.
    SceneSample edge{0, "h_canopy", 0.6f};
    EXPECT_FALSE(edge.confidence > ClipAnalysisDebugVM::confidenceThreshold);
    ClipAnalysisDebugVM empty;
    EXPECT_DOUBLE_EQ(empty.discardedShare(), 0);
    EXPECT_FALSE(empty.showsDiscardWarning());
}

TEST_F(ClipAnalysisWindow, NoClipOrNoAnalysisSaysWhy) {
    ClipAnalysisDebugVM missing("/data/imports/x/GX010099.MP4", [](const std::string&) { return ClipRef(); });
    drive(missing.load());
    EXPECT_FALSE(missing.isLoading());
    EXPECT_EQ(missing.errorMessage(),
              "Couldn't find a clip for GX010099.MP4. Open the clip editor for it and try again.");

    auto clip = analysedClip("GX010008.MP4", 30, std::nullopt);
    ClipAnalysisDebugVM unanalysed(clip->file()->path().string(), [&](const std::string&) { return clip; });
    drive(unanalysed.load());
    EXPECT_EQ(unanalysed.errorMessage(), "No analysis stored for this clip. Re-run analysis, then reopen this window.");
    EXPECT_TRUE(unanalysed.verdicts().empty());
}

} // namespace
} // namespace vlm::test
