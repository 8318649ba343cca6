/*
 * Paints synthetic RGBA pictures with OpenCV and turns them into video clips. Each clip goes
 * through writePictureClip, which wraps a picture function in the frame callback of the media
 * fixture writer; jumpPicture and scenePicture are the two picture functions. Both lay a
 * background first, then the face, then the QR card, so later layers cover earlier ones. Nothing
 * here is random: a picture depends only on its arguments and frame number, so the same spec
 * paints the same frames. Sizes are fractions of the picture, in whole pixels.
 */
#include "tests/support/VisionFixtures/VisionFixtures.h"

#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace vlm::test {

namespace {
// Channels are in R, G, B, A order, not OpenCV's customary B, G, R, and always opaque. The
// pictures are handed on as RGBA, so a colour written the other way round would swap red and blue.
cv::Scalar rgba(int r, int g, int b) {
    return cv::Scalar(r, g, b, 255);
}

// A clip of 30 frames a second: frame n, at t seconds, is `picture(width, height, n, t)`; `media` gives the
// rest (sound, grain, telemetry).
void writePictureClip(const std::filesystem::path& path, int width, int height, double durationSeconds,
                      std::function<Image(int, int, std::int64_t, double)> picture, MediaFixtureSpec media = {}) {
    // Size, length and rate are set before the lambda below copies `media`, because
    // fixtureFrameSeconds works from that copy. Values the caller put in these fields are
    // overwritten.
    media.width = width;
    media.height = height;
    media.durationSeconds = durationSeconds;
    media.frameRateNum = 30;
    media.drawFrame = [picture, media](std::vector<uint8_t>& pixels, int w, int h, int64_t frame) {
        const Image image = picture(w, h, frame, fixtureFrameSeconds(media, frame));
        // Copies the pixels as one unbroken block, 640 x 360 x 4 = 921,600 bytes for the default
        // size. The picture must therefore be exactly w by h, with no padding between its rows.
        pixels.assign(image.mat().data, image.mat().data + std::size_t(w) * h * 4);
    };
    writeMediaFixture(path, media);
}
} // namespace

// Paints the face on a copy of the picture, softens the whole copy, then takes back only an oval
// of it. The surroundings thus stay sharp while the face blends with the background at its rim.
// Positions and sizes are fractions of `box`, so the features keep their proportions at any size.
void drawFace(cv::Mat& image, const cv::Rect& box) {
    const double w = box.width, h = box.height;
    auto at = [&](double fx, double fy) { return cv::Point(box.x + int(fx * w), box.y + int(fy * h)); };
    // At least one pixel each way, so small features do not vanish: in a box 20 high the mouth's
    // 0.045 would come to 0.
    auto axes = [&](double fx, double fy) { return cv::Size(std::max(1, int(fx * w)), std::max(1, int(fy * h))); };
    cv::Mat face(image.size(), image.type(), cv::Scalar(0, 0, 0, 0));
    image.copyTo(face);
    // Angles 180 to 360 give the upper half of the ellipse, as y grows downwards. The skin is
    // painted after it and leaves only a rim of hair.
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
    // A zero kernel size lets OpenCV derive it from the sigma, which follows the face: 1.8 for a
    // face 144 wide, and 0.8 from 64 downwards.
    cv::GaussianBlur(face, face, cv::Size(0, 0), std::max(0.8, w / 80.0));
    cv::Mat mask(image.size(), CV_8U, cv::Scalar(0));
    // Half-height 0.56 makes the oval reach slightly above and below the box, so the changed area
    // is a little taller than `box`.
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
    // The white card extends a tenth of the side beyond the code all round: for side 180 at x =
    // 396 it runs from 378, 216 wide. The rectangle is clipped at the picture's edge, but the
    // code's own square on the next line must lie wholly inside, or OpenCV throws.
    cv::rectangle(image, cv::Rect(x - side / 10, y - side / 10, side + side / 5, side + side / 5), rgba(255, 255, 255), cv::FILLED);
    colour.copyTo(image(cv::Rect(x, y, side, side)));
}

