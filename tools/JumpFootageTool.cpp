// vlm-jump-footage FOLDER [--camera handcam|videographer] [--no-face] [--no-card]
//                  [--freefall sky|horizon|grey|ground] [--telemetry none|gopro|dji|insta360]:
// writes the generated footage of one jump as a camera would bring it (a QR card, the aircraft, the jump's
// 45 s clip, the canopy flight, the landing) into FOLDER, for trying the road (vlm-road FOLDER --camera ...).
// The handcam sees the student's face close to the lens, the videographer from a distance; --no-face turns
// the camera away. --freefall paints the jump's clip as colour misreads freefall (the horizon behind the
// jumpers, a grey sky, the ground far below); --telemetry gives every clip the camera's accelerometer of what
// happened while it was filmed (in the jump's clip: 3 s in the aircraft, the exit, freefall, the opening at 40 s;
// an Insta360's in the trailer after the movie).
#include "tests/support/MediaFixtures/CameraTelemetryFixture.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"
#include "TYHelpers/ToolArguments.h"

#include <cstring>
#include <iostream>
#include <map>

using namespace vlm::test;

constexpr const char* kUsage =
    "usage: vlm-jump-footage FOLDER [--camera handcam|videographer] [--no-face] [--no-card]\n"
    "                        [--freefall sky|horizon|grey|ground] [--telemetry none|gopro|dji|insta360]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage,
                                                     {{"--camera", true}, {"--no-face"}, {"--no-card"}, {"--freefall", true}, {"--telemetry", true}}))
        return *exit;
    std::filesystem::path folder;
    bool handcam = true, face = true, card = true, known = true;
    JumpPlace look = JumpPlace::sky;
    TelemetryMaker maker = TelemetryMaker::none;
    const std::map<std::string, JumpPlace> looks{{"sky", JumpPlace::sky},
                                                 {"horizon", JumpPlace::freefallHorizon},
                                                 {"grey", JumpPlace::freefallGreySky},
                                                 {"ground", JumpPlace::freefallGround}};
    const std::map<std::string, TelemetryMaker> makers{
        {"none", TelemetryMaker::none}, {"gopro", TelemetryMaker::goPro}, {"dji", TelemetryMaker::dji},
        {"insta360", TelemetryMaker::insta360}};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--camera") && i + 1 < argc) {
            handcam = std::string(argv[++i]) != "videographer";
        } else if (!std::strcmp(argv[i], "--no-face")) {
            face = false;
        } else if (!std::strcmp(argv[i], "--no-card")) {
            card = false;
        } else if (!std::strcmp(argv[i], "--freefall") && i + 1 < argc) {
            const auto it = looks.find(argv[++i]);
            known = known && it != looks.end();
            if (it != looks.end())
                look = it->second;
        } else if (!std::strcmp(argv[i], "--telemetry") && i + 1 < argc) {
            const auto it = makers.find(argv[++i]);
            known = known && it != makers.end();
            if (it != makers.end())
                maker = it->second;
        } else {
            folder = argv[i];
        }
    }
    if (folder.empty() || !known) {
        std::cerr << kUsage << "\n";
        return 2;
    }
    const FaceDistance distance = !face ? FaceDistance::none : handcam ? FaceDistance::near : FaceDistance::far;
    struct Shot {
        const char* name;
        JumpPlace place;
        double seconds;
        std::function<double(double)> acceleration;
    };
    const auto aircraft = jumpAcceleration(1e9, 2e9);
    const Shot shots[] = {{"GX010001.MP4", JumpPlace::card, 4, aircraft},
                          {"GX010002.MP4", JumpPlace::aircraft, 10, aircraft},
                          {"GX010003.MP4", look, 45, jumpAcceleration(3, 40)},
                          {"GX010004.MP4", JumpPlace::canopy, 20, jumpAcceleration(-1e9, -1e9 + 1)},
                          {"GX010005.MP4", JumpPlace::ground, 15, jumpAcceleration(-1e9, -1e9 + 1, 3)}};
    try {
        std::filesystem::create_directories(folder);
        for (const auto& shot : shots) {
            if (shot.place == JumpPlace::card && !card)
                continue;
            SceneClipSpec spec;
            spec.place = shot.place;
            spec.face = shot.place == JumpPlace::card ? FaceDistance::none : distance;
            spec.durationSeconds = shot.seconds;
            if (shot.place == JumpPlace::card)
                spec.qrText = handcam ? "f:DZ-55:7:h" : "f:DZ-55:7:v";
            addCameraTelemetry(spec, maker, shot.seconds, shot.acceleration);
            writeSceneClip(folder / shot.name, spec);
            std::cout << (folder / shot.name).string() << ": " << placeName(shot.place) << ", "
                      << faceName(spec.face) << ", " << shot.seconds << " s, telemetry " << makerName(maker) << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
