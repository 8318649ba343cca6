// Pictures the vision tests draw for themselves: a cartoon face that the frontal-face cascade finds, QR cards
// (OpenCV's encoder), a short jump-like clip (sky-blue frames, then green ones, a face pasted in, and a QR card
// in view from a given time), and clips of each place of a jump as a camera films it.
#pragma once

#include "Platform/Imaging/Image.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    std::optional<FixtureAudio> audio;    // the camera's own sound; none by default
    std::vector<uint8_t> trailer;         // after the movie's last box (an Insta360's telemetry)
};

void writeJumpClip(const std::filesystem::path& path, const JumpClipSpec& spec);

// A still picture of the clip's look: sky, a face and optionally a card.
Image jumpPicture(int width, int height, bool green, bool face, const std::optional<std::string>& qrText);

// The places of a jump: a QR card held up in the aircraft, the aircraft's dark interior, open sky (clouds
// rushing past, blurred by the motion, the picture shaking), sky over fields (under canopy), grass (landed)
// and a grey hangar wall. Then freefall as colour misreads it, shaking and blurred as freefall is: the horizon
// behind the jumpers (sky above fields, as under canopy), an overcast grey sky, and hazy ground seen from above.
enum class JumpPlace { card, aircraft, sky, canopy, ground, hangar, freefallHorizon, freefallGreySky, freefallGround };
// The jumper's face: none (a camera turned away), far (a videographer's view of the student, about a tenth of
// the picture high) or near (the wrist camera's view of the student, about half the picture high).
enum class FaceDistance { none, far, near };

const char* placeName(JumpPlace place);
const char* faceName(FaceDistance face);

struct SceneClipSpec {
    JumpPlace place = JumpPlace::sky;
    FaceDistance face = FaceDistance::none;
    double durationSeconds = 10;
    std::optional<std::string> qrText; // the card's code (JumpPlace::card)
    int width = 640;
    int height = 360;
    // Sensor grain of this many levels (+/-), new in every frame, as a camera's picture carries it.
    int grain = 0;
    // Telemetry tracks ("gpmd", "djmd"), an Insta360's trailer and the maker's names, as the camera writes them.
    std::vector<FixtureDataTrack> dataTracks;
    std::vector<uint8_t> trailer;
    std::optional<std::string> make;
    std::optional<std::string> model;
};

// Frame `frame` (30 a second) of a place.
Image scenePicture(const SceneClipSpec& spec, std::int64_t frame);
void writeSceneClip(const std::filesystem::path& path, const SceneClipSpec& spec);

} // namespace vlm::test
