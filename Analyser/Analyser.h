// The application's way to the vision analysis of a media file: answers from the analysis cache when it holds an
// analysis of the same content made with the same models, otherwise has the vision service analyse the file
// straight into the cache file and reads it back. One request per cache file at a time, at most two video
// analyses in the service at once. Use on the main thread; keys are computed and the cache read on queues.
#pragma once

#include "AnalyserCache/AnalysisFileCache.h"
#include "TYHelpers/AsyncSemaphore.h"
#include "TYHelpers/SerialQueue.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

class XPCVisionClient;

struct AnalyserOptions {
    std::shared_ptr<XPCVisionClient> client; // empty: XPCVisionClient::shared()
    AnalysisCacheLimits limits;
    double stallTimeout = 60;
    double imageTimeout = 60;
    int videoPermits = 2;
};

class Analyser final : public AnalysisProvider, public std::enable_shared_from_this<Analyser> {
public:
    class Fail : public std::runtime_error {
    public:
        enum Case {
            analysisNotCreatedByLoader, // the service replied with success, the cache file is missing or damaged
            noModels,                   // the model folder holds no models: nothing can be analysed
        };
        explicit Fail(Case kind);
        Case kind() const { return m_kind; }

    private:
        Case m_kind;
    };

    using Options = AnalyserOptions;

    // Computes the model fingerprint once. A folder without models does not stop the program: it is logged
    // ("No models for fingerprint") and every analysis request fails with Fail::noModels.
    Analyser(std::filesystem::path modelFolder, std::filesystem::path cacheFolder, Options options = Options());

    // MD5 of the model names (sorted, joined by "_"); none without models.
    static std::optional<std::string> fingerprint(const std::filesystem::path& modelFolder);

    QCoro::Task<ClipAnalysisRef> analysisForVideo(std::filesystem::path path) override;
    QCoro::Task<FrameAnalysisRef> analysisForImage(std::filesystem::path path) override;
    QCoro::Task<ClipAnalysisRef> cachedAnalysisForVideo(std::filesystem::path path) override;
    QCoro::Task<void> removeAnalysisForVideo(std::filesystem::path path) override;
    QCoro::Task<void> removeAnalysisForImage(std::filesystem::path path) override;

    const std::filesystem::path& modelFolder() const { return m_modelFolder; }
    // None when the model folder held no models.
    AnalysisFileCache* fileCache() const { return m_fileCache.get(); }
    // Files whose turn is held or awaited now (an entry leaves with its last request).
    std::size_t turnCount() const { return m_turns.size(); }

private:
    class Turn;
    QCoro::Task<FileCacheKey> videoKey(std::filesystem::path path);
    QCoro::Task<FileCacheKey> imageKey(std::filesystem::path path);
    QCoro::Task<Turn> takeTurn(FileCacheKey key);
    template <class Record>
    QCoro::Task<std::shared_ptr<const Record>> request(FileCacheKey key, bool video,
                                                       std::function<QCoro::Task<void>()> serviceCall);
    XPCVisionClient& client() const;

    struct TurnEntry {
        std::shared_ptr<AsyncSemaphore> semaphore;
        int users = 0;
    };

    std::filesystem::path m_modelFolder;
    Options m_options;
    std::unique_ptr<AnalysisFileCache> m_fileCache;
    std::map<FileCacheKey, TurnEntry> m_turns;
    AsyncSemaphore m_analysisJobs;
    // Keys are computed one at a time off the main thread (a video key reads up to 1,000,000 bytes).
    SerialQueue m_keyQueue{"Analyser"};
};

// The container's live analysis provider: models beside the programs, cache in "<data folder>/analysis".
std::shared_ptr<Analyser> makeLiveAnalyser();

} // namespace vlm
