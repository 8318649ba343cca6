/*
 * Checks the pictures laid over a render: watermark, end card and product logo. Some tests look
 * only at the layer tree with its frames and animation times; others write a movie through the
 * compositor and read pixels, QR codes and frame stamps back from it. Layer frames have y pointing
 * up, while pixels of a grabbed image are counted from the top, so positions are converted between
 * the two. The logos are flat magenta and blue, which tells them apart from the white card and the
 * black text.
 */
#include "RenderComposition/Composition.h"
#include "RenderComposition/CompositionImageLayerBuilder.h"
#include "RenderComposition/CompositionResources.h"

#include "Platform/Imaging/ImageFile.h"
#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MovieExport.h"
#include "Platform/Media/VideoCompositor.h"
#include "Platform/Vision/Vision.h"
#include "RenderTypes/DropzoneDisplayDetails.h"

#include "tests/support/MediaFixtures/BlankFrames.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

// Writes the logo files into the test's folder, so the folder must outlive the record's use.
// Magenta is the watermark, blue the end card's logo. Without logos the record still has its
// contact lines, which is enough for an end card.
std::shared_ptr<DropzoneDisplayDetails> details(const fs::path& dir, bool withLogos = true) {
    if (withLogos) {
        ImageFile::write(Image::filled(200, 100, cv::Scalar(255, 0, 255, 255)), dir / "small.png", ImageCodec::png, 1);
        ImageFile::write(Image::filled(300, 300, cv::Scalar(0, 0, 255, 255)), dir / "outro.png", ImageCodec::png, 1);
    }
    return std::make_shared<DropzoneDisplayDetails>(
        "Dropzone", QUrl("https://dropzone.example/"), "+1 555 0100", "jump@dropzone.example",
        std::nullopt, withLogos ? std::optional(dir / "small.png") : std::nullopt,
        withLogos ? std::optional(dir / "outro.png") : std::nullopt);
}

// One step without a fade, over the whole clip. A positive outro length says that the clip's last
// seconds are a pre-rendered outro, so no end card follows; zero leaves room for the end card if
// the dropzone record has something to show.
RenderPlan footagePlan(const fs::path& clip, double footage, double outro,
                       std::shared_ptr<DropzoneDisplayDetails> dz) {
    std::vector<CalculatedVideoStep> steps(1);
    steps[0].clip = std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(clip.string())),
                                                 ClipType::freefall, s(footage), Orientation::up, std::nullopt,
                                                 std::nullopt, std::nullopt);
    steps[0].sourceRange = r(0, footage);
    steps[0].destinationMainRange = r(0, footage);
    return RenderPlan(steps, std::nullopt, MediaTime::zero(), s(outro), std::nullopt, std::nullopt, {}, std::move(dz),
                      {RenderKind::main, RenderSource::videographer});
}

// Stamped 720p footage of the given length.
void writeFootage(const fs::path& path, double seconds) {
    test::MediaFixtureSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.durationSeconds = seconds;
    test::writeMediaFixture(path, spec);
}

// The composition's frames as a 720p movie, without sound.
void writeRender(const fs::path& path, const Composition::Details& built, VideoCompositor& compositor) {
    VideoEncoding encoding;
    encoding.width = 1280;
    encoding.height = 720;
    encoding.averageBitRate = 4'000'000;
    exportMovie({path, built.composition->duration(), &compositor, encoding, nullptr, std::nullopt, {}, {}});
}

// The parent layer has to be as large as the render, since the card's frame and the margins are
// measured against it.
CompositionImageLayerBuilder builder(const MediaComposition& c, CGSize size, bool portrait) {
    OverlayLayer parent;
    parent.frame = CGRect(0, 0, size.width, size.height);
    return CompositionImageLayerBuilder(c, size, portrait, true, MediaTime::make(360, 120), parent);
}

