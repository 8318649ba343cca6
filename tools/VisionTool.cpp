// vlm-vision FILE [--out PATH] [--models FOLDER]: analyses a video (.mp4, .mov) or an image the way the vision
// service does and prints the analysis JSON (or writes it to PATH), then the QR card found, if any. For
// checking the analysis by hand.
//
// vlm-vision --allocate [--camera handcam|videographer] [--analyses FOLDER] [--models FOLDER] FILE...: the
// files (one camera's clips of a jump, in order, all in one folder) become clips of one video source; each is
// analysed (or its analysis read from FOLDER/<file name>.json) and the allocation prints every clip's type,
// trims and interest points, with the log lines of the run (the exit/opening comparison among them). Without
// --camera the camera is guessed from the analyses (handcam when the guess fails). QR cards are read as the
// importer reads them: a sidecar "<name>.qr.txt" beside the file is used, or written.
#include "AnalysisResults/ClipAnalysis.h"
#include "Mirelet/AnalysisLoader.h"
#include "Mirelet/QRLoader.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/Structure/LiveServices.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/TypeAllocator/MultiSourceTypeAllocator.h"
#include "tools/AwaitTask.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>
#include <vector>

using namespace vlm;

namespace {

// Runs the vision analysis inside the calling process, either on one file or on an ordered set of
// clips. The single-file path writes the analysis to a file, echoes it when no output path was
// given, and then looks for a QR code. The allocation path builds clips on top of an overridden
// import folder and in-process services, puts them into one video source, lets the allocator work
// on that source and reads the results back from its clips. Exit codes are 2 for bad arguments, 1
// for a failed run and 0 otherwise.
class StdoutLogger : public log::Logger {
public:
    void write(const log::Message& message) override { std::fputs(("  log: " + message.text + "\n").c_str(), stdout); }
};

// Analyses in this process with the vision engine, or reads them from a folder of analysis files.
class InProcessAnalysis final : public AnalysisProvider {
public:
    InProcessAnalysis(std::filesystem::path models, std::shared_ptr<VisionBackend> vision,
                      std::filesystem::path analyses)
        : m_loader(models, std::move(vision)), m_analyses(std::move(analyses)) {}

