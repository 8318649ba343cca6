// The photo viewer's grid in the live Mission Control window: its pictures arrive from the worker fitted to
// their cells, and a click, a Shift-click and the trash change the cells in place instead of rebuilding the grid
// and reading every picture again.
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/tests/LiveShell.h"
#include "Velmora/Features/Info/tests/Eventually.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "Velmora/Features/PhotoViewer/PhotoViewerVM.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "Velmora/Models/Photos/tests/StepPhotos.h"

#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vlm {
namespace {

class PhotoGridWindowTest : public test::ShellEnv, public test::LiveShell, public ::testing::Test {
protected:
    // Before the photo processing it may still ask for goes.
    ~PhotoGridWindowTest() override { closeShell(); }
    using test::LiveShell::window; // the live window, not the environment's window model

    // A project whose photos step wrote `count` photos (every third one featured), and the window showing them.
    void openWithPhotos(int count) {
        auto project = loaded("Ada", {{CameraType::handcam}});
        const auto folder = dir.path() / "photos";
        ASSERT_TRUE(test::writeStepPhotos(folder, count, [](int i) { return i % 3 == 0; }));
        project->stillsSources()->setExtractedPhotoDirectory(folder);

        open();
        shell->projectListVM()->setProjects(list.projects());
        shell->mainWindowVM()->setSelectedProjects(ProjectSelection({project}));
        settle();
        shell->projectsInfo()->showPhotos();
        viewer = shell->projectsInfo()->photoViewer();
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(test::eventually([&] { return viewer->count() == count && item("photo_0") != nullptr; }));
    }
    void settle() { EXPECT_TRUE(test::settleWindow(window)); }
    QQuickItem* item(const QString& name) { return itemSearch::inWindow(*window, name); }
    static bool pictureShown(QQuickItem* picture) {
        return picture && picture->property("status").toInt() == 1; // Image.Ready
    }
    QString borderOf(int index) {
        auto* frame = item(QStringLiteral("photoFrame_%1").arg(index));
        auto* border = frame ? frame->property("border").value<QObject*>() : nullptr;
        return border ? border->property("color").value<QColor>().name() : QString();
    }

    Dependencies::Override<StillsPhotoProcessingKey> photos{std::make_shared<PhotoProcessing>()};
    PhotoViewerVM* viewer = nullptr;
};

TEST_F(PhotoGridWindowTest, PicturesArriveFittedToTheirCells) {
    openWithPhotos(6);
    for (int i = 0; i < 6; ++i) {
        auto* picture = item(QStringLiteral("photoPicture_%1").arg(i));
        ASSERT_TRUE(test::eventually([&] { return pictureShown(picture); })) << i;
        // Drawn pixel for pixel: the picture read is the size it is painted at, within the cell.
        const QSizeF painted(picture->property("paintedWidth").toDouble(), picture->property("paintedHeight").toDouble());
        const QSizeF read(picture->implicitWidth(), picture->implicitHeight());
        EXPECT_EQ(painted, read) << i;
        EXPECT_LE(read.width(), picture->width());
        EXPECT_LE(read.height(), picture->height());
        EXPECT_TRUE(read.width() == std::floor(picture->width()) || read.height() == std::floor(picture->height())) << i;
        EXPECT_TRUE(picture->property("source").toString().startsWith("image://photos/"));
    }
}

TEST_F(PhotoGridWindowTest, ClicksAndTheTrashChangeTheCellsInPlace) {
    openWithPhotos(8);
    QPointer<QQuickItem> first = item("photo_0");
    auto* firstPicture = item("photoPicture_0");
    ASSERT_TRUE(test::eventually([&] { return pictureShown(firstPicture); }));
    QSignalSpy reloads(firstPicture, SIGNAL(statusChanged(QQuickImageBase::Status)));

    click(item("photo_0"));
    click(item("photo_2"), Qt::ShiftModifier);
    EXPECT_EQ(viewer->selectedPhotos().size(), 3u);
    EXPECT_EQ(borderOf(0), "#0000ff");
    EXPECT_EQ(borderOf(1), "#0000ff");
    EXPECT_EQ(borderOf(3), "#000000") << "transparent";

    click(item("photoTrash_1"));
    const auto deleted = viewer->project()->stillsSources()->deletedPhotos();
    EXPECT_EQ(deleted.size(), 3u);
    EXPECT_TRUE(test::eventually([&] { return firstPicture->opacity() < 0.5; }));
    EXPECT_EQ(item("photoPicture_3")->opacity(), 1);

    // The same cell with the same picture: nothing was rebuilt or read again.
    EXPECT_EQ(first.data(), item("photo_0"));
    EXPECT_EQ(item("photoPicture_0"), firstPicture);
    EXPECT_EQ(reloads.size(), 0);

    // The trash on a deleted photo restores the selection.
    click(item("photoTrash_0"));
    EXPECT_TRUE(viewer->project()->stillsSources()->deletedPhotos().empty());
    EXPECT_TRUE(test::eventually([&] { return firstPicture->opacity() == 1; }));

    // The featured section is another set of cells.
    click(item("photoSectionHeader"));
    EXPECT_TRUE(test::eventually([&] { return item("photo_3") == nullptr && item("photo_2") != nullptr; }));
    EXPECT_EQ(viewer->header(), "Featured - 3");
}

// A right click on a photo opens its menu, whose one item shows that photo's file in the file manager.
TEST_F(PhotoGridWindowTest, APhotosMenuShowsItsFileInTheFileManager) {
    openWithPhotos(3);
    auto* photo = item("photo_1");
    ASSERT_TRUE(photo);
    QTest::mouseClick(window, Qt::RightButton, {}, photo->mapToScene(QPointF(photo->width() / 3, photo->height() / 3)).toPoint());
    settle();
    QQuickItem* reveal = nullptr;
    ASSERT_TRUE(test::eventually([&] { return (reveal = item("showPhotoInFileManager")) != nullptr; }));
    EXPECT_TRUE(viewer->selectedPhotos().empty()) << "a right click selects nothing";
    EXPECT_EQ(reveal->property("text").toString(), "Show in File Manager");
    EXPECT_EQ(reveal->property("filePath").toString().toStdString(), viewer->shownPhotos()[1].imagePath().string());
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(item("showPhotoInFileManager"));
}

} // namespace
} // namespace vlm
