// The application's own pictures: each is in the resources and reads as a picture; the trimmer strip's cells
// without a frame and an interest picker without its frame show the placeholder picture.
#include "Velmora/Features/App/EditThumbStrip.h"
#include "Velmora/Features/App/Placeholder.h"
#include "Velmora/Features/App/SymbolIcons.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include <QImageReader>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

int distinctColours(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

TEST(ApplicationPictures, EachIsInTheResourcesAndReadsAsAPicture) {
    for (const char* name : {"thumb", "handcam", "clouds", "freefall", "canopy", "landing"}) {
        SCOPED_TRACE(name);
        const QString url = symbolIcons::url(QString::fromLatin1(name));
        ASSERT_TRUE(url.startsWith("qrc:/shell/assets/")) << url.toStdString() << " (not the theme's)";
        QImageReader reader(url.mid(3));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_GT(distinctColours(image, image.rect()), 2) << "a drawing, not a plain fill";
    }
    ASSERT_FALSE(placeholder::thumb().isNull());
    EXPECT_EQ(placeholder::thumb().size(), QSize(320, 180));
}

class PlaceholderPicture : public ShellEnv, public ::testing::Test {
protected:
    static QImage canvas(QSize size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
};

// A fresh strip has no frames yet: every cell shows the placeholder picture, cropped to the cell.
TEST_F(PlaceholderPicture, TheStripsCellsWithoutAFrameShowThePlaceholderPicture) {
    const auto jump = make("Strip", {Camera(CameraType::handcam)});
    const auto clip = jump->videoSources()->sources()[0]->clips()[0];
    TrimmerVM trimmer(jump, clip, nullptr, [](auto&&...) {});
    ASSERT_EQ(trimmer.thumbnailCount(), TrimmerVM::placeholderCount);
    ASSERT_TRUE(std::all_of(trimmer.thumbnails().begin(), trimmer.thumbnails().end(), [](const QImage& i) { return i.isNull(); }));
    EditThumbStrip strip;
    strip.setTrimmer(&trimmer);
    strip.setSize(QSizeF(600, 60));
    QImage drawn = canvas(QSize(600, 60));
    {
        QPainter painter(&drawn);
        strip.paint(&painter);
    }
    QImage expected = canvas(QSize(600, 60));
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < TrimmerVM::placeholderCount; ++i)
            placeholder::drawThumb(&painter, QRectF(i * 60.0, 0, 60, 60).adjusted(1, 1, -1, -1));
    }
    EXPECT_EQ(drawn, expected);
    for (int i = 0; i < TrimmerVM::placeholderCount; ++i)
        EXPECT_GT(distinctColours(drawn, QRect(i * 60 + 2, 2, 56, 56)), 8) << "cell " << i << " shows a picture";

    // An interest picker without its frame: the same picture inside its border.
    PickerFrameView picker;
    picker.setSize(QSizeF(177, 100));
    QImage frame = canvas(QSize(177, 100));
    {
        QPainter painter(&frame);
        picker.paint(&painter);
    }
    EXPECT_GT(distinctColours(frame, QRect(20, 20, 137, 60)), 8);
}

} // namespace
} // namespace vlm::test
