// vlm-vision FILE [--out PATH] [--models FOLDER]: analyses a video (.mp4, .mov) or an image the way the vision
// service does and prints the analysis JSON (or writes it to PATH), then the QR card found, if any. For
// checking the analysis by hand.
#include "Mirelet/AnalysisLoader.h"
#include "Mirelet/QRLoader.h"
#include "TYHelpers/DataHelpers.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

using namespace vlm;

int main(int argc, char** argv) {
    std::filesystem::path file, out, models = AnalysisLoader::defaultModelFolder();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--models") && i + 1 < argc)
            models = argv[++i];
        else
            file = argv[i];
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: vlm-vision FILE [--out PATH] [--models FOLDER]\n");
        return 2;
    }
    auto extension = file.extension().string();
    for (auto& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool video = extension == ".mp4" || extension == ".mov";
    const bool print = out.empty();
    if (print)
        out = std::filesystem::temp_directory_path() / ("vlm-vision-" + std::to_string(::getpid()) + ".json");
    try {
        auto vision = makeOpenCVVision();
        AnalysisLoader loader(models, vision);
        if (video)
            loader.analyseVideo(file, out, nullptr, {});
        else
            loader.analyseImage(file, out, {});
        if (print) {
            std::cout << readTextFile(out).value_or("") << "\n";
            std::filesystem::remove(out);
        }
        QRLoader qr(vision);
        auto code = video ? qr.fetchCodeFromVideo(file) : qr.fetchCodeFromImage(file);
        std::cerr << "QR card: " << code.value_or("(none)") << "\n";
    } catch (const std::exception& e) {
        std::cerr << "vlm-vision: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
