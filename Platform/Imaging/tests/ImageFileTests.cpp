/*
 * Exercises the image file code against real files in a temporary directory: encoding and reading
 * back, user comments, orientation, file modes, replacement and refusal of bad input, with one
 * test of Lanczos scaling besides. Most pictures come from ramp, whose red tells the column and
 * green the row, so a turned or mirrored result shows in single pixels. Damaged or special files
 * are made by encoding a good JPEG and changing its bytes before writeBytes stores it.
 */
#include "Platform/Imaging/ExifBlock.h"
#include "Platform/Imaging/ImageFile.h"
#include "Platform/Imaging/ImageScaling.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace vlm;
namespace fs = std::filesystem;

namespace {

// A smooth colour ramp with an opaque alpha: compresses well and shows orientation (red grows to the right,
// green grows downwards).
Image ramp(int w, int h) {
    cv::Mat m(h, w, CV_8UC4);
    // The divisor w - 1 makes the last column reach exactly 255; std::max keeps it at 1 for a
    // picture one pixel wide or high, which would otherwise divide by zero.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(255 * x / std::max(1, w - 1)), uchar(255 * y / std::max(1, h - 1)),
                                             80, 255);
    return Image(m);
}

void writeBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file can be read right after.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A JPEG whose EXIF says how to turn it upright.
std::vector<std::uint8_t> jpegWithOrientation(const Image& image, std::uint32_t orientation) {
    auto jpeg = ImageFile::encode(image, ImageCodec::jpeg, 0.9);
    const auto tiff = exif::tiff({orientation, std::nullopt, std::nullopt});
    // The segment length counts its own 2 bytes and the 6 of "Exif" with two zeros, but not the 2
    // marker bytes.
    const std::size_t length = 8 + tiff.size();
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // Offset 2 is just behind the start-of-image marker, which must stay first in a JPEG.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// Takes a name beginning with a dot as the sign of an unfinished write; rfind from position 0
// matches only at the start of the name.
bool hasTemporaryLeftovers(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".", 0) == 0)
            return true;
    return false;
}

} // namespace

TEST(ImageFile, JpegAndAvifCarryTheUserCommentAndReadBack) {
    test::TempDir dir;
    struct Case { const char* name; ImageCodec codec; const char* file; std::string type; std::string comment; };
    const Case cases[] = {
        {"jpeg ascii", ImageCodec::jpeg, "a.jpg", "public.jpeg", "Velmora:UnderlayOriginX=12;UnderlayOriginY=4"},
        {"jpeg unicode", ImageCodec::jpeg, "b.jpg", "public.jpeg", "Velmora:customer=Zoë Ångström"},
        {"avif", ImageCodec::avif, "c.avif", "public.avif", "Velmora:UnderlayOriginX=12"},
        {"avif prefix only", ImageCodec::avif, "d.avif", "public.avif", "Velmora:"},
    };
    const Image image = ramp(64, 48);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.file;
        ImageFile::write(image, path, c.codec, 0.9, c.comment);
        const auto info = ImageFile::info(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->typeIdentifier, c.type);
        EXPECT_EQ(info->userComment, c.comment);
        EXPECT_EQ(info->width, 64);
        const auto back = ImageFile::read(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width(), 64);
        EXPECT_EQ(back->height(), 48);
        // The top right corner has full red and no green. The tolerance of 12 allows for the lossy
        // codecs.
        const cv::Vec4b corner = back->pixel(63, 0);
        EXPECT_NEAR(corner[0], 255, 12) << "right edge is red";
        EXPECT_NEAR(corner[1], 0, 12);
    }
    EXPECT_FALSE(hasTemporaryLeftovers(dir.path()));
}

// A photo is the user's like any file they make: the mode their umask gives (0666 less the mask), also over a
// photo made before.
TEST(ImageFile, APhotoTakesTheModeTheUmaskGives) {
    test::TempDir dir;
    for (const mode_t umask : {mode_t(022), mode_t(027)})
        for (const auto codec : {ImageCodec::jpeg, ImageCodec::avif}) {
            SCOPED_TRACE(umask);
            const auto path = dir / (codec == ImageCodec::jpeg ? "photo.jpg" : "photo.avif");
            // umask applies to the whole process and returns the former mask, which is put back
            // straight after the write, before an assertion can leave the test early.
            const mode_t before = ::umask(umask);
            ImageFile::write(ramp(16, 16), path, codec, 0.8);
            ::umask(before);
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            // Mask 022 gives 0644 and 027 gives 0640. The second round reuses the file names of
            // the first, so it also shows that replacing a photo does not keep the old mode.
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~umask) << path;
        }
}

