/*
 * Checks the photo helpers through their public functions: quality tables, folder listings,
 * resizing, writing and reading pictures, metadata comments and text formatting. Tests that touch
 * the disk make their own temporary folder, so none depends on another's output. The pictures they
 * write come from a synthetic colour ramp, and the results are judged by reading the files back or
 * comparing their sizes. Loops over case tables use SCOPED_TRACE, so a failure names its case.
 */
#include "Platform/Imaging/ImageFile.h"
#include "VLMHelpers/FilePath.h"
#include "VLMHelpers/PhotoFormat.h"
#include "VLMHelpers/PhotoHelpers.h"
#include "VLMHelpers/StillImage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace vlm;
namespace fs = std::filesystem;

namespace {
// Red grows to the right, green downwards.
Image ramp(int w, int h) {
    // Both sides must be at least 2, since the colour steps divide by w - 1 and h - 1. With w =
    // 32, column 1 gets 255 * 1 / 31 = 8 and column 31 gets 255. OpenCV takes rows before columns,
    // hence h first.
    cv::Mat m(h, w, CV_8UC4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(255 * x / (w - 1)), uchar(255 * y / (h - 1)), 60, 255);
    return Image(m);
}
void touch(const fs::path& p) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Its single byte is enough for a listing but is no decodable picture.
    std::ofstream(p) << "x";
}
} // namespace

TEST(PhotoFormat, TablesAndRawValues) {
    EXPECT_EQ(compression(PhotoQuality::extreme, PhotoFormat::avif), 0.95);
    EXPECT_EQ(compression(PhotoQuality::low, PhotoFormat::jpeg), 0.7);
    EXPECT_EQ(compression(PhotoQuality::medium, PhotoFormat::avif), 0.65);
    EXPECT_EQ(compression(PhotoQuality::high, PhotoFormat::jpeg), 0.9);
    EXPECT_EQ(fileExtension(PhotoFormat::jpeg), "jpg");
    EXPECT_EQ(utTypeIdentifier(PhotoFormat::avif), "public.avif");
    EXPECT_TRUE(isEncodingSupported(PhotoFormat::jpeg));
    EXPECT_TRUE(isEncodingSupported(PhotoFormat::avif)) << "this build has an AV1 encoder";

    EXPECT_EQ(nlohmann::json(PhotoQuality::extreme), "extreme");
    EXPECT_EQ(nlohmann::json("avif").get<PhotoFormat>(), PhotoFormat::avif);
    // Names outside the table throw instead of falling back to a default, and the match is
    // case-sensitive: "High" is refused although "high" is a quality.
    EXPECT_THROW(nlohmann::json("png").get<PhotoFormat>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json("High").get<PhotoQuality>(), nlohmann::json::exception);
}

TEST(FilePath, ListingSkipsHiddenUnlessAsked) {
    test::TempDir dir;
    touch(dir / "a.mp4");
    touch(dir / ".DS_Store");
    EXPECT_EQ(lsUnsorted(dir.path()), std::vector<fs::path>{dir / "a.mp4"});
    auto all = lsUnsorted(dir.path(), ListOption::includeHidden);
    // The listing promises no order, so it is sorted before comparing; '.' sorts before 'a', which
    // puts .DS_Store first.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<fs::path>{dir / ".DS_Store", dir / "a.mp4"}));

    // Capturing has to start before the call. A folder that cannot be listed gives an empty result
    // and one warning line, not an exception.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(lsUnsorted(dir / "missing").empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: could not list: " + (dir / "missing").string() + "\n");
}

TEST(FilePath, FileTypesByExtension) {
    struct Case { const char* path; bool video; bool image; };
    // Only the last extension counts, in any letter case: "clip.mov.bak" is no video, and "/x/mov"
    // has a name but no extension.
    const Case cases[] = {
        {"/x/clip.MOV", true, false},  {"/x/clip.mov.bak", false, false}, {"/x/mov", false, false},
        {"/x/a.Mp4", true, false},     {"/x/x.JPEG", false, true},        {"/x/x.heic", false, false},
        {"/x/p.png", false, true},     {"/x/noext", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isVideoFileType(c.path), c.video);
        EXPECT_EQ(isImageFileType(c.path), c.image);
    }
}