    // A stored analysis is found by the whole file name plus ".json", so a.mp4 looks for
    // a.mp4.json in the analyses folder. Without one, the engine writes to a temporary file that
    // is read back and deleted. The body awaits nothing, so the engine's work blocks the caller.
    QCoro::Task<ClipAnalysisRef> analysisForVideo(std::filesystem::path path) override {
        std::filesystem::path file = m_analyses.empty() ? std::filesystem::path() : m_analyses / (path.filename().string() + ".json");
        const bool stored = !file.empty() && std::filesystem::is_regular_file(file);
        if (!stored) {
            // The process id keeps two running tools apart. Within one run every clip reuses the
            // same name, which works because the file is written, read and removed with no
            // suspension in between.
            file = std::filesystem::temp_directory_path() / ("vlm-vision-" + std::to_string(::getpid()) + ".json");
            std::fprintf(stderr, "analysing %s\n", path.filename().string().c_str());
            m_loader.analyseVideo(path, file, nullptr, {});
        }
        // An unreadable file turns into empty text, which the JSON parser below rejects with an
        // exception instead of yielding an empty analysis.
        const auto text = readTextFile(file).value_or("");
        // Only the temporary file is deleted, never one from the analyses folder. Doing it before
        // parsing means a parse error leaves no temporary file behind.
        if (!stored)
            std::filesystem::remove(file);
        co_return std::make_shared<const ClipAnalysis>(ClipAnalysis::fromJson(nlohmann::json::parse(text)));
    }
    QCoro::Task<FrameAnalysisRef> analysisForImage(std::filesystem::path) override { co_return FrameAnalysisRef(); }
    // Nothing is cached here, so the lookup returns an empty reference and the two removals below
    // leave stored analyses untouched.
    QCoro::Task<ClipAnalysisRef> cachedAnalysisForVideo(std::filesystem::path) override { co_return ClipAnalysisRef(); }
    QCoro::Task<void> removeAnalysisForVideo(std::filesystem::path) override { co_return; }
    QCoro::Task<void> removeAnalysisForImage(std::filesystem::path) override { co_return; }

private:
    AnalysisLoader m_loader;
    std::filesystem::path m_analyses;
};

std::string seconds(double s) {
    return fmt::format("{:.2f}", s);
}

int allocate(const std::vector<std::filesystem::path>& given, std::optional<CameraType> camera,
             const std::filesystem::path& models, const std::filesystem::path& analyses) {
    std::vector<std::filesystem::path> files;
    for (const auto& f : given) {
        std::error_code ec;
        // A bare a.mp4 has no parent path, so names are made absolute first: the code below needs
        // both the folder and its parent. The folders are then compared as path text, without
        // resolving links.
        files.push_back(std::filesystem::absolute(f, ec));
        if (files.back().parent_path() != files.front().parent_path()) {
            std::fprintf(stderr, "vlm-vision: the files of one source must lie in one folder\n");
            return 2;
        }
    }
    auto vision = makeOpenCVVision();
    // The clip model finds files as <imports>/<folder>/<file>.
    const auto folder = files.front().parent_path();
    // For /data/jump7/a.mp4 the imports root is /data, and the clip is later made from "jump7" and
    // "a.mp4". The override is a named local so that it lasts through clip creation, allocation
    // and printing.
    Dependencies::Override<ImportFolderProviderKey> imports{std::make_shared<FixedFolderProvider>(folder.parent_path())};
    // The vision engine runs in this process instead of the service; the rest is the application's.
    auto qrDetectors = [vision](const std::filesystem::path& path) -> std::unique_ptr<QRDetector> {
        struct Reader : QRDetector {
            std::shared_ptr<VisionBackend> vision;
            std::filesystem::path path;
            // The coroutine reads the path and engine through the reader object, which therefore
            // has to outlive the task.
            QCoro::Task<std::optional<std::string>> fetchCode() override {
                QRLoader loader(vision);
                co_return loader.fetchCodeFromVideo(path);
            }
        };
        auto reader = std::make_unique<Reader>();
        reader->vision = vision;
        reader->path = path;
        return reader;
    };
    const LiveServices services({std::make_shared<InProcessAnalysis>(models, vision, analyses), qrDetectors, nullptr});

    ClipList clips;
    for (const auto& path : files) {
        auto clip = tools::await(Clip::createAsync(ImportFile::make(folder.filename().string(), path.filename().string())));
        // A file that gives no clip is reported and skipped; the others keep their command-line
        // order.
        if (!clip) {
            std::printf("%s: no clip\n", path.filename().string().c_str());
            continue;
        }
        clips.push_back(clip);
    }
    if (clips.empty())
        return 1;
    // The guess needs the finished clips, so it comes after they are created. If it fails, camera
    // stays empty, and that is what prints "(no guess)" next to the handcam fallback.
    if (!camera)
        camera = tools::await(MultiSourceTypeAllocator::probableCameraType(clips));
    const CameraType sourceCamera = camera.value_or(CameraType::handcam);
    std::printf("camera: %s%s\n", std::string(enumText(sourceCamera)).c_str(), camera ? "" : " (no guess)");
    auto source = VideoMediaSource::make(sourceCamera, clips);
    MultiSourceTypeAllocator allocator(VideoSources::make({source}));
    tools::await(tools::finished(allocator.allocate(true)));
    // Log lines and results share stdout, so pending messages are flushed before the results are
    // printed.
    log::Dispatcher::shared().flush();
    for (const auto& clip : source->clips()) {
        const double duration = clip->duration().toSeconds();
        // The right trim counts back from the end of the clip: with a duration of 60, a left trim
        // of 5 and a right trim of 10, the used range prints as 5.00-50.00.
        std::printf("%s: %s, %s s, used %s-%s s (left trim %s, right trim %s)\n", clip->file()->fileName().c_str(),
                    std::string(enumText(clip->type())).c_str(), seconds(duration).c_str(),
                    seconds(clip->leftTrimSeconds()).c_str(), seconds(duration - clip->rightTrimSeconds()).c_str(),
                    seconds(clip->leftTrimSeconds()).c_str(), seconds(clip->rightTrimSeconds()).c_str());
        for (const auto& point : clip->interestPoints())
            std::printf("  %s%s\n", point->debugDescription().c_str(), point->unableToPosition() ? ", unable to position" : "");
    }
    std::printf("canopy clips: %lld\n", static_cast<long long>(source->canopyClipCount()));
    return 0;
}

} // namespace

