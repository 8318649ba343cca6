/*
 * Checks colour adjustment, portrait conversion, logo placement and photo side files against
 * worked numbers, mostly on flat or two-colour pictures so that one pixel can stand for a whole
 * region. Image::pixel() takes the column first, whereas at<>() on a plane takes the row first.
 * Layout and overlay rectangles count y from the bottom but pixels count from the top, so the
 * expected rows are flipped by hand. The tests share no state, and those that write files each use
 * a temporary folder of their own.
 */
#include "ImageProcessing/ImageProcessor.h"
#include "ImageProcessing/PhotoOverlay.h"
#include "ImageProcessing/PortraitProcessor.h"
#include "Platform/Imaging/ImageFile.h"
#include "VLMHelpers/StillImage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

cv::Vec4b rgba(int r, int g, int b) { return {uchar(r), uchar(g), uchar(b), 255}; }

TEST(ImageProcessor, identityAndConfigHalves) {
    EXPECT_TRUE(ImageProcessor().isIdentity());
    EXPECT_TRUE(ImageProcessor::vid(ImageRenderConfig::neutral()).isIdentity());
    EXPECT_TRUE(ImageProcessor::pic(ImageRenderConfig::neutral()).isIdentity());
    const auto pic = ImageProcessor::pic(ImageRenderConfig::defaults());
    EXPECT_FALSE(pic.isIdentity());
    EXPECT_EQ(pic.brightness, 0.06);
    EXPECT_EQ(pic.contrast, 1.13);
    EXPECT_EQ(pic.saturation, 1.45);
    EXPECT_EQ(ImageProcessor::vid(ImageRenderConfig::defaults()).vibrance, 0.8);
    EXPECT_FALSE(ImageProcessor(std::nan(""), 0, 1, 1).isIdentity());
}

TEST(ImageProcessor, neutralReturnsTheVeryInput) {
    const Image image = Image::filled(8, 8, cv::Scalar(10, 20, 30, 255));
    // Equal data pointers mean the pixels are shared, not merely equal; the next check shows that
    // a single non-neutral setting gives new pixels.
    EXPECT_EQ(ImageProcessor().process(image).mat().data, image.mat().data);
    EXPECT_NE(ImageProcessor(0.8, 0, 1, 1).process(image).mat().data, image.mat().data);
}

TEST(ImageProcessor, colourValues) {
    struct Case {
        const char* name;
        ImageProcessor processor;
        cv::Vec4b input, expected;
    };
    // Worked on a 0 to 255 scale: brightness 0.1 adds 25.5, so 100 becomes about 126. Contrast 2
    // doubles the distance from 127.5, so 64 lands near 0 and 191 near 255. Saturation 0 turns
    // pure red into its BT.709 luma, 0.2126 x 255 = 54.
    const Case cases[] = {
        {"grey keeps its colour under vibrance", {0.8, 0, 1, 1}, rgba(128, 128, 128), rgba(128, 128, 128)},
        {"grey keeps its colour under saturation", {0, 0, 1, 1.45}, rgba(90, 90, 90), rgba(90, 90, 90)},
        {"brightness adds to every channel", {0, 0.1, 1, 1}, rgba(100, 120, 140), rgba(126, 146, 166)},
        {"contrast pushes from mid grey", {0, 0, 2, 1}, rgba(64, 128, 191), rgba(0, 128, 255)},
        {"saturation 0 leaves the luma", {0, 0, 1, 0}, rgba(255, 0, 0), rgba(54, 54, 54)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image out = c.processor.process(Image::filled(4, 4, cv::Scalar(c.input[0], c.input[1], c.input[2], 255)));
        const cv::Vec4b p = out.pixel(2, 2);
        // The loop includes alpha, which has to stay 255. The tolerance of 1 leaves room for
        // rounding.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(p[k], c.expected[k], 1) << k;
    }
}

TEST(ImageProcessor, vibranceLiftsDullColoursMoreThanStrongOnes) {
    const ImageProcessor vibrant(0.8, 0, 1, 1);
    // The gap between the strongest and weakest channel stands in for colourfulness: 30 for the
    // dull colour, 210 for the strong one. Eight bits cap the strong gain at 255 / 210 = 1.21, so
    // the limit of 1.15 below is stricter than clipping alone would give.
    auto spread = [](cv::Vec4b p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); };
    const cv::Vec4b dull = rgba(140, 120, 110), strong = rgba(230, 30, 20);
    const double dullGain = double(spread(vibrant.process(Image::filled(2, 2, cv::Scalar(140, 120, 110, 255))).pixel(0, 0))) / spread(dull);
    const double strongGain = double(spread(vibrant.process(Image::filled(2, 2, cv::Scalar(230, 30, 20, 255))).pixel(0, 0))) / spread(strong);
    EXPECT_GT(dullGain, 1.5);
    EXPECT_LT(strongGain, 1.15);
}