TEST(StillImage, ResizeNeverEnlargesAndUsesTheLongerSide) {
    const Image landscape(4000, 3000);
    const auto small = resize(landscape, 1000);
    ASSERT_TRUE(small);
    // The longer side becomes 1000 and the other follows in proportion: 3000 * 1000 / 4000 = 750.
    EXPECT_EQ(small->width(), 1000);
    EXPECT_EQ(small->height(), 750);
    const auto same = resize(landscape, 5000);
    ASSERT_TRUE(same);
    // Comparing the data pointers shows that a picture already within the limit shares its pixels
    // instead of being copied.
    EXPECT_EQ(same->mat().data, landscape.mat().data) << "the same pixels come back";
    const auto portrait = resize(Image(3000, 4000), 1000);
    EXPECT_EQ(portrait->width(), 750);
    EXPECT_EQ(portrait->height(), 1000);
}

TEST(StillImage, AvifSidesAreMadeEvenJpegKeepsItsSize) {
    test::TempDir dir;
    // Both sides are odd on purpose: AVIF has to drop one column and one row, giving 1000 x 750,
    // while JPEG keeps 1001 x 751.
    const Image odd = ramp(1001, 751);
    writePhoto(odd, dir / "p.avif", PhotoFormat::avif, PhotoQuality::low);
    writePhoto(odd, dir / "p.jpg", PhotoFormat::jpeg, PhotoQuality::high);
    const auto avif = readImage(dir / "p.avif");
    const auto jpeg = readImage(dir / "p.jpg");
    ASSERT_TRUE(avif && jpeg);
    EXPECT_EQ(avif->width(), 1000);
    EXPECT_EQ(avif->height(), 750);
    EXPECT_EQ(jpeg->width(), 1001);
    EXPECT_EQ(jpeg->height(), 751);
    // The top row went: the first row read back is the source's second, and the bottom row stays.
    EXPECT_NEAR(int(avif->pixel(0, 749)[1]), 255, 10);
}

TEST(StillImage, MetadataInTheUserComment) {
    test::TempDir dir;
    struct Case { const char* name; PhotoFormat format; std::optional<PhotoMetadata> metadata; std::optional<std::string> comment; };
    // Empty metadata and no metadata are different: the first writes the bare prefix and reads
    // back as an empty map, the second writes no comment at all. For two entries the exact text is
    // left open, because their order is not fixed.
    const Case cases[] = {
        {"one entry", PhotoFormat::jpeg, PhotoMetadata{{"UnderlayOriginX", "12"}}, "Velmora:UnderlayOriginX=12"},
        {"two entries", PhotoFormat::avif, PhotoMetadata{{"a", "1"}, {"b", "2"}}, std::nullopt},
        {"empty", PhotoFormat::jpeg, PhotoMetadata{}, "Velmora:"},
        {"none", PhotoFormat::avif, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + "." + fileExtension(c.format));
        writePhoto(ramp(32, 24), path, c.format, PhotoQuality::medium, c.metadata);
        const auto info = ImageFile::info(path);
        ASSERT_TRUE(info);
        if (c.comment) {
            EXPECT_EQ(info->userComment, c.comment);
        }
        // Also covers the cases without an expected text: a comment exists exactly when metadata
        // was passed, even if that metadata was empty.
        EXPECT_EQ(info->userComment.has_value(), c.metadata.has_value());
        EXPECT_EQ(readPhotoMetadata(path), c.metadata);
    }
    // Reads the file the loop wrote for the case named "two entries", so renaming that case breaks
    // this path.
    const auto both = ImageFile::info(dir / "two entries.avif")->userComment.value_or("");
    EXPECT_TRUE(both == "Velmora:a=1;b=2" || both == "Velmora:b=2;a=1") << both;
}

TEST(StillImage, WriteAtAQualityMatchesWriteJpgAtItsCompression) {
    test::TempDir dir;
    const Image image = ramp(64, 64);
    writePhoto(image, dir / "a.jpg", PhotoFormat::jpeg, PhotoQuality::high);
    writeJpg(image, dir / "b.jpg", compression(PhotoQuality::high, PhotoFormat::jpeg));
    // The control: a clearly lower quality must change the file size, otherwise the equal sizes of
    // a.jpg and b.jpg would prove nothing.
    writeJpg(image, dir / "c.jpg", 0.3);
    EXPECT_EQ(fs::file_size(dir / "a.jpg"), fs::file_size(dir / "b.jpg"));
    EXPECT_NE(fs::file_size(dir / "a.jpg"), fs::file_size(dir / "c.jpg"));
}

