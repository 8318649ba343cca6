// Pictures the vision tests draw for themselves: a cartoon face that the frontal-face cascade finds, QR cards
// (OpenCV's encoder), and a short jump-like clip: sky-blue frames, then green ones, a face pasted in, and a QR
// card in view from a given time.
#pragma once

#include "Platform/Imaging/Image.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vlm::test {

// Draws a face filling `box` (pixels, top-left origin) into an RGBA image.
void drawFace(cv::Mat& rgba, const cv::Rect& box);
// Draws a QR code of `text` with a white quiet zone, `side` pixels square, at (x, y).
void drawQRCard(cv::Mat& rgba, const std::string& text, int x, int y, int side);

constexpr unsigned char skyBlue[3] = {135, 206, 235};
constexpr unsigned char grassGreen[3] = {34, 139, 34};

struct JumpClipSpec {
    int width = 640;
    int height = 360;
    double durationSeconds = 6;
    double greenFromSeconds = 3;          // sky-blue before, green after
    std::optional<double> faceFromSeconds = 0; // face pasted in from then on
    std::optional<std::string> qrText;    // QR card in view from qrFromSeconds
    double qrFromSeconds = 2;
};

void writeJumpClip(const std::filesystem::path& path, const JumpClipSpec& spec);

// A still picture of the clip's look: sky, a face and optionally a card.
Image jumpPicture(int width, int height, bool green, bool face, const std::optional<std::string>& qrText);

} // namespace vlm::test
