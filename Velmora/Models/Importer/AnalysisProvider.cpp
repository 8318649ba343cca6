#include "Velmora/Models/Importer/AnalysisProvider.h"

#include "TYHelpers/NotInstalled.h"

namespace vlm {

namespace {

class UnavailableProvider final : public AnalysisProvider {
public:
    QCoro::Task<ClipAnalysisRef> analysisForVideo(std::filesystem::path) override {
        throw UnavailableAnalysis();
        // Never reached, but a co_return makes this a coroutine, so the exception comes out when
        // the task is awaited and not from the call itself.
        co_return ClipAnalysisRef();
    }
    QCoro::Task<FrameAnalysisRef> analysisForImage(std::filesystem::path) override {
        throw UnavailableAnalysis();
        co_return FrameAnalysisRef();
    }
    // An empty pointer means nothing is cached, so callers see an ordinary miss and no error.
    QCoro::Task<ClipAnalysisRef> cachedAnalysisForVideo(std::filesystem::path) override { co_return ClipAnalysisRef(); }
    QCoro::Task<void> removeAnalysisForVideo(std::filesystem::path) override { co_return; }
    QCoro::Task<void> removeAnalysisForImage(std::filesystem::path) override { co_return; }
};

class UnavailableDetector final : public QRDetector {
public:
    QCoro::Task<std::optional<std::string>> fetchCode() override {
        throw UnavailableAnalysis();
        co_return std::nullopt;
    }
};

} // namespace

AnalysisProviderKey::Value AnalysisProviderKey::unavailable() {
    static const Value provider = std::make_shared<UnavailableProvider>();
    return provider;
}

AnalysisProviderKey::Value AnalysisProviderKey::liveValue() {
    return notInstalled("AnalysisProviderKey", unavailable());
}

QRDetectorFactoryKey::Value QRDetectorFactoryKey::unavailable() {
    // Making a detector succeeds for any path; the failure comes only with fetchCode().
    return [](const std::filesystem::path&) -> std::unique_ptr<QRDetector> {
        return std::make_unique<UnavailableDetector>();
    };
}

QRDetectorFactoryKey::Value QRDetectorFactoryKey::liveValue() {
    return notInstalled("QRDetectorFactoryKey", unavailable());
}

} // namespace vlm