TEST(CompositionImageLayer, resourcesAreFoundBesideThePrograms) {
    test::TempDir dir;
    // Neither folder exists yet, so this is the case of no bundle. Once b has one, the search
    // passes over a and returns the bundle folder itself, not the folder around it.
    EXPECT_EQ(CompositionResources::findBundle({dir / "a", dir / "b"}), std::nullopt);
    fs::create_directories(dir / "b" / CompositionResources::bundleName);
    EXPECT_EQ(CompositionResources::findBundle({dir / "a", dir / "b"}), dir / "b" / CompositionResources::bundleName);
    // For a program in bin, the share folder next to bin is tried before the program's own folder.
    EXPECT_EQ(CompositionResources::candidateFolders("/opt/v/bin/corrabin"),
              (std::vector<fs::path>{"/opt/v/share/velmora", "/opt/v/bin"}));
    // From here on the real bundle is used, so it has to be built before the tests run.
    EXPECT_TRUE(fs::is_regular_file(CompositionResources::extensionMovie()));
    EXPECT_FALSE(CompositionResources::productLogo().isNull());
    EXPECT_EQ(CompositionResources::url("extensionMovie", "mp4", "ResourceVideos"), CompositionResources::extensionMovie());
    EXPECT_EQ(CompositionResources::url("nothing", "png"), std::nullopt);
}

TEST(CompositionImageLayer, endCardProportionsOfAFullHdRender) {
    test::TempDir dir;
    MediaComposition composition;
    auto b = builder(composition, {1920, 1080}, false);
    const Image logo = Image::filled(300, 300, cv::Scalar(0, 0, 255, 255));
    // The card covers 20 to 30 s and the product logo the last 3 s of it. Two address items and a
    // phone number make two text blocks, and the web address is also the text of the QR code.
    b.addEndCard(logo, "+1 555 0100", {"https://dropzone.example/", "jump@dropzone.example"},
                 "https://dropzone.example/", cv::Scalar(255, 255, 255), r(20, 10));
    b.addProductLogo(r(27, 3));
    const OverlayLayer& root = b.parentLayer();
    ASSERT_EQ(root.sublayers.size(), 2u);
    const OverlayLayer& card = root.sublayers[0];
    EXPECT_EQ(card.frame, CGRect(0, 0, 1920, 1080));
    // The layer's own opacity is 0, so the card stays unseen until its animation shows it.
    EXPECT_EQ(card.opacity, 0);
    ASSERT_EQ(card.sublayers.size(), 4u) << "logo, phone, address, QR";
    // Logo area 734.4 high above the band: 0.9 * 734.4 / 300 scale, centred.
    EXPECT_NEAR(card.sublayers[0].frame.height(), 0.9 * 734.4, 1e-6);
    // The logo area is what the text band leaves, 1080 - 345.6 = 734.4, and nine tenths of it make
    // the logo 660.96 high. Across, it is centred on 1920 / 2.
    EXPECT_NEAR(card.sublayers[0].frame.midX(), 960, 1e-6);
    EXPECT_EQ(card.sublayers[0].scaleAnimations[0].duration, 8);
    const OverlayLayer& phone = card.sublayers[1];
    const OverlayLayer& address = card.sublayers[2];
    // The text is 0.7 of the width, 1344, with 0.15 or 288 left free on each side.
    EXPECT_NEAR(phone.frame.x(), 288, 1e-9);
    EXPECT_NEAR(phone.frame.width(), 1344, 1e-9);
    // Text heights are rounded up to whole pixels.
    EXPECT_EQ(phone.frame.height(), std::ceil(phone.frame.height()));
    // With y up, the address lies below the phone number: its upper edge plus the gap of 32.4
    // meets the phone's lower edge.
    EXPECT_NEAR(address.frame.maxY() + 0.03 * 1080, phone.frame.minY(), 1e-9) << "stacked with the gap";
    // Centred in the band 64.8 ... 345.6.
    EXPECT_NEAR((phone.frame.maxY() + address.frame.minY()) / 2, (64.8 + 345.6) / 2, 1e-9);
    EXPECT_EQ(phone.revealAnimations[0].duration, 2);
    const OverlayLayer& qr = card.sublayers[3];
    // Margin and side follow the render width: 0.03 * 1920 = 57.6 and 0.1 * 1920 = 192.
    EXPECT_NEAR(qr.frame.x(), 57.6, 1e-9);
    EXPECT_NEAR(qr.frame.width(), 192, 1e-9);
    // The code is enlarged, and smooth scaling would blur the edges of its squares.
    EXPECT_TRUE(qr.nearestMagnification);
    const OverlayLayer& product = root.sublayers[1].sublayers[0];
    // The longer side is what is fixed, whatever the shape of the logo file. Its right and lower
    // margins equal those of the QR code on the other side.
    EXPECT_NEAR(std::max(product.frame.width(), product.frame.height()), 192, 1e-9);
    EXPECT_NEAR(product.frame.maxX(), 1920 - 57.6, 1e-9);
    EXPECT_NEAR(product.frame.y(), 57.6, 1e-9);
    EXPECT_EQ(root.sublayers[1].opacityAnimations[0].begin, 27);
}

