/*
 * Checks the heat map search and the OpenCV backend against small pictures drawn in memory, so
 * where the face, code or subject lies is known beforehand. Pictures are drawn with the origin at
 * the top left, while results come back as fractions of the width and height with the origin at
 * the bottom left, so expected y values are flipped. The backend tests share one lazily built
 * backend; the heat map test needs none.
 */
#include "Platform/Vision/Vision.h"
#include "tests/support/LogCapture.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <fstream>
#include <limits>

using namespace vlm;

namespace {

// Builds a map of 32-bit floats from tightly packed rows, leaving `padding` zero bytes after each.
// For w 3 and padding 8 a row takes 20 bytes, so row 2 starts at byte 40. `values` must hold at
// least w * h floats, as the copy doesn't check.
HeatMap heatMap(int w, int h, std::vector<float> values, std::size_t padding = 0) {
    HeatMap map;
    map.width = w;
    map.height = h;
    map.bytesPerRow = std::size_t(w) * 4 + padding;
    map.bytes.assign(map.bytesPerRow * h, 0);
    for (int row = 0; row < h; ++row)
        std::memcpy(map.bytes.data() + row * map.bytesPerRow, values.data() + row * w, std::size_t(w) * 4);
    return map;
}

// The static is built on the first call and kept, so the tests after it reuse the same backend.
std::shared_ptr<VisionBackend> vision() {
    static auto backend = makeOpenCVVision();
    return backend;
}

} // namespace

TEST(HeatMap, HottestPointScansFromTheTopLeft) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> values; // 3 x 3, top row first
        std::size_t padding;
        CGPoint expected;
    };
    // A point is column / 2 and 1 - row / 2 here. In the tie, index 5 is row 1, column 2, so (1,
    // 0.5); taking the later index 6 would give (0, 0). The NaN stands first because a search that
    // started from it would find nothing greater. In the padded case the 7 lies at byte 2 * 20 + 4
    // = 44, where a reader ignoring bytesPerRow would not look.
    const Case cases[] = {
        {"top-left", {9, 1, 1, 1, 1, 1, 1, 1, 1}, 0, {0, 1}},
        {"bottom-right", {1, 1, 1, 1, 1, 1, 1, 1, 9}, 0, {1, 0}},
        {"first of a tie", {1, 1, 1, 1, 1, 5, 5, 1, 1}, 0, {1, 0.5}},
        {"NaN never wins", {nan, 1, 1, 1, 2, 1, 1, 1, 1}, 0, {0.5, 0.5}},
        {"padded rows", {1, 1, 1, 1, 1, 1, 1, 7, 1}, 8, {0.5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto point = heatMap(3, 3, c.values, c.padding).hottestPoint();
        ASSERT_TRUE(point);
        EXPECT_DOUBLE_EQ(point->x, c.expected.x);
        EXPECT_DOUBLE_EQ(point->y, c.expected.y);
    }
    // Captures the log from here on, so that the refusal of the format can be checked by its
    // single error line.
    test::LogCapture logs;
    auto grey = heatMap(3, 3, std::vector<float>(9, 1));
    grey.format = HeatMap::PixelFormat::oneComponent8;
    EXPECT_FALSE(grey.hottestPoint());
    EXPECT_EQ(logs.texts(log::Error), std::vector<std::string>{"Unsupported pixel format"});
    EXPECT_FALSE(HeatMap{}.hottestPoint());
}

TEST(OpenCVVision, FindsTheDrawnFaceWithAQuality) {
    auto picture = test::jumpPicture(640, 360, false, true, std::nullopt);
    auto faces = vision()->detectFaceCaptureQuality(picture);
    ASSERT_EQ(faces.size(), 1u);
    const auto& face = faces[0];
    // Drawn at x 80...224, y 90...262 of 640 x 360 (top-left origin).
    EXPECT_NEAR(face.boundingBox.midX(), 152.0 / 640, 0.05);
    // The middle row is (90 + 262) / 2 = 176, about 0.49 from the top and so 0.51 from the bottom.
    EXPECT_NEAR(face.boundingBox.midY(), 1 - 176.0 / 360, 0.08);
    ASSERT_TRUE(face.captureQuality);
    EXPECT_GT(*face.captureQuality, 0.5f);
    EXPECT_LE(*face.captureQuality, 1.0f);

    // The same face smaller and blurred rates lower.
    cv::Mat small(360, 640, CV_8UC4, cv::Scalar(135, 206, 235, 255));
    // 100 x 120 pixels against 144 x 172 in the first picture. Only the order of the two qualities
    // is checked, not the values.
    test::drawFace(small, cv::Rect(300, 120, 100, 120));
    cv::GaussianBlur(small, small, cv::Size(0, 0), 1.2);
    auto smallFaces = vision()->detectFaceCaptureQuality(Image(small));
    ASSERT_EQ(smallFaces.size(), 1u);
    EXPECT_LT(*smallFaces[0].captureQuality, *face.captureQuality);

    EXPECT_TRUE(vision()->detectFaceCaptureQuality(test::jumpPicture(640, 360, true, false, std::nullopt)).empty());
}

TEST(OpenCVVision, ReadsQRCodesWithZbar) {
    auto card = test::jumpPicture(640, 360, false, false, std::string("f:DZ-17:v"));
    EXPECT_EQ(vision()->detectQRCodes(card), std::vector<std::string>{"f:DZ-17:v"});
    EXPECT_TRUE(vision()->detectQRCodes(test::jumpPicture(640, 360, false, true, std::nullopt)).empty());
}

// The circle's centre is (480, 90) of 640 x 360: x is 480 / 640 = 0.75, and y is 1 - 90 / 360 =
// 0.75. The tolerances allow about 77 pixels across and 54 down.
TEST(OpenCVVision, SaliencyHeatMapPointsAtTheSubject) {
    cv::Mat image(360, 640, CV_8UC4, cv::Scalar(135, 206, 235, 255));
    cv::circle(image, cv::Point(480, 90), 40, cv::Scalar(200, 30, 30, 255), cv::FILLED);
    auto observations = vision()->attentionSaliency(Image(image));
    ASSERT_EQ(observations.size(), 1u);
    auto hot = observations[0].heatMap.hottestPoint();
    ASSERT_TRUE(hot);
    EXPECT_NEAR(hot->x, 0.75, 0.12);
    EXPECT_NEAR(hot->y, 0.75, 0.15);
    ASSERT_FALSE(observations[0].salientObjects.empty());
    const auto& region = observations[0].salientObjects.front();
    // Salient regions use the same flipped fractions as the heat map, so one point serves for
    // both.
    EXPECT_TRUE(region.contains(CGPoint{0.75, 0.75}));
}

TEST(OpenCVVision, RefusesFilesThatAreNoModel) {
    auto folder = std::filesystem::temp_directory_path() / "vlm-vision-nomodel";
    std::filesystem::create_directories(folder);
    auto bogus = folder / "scenes.onnx";
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the loader opens the file.
        std::ofstream(bogus) << "not a model";
    }
    EXPECT_THROW(vision()->loadClassifier(bogus), VisionError);
    EXPECT_THROW(vision()->loadClassifier(folder / "missing.onnx"), VisionError);
    std::filesystem::remove_all(folder);
}
