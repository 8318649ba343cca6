// vlm-jump-footage FOLDER [--camera handcam|videographer] [--no-face] [--no-card]: writes the generated footage
// of one jump as a camera would bring it (a QR card, the aircraft, 45 s of freefall, the canopy flight, the
// landing) into FOLDER, for trying the road (vlm-road FOLDER --camera ...) on footage the baselines can read.
// The handcam sees the student's face close to the lens, the videographer from a distance; --no-face turns
// the camera away.
#include "tests/support/VisionFixtures/VisionFixtures.h"
#include "tools/ToolArguments.h"

#include <cstring>
#include <iostream>

using namespace vlm::test;

constexpr const char* kUsage =
    "usage: vlm-jump-footage FOLDER [--camera handcam|videographer] [--no-face] [--no-card]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage,
                                                     {{"--camera", true}, {"--no-face"}, {"--no-card"}}))
        return *exit;
    std::filesystem::path folder;
    bool handcam = true, face = true, card = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--camera") && i + 1 < argc)
            handcam = std::string(argv[++i]) != "videographer";
        else if (!std::strcmp(argv[i], "--no-face"))
            face = false;
        else if (!std::strcmp(argv[i], "--no-card"))
            card = false;
        else
            folder = argv[i];
    }
    if (folder.empty()) {
        std::cerr << kUsage << "\n";
        return 2;
    }
    const FaceDistance distance = !face ? FaceDistance::none : handcam ? FaceDistance::near : FaceDistance::far;
    struct Shot {
        const char* name;
        JumpPlace place;
        double seconds;
    };
    const Shot shots[] = {{"GX010001.MP4", JumpPlace::card, 4},      {"GX010002.MP4", JumpPlace::aircraft, 10},
                          {"GX010003.MP4", JumpPlace::sky, 45},      {"GX010004.MP4", JumpPlace::canopy, 20},
                          {"GX010005.MP4", JumpPlace::ground, 15}};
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
            writeSceneClip(folder / shot.name, spec);
            std::cout << (folder / shot.name).string() << ": " << placeName(shot.place) << ", "
                      << faceName(spec.face) << ", " << shot.seconds << " s\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
