// The clip model's questions answered from real analysis records: the camera guess and the focus centre.
#include "Analyser/AnalysisClipQueries.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "AnalysisResults/FrameAnalysis.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vlm;

namespace {

std::shared_ptr<const ClipAnalysis> freefall(int horizontal, int vertical) {
    std::vector<FrameAnalysis> frames;
    double t = 0;
    for (int i = 0; i < horizontal + vertical; ++i, t += 0.5) {
        FrameAnalysis f;
        f.actualSeconds = t;
        f.modelClassifications["scenes"] = {i < horizontal ? "h_freefall" : "v_freefall", 0.9f};
        frames.push_back(f);
    }
    return std::make_shared<ClipAnalysis>(frames, CGSize{1920, 1080});
}

} // namespace

TEST(AnalysisClipQueries, CameraGuessFromTheClipWithTheMostFreefall) {
    test::TempDir dir;
    // Declared after `dir`, so the override is undone before the temporary folder goes away.
    Dependencies::Override<ImportFolderProviderKey> imports(std::make_shared<FixedFolderProvider>(dir / "imports"));
    std::filesystem::create_directories(dir / "imports" / "F");
    const auto clipWith = [&](const std::string& name, std::shared_ptr<const ClipAnalysis> analysis) {
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the ImportFile is made for it.
        std::ofstream(dir / "imports" / "F" / name) << "x";
        auto file = ImportFile::make("F", name);
        if (analysis)
            file->setAnalysisState(ImportFile::AnalysisState::loadedClip(std::move(analysis)));
        return Clip::make(file, MediaTime::make(10, 1), std::nullopt);
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> clips; // (h_freefall, v_freefall) per clip
        std::optional<CameraType> expected;
    };
    // In the fourth case the clips hold 10 and 22 freefall frames, so the second decides with 20
    // vertical against 2, although the first alone is all horizontal.
    const std::vector<Case> cases{
        {"9 and 9: a tie is the videographer", {{9, 9}}, CameraType::videographer},
        {"5 and 3 are too few", {{5, 3}}, std::nullopt},
        {"more horizontal: handcam", {{1, 1}, {10, 2}}, CameraType::handcam},
        {"the best clip decides", {{10, 0}, {2, 20}}, CameraType::videographer},
        {"no clips", {}, std::nullopt},
    };
    AnalysisClipQueries queries;
    // Runs on across the cases, which share one folder, so the six clips get distinct names,
    // c0.mp4 to c5.mp4.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<Clip>> clips;
        for (const auto& [h, v] : c.clips)
            clips.push_back(clipWith('c' + std::to_string(n++) + ".mp4", freefall(h, v)));
        EXPECT_EQ(test::run(queries.probableCameraType(clips)), c.expected);
    }
}

TEST(AnalysisClipQueries, FocusCentreFollowsTheAnalysis) {
    std::vector<FrameAnalysis> frames;
    // The frames span 0 to 3.5 s, so the 1 s asked for below falls on the third one.
    for (int i = 0; i < 8; ++i) {
        FrameAnalysis f;
        f.actualSeconds = i * 0.5;
        // The subject on the left of the frame.
        f.saliencyHotspot = CGPoint{0.2, 0.5};
        frames.push_back(f);
    }
    auto analysis = std::make_shared<ClipAnalysis>(frames, CGSize{1920, 1080});
    AnalysisClipQueries queries;
    const auto centre = queries.focusCenter(*analysis, false, MediaTime::make(1, 1));
    // Stops the test on an empty result, which the next line would otherwise dereference.
    ASSERT_TRUE(centre);
    EXPECT_LT(*centre, 0.5);
    // Compares exactly, without a tolerance: the query has to give the same value as the
    // analysis's own focus info for the same flag and time.
    EXPECT_EQ(centre, analysis->focusInfo(false)->focusCenter(MediaTime::make(1, 1)));
}
