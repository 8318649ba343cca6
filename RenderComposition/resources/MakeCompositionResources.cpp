// Makes the composition module's resource bundle at build time: the product logo (the name in deep teal on
// transparent ground, readable over footage and over the white end card) and the extension movie (12 s of white at 1280 x 720, 30 frames a second).
// Usage: vlm-composition-resources <bundle folder>
#include "Platform/Imaging/ImageFile.h"
#include "Platform/Imaging/TextDrawing.h"
#include "Platform/Media/MovieWriter.h"
#include "TYHelpers/ToolArguments.h"

#include <filesystem>
#include <iostream>

constexpr const char* kUsage = "usage: vlm-composition-resources <bundle folder>";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    if (argc != 2) {
        std::cerr << kUsage << "\n";
        return 2;
    }
    namespace fs = std::filesystem;
    using namespace vlm;
    const fs::path bundle = argv[1];
    try {
        fs::create_directories(bundle / "ResourceVideos");
        TextStyle style;
        style.size = 96;
        style.weight = FontWeight::bold;
        style.colour = cv::Scalar(24, 98, 120, 255);
        style.shadowOpacity = 0.35;
        style.shadowRadius = 3;
        style.shadowOffsetY = 2;
        const Image logo = drawTextBlock({"velmora"}, style, 480, 120);
        ImageFile::write(logo, bundle / "VLMLogoTransp.png", ImageCodec::png, 1);

        VideoEncoding video;
        video.width = 1280;
        video.height = 720;
        video.averageBitRate = 300'000;
        MovieWriter writer(bundle / "ResourceVideos" / "extensionMovie.mp4", video, std::nullopt);
        VideoImage white;
        white.width = video.width;
        white.height = video.height;
        white.pixels.assign(size_t(white.width) * white.height * 4, 255);
        for (int i = 0; i < 12 * 30; ++i)
            writer.appendVideo(white);
        writer.finish();
    } catch (const std::exception& e) {
        std::cerr << "vlm-composition-resources: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
