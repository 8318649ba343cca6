// What a program that only imports (the import benchmark, the kill-test helper) puts in place of the vision
// service: analyses and QR answers that come at once, and a fixed imports folder. Defines the analysis types
// as empty records, so include it in one program file only.
#pragma once

#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"

#include <QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class ClipAnalysis {};
struct FrameAnalysis {};

class QuietAnalysisProvider : public AnalysisProvider {
public:
    QCoro::Task<ClipAnalysisRef> analysisForVideo(std::filesystem::path) override {
        co_return std::make_shared<ClipAnalysis>();
    }
    QCoro::Task<FrameAnalysisRef> analysisForImage(std::filesystem::path) override {
        co_return std::make_shared<FrameAnalysis>();
    }
    QCoro::Task<ClipAnalysisRef> cachedAnalysisForVideo(std::filesystem::path) override {
        co_return ClipAnalysisRef();
    }
    QCoro::Task<void> removeAnalysisForVideo(std::filesystem::path) override { co_return; }
    QCoro::Task<void> removeAnalysisForImage(std::filesystem::path) override { co_return; }
};

class NoQRCodes : public QRDetector {
public:
    QCoro::Task<std::optional<std::string>> fetchCode() override { co_return std::nullopt; }
};

// Holds the overrides for as long as it lives.
struct QuietImport {
    explicit QuietImport(const std::filesystem::path& imports)
        : folder(std::make_shared<FixedFolderProvider>(imports)),
          provider(std::make_shared<QuietAnalysisProvider>()),
          qr([](const std::filesystem::path&) -> std::unique_ptr<QRDetector> {
              return std::make_unique<NoQRCodes>();
          }) {}
    Dependencies::Override<ImportFolderProviderKey> folder;
    Dependencies::Override<AnalysisProviderKey> provider;
    Dependencies::Override<QRDetectorFactoryKey> qr;
};

} // namespace vlm
