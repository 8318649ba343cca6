// The Review column's photos tab: its viewer follows the project under review, Add picks from the image imports
// and Remove drops photos added by hand, Preview shows the last photo clicked, and the photo processing sheet
// starts from the right values, stores an override only when it differs from them, and always redoes the photos.
#include "Velmora/Features/Info/ReviewPhotosHost.h"
#include "Velmora/Features/Info/tests/Eventually.h"
#include "Velmora/Features/PhotoViewer/PhotoThumbnails.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "Velmora/Models/Photos/tests/StepPhotos.h"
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

// "Add" is offered only for photos added by hand: it opens the picker of the image imports, whose Select adds
// the pictures picked (a movie picked with them is named and left out) and closes it.
TEST_F(ReviewPhotosTest, AddPicksFromTheImageImportsAndAddsThePicturesPicked) {
    test::writeFile(imports() / "2026-12-18 Pictures" / "IMG_0101.JPG", "jpg");
    test::writeFile(imports() / "2026-12-18 Pictures" / "MVI_0102.MOV", "mov");
    test::writeFile(imports() / "2026-12-18 Video" / "GX010001.MP4", "mp4");
    auto plain = loaded("Video", {{CameraType::handcam}});
    review(plain);
    host.openAddPhotos();
    EXPECT_EQ(host.addPicker(), nullptr) << "nothing added by hand: nothing to add to";

    auto withStills = loaded("Stills", {}, true);
    review(withStills);
    QSignalSpy pickers(&host, &ReviewPhotosHost::addPickerChanged);
    host.openAddPhotos();
    ASSERT_NE(host.addPicker(), nullptr);
    EXPECT_EQ(pickers.count(), 1);
    host.openAddPhotos(); // one picker at a time
    EXPECT_EQ(pickers.count(), 1);
    auto& picker = *host.addPicker();
    std::vector<std::string> listed;
    for (const auto& group : picker.vm().groupedFolders())
        for (const auto& folder : group.folders)
            listed.push_back(folder.path.filename().string());
    EXPECT_EQ(listed, std::vector<std::string>{"2026-12-18 Pictures"}) << "the imports of pictures only";
    ASSERT_EQ(picker.vm().folderContents().size(), 2u);

    picker.selectAll();
    EXPECT_TRUE(picker.confirm());
    const auto& files = withStills->stillsSources()->source()->files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.back()->fileName(), "IMG_0101.JPG");
    EXPECT_EQ(host.photoViewer()->refusal(), "Not a picture, not added: MVI_0102.MOV");
    ASSERT_TRUE(test::eventually([&] { return restarts().size() == 1; }));
    EXPECT_EQ(restarts().back(), std::make_pair(ProcessStepType::photos, std::string("manual: photos added")));
    EXPECT_EQ(host.addPicker(), nullptr) << "Select closes the picker";

    // Closed without a pick: nothing added; a picker left open goes with its project.
    host.openAddPhotos();
    host.addPicker()->cancel();
    EXPECT_EQ(host.addPicker(), nullptr);
    EXPECT_EQ(withStills->stillsSources()->source()->files().size(), 2u);
    host.openAddPhotos();
    review(plain);
    EXPECT_EQ(host.addPicker(), nullptr);
}

// "Preview" waits for a click on a photo; it then shows that photo, read through the viewer's allowed folder,
// until it is closed or another project is reviewed.
TEST_F(ReviewPhotosTest, PreviewShowsTheLastPhotoClicked) {
    Dependencies::Override<StillsPhotoProcessingKey> photos{std::make_shared<PhotoProcessing>()};
    auto p = loaded("Ada", {{CameraType::handcam}});
    const auto folder = dir.path() / "photos";
    ASSERT_TRUE(test::writeStepPhotos(folder, 3, {}, QSize(64, 36)));
    p->stillsSources()->setExtractedPhotoDirectory(folder);
    review(p);
    auto* viewer = host.photoViewer();
    ASSERT_TRUE(test::eventually([&] { return viewer->count() == 3; }));
    QSignalSpy can(&host, &ReviewPhotosHost::canPreviewChanged);
    EXPECT_FALSE(host.canPreview());
    host.openPreview();
    EXPECT_TRUE(host.preview().isEmpty()) << "no photo clicked yet";

    viewer->clicked(2, PhotoViewerVM::none);
    EXPECT_TRUE(host.canPreview());
    EXPECT_EQ(can.count(), 1);
    host.openPreview();
    const auto shown = viewer->photos()[2].imagePath();
    EXPECT_EQ(host.previewName().toStdString(), shown.filename().string());
    ASSERT_TRUE(host.preview().startsWith("image://photos/"));
    const auto image = photoThumbnails::read(host.preview().mid(QStringLiteral("image://photos/").size()), QSize(640, 360));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(640, 360));
    EXPECT_NEAR(QColor(image->pixel(320, 180)).hue(), 40, 10) << "the photo clicked";

    EXPECT_FALSE(host.previewDeleted());

    host.closePreview();
    EXPECT_TRUE(host.preview().isEmpty());
    // A deleted photo's preview says so.
    viewer->trashClicked(2, PhotoViewerVM::none);
    host.openPreview();
    EXPECT_FALSE(host.preview().isEmpty());
    EXPECT_TRUE(host.previewDeleted());
    review(loaded("Bob", {{CameraType::videographer}}));
    EXPECT_TRUE(host.preview().isEmpty()) << "another project's tab shows no preview";
    EXPECT_FALSE(host.canPreview());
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
