// The vision service's analysis engine: built from the model folder (one classifier per model key, see
// ModelSelection), it turns a frame into a FrameAnalysis (faces, people, saliency, the seven classifiers' top
// labels), a video into a ClipAnalysis (a frame every 0.5 s) and a still image into one FrameAnalysis, and
// writes them as JSON. One loader per analysis call; it is used from one thread at a time. Frame analyses
// hold a permit of the service-wide VisionSemaphore.
#pragma once

#include "AnalysisResults/ClipAnalysis.h"
#include "Mirelet/AnalysisError.h"
#include "Platform/Vision/Vision.h"
#include "TYHelpers/Cancellation.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class VisionSemaphore;

class AnalysisLoader {
public:
    // The model folder is not usable: a key without a model ("No models for <key>"), two models for one key
    // ("More than one model for <key>") or a model that does not load ("The model is missing <key>").
    class Fail : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr const char* modelExtension = "onnx";

    // Loads all seven models; throws Fail rather than making a loader with fewer.
    AnalysisLoader(const std::filesystem::path& modelFolder, std::shared_ptr<VisionBackend> vision,
                   VisionSemaphore* semaphore = nullptr);

    // The model folder beside the service: <executable's folder>/../share/velmora/models.
    static std::filesystem::path defaultModelFolder();
    // The folder's model files (extension "onnx", hidden entries left out), in the file system's listing order.
    static std::vector<std::filesystem::path> modelFiles(const std::filesystem::path& modelFolder);
    // MD5 (lower-case hex) of the model names without extension, sorted and joined by "_"; none without models.
    static std::optional<std::string> fingerprint(const std::filesystem::path& modelFolder);

    // Waits for a Vision permit (CancellationError when cancelled before or right after getting it), then
    // analyses; `phase` is where the clip's telemetry puts the frame. None when the requests failed (logged).
    std::optional<FrameAnalysis> analyse(const Image& image, double actualSeconds, const CancellationToken& token,
                                         TelemetryPhase phase = TelemetryPhase::unknown);
    // The same on the calling thread without a permit.
    std::optional<FrameAnalysis> analyseBlocking(const Image& image, double actualSeconds,
                                                 TelemetryPhase phase = TelemetryPhase::unknown);

    using Progress = std::function<void(float)>;
    // Samples the video every 0.5 s, analyses each frame (the clip's own telemetry moments as the scene
    // model's cue, kept in the record) and writes the ClipAnalysis to `destination`. Throws
    // AnalysisError or CancellationError; writes nothing unless it succeeds.
    void analyseVideo(const std::filesystem::path& video, const std::filesystem::path& destination, const Progress& onProgress,
                      const CancellationToken& token);
    // Analyses the image (at most 640 px, upright) and writes its FrameAnalysis. Throws AnalysisError or
    // CancellationError.
    void analyseImage(const std::filesystem::path& image, const std::filesystem::path& destination, const CancellationToken& token);

    // Pretty-printed, sorted keys, written whole (temporary file, rename), parent folders made. Throws
    // AnalysisError(unableToWriteAnalysis) after logging "Failed to write ClipAnalysis: <error>".
    static void write(const nlohmann::json& analysis, const std::filesystem::path& destination);

    // The sampling times of a clip: i x 0.5 for every i with i x 0.5 below the duration.
    static std::vector<double> samplingTimes(double durationSeconds);

private:
    std::shared_ptr<VisionBackend> m_vision;
    VisionSemaphore* m_semaphore;
    std::map<std::string, std::unique_ptr<ImageClassifier>> m_models;
};

} // namespace vlm