TEST(ImageFile, WithoutCommentThereIsNoExif) {
    test::TempDir dir;
    ImageFile::write(ramp(16, 16), dir / "plain.jpg", ImageCodec::jpeg, 0.8);
    const auto info = ImageFile::info(dir / "plain.jpg");
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->userComment);
    const auto bytes = test::readBytes(dir / "plain.jpg");
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), "Exif", "Exif" + 4), bytes.end());
}

TEST(ImageFile, OrientationIsReadAndAppliedOnlyWhenAsked) {
    test::TempDir dir;
    const fs::path path = dir / "rotated.jpg";
    writeBytes(path, jpegWithOrientation(ramp(40, 20), 6));
    EXPECT_EQ(ImageFile::info(path)->orientation, 6u);

    // Without options the pixels come as stored, 40 x 20, though the file says they need turning.
    const auto stored = ImageFile::read(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width(), 40);
    const auto upright = ImageFile::read(path, {.maxPixelSize = std::nullopt, .applyOrientation = true});
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->width(), 20);
    EXPECT_EQ(upright->height(), 40);
    // Orientation 6: the stored top row becomes the right column, so red now grows downwards.
    EXPECT_GT(int(upright->pixel(19, 39)[0]), 200);
    // This corner comes from the stored top left pixel, where red is 0.
    EXPECT_LT(int(upright->pixel(19, 0)[0]), 40);

    // The limit applies to the longer side after turning: 20 x 40 shrinks to 5 x 10.
    const auto thumb = ImageFile::read(path, {.maxPixelSize = 10, .applyOrientation = true});
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 5);
    EXPECT_EQ(thumb->height(), 10);

    ImageFile::write(ramp(8, 8), dir / "none.png", ImageCodec::png, 1);
    EXPECT_FALSE(ImageFile::info(dir / "none.png")->orientation);
}