TEST(ImageProcessor, aLargeImageIsAdjustedAsEachOfItsRowsAlone) {
    // Large images are worked in bands side by side; every row must come out as it would on its own.
    cv::Mat pixels(203, 641, CV_8UC4);
    // The upper bound is exclusive, so 256 lets every byte value occur, in alpha as well.
    cv::randu(pixels, cv::Scalar::all(0), cv::Scalar::all(256));
    const Image image(pixels);
    const ImageProcessor processor(0.8, 0.06, 1.13, 1.45);
    const Image whole = processor.process(image);
    ASSERT_EQ(whole.mat().size(), pixels.size());
    for (int y = 0; y < pixels.rows; ++y) {
        // The clone gives the row memory of its own, so it is processed as a separate one-row
        // image.
        const Image row = processor.process(Image(pixels.row(y).clone()));
        // Zero tolerance: one differing byte anywhere in the row fails, and ASSERT stops at the
        // first bad row.
        ASSERT_EQ(cv::norm(whole.mat().row(y), row.mat(), cv::NORM_INF), 0) << "row " << y;
    }
}

TEST(ImageProcessor, framePlanesAgreeWithTheRgbaForm) {
    // A BT.709 limited-range colour and its RGB; the planar and the RGBA adjustment must land on the same colour.
    const ImageProcessor processor(0, 0.05, 1.2, 1.3);
    // Flat planes make position irrelevant: luma (1, 1) and chroma (0, 0) describe the same colour
    // in 4:2:0.
    YuvPlanes in = YuvPlanes::allocate(4, 4), out = YuvPlanes::allocate(4, 4);
    in.y.setTo(100);
    in.u.setTo(150);
    in.v.setTo(110);
    processor.processFrame(in, out);
    auto toRgb = [](double y, double u, double v) {
        // Undoes the limited range first, with luma spanning 219 steps from 16 and chroma 224
        // steps around 128. The input (100, 150, 110) comes out at about RGB (66, 103, 144), well
        // inside the range, so nothing clips before the adjustment.
        const double Y = (y - 16) / 219, Cb = (u - 128) / 224, Cr = (v - 128) / 224;
        return cv::Vec3d(Y + 1.5748 * Cr, Y - 0.1873 * Cb - 0.4681 * Cr, Y + 1.8556 * Cb) * 255;
    };
    const cv::Vec3d before = toRgb(100, 150, 110);
    const Image rgbaOut = processor.process(Image::filled(4, 4, cv::Scalar(before[0], before[1], before[2], 255)));
    const cv::Vec3d planar = toRgb(out.y.at<uchar>(1, 1), out.u.at<uchar>(0, 0), out.v.at<uchar>(0, 0));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(planar[k], rgbaOut.pixel(1, 1)[k], 3) << k;
}