TEST(StillImage, WritingIntoAMissingFolderFails) {
    test::TempDir dir;
    for (const auto format : allPhotoFormats) {
        try {
            writePhoto(ramp(8, 8), dir / "missing" / "x.jpg", format, PhotoQuality::high);
            FAIL() << "expected a failure";
        } catch (const CIImageFail& fail) {
            // The failure case is the same for every format, AVIF included, despite its name.
            EXPECT_EQ(fail.failCase(), CIImageFail::Case::failedToCreateJPEGData);
        }
    }
    // Hidden entries are listed too, so a leftover temporary file or a newly created folder would
    // be noticed.
    EXPECT_TRUE(lsUnsorted(dir.path(), ListOption::includeHidden).empty());
}

TEST(StillImage, ThumbnailAndOrientationOfFiles) {
    test::TempDir dir;
    writeJpg(ramp(400, 200), dir / "big.jpg", 0.9);
    // The limit applies to the longer side: 400 x 200 becomes 100 x 50.
    const auto thumb = cgImage(dir / "big.jpg", 100, true);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 100);
    EXPECT_EQ(thumb->height(), 50);
    EXPECT_FALSE(imageOrientation(dir / "big.jpg"));
    // The extension says JPEG but the content does not decode; the readers answer with an empty
    // result and do not throw.
    touch(dir / "notimage.jpg");
    EXPECT_FALSE(cgImage(dir / "notimage.jpg", 100, true));
    EXPECT_FALSE(imageOrientation(dir / "notimage.jpg"));
    EXPECT_FALSE(readImage(dir / "notimage.jpg"));
}

TEST(StillImage, CommentParsing) {
    // Entries split at ';' and then at the first '=', so "b=x=y" keeps "x=y" as its value, and
    // "junk", having no '=', is dropped.
    EXPECT_EQ(parsePhotoComment("Velmora:a=1;b=x=y;junk"), (PhotoMetadata{{"a", "1"}, {"b", "x=y"}}));
    EXPECT_EQ(parsePhotoComment("Velmora:"), PhotoMetadata{});
    EXPECT_FALSE(parsePhotoComment("Other:a=1"));
}

TEST(PhotoHelpers, PortraitSafeNamesAndDecimals) {
    // The share of the width that a 9:16 crop of full height takes: 2160 * 9 / 16 = 1215, and 1215
    // / 3840 = 0.31640625. The value is exact in binary, so plain equality works.
    EXPECT_EQ(PortraitWidth::portion({3840, 2160}), 0.31640625);
    EXPECT_EQ(PortraitWidth::portion({1920, 1080}), 0.31640625);
    EXPECT_EQ(PortraitWidth::portion({1080, 1920}), 1.0);

    struct Case { const char* name; std::string in; std::string out; };
    // Each replaced code point becomes one underscore, whatever its byte length: the four-byte
    // emoji gives a single "_", and a combining mark is replaced while its base letter stays. The
    // emoji literal is split because the hex escape would otherwise swallow the "b".
    const Case cases[] = {
        {"punctuation", "Jump #3 (day 2).mp4", "Jump__3__day_2_.mp4"},
        {"precomposed", "caf\xC3\xA9", "caf_"},
        {"combining mark", "cafe\xCC\x81", "cafe_"},
        {"emoji", "a\xF0\x9F\x98\x80" "b", "a_b"},
        {"empty", "", ""},
        {"kept", "a.b_c-d..", "a.b_c-d.."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeFilename(c.in), c.out);
    }

    // The second argument is a maximum: trailing zeros are dropped, and thousands are grouped with
    // a comma.
    EXPECT_EQ(decimals(2.0, 2), "2");
    EXPECT_EQ(decimals(3.14159, 2), "3.14");
    EXPECT_EQ(decimals(1234.5, 2), "1,234.5");
    const QColor colour = randomColor();
    EXPECT_EQ(colour.alphaF(), 1.0f);
    EXPECT_EQ(colour.spec(), QColor::Rgb);
}
