/*
 * Checks the image helpers, the window placement geometry and the object walk with small inputs
 * whose results can be worked out by hand. Images are filled with one colour, so a wrong pixel
 * shows up as a different colour or as transparency. Placement is tested through rectangles, so no
 * window is opened.
 */
#include "TYAppKit/ImageRepresentations.h"
#include "TYAppKit/ViewTree.h"
#include "TYAppKit/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QBuffer>

using namespace vlm;

namespace {
QImage solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}
} // namespace

TEST(ImageRepresentations, ScaledToFollowsTheAspectRatio) {
    const QImage image = solid(400, 300, Qt::red);
    const auto byWidth = scaledTo(image, 200, std::nullopt);
    ASSERT_TRUE(byWidth);
    EXPECT_EQ(byWidth->size(), QSize(200, 150));
    EXPECT_EQ(scaledTo(image, 10, 10)->size(), QSize(10, 10)) << "both sides used as given";
    EXPECT_FALSE(scaledTo(image, std::nullopt, std::nullopt));

    // Capturing starts right before the call that prints and has to be closed by
    // GetCapturedStdout, which also returns the text.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(scaledTo(QImage(), 200, std::nullopt));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't scale image with zero dimension\n");
}

TEST(ImageRepresentations, BitmapsAndEncodings) {
    const QImage image = solid(40, 20, Qt::blue);
    // Both sides are rounded down, 100.7 to 100 and 50.2 to 50.
    const auto bitmap = singlePixelImage(image, QSizeF(100.7, 50.2));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->size(), QSize(100, 50));
    EXPECT_FALSE(imageFromRect(image, QRectF(0, 0, 0, 10)));
    const auto part = imageFromRect(image, QRectF(10, 5, 20, 10));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), QSize(20, 10));
    // Pixel (5, 5) of the part is pixel (15, 10) of the source, since the cut starts at (10, 5).
    EXPECT_EQ(part->pixelColor(5, 5), QColor(Qt::blue));

    const auto png = pngRepresentation(image);
    ASSERT_TRUE(png);
    // These are the first four bytes of the PNG signature; the hex escape ends at 'P', which is
    // not a hex digit.
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    const auto jpeg = jpegRepresentation(image, 0.8f, QSizeF(20, 10));
    ASSERT_TRUE(jpeg);
    // Decoding shows that the bytes form a readable JPEG. Just the size is compared, because lossy
    // coding need not keep exact colours.
    EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").size(), QSize(20, 10));
}

TEST(ImageRepresentations, RotationKeepsTheSizeAndCutsCorners) {
    QImage image = solid(20, 10, Qt::green);
    const QImage turned = imageRotatedByDegrees(image, 90);
    EXPECT_EQ(turned.size(), QSize(20, 10));
    EXPECT_EQ(turned.pixelColor(10, 5), QColor(Qt::green));
    // Turned by 90 degrees about (10, 5), the 20 by 10 picture covers x from 5 to 15, so column 0
    // keeps the transparent fill.
    EXPECT_EQ(turned.pixelColor(0, 5).alpha(), 0) << "outside the turned picture";
}

TEST(WindowPlacement, MovesBackOntoTheScreenOfItsCentre) {
    const std::vector<QRectF> screens{QRectF(0, 0, 1000, 800), QRectF(1000, 0, 1000, 800)};
    struct Case { const char* name; QRectF frame; std::optional<QRectF> expected; };
    // In the second case the centre is at x 1150, on the second screen, so the left edge moves up
    // to 1000 although most of the first 50 units lay on the first screen.
    const Case cases[] = {
        {"50 beyond the right edge", QRectF(650, 100, 400, 300), QRectF(600, 100, 400, 300)},
        {"left of the second screen", QRectF(950, 100, 400, 300), QRectF(1000, 100, 400, 300)},
        {"above the top", QRectF(100, -50, 400, 300), QRectF(100, 0, 400, 300)},
        {"below the bottom", QRectF(100, 600, 400, 300), QRectF(100, 500, 400, 300)},
        {"centre on no screen", QRectF(3000, 100, 400, 300), std::nullopt},
        {"larger than the screen", QRectF(-100, -100, 1200, 1000), QRectF(0, -200, 1200, 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fullyVisibleFrame(c.frame, screens), c.expected);
    }
}

TEST(ViewTree, DirectChildrenFirstThenEachSubtree) {
    QObject root;
    // The parent deletes its children, so nothing here needs a delete.
    QObject* a = new QObject(&root);
    QObject* b = new QObject(&root);
    QObject* a1 = new QObject(a);
    QObject* a11 = new QObject(a1);
    QObject* b1 = new QObject(b);
    // A walk level by level would put b1 before a11; this order finishes the subtree of a first.
    EXPECT_EQ(recursiveChildren(&root), (std::vector<QObject*>{a, b, a1, a11, b1}));

    QImage canvas(4, 4, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    painter.setOpacity(0.5);
    bool ran = false;
    protectContext(&painter, [&](QPainter& p) {
        p.setOpacity(1);
        ran = true;
    });
    EXPECT_TRUE(ran);
    // The callback set the opacity to 1; reading 0.5 again shows that the state was restored.
    EXPECT_EQ(painter.opacity(), 0.5);
    painter.end();
    ran = false;
    protectContext(nullptr, [&](QPainter&) { ran = true; });
    EXPECT_FALSE(ran);
}