TEST(PortraitProcessor, layoutOfAFullHdFrame) {
    const PortraitProcessor p;
    EXPECT_EQ(p.blurRadius, 30);
    EXPECT_EQ(p.saturation, 0.6);
    EXPECT_EQ(p.centerGoodHeight, 81.0 / 256);
    // The canvas is 1080 x 1920, with side ratios 0.5625 and 1.7778. The larger times 1.1 gives
    // fillScale 1.95556, so the background is 3754.67 x 2112 and hangs over by 1337.33 and 96 on
    // each side. The smaller is fitScale, giving a 1080 x 607.5 frame at (1920 - 607.5) / 2 =
    // 656.25.
    const auto l = PortraitProcessor::layout({1920, 1080});
    EXPECT_EQ(l.canvas, (CGSize{1080, 1920}));
    EXPECT_NEAR(l.fillScale, 1.95556, 1e-4);
    EXPECT_NEAR(l.fillOffset.x, -1337.33, 0.01);
    EXPECT_NEAR(l.fillOffset.y, -96, 1e-9);
    EXPECT_EQ(l.fitScale, 0.5625);
    EXPECT_EQ(l.fitRect, CGRect(0, 656.25, 1080, 607.5));
}

// Left half red, right half blue, a white bar across the middle.
Image testPicture(int w, int h) {
    Image image = Image::filled(w, h, cv::Scalar(220, 30, 30, 255));
    image.mat()(cv::Rect(w / 2, 0, w / 2, h)).setTo(cv::Scalar(30, 30, 220, 255));
    // At a height of 180 the bar covers rows 86 to 93, around the middle.
    image.mat()(cv::Rect(0, h / 2 - 4, w, 8)).setTo(cv::Scalar(255, 255, 255, 255));
    return image;
}

TEST(PortraitProcessor, stillGetsTheFrameOverAPaleBlurredCopy) {
    const Image out = PortraitProcessor().process(testPicture(320, 180));
    ASSERT_EQ(out.width(), 180);
    ASSERT_EQ(out.height(), 320);
    // The fitted frame: 180 x 101.25 centred, so its middle rows show the white bar and the two halves.
    EXPECT_GT(out.pixel(90, 160)[1], 200);
    // The fitted frame starts near row 109, so canvas (20, 140) shows source (36, 54), in the red
    // half above the bar.
    EXPECT_GT(out.pixel(20, 140)[0], 180);
    EXPECT_GT(out.pixel(160, 140)[2], 180);
    // The background near the top is the blurred, desaturated enlargement: paler than the sources.
    const cv::Vec4b top = out.pixel(20, 10);
    // Red exceeds blue by 190 in the source. Saturation 0.6 takes that to about 114, so the limit
    // of 133 fails if the background is not desaturated.
    EXPECT_LT(int(top[0]) - int(top[2]), 190 * 0.7);
    EXPECT_GT(int(top[0]), int(top[2]));
}

TEST(PortraitProcessor, framesFollowTheSameLayout) {
    const PortraitProcessor portrait;
    YuvPlanes in = YuvPlanes::allocate(320, 180);
    in.y.setTo(60);
    in.u.setTo(128);
    in.v.setTo(200); // reddish
    // Only luma gets the bar; chroma stays flat, so the chroma checks below do not depend on it.
    in.y(cv::Rect(0, 86, 320, 8)).setTo(235);
    ASSERT_EQ(portrait.outputSize({320, 180}), cv::Size(180, 320));
    YuvPlanes out = YuvPlanes::allocate(180, 320);
    portrait.processFrame(in, out);
    // The frame fits 180 x 101.25 -> 180 x 102 at even row 110; its white bar sits in the middle.
    EXPECT_EQ(out.y.at<uchar>(160, 90), 235);
    // Chroma planes are half size: row 60 is luma row 120, inside the fitted frame, while row 10
    // further down is luma row 20, above it.
    EXPECT_NEAR(out.v.at<uchar>(60, 45), 200, 2);
    // Above it: the background, its chroma pulled towards grey by saturation 0.6.
    EXPECT_NEAR(out.v.at<uchar>(10, 45), 128 + (200 - 128) * 0.6, 3);
    // Saturation leaves luma alone, and the blurred bar is too far from row 20 to brighten it.
    EXPECT_NEAR(out.y.at<uchar>(20, 90), 60, 3);
}

