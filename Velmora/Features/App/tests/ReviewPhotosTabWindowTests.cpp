// The Review column's photos tab on the live window: Preview waits for a click on a photo, Space then shows it
// large and Escape closes it; Add opens the picker of the image imports, whose Select adds the pictures picked
// and names the file that is not one; the debug button switches the photos' debug text.
#include "Velmora/Features/App/tests/LiveShell.h"
#include "Velmora/Features/Info/ReviewPhotosHost.h"
#include "Velmora/Features/Review/ReviewColumnVM.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "Velmora/Models/Photos/tests/StepPhotos.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

constexpr int deadlineMs = 60000;

class ReviewPhotosTabWindowTest : public test::ShellEnv, public test::LiveShell, public ::testing::Test {
protected:
    using test::LiveShell::window; // not the fixtures' window model
    Dependencies::Override<StillsPhotoProcessingKey> photos{std::make_shared<PhotoProcessing>()};
    // A jump with a still camera's photos added by hand whose photos step wrote three photos, reviewed on its
    // photos tab.
    ProjectRef openPhotosTab() {
        // Not saved: the window reads no project of its own at start and lists this one.
        auto project = make("Ada", {{CameraType::handcam}}, true);
        project->setRenderedInfo(RenderedInfo::make(project->id(), project->videoSources()));
        EXPECT_TRUE(test::writeStepPhotos(dir.path() / "photos", 3));
        project->stillsSources()->setExtractedPhotoDirectory(dir.path() / "photos");
        open();
        shell->projectListVM()->setProjects({project});
        EXPECT_TRUE(test::settleWindow(window));
        click(shown("review_0"));
        EXPECT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
        click(shown("reviewTab_photos"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown("photo_2") != nullptr; }, deadlineMs));
        return project;
    }
};

TEST_F(ReviewPhotosTabWindowTest, SpacePreviewsTheLastPhotoClicked) {
    openPhotosTab();
    auto* host = shell->reviewPhotos();
    ASSERT_TRUE(shown("previewPhoto"));
    EXPECT_FALSE(shown("previewPhoto")->isEnabled()) << "no photo clicked yet";
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(test::settleWindow(window));
    EXPECT_FALSE(shown("photoPreview"));

    click(shown("photo_2"));
    EXPECT_TRUE(shown("previewPhoto")->isEnabled());
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("photoPreviewPicture") != nullptr; }, deadlineMs));
    auto* picture = shown("photoPreviewPicture");
    // Read whole on the pool and fitted to the pane (the photo is 640 x 360).
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1; }, deadlineMs)); // Ready
    EXPECT_TRUE(picture->property("source").toString().endsWith("/photo"));
    const double width = picture->property("paintedWidth").toDouble();
    const double height = picture->property("paintedHeight").toDouble();
    EXPECT_NEAR(width / height, 640.0 / 360.0, 0.02);
    EXPECT_TRUE(width >= std::floor(picture->width()) - 1 || height >= std::floor(picture->height()) - 1);
    EXPECT_EQ(host->previewName().toStdString(), host->photoViewer()->photos()[2].imagePath().filename().string());

    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("photoPreview") == nullptr; }, deadlineMs));
    EXPECT_TRUE(host->preview().isEmpty());

    // The eye button does the same.
    click(shown("previewPhoto"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("closePhotoPreview") != nullptr; }, deadlineMs));
    click(shown("closePhotoPreview"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("photoPreview") == nullptr; }, deadlineMs));
}

TEST_F(ReviewPhotosTabWindowTest, AddPicksPicturesFromTheImageImports) {
    test::writeFile(imports() / "2026-12-18 Pictures" / "IMG_0101.JPG", "jpg");
    test::writeFile(imports() / "2026-12-18 Pictures" / "MVI_0102.MOV", "mov");
    auto project = openPhotosTab();
    const auto before = project->stillsSources()->source()->files().size();
    click(shown("addManualPhotos"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("pickerFile_1") != nullptr; }, deadlineMs));
    click(shown("pickerAll"));
    click(shown("pickerSelect"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("importPicker") == nullptr; }, deadlineMs));
    const auto& files = project->stillsSources()->source()->files();
    ASSERT_EQ(files.size(), before + 1) << shell->reviewPhotos()->photoViewer()->refusal().toStdString();
    EXPECT_EQ(files.back()->fileName(), "IMG_0101.JPG");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("photoRefusal") != nullptr; }, deadlineMs));
    EXPECT_EQ(shown("photoRefusal")->property("text").toString(), "Not a picture, not added: MVI_0102.MOV");
}

TEST_F(ReviewPhotosTabWindowTest, TheDebugButtonSwitchesThePhotosDebugText) {
    if (!ReviewColumnVM::debugBuild())
        GTEST_SKIP() << "the debug button is in debug builds only";
    openPhotosTab();
    EXPECT_FALSE(shown("photoDebug_0"));
    click(shown("reviewDebugButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("photoDebug_0") != nullptr; }, deadlineMs));
    EXPECT_TRUE(shown("photoDebug_0")->property("text").toString().startsWith("FQ: "));
    click(shown("reviewDebugButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("photoDebug_0") == nullptr; }, deadlineMs));
}

} // namespace
} // namespace vlm