TEST(CompositionImageLayer, textBlocksFitTheirWidth) {
    using B = CompositionImageLayerBuilder;
    // The size is about 54.9. At that size both items and the separator fit into 1344, so they
    // share one line.
    const double size = 1920 / 35.0;
    const auto one = B::makeTextBlock({"a.example", "b@c.example"}, "       ", size, FontWeight::regular, 1344);
    ASSERT_TRUE(one.layer);
    EXPECT_EQ(one.lines, std::vector<std::string>{"a.example       b@c.example"});
    EXPECT_EQ(one.width, 1344);
    EXPECT_EQ(one.height, std::ceil(one.height));
    const std::string wide(40, 'W');
    // The limit is one more than the wide item needs, so joining it with the second item is too
    // wide while each alone fits. Breaking the line is tried before the font is made smaller.
    const auto split = B::makeTextBlock({wide, "short"}, "       ", 40, FontWeight::regular, B::widestLineWidth({wide}, 40, FontWeight::regular) + 1);
    EXPECT_EQ(split.lines.size(), 2u) << "one item per line";
    EXPECT_EQ(split.fontSize, 40);
    // A single item cannot be broken, so the font shrinks. The limit is the text's width at size
    // 35, and the result may fall a little below that but not to 33.
    const auto shrunk = B::makeTextBlock({wide}, "", 40, FontWeight::bold, B::widestLineWidth({wide}, 35, FontWeight::bold));
    EXPECT_LE(shrunk.fontSize, 35);
    EXPECT_GT(shrunk.fontSize, 33);
    // A width of 10 cannot be met; the font stops at 40 / 2 = 20 and the text stays wider than the
    // limit.
    const auto floor = B::makeTextBlock({wide}, "", 40, FontWeight::bold, 10);
    EXPECT_EQ(floor.fontSize, 20) << "never below half the size";
    EXPECT_FALSE(B::makeTextBlock({}, "", 40, FontWeight::bold, 100).layer);
}

TEST(CompositionImageLayer, portraitWatermarkAndNoCardAfterAPreRenderedOutro) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 4;
    test::writeMediaFixture(dir / "clip.mp4", spec);
    // The last argument is false here: the overlay is still built and can be had from
    // animationLayer(), but it is not attached to the video composition.
    Composition composition(footagePlan(dir / "clip.mp4", 4, 2, details(dir.path())), {Resolution::_1080p, true}, {}, false);
    const auto built = composition.build();
    EXPECT_FALSE(built.videoComposition.overlay) << "a preview draws the overlay itself";
    const auto& root = composition.animationLayer();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->sublayers.size(), 2u) << "watermark and product logo, no end card";
    // Portrait 1080 x 1920: the 200 x 100 logo fits 0.225 of each side: 243 wide.
    EXPECT_NEAR(root->sublayers[0].frame.width(), 1080 * 0.15 * 1.5, 1e-6);
    // The first opacity animation fades the mark in, the second fades it out. The outro is the
    // last 2 s of 4, so it starts at 2 s and the fade one second earlier.
    EXPECT_EQ(root->sublayers[0].opacityAnimations[1].begin, 1) << "fades out the second before the outro at 2 s";
    // 0.15 of the portrait width: 1080 * 0.15 = 162.
    EXPECT_NEAR(root->sublayers[1].sublayers[0].frame.width(), 162, 1e-9);

    ImageRenderConfig off;
    off.showLogoWatermarkOnEdit = false;
    Composition plain(footagePlan(dir / "clip.mp4", 4, 2, details(dir.path())), {Resolution::_1080p, true}, off, true);
    plain.build();
    // With the watermark switched off, the product logo is the one layer left.
    EXPECT_EQ(plain.animationLayer()->sublayers.size(), 1u);
}