TEST(PhotoOverlay, watermarkRect) {
    EXPECT_EQ(PhotoOverlay::watermarkRect({1920, 1080}, {400, 200}, 0.05, 0.15), CGRect(1536, 54, 288, 144));
}

TEST(PhotoOverlay, logoAndUnderlayOnALargePhoto) {
    const Image base = Image::filled(4000, 3000, cv::Scalar(0, 128, 0, 255));
    const Image logo = Image::filled(1000, 500, cv::Scalar(255, 0, 255, 255));
    const auto result = PhotoOverlay::overlay(base, logo, true);
    ASSERT_TRUE(result.underlay && result.underlayRect);
    // The scale is min(600 / 1000, 450 / 500) = 0.6, so the logo takes 600 x 300 at (3200, 150).
    // Its x edges already lie on the 8-pixel grid; its y edges 150 and 450 move out to 144 and
    // 456.
    EXPECT_EQ(*result.underlayRect, CGRect(3200, 144, 600, 312));
    EXPECT_EQ(result.underlay->width(), 600);
    EXPECT_EQ(result.underlay->height(), 312);
    // Logo rectangle (3200, 150, 600, 300): top-left rows 2550...2849.
    EXPECT_EQ(result.image.pixel(3500, 2700), (cv::Vec4b{255, 0, 255, 255}));
    EXPECT_EQ(result.image.pixel(3500, 2560), (cv::Vec4b{255, 0, 255, 255}));
    // Row 2548 lies above the logo but inside the underlay area, which starts at row 3000 - 456 =
    // 2544: the widened margin must not be painted.
    EXPECT_EQ(result.image.pixel(3500, 2548), (cv::Vec4b{0, 128, 0, 255}));
    EXPECT_EQ(result.image.pixel(3150, 2700), (cv::Vec4b{0, 128, 0, 255}));
    // This is photo row 2694, under the logo, so green proves the crop comes from the unmarked
    // base.
    EXPECT_EQ(result.underlay->pixel(300, 150), (cv::Vec4b{0, 128, 0, 255}));
    EXPECT_EQ(base.pixel(3500, 2700), (cv::Vec4b{0, 128, 0, 255})) << "the base is not drawn on";

    const auto plain = PhotoOverlay::overlay(base, logo, false);
    EXPECT_FALSE(plain.underlay);
    EXPECT_FALSE(plain.underlayRect);
    EXPECT_EQ(plain.image.pixel(3500, 2700), (cv::Vec4b{255, 0, 255, 255}));

    for (bool underlay : {true, false}) {
        const auto none = PhotoOverlay::overlay(base, std::nullopt, underlay);
        // Without a logo the base is handed back uncopied, whether or not an underlay was asked
        // for.
        EXPECT_EQ(none.image.mat().data, base.mat().data);
        EXPECT_FALSE(none.underlay);
        // A logo without pixels would scale infinitely: it counts as no logo.
        const auto empty = PhotoOverlay::overlay(base, Image(), underlay);
        EXPECT_EQ(empty.image.mat().data, base.mat().data);
        EXPECT_FALSE(empty.underlayRect);
    }
}

TEST(PhotoOverlay, transparentLogoKeepsThePhotoUnderIt) {
    Image logo = Image::filled(100, 100, cv::Scalar(255, 255, 255, 0));
    // The left half is opaque white and the right half keeps alpha 0. Scaled by 1.5, the halves
    // meet at photo column 875, between the two columns checked below.
    logo.mat()(cv::Rect(0, 0, 50, 100)).setTo(cv::Scalar(255, 255, 255, 255));
    const auto result = PhotoOverlay::overlay(Image::filled(1000, 1000, cv::Scalar(10, 10, 10, 255)), logo, false);
    // Logo at (800, 50, 150, 150) in Core Graphics terms: rows 800...949 from the top.
    EXPECT_EQ(result.image.pixel(820, 870)[0], 255);
    EXPECT_EQ(result.image.pixel(930, 870)[0], 10);
}

