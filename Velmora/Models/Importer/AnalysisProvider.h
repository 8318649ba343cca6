// The front of the vision service as imported files see it: a file's analysis (from the analysis cache or
// made by the service), its removal, and the QR-code reader of one file. The real provider and reader belong
// to the analysis client; the container hands them out, and tests put fakes in their place.
#pragma once

#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

class ClipAnalysis; // the analysis of a video, shared by its readers
struct FrameAnalysis; // the analysis of one frame or still image

using ClipAnalysisRef = std::shared_ptr<const ClipAnalysis>;
using FrameAnalysisRef = std::shared_ptr<const FrameAnalysis>;

class AnalysisProvider {
public:
    virtual ~AnalysisProvider() = default;
    // The file's analysis; throws when it cannot be made.
    virtual QCoro::Task<ClipAnalysisRef> analysisForVideo(std::filesystem::path path) = 0;
    virtual QCoro::Task<FrameAnalysisRef> analysisForImage(std::filesystem::path path) = 0;
    // What the cache holds, never starting an analysis; nothing when absent or unreadable.
    virtual QCoro::Task<ClipAnalysisRef> cachedAnalysisForVideo(std::filesystem::path path) = 0;
    // Deletes the cached analysis if there is one; failures are not reported.
    virtual QCoro::Task<void> removeAnalysisForVideo(std::filesystem::path path) = 0;
    virtual QCoro::Task<void> removeAnalysisForImage(std::filesystem::path path) = 0;
};

// Reads the QR code shown in one file (the filmer's card).
class QRDetector {
public:
    virtual ~QRDetector() = default;
    // The code's text, nothing when the file shows none; throws when reading fails.
    virtual QCoro::Task<std::optional<std::string>> fetchCode() = 0;
};

// What analysis and QR reading throw where no analysis service is installed (tests, previews).
class UnavailableAnalysis : public std::runtime_error {
public:
    UnavailableAnalysis() : std::runtime_error("The analysis service is not available") {}
};

// Live: the vision service, installed by LiveServices; tests and previews: every request unavailable.
struct AnalysisProviderKey {
    using Value = std::shared_ptr<AnalysisProvider>;
    static Value unavailable();
    static Value liveValue();
    static Value previewValue() { return unavailable(); }
    static Value testValue() { return unavailable(); }
};

// Makes the QR detector of a file path.
struct QRDetectorFactoryKey {
    using Value = std::function<std::unique_ptr<QRDetector>(const std::filesystem::path&)>;
    static Value unavailable();
    static Value liveValue();
    static Value previewValue() { return unavailable(); }
    static Value testValue() { return unavailable(); }
};

} // namespace vlm
