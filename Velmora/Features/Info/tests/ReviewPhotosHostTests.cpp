// The Review column's photos tab: its viewer follows the project under review, Remove drops photos added by
// hand, and the photo processing sheet starts from the right values, stores an override only when it differs
// from them, and always redoes the photos.
#include "Velmora/Features/Info/ReviewPhotosHost.h"
#include "Velmora/Features/Info/tests/Eventually.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "Velmora/Features/Structure/ProjectReviewVM.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm {
namespace {

class ReviewPhotosTest : public test::ShellEnv, public ::testing::Test {
protected:
    std::shared_ptr<UserDefaults> suite = UserDefaults::makeTemporary();
    Dependencies::Override<UserDefaultsKey> suiteOverride{suite};
    ReviewPhotosHost host{&window};

    void review(const ProjectRef& p) { window.setDisplay(MainColumnNav::reviewOf(p)); }
    OverrideImageProcessSheet& open(const ProjectRef& p) {
        review(p);
        host.openProcessing();
        // It opens once the sample stills have been read on the worker.
        EXPECT_TRUE(test::eventually([&] { return host.processingSheet() != nullptr; }));
        return *host.processingSheet();
    }
    std::vector<std::pair<ProcessStepType, std::string>> restarts() const { return services->processorLog->restarts; }
};

TEST_F(ReviewPhotosTest, TheViewerFollowsTheProjectUnderReview) {
    auto ada = loaded("Ada", {{CameraType::handcam}});
    auto bob = loaded("Bob", {{CameraType::videographer}});
    EXPECT_EQ(host.photoViewer(), nullptr);
    review(ada);
    ASSERT_NE(host.photoViewer(), nullptr);
    EXPECT_EQ(host.photoViewer()->project(), ada);
    auto* first = host.photoViewer();
    window.setDisplay(MainColumnNav::reviewOf(ada)); // the same project again keeps its viewer
    EXPECT_EQ(host.photoViewer(), first);

    open(ada);
    review(bob);
    EXPECT_EQ(host.photoViewer()->project(), bob);
    EXPECT_EQ(host.processingSheet(), nullptr) << "a sheet of another project closes";
    window.showInfo();
    EXPECT_EQ(host.photoViewer(), nullptr);
    host.openProcessing(); // nothing to open it for
    EXPECT_EQ(host.processingSheet(), nullptr);
}

// "Remove" is offered only for photos added by hand; its OK drops them through the tab's one viewer, which
// makes the photos from the clips again.
TEST_F(ReviewPhotosTest, RemoveDropsOnlyPhotosAddedByHand) {
    auto plain = loaded("Video", {{CameraType::handcam}});
    review(plain);
    ASSERT_NE(host.photoViewer(), nullptr);
    EXPECT_FALSE(host.hasManualPhotos());
    host.removeManualPhotos(); // nothing added by hand: nothing redone
    settle();
    EXPECT_TRUE(restarts().empty());

    auto withStills = loaded("Stills", {}, true);
    QSignalSpy changed(&host, &ReviewPhotosHost::manualPhotosChanged);
    review(withStills);
    EXPECT_TRUE(host.hasManualPhotos());
    EXPECT_EQ(changed.count(), 1);
    auto* viewer = host.photoViewer();
    host.removeManualPhotos();
    EXPECT_FALSE(host.hasManualPhotos());
    EXPECT_EQ(withStills->stillsSources()->source(), nullptr);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(host.photoViewer(), viewer);
    ASSERT_TRUE(test::eventually([&] { return restarts().size() == 1; }));
    EXPECT_EQ(restarts().back(), std::make_pair(ProcessStepType::photos, std::string("manual: manual photos removed")));
}

TEST_F(ReviewPhotosTest, AnOpeningOverTakenByAnotherProjectOpensNothing) {
    // Two jumps with still files to read: the second opening's read queues behind the first on the worker.
    const auto withStills = [&](const std::string& name) {
        auto p = loaded(name, {}, true);
        p->stillsSources()->source()->files().front()->setQrState(ImportFile::QrState::none());
        return p;
    };
    auto first = withStills("First");
    auto second = withStills("Second");
    auto own = ImageRenderConfig::neutral();
    own.picSaturation = 0.7;
    second->setOverrideProcessingSettings(own);
    review(first);
    QSignalSpy sheets(&host, &ReviewPhotosHost::processingSheetChanged);
    host.openProcessing();
    review(second);
    auto& sheet = open(second);
    EXPECT_EQ(sheet.vm()->saturation(), 0.7);
    settle();
    EXPECT_EQ(host.processingSheet(), &sheet);
    EXPECT_EQ(sheets.count(), 1) << "the first jump's opening came too late and opened nothing";
}

TEST_F(ReviewPhotosTest, TheSheetStartsFromTheValuesThePhotosUseNow) {
    Defaults::picPreprocessSaturation.write(1.8);
    auto own = ImageRenderConfig::neutral();
    own.picBrightness = 0.2;
    auto withOwn = loaded("Own", {{CameraType::handcam}});
    withOwn->setOverrideProcessingSettings(own);
    struct Case {
        const char* name;
        ProjectRef project;
        ImageRenderConfig start;
    };
    auto application = ImageRenderConfig::defaults();
    application.picSaturation = 1.8;
    const Case cases[] = {
        {"still-camera photos: neutral", loaded("Stills", {}, true), ImageRenderConfig::neutral()},
        {"video frames: the application's values", loaded("Video", {{CameraType::handcam}}), application},
        {"its own values", withOwn, own},
    };
    for (const auto& c : cases) {
        auto& sheet = open(c.project);
        EXPECT_EQ(sheet.vm()->overrideConfig(), c.start) << c.name;
        EXPECT_EQ(sheet.vm()->saturation(), c.start.picSaturation) << c.name;
        host.closeProcessing();
    }
}

TEST_F(ReviewPhotosTest, SaveStoresOnlyAChangeButAlwaysRedoesThePhotos) {
    auto p = loaded("Ada", {{CameraType::handcam}});

    // Cancel: nothing written, nothing redone.
    open(p).vm()->setSaturation(0.3);
    host.closeProcessing();
    settle();
    EXPECT_FALSE(p->overrideProcessingSettings().has_value());
    EXPECT_TRUE(restarts().empty());

    // Save without a change: no override, but the photos are redone and the button spins.
    open(p);
    host.saveProcessing();
    EXPECT_EQ(host.processingSheet(), nullptr);
    EXPECT_TRUE(host.photoViewer()->processing());
    EXPECT_FALSE(p->overrideProcessingSettings().has_value());
    ASSERT_TRUE(test::eventually([&] { return restarts().size() == 1; }));
    EXPECT_EQ(restarts().back(),
              std::make_pair(ProcessStepType::photos, std::string("manual: image processing override changed")));

    // A change is stored in the project, not in the settings.
    open(p).vm()->setSaturation(0.3);
    host.saveProcessing();
    ASSERT_TRUE(p->overrideProcessingSettings().has_value());
    EXPECT_EQ(p->overrideProcessingSettings()->picSaturation, 0.3);
    EXPECT_EQ(Defaults::picPreprocessSaturation.read(), 1.45);
    ASSERT_TRUE(test::eventually([&] { return restarts().size() == 2; }));

    // Back to the starting values: the override goes again.
    open(p).vm()->resetToDefaults();
    host.saveProcessing();
    EXPECT_FALSE(p->overrideProcessingSettings().has_value());
}

} // namespace
} // namespace vlm