TEST(PhotoSideFiles, namesKeepThePhotosExtension) {
    EXPECT_EQ(thumbPath("/x/IMG_0001.jpg"), fs::path("/x/IMG_0001.jpg.thm"));
    EXPECT_EQ(blurhashPath("/x/IMG_0001.jpg"), fs::path("/x/IMG_0001.jpg.bh"));
    EXPECT_EQ(underlayPath("/x/IMG_0001.jpg"), fs::path("/x/IMG_0001.jpg.underlay"));
    // A relative folder and earlier full stops in the name are kept too.
    EXPECT_EQ(adding("rel/a.b.avif", "bh"), fs::path("rel/a.b.avif.bh"));
}

std::string readText(const fs::path& p) {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ImageWithUnderlay, writesThePhotoAndItsSideFiles) {
    QTemporaryDir dir;
    const fs::path photo = fs::path(dir.path().toStdString()) / "IMG_0001.jpg";
    const Image base = Image::filled(4000, 3000, cv::Scalar(0, 128, 0, 255));
    PhotoOverlay::overlay(base, Image::filled(1000, 500, cv::Scalar(255, 0, 255, 255)), true).writeParts(photo, PhotoFormat::jpeg);
    ASSERT_TRUE(fs::exists(photo));
    const auto meta = readPhotoMetadata(underlayPath(photo));
    ASSERT_TRUE(meta);
    // The origin is that of the widened grid, counted from the bottom, not that of the logo
    // itself, whose y is 150.
    EXPECT_EQ(meta->at("UnderlayOriginX"), "3200");
    EXPECT_EQ(meta->at("UnderlayOriginY"), "144");
    EXPECT_FALSE(readPhotoMetadata(photo)) << "the photo itself carries no metadata";
    const auto thumb = ImageFile::info(thumbPath(photo));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 600);
    // The longest side goes from 4000 to 600, so the height is 3000 x 600 / 4000 = 450.
    EXPECT_EQ(thumb->height, 450);
    const std::string hash = readText(blurhashPath(photo));
    // A blur hash has 6 characters plus 2 for each component after the first: 6 + 2 x 11 = 28 for
    // 4 x 3. The first character encodes the grid as (4 - 1) + (3 - 1) x 9 = 21, which is L in
    // base 83.
    EXPECT_EQ(hash.size(), 28u);
    EXPECT_EQ(hash.front(), 'L');

    const fs::path small = fs::path(dir.path().toStdString()) / "small.jpg";
    // With no underlay its file is skipped, and a photo already under 600 pixels gets a thumbnail
    // of its own size, not an enlarged one.
    ImageWithUnderlay{Image::filled(400, 300, cv::Scalar(1, 2, 3, 255)), std::nullopt, std::nullopt}.writeParts(small, PhotoFormat::jpeg);
    EXPECT_FALSE(fs::exists(underlayPath(small)));
    const auto smallThumb = ImageFile::info(thumbPath(small));
    ASSERT_TRUE(smallThumb);
    EXPECT_EQ(smallThumb->width, 400);
    EXPECT_EQ(smallThumb->height, 300);
}

TEST(ImageWithUnderlay, photoWriteFailureIsThrownAndNothingElseWritten) {
    QTemporaryDir dir;
    // The folder "missing" is never created, so the very first write fails and the exception
    // leaves before the thumbnail step.
    const fs::path photo = fs::path(dir.path().toStdString()) / "missing" / "IMG.jpg";
    EXPECT_THROW(PhotoOverlay::overlay(Image::filled(64, 64, cv::Scalar(0, 0, 0, 255)),
                                       Image::filled(10, 10, cv::Scalar(255, 255, 255, 255)), true)
                     .writeParts(photo, PhotoFormat::jpeg),
                 CIImageFail);
    EXPECT_FALSE(fs::exists(thumbPath(photo)));
}

} // namespace
} // namespace vlm