TEST(CompositionImageLayer, qrCodeReadsBack) {
    for (const std::string text : {"https://dropzone.example/", "https://skydive.example/book?x=1"}) {
        SCOPED_TRACE(text);
        const auto code = qrCodeImage(text);
        ASSERT_TRUE(code);
        cv::Mat big;
        // The detector needs squares several pixels wide with hard edges, hence nearest-neighbour
        // scaling by 8. The white border then gives the code the quiet zone that readers look for.
        cv::resize(code->mat(), big, {}, 8, 8, cv::INTER_NEAREST);
        cv::Mat padded;
        cv::copyMakeBorder(big, padded, 40, 40, 40, 40, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255, 255));
        EXPECT_EQ(makeOpenCVVision()->detectQRCodes(Image(padded)), std::vector<std::string>{text});
    }
}

// Compares the three colour bytes and ignores alpha. The default tolerance is wide because
// encoding shifts colours; a difference equal to the tolerance already fails.
bool near(const uint8_t* p, int r, int g, int b, int tolerance = 40) {
    return std::abs(p[0] - r) < tolerance && std::abs(p[1] - g) < tolerance && std::abs(p[2] - b) < tolerance;
}

// Pixels whose red is low: black text and the teal product logo, not the white card.
int darkPixels(const VideoImage& image, cv::Rect area) {
    // The area must lie inside the image, as nothing is clipped here. Pure blue has no red either,
    // so an area that touched the outro logo would count it as dark.
    int n = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            n += image.pixel(x, y)[0] < 90;
    return n;
}

Image toImage(const VideoImage& v) {
    // cv::Mat only wraps the pixel buffer and takes a non-const pointer, hence the cast. The clone
    // gives the result pixels of its own, so it may outlive a temporary frame passed in.
    return Image(cv::Mat(v.height, v.width, CV_8UC4, const_cast<uint8_t*>(v.pixels.data())).clone());
}