constexpr const char* kUsage = "usage: vlm-vision FILE [--out PATH] [--models FOLDER]\n"
                               "       vlm-vision --allocate [--camera handcam|videographer] [--analyses "
                               "FOLDER] [--models FOLDER] FILE...";

int main(int argc, char** argv) {
    // The flag true marks options that take a value. This table and the loop below must be changed
    // together.
    if (const auto exit = vlm::tools::checkArguments(
            argc, argv, kUsage,
            {{"--out", true}, {"--models", true}, {"--analyses", true}, {"--allocate"}, {"--camera", true}}))
        return *exit;
    std::filesystem::path file, out, models = AnalysisLoader::defaultModelFolder(), analyses;
    std::vector<std::filesystem::path> files;
    bool allocation = false;
    std::optional<CameraType> camera;
    for (int i = 1; i < argc; ++i) {
        // The increment consumes the option's value, so "--models m a.mp4" leaves only a.mp4 in
        // the file list.
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--models") && i + 1 < argc)
            models = argv[++i];
        else if (!std::strcmp(argv[i], "--analyses") && i + 1 < argc)
            analyses = argv[++i];
        else if (!std::strcmp(argv[i], "--allocate"))
            allocation = true;
        else if (!std::strcmp(argv[i], "--camera") && i + 1 < argc) {
            const std::string text = argv[++i];
            if (text != "handcam" && text != "videographer") {
                std::fprintf(stderr, "vlm-vision: --camera takes handcam or videographer\n");
                return 2;
            }
            camera = text == "handcam" ? CameraType::handcam : CameraType::videographer;
        } else
            files.push_back(argv[i]);
    }
    if (allocation) {
        if (files.empty()) {
            std::fprintf(stderr, "usage: vlm-vision --allocate [--camera handcam|videographer] [--analyses FOLDER] "
                                 "[--models FOLDER] FILE...\n");
            return 2;
        }
        // Qt's event handling needs an application object, so it exists before any task is
        // awaited.
        QCoreApplication app(argc, argv);
        auto logger = std::make_shared<StdoutLogger>();
        log::Dispatcher::shared().addLogger(logger, log::Level::all);
        // Starts as failure, so an exception from the allocation still returns 1 after the logger
        // has been removed.
        int result = 1;
        try {
            result = allocate(files, camera, models, analyses);
        } catch (const std::exception& e) {
            std::cerr << "vlm-vision: " << e.what() << "\n";
        }
        // Flushed while the logger is still registered, so the last messages reach it, also after
        // an exception.
        log::Dispatcher::shared().flush();
        log::Dispatcher::shared().removeLogger(logger);
        return result;
    }
    // Zero or several files leave the path empty, which ends in the usage text below.
    if (files.size() == 1)
        file = files.front();
    if (file.empty()) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    auto extension = file.extension().string();
    for (auto& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Every other extension, or none, is treated as an image.
    const bool video = extension == ".mp4" || extension == ".mov";
    // Has to be decided before the temporary path is filled in, since the output path is never
    // empty afterwards.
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
        // Goes to stderr, so stdout carries nothing but the JSON and can be piped.
        std::cerr << "QR card: " << code.value_or("(none)") << "\n";
    } catch (const std::exception& e) {
        std::cerr << "vlm-vision: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