TEST(ImageFile, ApplyingEveryOrientation) {
    // A 2 x 1 image: left pixel A, right pixel B. Where does A end up after turning upright?
    cv::Mat m(1, 2, CV_8UC4);
    m.at<cv::Vec4b>(0, 0) = {255, 0, 0, 255};
    m.at<cv::Vec4b>(0, 1) = {0, 0, 255, 255};
    struct Case { std::uint32_t orientation; int w; int h; int ax; int ay; };
    // Each row holds the orientation, the size expected and the place of A. From 5 to 8 the axes
    // swap, so 2 x 1 becomes 1 x 2. Orientation 4 flips top to bottom, which changes nothing in a
    // single row, and 9 is outside the EXIF range and leaves the picture alone.
    const Case cases[] = {{1, 2, 1, 0, 0}, {2, 2, 1, 1, 0}, {3, 2, 1, 1, 0}, {4, 2, 1, 0, 0},
                          {5, 1, 2, 0, 0}, {6, 1, 2, 0, 0}, {7, 1, 2, 0, 1}, {8, 1, 2, 0, 1}, {9, 2, 1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const Image out = applyingOrientation(Image(m), c.orientation);
        ASSERT_EQ(out.width(), c.w);
        ASSERT_EQ(out.height(), c.h);
        EXPECT_EQ(out.pixel(c.ax, c.ay)[0], 255);
    }
}

TEST(ImageFile, BadInputGivesNothingAndFailedWritesLeaveNothing) {
    test::TempDir dir;
    writeBytes(dir / "text.jpg", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(ImageFile::read(dir / "text.jpg"));
    EXPECT_FALSE(ImageFile::info(dir / "text.jpg"));
    auto truncated = ImageFile::encode(ramp(32, 32), ImageCodec::jpeg, 0.9);
    // The first 20 bytes still begin like a JPEG, so recognising the signature is not enough to
    // pass.
    truncated.resize(20);
    writeBytes(dir / "cut.jpg", truncated);
    EXPECT_FALSE(ImageFile::read(dir / "cut.jpg"));
    EXPECT_FALSE(ImageFile::read(dir / "missing.jpg"));

    try {
        ImageFile::write(ramp(8, 8), dir / "no" / "such" / "x.jpg", ImageCodec::jpeg, 0.9);
        // FAIL() records the failure and returns from the test; it throws nothing the handler
        // below could catch.
        FAIL() << "expected a failure";
    } catch (const ImageFile::Fail& fail) {
        EXPECT_EQ(fail.failCase(), ImageFile::Fail::Case::cannotWrite);
        EXPECT_EQ(fail.code(), ENOENT);
    }
    EXPECT_THROW(ImageFile::encode(Image(), ImageCodec::jpeg, 0.9), ImageFile::Fail);
    EXPECT_FALSE(hasTemporaryLeftovers(dir.path()));
}

TEST(ImageFile, ReplacesAnExistingFileWhole) {
    test::TempDir dir;
    const fs::path path = dir / "photo.jpg";
    ImageFile::write(ramp(10, 10), path, ImageCodec::jpeg, 0.9);
    // Size and comment both differ from the first write, so a width of 30 can only come from the
    // new file.
    ImageFile::write(ramp(30, 20), path, ImageCodec::jpeg, 0.9, "Velmora:x=1");
    EXPECT_EQ(ImageFile::info(path)->width, 30);
    EXPECT_EQ((fs::status(path).permissions() & fs::perms::others_read), fs::perms::others_read)
        << "not left private like a temporary file";
}

TEST(ImageScaling, LanczosKeepsAspectAndSmoothContent) {
    const Image image = ramp(400, 300);
    const auto half = lanczosScaled(image, 0.25);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width(), 100);
    EXPECT_EQ(half->height(), 75);
    // Pixel 50 of 100 has its centre at source column 4 * 50.5 - 0.5 = 201.5, where red is 255 *
    // 201.5 / 399, about 129. Row 37 gives a green of about 127.5 in the same way.
    EXPECT_NEAR(half->pixel(50, 37)[0], 128, 6);
    EXPECT_NEAR(half->pixel(50, 37)[1], 128, 6);
    EXPECT_FALSE(lanczosScaled(image, 0));
    EXPECT_FALSE(lanczosScaled(Image(), 0.5));
    // 3 * 0.1 rounds to 0 and is raised to 1, so a strong reduction still yields a picture.
    const auto tiny = lanczosScaled(ramp(3, 3), 0.1);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width(), 1);
}

TEST(ImageFile, HostileHeadersAndNonImagesAreRefused) {
    test::TempDir dir;
    // A JPEG header claiming 65000 x 65000 pixels: refused before any allocation.
    auto jpeg = ImageFile::encode(ramp(16, 16), ImageCodec::jpeg, 0.9);
    // The bound i + 8 keeps the last byte changed below inside the buffer.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) { // start of frame: height and width follow the precision
            // 0xFDE8 is 65000, high byte first. Behind the marker come 2 length bytes and 1
            // precision byte, so height starts at i + 5 and width at i + 7.
            jpeg[i + 5] = 0xFD, jpeg[i + 6] = 0xE8, jpeg[i + 7] = 0xFD, jpeg[i + 8] = 0xE8;
            break;
        }
    }
    writeBytes(dir / "huge.jpg", jpeg);
    EXPECT_FALSE(ImageFile::read(dir / "huge.jpg"));
    // A movie is not read as an image (and not read whole).
    writeBytes(dir / "clip.jpg", {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'});
    // The name ends in .jpg, yet the file is refused: its content decides, not its extension.
    EXPECT_FALSE(ImageFile::read(dir / "clip.jpg"));
    EXPECT_FALSE(ImageFile::info(dir / "clip.jpg"));
    // These are the first 3 of the 8 signature bytes of a PNG, so a check of the signature must
    // cope with a file shorter than it.
    writeBytes(dir / "tiny.png", {0x89, 'P', 'N'});
    EXPECT_FALSE(ImageFile::read(dir / "tiny.png"));
}