// 6 s of footage, then the 10 s end title: the watermark while the footage plays, the end card from 6 s,
// the product logo over the last 3 s. Checked on frames of the written movie.
TEST(CompositionImageLayer, renderShowsWatermarkThenEndCardOnTime) {
    test::TempDir dir;
    writeFootage(dir / "freefall.mp4", 6);
    // An outro length of zero means no pre-rendered outro, so the 10 s end card follows the 6 s of
    // footage and the render lasts 16 s.
    Composition composition(footagePlan(dir / "freefall.mp4", 6, 0, details(dir.path())), {Resolution::_720p, false}, {}, true);
    const auto built = composition.build();
    ASSERT_EQ(built.composition->duration(), s(16));
    ASSERT_TRUE(built.videoComposition.overlay);

    VideoCompositor compositor(*built.composition, built.videoComposition);
    writeRender(dir / "render.mp4", built, compositor);
    // 16 s at 30 frames a second.
    EXPECT_EQ(test::ffprobeStream(test::ffprobe(dir / "render.mp4"), "video")["nb_frames"], "480");
    EXPECT_EQ(compositor.stats().overlaid, 479) << "every frame but the first, where the watermark starts from 0";

    FrameGrabber grabber(dir / "render.mp4");
    // Zero tolerance makes the grabber return exactly the frame asked for; a neighbour would upset
    // the stamp checks and the test at the 6 s border.
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    auto at = [&](int frame) { return grabber.image(MediaTime::make(frame, 30)); };
    // Watermark: 200 x 100 logo at 0.96 -> (1024, 36, 192, 96) with y up, rows 588...683 from the top.
    const VideoImage footage = at(90);
    // The middle of the mark, then points a few pixels inside two opposite corners. The checks
    // after them lie 11 to 14 pixels outside its left, top and bottom edges, so a shifted or
    // wrongly scaled mark fails.
    EXPECT_TRUE(near(footage.pixel(1120, 636), 255, 0, 255)) << "watermark inside its rectangle";
    EXPECT_TRUE(near(footage.pixel(1030, 592), 255, 0, 255));
    EXPECT_TRUE(near(footage.pixel(1210, 680), 255, 0, 255));
    EXPECT_FALSE(near(footage.pixel(1010, 636), 255, 0, 255)) << "and not beside it";
    EXPECT_FALSE(near(footage.pixel(1120, 576), 255, 0, 255));
    EXPECT_FALSE(near(footage.pixel(1120, 694), 255, 0, 255));
    EXPECT_EQ(test::readFrameStamp(footage), 90) << "the footage under it is the right frame";
    // At frame 0 the opacity is still 0; by frame 45, 1.5 s in, the mark shows at full strength.
    EXPECT_FALSE(near(at(0).pixel(1120, 636), 255, 0, 255)) << "the watermark fades in";
    EXPECT_TRUE(near(at(45).pixel(1120, 636), 255, 0, 255));

    // End card: not before 6 s, opaque white from the first frame at 6 s.
    const VideoImage before = at(179);
    // Frame 180 is the first at 6 s and 179 the last of the footage, so the pair pins the change
    // to a single frame.
    const VideoImage card = at(180);
    EXPECT_FALSE(near(before.pixel(100, 300), 255, 255, 255, 20));
    EXPECT_EQ(test::readFrameStamp(before), 179);
    // Both points are clear of logo, texts and codes, so they show the card's plain white. A
    // tighter tolerance is used, so a half-transparent card would not pass.
    EXPECT_TRUE(near(card.pixel(100, 300), 255, 255, 255, 12));
    EXPECT_TRUE(near(card.pixel(1200, 60), 255, 255, 255, 12));
    EXPECT_FALSE(near(card.pixel(1120, 636), 255, 0, 255)) << "the watermark is gone under the card";
    // The outro logo (blue, centred above the text band) grows in; the texts wipe in over 2 s.
    EXPECT_TRUE(near(at(360).pixel(640, 245), 0, 0, 255));
    // The text block's width, 0.15 * 1280 = 192 from the left and 896 wide. It starts right of the
    // QR code, which ends near 166, and below the logo area, so only text can make it dark.
    const cv::Rect band(192, 490, 896, 187);
    EXPECT_EQ(darkPixels(card, band), 0) << "texts not yet revealed";
    // Frame 255 is 8.5 s, or 2.5 s into the card and past the 2 s wipe.
    EXPECT_GT(darkPixels(at(255), band), 200) << "texts revealed";
    // The QR code of the web address in the bottom-left corner, 128 pixels square.
    const Image corner = toImage(at(270)).cropped(0, 720 - 200, 200, 200).clone();
    EXPECT_EQ(makeOpenCVVision()->detectQRCodes(corner), std::vector<std::string>{"https://dropzone.example/"});
    // Product logo: 128 pixels wide at the bottom right, only over the last 3 s.
    const cv::Rect product(1280 - 38 - 128, 720 - 38 - 32, 128, 32);
    // The logo's time starts at 16 - 3 = 13 s, frame 390: frame 360 lies before it, frame 470 well
    // inside it.
    EXPECT_EQ(darkPixels(at(360), product), 0);
    EXPECT_GT(darkPixels(at(470), product), 100);
}