// Face and card sit on opposite sides so that neither hides the other. At 640 x 360 the face box
// is 144 x 172 at (80, 90), ending at x = 224, and the code is 180 square at (396, 90).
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
    writePictureClip(path, spec.width, spec.height, spec.durationSeconds,
                     [spec](int width, int height, std::int64_t, double t) {
                         // An empty faceFromSeconds means no face at all, while the default 0
                         // shows it from the first frame.
                         const bool face = spec.faceFromSeconds && t >= *spec.faceFromSeconds;
                         std::optional<std::string> qr;
                         if (spec.qrText && t >= spec.qrFromSeconds)
                             qr = spec.qrText;
                         return jumpPicture(width, height, t >= spec.greenFromSeconds, face, qr);
                     },
                     [&spec] {
                         // This lambda is called on the spot, so a reference to spec is enough;
                         // the picture lambda above is stored and called per frame, so it holds a
                         // copy.
                         MediaFixtureSpec media;
                         media.audio = spec.audio;
                         media.trailer = spec.trailer;
                         return media;
                     }());
}

const char* placeName(JumpPlace place) {
    // Without a default case, a compiler that checks enum switches can point out a place added to
    // JumpPlace but not named here. The "?" below is reached only by a value outside the enum.
    switch (place) {
    case JumpPlace::card: return "card";
    case JumpPlace::aircraft: return "aircraft";
    case JumpPlace::sky: return "sky";
    case JumpPlace::canopy: return "canopy";
    case JumpPlace::ground: return "ground";
    case JumpPlace::hangar: return "hangar";
    case JumpPlace::freefallHorizon: return "freefall, horizon";
    case JumpPlace::freefallGreySky: return "freefall, grey sky";
    case JumpPlace::freefallGround: return "freefall, ground";
    }
    return "?";
}

const char* faceName(FaceDistance face) {
    switch (face) {
    case FaceDistance::none: return "no face";
    case FaceDistance::far: return "far face";
    case FaceDistance::near: return "near face";
    }
    return "?";
}

