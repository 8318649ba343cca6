#include "tests/support/VisionFixtures/VisionFixtures.h"

#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <stdexcept>

namespace vlm::test {

namespace {
cv::Scalar rgba(int r, int g, int b) {
    return cv::Scalar(r, g, b, 255);
}
} // namespace

void drawFace(cv::Mat& image, const cv::Rect& box) {
    const double w = box.width, h = box.height;
    auto at = [&](double fx, double fy) { return cv::Point(box.x + int(fx * w), box.y + int(fy * h)); };
    auto axes = [&](double fx, double fy) { return cv::Size(std::max(1, int(fx * w)), std::max(1, int(fy * h))); };
    cv::Mat face(image.size(), image.type(), cv::Scalar(0, 0, 0, 0));
    image.copyTo(face);
    cv::ellipse(face, at(0.5, 0.3), axes(0.46, 0.32), 0, 180, 360, rgba(60, 40, 25), cv::FILLED);  // hair
    cv::ellipse(face, at(0.5, 0.55), axes(0.4, 0.48), 0, 0, 360, rgba(225, 180, 150), cv::FILLED); // skin
    for (double x : {0.32, 0.68}) {
        cv::ellipse(face, at(x, 0.42), axes(0.11, 0.055), 0, 0, 360, rgba(245, 245, 245), cv::FILLED);
        cv::circle(face, at(x, 0.42), std::max(1, int(0.05 * w)), rgba(40, 30, 25), cv::FILLED);
        cv::line(face, at(x - 0.12, 0.33), at(x + 0.12, 0.33), rgba(50, 35, 25), std::max(1, int(0.04 * h)));
    }
    cv::line(face, at(0.5, 0.45), at(0.46, 0.62), rgba(190, 140, 115), std::max(1, int(0.02 * w)));
    for (double x : {0.45, 0.55})
        cv::circle(face, at(x, 0.64), std::max(1, int(0.02 * w)), rgba(120, 80, 70), cv::FILLED);
    cv::ellipse(face, at(0.5, 0.77), axes(0.15, 0.045), 0, 0, 360, rgba(150, 60, 60), cv::FILLED);
    cv::GaussianBlur(face, face, cv::Size(0, 0), std::max(0.8, w / 80.0));
    cv::Mat mask(image.size(), CV_8U, cv::Scalar(0));
    cv::ellipse(mask, at(0.5, 0.5), axes(0.5, 0.56), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    face.copyTo(image, mask);
}

void drawQRCard(cv::Mat& image, const std::string& text, int x, int y, int side) {
    auto encoder = cv::QRCodeEncoder::create();
    cv::Mat code;
    encoder->encode(text, code);
    if (code.empty())
        throw std::runtime_error("cannot encode a QR code");
    // The encoder's image has a quiet zone already; scale without smoothing.
    cv::Mat scaled, colour;
    cv::resize(code, scaled, cv::Size(side, side), 0, 0, cv::INTER_NEAREST);
    cv::cvtColor(scaled, colour, cv::COLOR_GRAY2RGBA);
    cv::rectangle(image, cv::Rect(x - side / 10, y - side / 10, side + side / 5, side + side / 5), rgba(255, 255, 255), cv::FILLED);
    colour.copyTo(image(cv::Rect(x, y, side, side)));
}

Image jumpPicture(int width, int height, bool green, bool face, const std::optional<std::string>& qrText) {
    const unsigned char* c = green ? grassGreen : skyBlue;
    cv::Mat image(height, width, CV_8UC4, rgba(c[0], c[1], c[2]));
    if (face) {
        const int side = height * 2 / 5;
        drawFace(image, cv::Rect(width / 8, height / 4, side, side * 6 / 5));
    }
    if (qrText) {
        const int side = height / 2;
        drawQRCard(image, *qrText, width - side - width / 10, height / 4, side);
    }
    return Image(image);
}

void writeJumpClip(const std::filesystem::path& path, const JumpClipSpec& spec) {
    MediaFixtureSpec media;
    media.width = spec.width;
    media.height = spec.height;
    media.durationSeconds = spec.durationSeconds;
    media.frameRateNum = 30;
    media.drawFrame = [spec, media](std::vector<uint8_t>& pixels, int width, int height, int64_t frame) {
        const double t = fixtureFrameSeconds(media, frame);
        const bool face = spec.faceFromSeconds && t >= *spec.faceFromSeconds;
        std::optional<std::string> qr;
        if (spec.qrText && t >= spec.qrFromSeconds)
            qr = spec.qrText;
        Image picture = jumpPicture(width, height, t >= spec.greenFromSeconds, face, qr);
        pixels.assign(picture.mat().data, picture.mat().data + std::size_t(width) * height * 4);
    };
    writeMediaFixture(path, media);
}

} // namespace vlm::test