// Without a dropzone record (or one with nothing to show) there is no end card: the render ends with its
// footage, and music that would run on past it stops with it, so no frame after the footage is blank.
TEST(CompositionImageLayer, anEndCardWithNothingOnItIsLeftOut) {
    test::TempDir dir;
    writeFootage(dir / "freefall.mp4", 3);
    test::MediaFixtureSpec spec;
    spec.withVideo = false;
    spec.durationSeconds = 12;
    spec.audio = test::FixtureAudio{};
    test::writeMediaFixture(dir / "music.m4a", spec);
    // 8 s of music over 3 s of footage, so without an end card the music has to be cut.
    const MusicSource music{{}, r(0, 8), QUrl::fromLocalFile(QString::fromStdString((dir / "music.m4a").string()))};
    // The record exists but holds only a name, which alone does not make an end card. It must give
    // the same result as no record at all.
    const auto emptyRecord = std::make_shared<DropzoneDisplayDetails>("Dropzone", std::nullopt, "", "", std::nullopt,
                                                                      std::nullopt, std::nullopt);
    struct Case {
        const char* name;
        std::shared_ptr<DropzoneDisplayDetails> dz;
        // Expected length of the render: 3 s of footage, or 13 s with the 10 s end card behind it.
        double duration;
    };
    const Case cases[] = {{"no dropzone record", nullptr, 3},
                          {"a record without contact lines or logos", emptyRecord, 3},
                          {"a record with contact lines", details(dir.path(), false), 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = footagePlan(dir / "freefall.mp4", 3, 0, c.dz);
        // Rebuilds the plan from its own steps to add music at a fixed level, which footagePlan
        // does not offer.
        plan = RenderPlan(plan.videoSteps(), std::nullopt, MediaTime::zero(), MediaTime::zero(), music,
                          std::vector{AudioInstruction::fixed(0.8f, s(0))}, {}, c.dz, plan.renderType());
        EXPECT_EQ(plan.hasEndCard(), c.duration > 3);
        Composition composition(plan, {Resolution::_720p, false}, {}, true);
        const auto built = composition.build();
        // Without a card the 8 s of music must not stretch the render past 3 s; with one, the
        // music ends inside the 13 s.
        EXPECT_EQ(built.composition->duration(), s(c.duration));
        const auto& root = *composition.animationLayer();
        // The end card is told from the other layers by having a background colour.
        const bool card = std::any_of(root.sublayers.begin(), root.sublayers.end(), [](const OverlayLayer& l) {
            return l.background.has_value();
        });
        EXPECT_EQ(card, c.duration > 3);
    }

    // Written out: the last frame is footage, not a white card.
    auto plan = footagePlan(dir / "freefall.mp4", 3, 0, nullptr);
    Composition composition(plan, {Resolution::_720p, false}, {}, true);
    const auto built = composition.build();
    VideoCompositor compositor(*built.composition, built.videoComposition);
    writeRender(dir / "render.mp4", built, compositor);
    // 3 s at 30 frames a second, numbered 0 to 89; the last one must still carry its own stamp.
    EXPECT_EQ(test::ffprobeStream(test::ffprobe(dir / "render.mp4"), "video")["nb_frames"], "90");
    FrameGrabber grabber(dir / "render.mp4");
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    EXPECT_EQ(test::readFrameStamp(grabber.image(MediaTime::make(89, 30))), 89);
    // Frames at ten points and every quarter second: footage, never a blank stretch.
    const auto report = test::blankFrames(dir / "render.mp4");
    EXPECT_TRUE(report.blankPoints.empty()) << ::testing::PrintToString(report.blankPoints);
    EXPECT_LE(report.longestBlankSeconds, 1.0);
}

// The blank-frame check itself: a flat frame is blank, a fixture frame or an end card with a logo is not.
TEST(CompositionImageLayer, blankFramesAreToldByTheirSpread) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 2;
    // White for the first 30 frames, then grey. The change of brightness must not pass for picture
    // content: each frame is flat, so the whole clip counts as blank.
    spec.drawFrame = [](std::vector<uint8_t>& rgba, int width, int height, int64_t frame) {
        rgba.assign(static_cast<size_t>(width) * height * 4, frame < 30 ? uint8_t(255) : uint8_t(128));
    };
    test::writeMediaFixture(dir / "flat.mp4", spec);
    const auto flat = test::blankFrames(dir / "flat.mp4");
    // The length comes from samples taken at intervals, so it may miss the full 2 s by a little,
    // while each of the ten points must be blank.
    EXPECT_NEAR(flat.longestBlankSeconds, 2.0, 0.3);
    EXPECT_EQ(flat.blankPoints.size(), 10u);
    // Clearing the callback brings back the stamped picture, which has to give no blank point at
    // all with the same length.
    spec.drawFrame = nullptr;
    test::writeMediaFixture(dir / "stamped.mp4", spec);
    const auto stamped = test::blankFrames(dir / "stamped.mp4");
    EXPECT_EQ(stamped.longestBlankSeconds, 0.0);
    EXPECT_TRUE(stamped.blankPoints.empty());
}

} // namespace
} // namespace vlm