namespace {

// A small deterministic wobble of frame n: -1...1.
double wobble(std::int64_t n, double phase) {
    // The weights 0.6 and 0.4 add up to 1, which keeps the sum within -1...1. Callers rely on that
    // bound when they scale it to pixels.
    return std::sin(double(n) * 1.7 + phase) * 0.6 + std::sin(double(n) * 0.53 + 2 * phase) * 0.4;
}

void verticalGradient(cv::Mat& image, const cv::Rect& area, cv::Vec3d top, cv::Vec3d bottom) {
    for (int y = area.y; y < area.y + area.height; ++y) {
        // The last row reaches `bottom` exactly; an area one row high would divide by zero, so it
        // takes `top`.
        const double f = area.height > 1 ? double(y - area.y) / (area.height - 1) : 0;
        const cv::Vec3d c = top * (1 - f) + bottom * f;
        cv::line(image, {area.x, y}, {area.x + area.width - 1, y}, rgba(int(c[0]), int(c[1]), int(c[2])));
    }
}

// `part` is a view into the image, not a copy: drawing uses coordinates from the area's own
// corner, is clipped to it, and shows up in the image directly.
void sky(cv::Mat& image, const cv::Rect& area, std::int64_t n, bool rushing, bool overcast = false) {
    cv::Mat part = image(area);
    if (overcast)
        verticalGradient(part, cv::Rect(0, 0, area.width, area.height), {150, 155, 162}, {190, 192, 196});
    else
        verticalGradient(part, cv::Rect(0, 0, area.width, area.height), {60, 120, 215}, {140, 190, 240});
    // Clouds: rushing past in freefall, drifting under canopy.
    const int step = rushing ? 23 : 2;
    for (int k = 0; k < 4; ++k) {
        // Clouds travel over one and a half widths, starting a quarter width left of the view. At
        // 640 wide x runs from -160 to 799, and with a half-width of 53 a cloud is out of sight
        // whenever it wraps round.
        const int span = area.width + area.width / 2;
        const int x = int((k * 211 + n * step) % span) - area.width / 4;
        const int y = area.height * (1 + 2 * k) / 9;
        cv::ellipse(part, {x, y}, {area.width / 12, area.height / 30 + 2}, 0, 0, 360, rgba(235, 240, 250), cv::FILLED);
    }
    // The kernel is wide and flat, so the smear follows the clouds' sideways motion.
    if (rushing)
        cv::blur(part, part, cv::Size(31, 3));
}

void fields(cv::Mat& image, const cv::Rect& area) {
    cv::Mat part = image(area);
    part.setTo(rgba(60, 140, 50));
    for (int k = 0; k < 6; ++k) {
        // Fixed multiples spread the patches without random numbers. They do not depend on the
        // frame, so the fields stand still; the max keeps the remainder from dividing by zero.
        const int x = (k * 137) % std::max(1, area.width);
        const int y = (k * 61) % std::max(1, area.height);
        cv::rectangle(part, cv::Rect(x, y, area.width / 5, area.height / 4), k % 2 ? rgba(90, 160, 60) : rgba(70, 125, 45),
                      cv::FILLED);
    }
}

// Fields far below through the haze: muted greens and browns, paler and greyer than grass close by.
void groundFromAbove(cv::Mat& image, std::int64_t n) {
    image.setTo(rgba(112, 118, 108));
    const int w = image.cols, h = image.rows;
    for (int k = 0; k < 12; ++k) {
        // The patches drift by one pixel a frame, against 23 for the clouds in freefall.
        const int x = int((k * 173 + n) % (w + w / 4)) - w / 8;
        const int y = (k * 97) % std::max(1, h);
        const cv::Scalar colour = k % 3 == 0 ? rgba(104, 122, 96) : k % 3 == 1 ? rgba(128, 120, 102) : rgba(96, 108, 100);
        cv::rectangle(image, cv::Rect(x, y, w / 6, h / 5), colour, cv::FILLED);
    }
    cv::blur(image, image, cv::Size(9, 9));
}

void grass(cv::Mat& image) {
    image.setTo(rgba(50, 140, 45));
    // At 640 wide the stripes are 40 pixels with gaps of 40. The minimum of 4 also keeps the
    // loop's step above zero in a very narrow picture.
    const int stripe = std::max(4, image.cols / 16);
    for (int x = 0; x < image.cols; x += 2 * stripe)
        cv::rectangle(image, cv::Rect(x, 0, stripe, image.rows), rgba(62, 152, 52), cv::FILLED);
}

void aircraft(cv::Mat& image) {
    image.setTo(rgba(72, 68, 62));
    const int w = image.cols, h = image.rows;
    cv::rectangle(image, cv::Rect(0, h * 3 / 4, w, h - h * 3 / 4), rgba(48, 44, 40), cv::FILLED); // bench
    for (int x = w / 10; x < w; x += w / 5)
        cv::line(image, {x, 0}, {x, h * 3 / 4}, rgba(58, 55, 50), 3); // ribs
    cv::rectangle(image, cv::Rect(w * 8 / 10, h / 10, w / 14, h / 9), rgba(190, 200, 210), cv::FILLED); // window
}

void hangar(cv::Mat& image) {
    image.setTo(rgba(150, 150, 155));
    const int w = image.cols, h = image.rows;
    // The step is 20 pixels at 640 wide; it is a whole-number division, so the width must be at
    // least 32 for the loop to advance.
    for (int x = 0; x < w; x += w / 32)
        cv::line(image, {x, 0}, {x, h}, rgba(135, 135, 140), 2); // corrugated wall
    cv::rectangle(image, cv::Rect(w / 20, h / 5, w / 8, h * 4 / 5), rgba(90, 90, 95), cv::FILLED); // door
}

} // namespace

Image scenePicture(const SceneClipSpec& spec, std::int64_t n) {
    const int w = spec.width, h = spec.height;
    cv::Mat image(h, w, CV_8UC4, rgba(0, 0, 0));
    switch (spec.place) {
    case JumpPlace::card:
    case JumpPlace::aircraft:
        aircraft(image);
        break;
    case JumpPlace::sky:
        sky(image, cv::Rect(0, 0, w, h), n, true);
        break;
    case JumpPlace::canopy:
        // The fields start at the row where the sky ends and take the remainder, so rounding
        // leaves no gap: 162 and 198 rows of 360.
        sky(image, cv::Rect(0, 0, w, h * 9 / 20), n, false);
        fields(image, cv::Rect(0, h * 9 / 20, w, h - h * 9 / 20));
        break;
    case JumpPlace::ground:
        grass(image);
        break;
    case JumpPlace::hangar:
        hangar(image);
        break;
    case JumpPlace::freefallHorizon:
        sky(image, cv::Rect(0, 0, w, h * 9 / 20), n, true);
        fields(image, cv::Rect(0, h * 9 / 20, w, h - h * 9 / 20));
        break;
    case JumpPlace::freefallGreySky:
        sky(image, cv::Rect(0, 0, w, h), n, true, true);
        break;
    case JumpPlace::freefallGround:
        groundFromAbove(image, n);
        break;
    }
    // The picture shakes in freefall and sways a little elsewhere.
    const bool falling = spec.place == JumpPlace::sky || spec.place == JumpPlace::freefallHorizon ||
                         spec.place == JumpPlace::freefallGreySky || spec.place == JumpPlace::freefallGround;
    const double shake = falling ? 0.04 : 0.01;
    // At 640 x 360 this gives up to 25 pixels sideways and 14 up or down in freefall, 6 and 3
    // elsewhere. The differing phases keep the two directions from moving in step. Only the face
    // and the card are shifted, not the background.
    const int dx = int(wobble(n, 0) * shake * w), dy = int(wobble(n, 1.3) * shake * h);
    if (spec.face == FaceDistance::near) {
        // Centred before the shake: at 360 high the box is 180 x 216 and starts 108 above the
        // middle. The far face below comes to 45 x 54.
        const int side = h / 2;
        drawFace(image, cv::Rect(w / 2 - side / 2 + dx, h / 2 - side * 3 / 5 + dy, side, side * 6 / 5));
    } else if (spec.face == FaceDistance::far) {
        const int side = h / 8;
        drawFace(image, cv::Rect(w / 2 - side / 2 + dx, h / 2 - side / 2 + dy, side, side * 6 / 5));
    }
    if (spec.place == JumpPlace::card && spec.qrText) {
        // The card moves by a quarter of the sway, which holds it nearly still. Being drawn last,
        // it covers the middle of a face in the same frame; without qrText the place looks just
        // like the aircraft.
        const int side = h * 11 / 20;
        drawQRCard(image, *spec.qrText, w / 2 - side / 2 + dx / 4, h / 2 - side / 2 + dy / 4, side);
    }
    return Image(image);
}

void writeSceneClip(const std::filesystem::path& path, const SceneClipSpec& spec) {
    writePictureClip(
        path, spec.width, spec.height, spec.durationSeconds,
        [spec](int width, int height, std::int64_t frame, double) {
            // The size passed in replaces the spec's, since writePictureClip copies exactly that
            // many pixels. The time is ignored: a scene depends on the frame number alone.
            SceneClipSpec sized = spec;
            sized.width = width;
            sized.height = height;
            return scenePicture(sized, frame);
        },
        [&spec] {
            MediaFixtureSpec media;
            media.grain = spec.grain;
            media.dataTracks = spec.dataTracks;
            media.trailer = spec.trailer;
            media.make = spec.make;
            media.model = spec.model;
            return media;
        }());
}

} // namespace vlm::test
