/*
 * Turns a media path into an analysis by way of a file cache, and calls the vision service only
 * when the cache has no answer. The path is first turned into a cache key on a serial queue, then
 * the shared request coroutine takes the key's turn, looks in the cache, calls the service and
 * reads the file it wrote. The map of turns is changed without a lock, so everything except key
 * computation has to run on one thread. Each public coroutine holds a shared pointer to its object
 * across its suspensions, so an Analyser must be owned by a shared_ptr.
 */
#include "Analyser/Analyser.h"

#include "Analyser/XPCVisionClient.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "AnalysisResults/FrameAnalysis.h"
#include "Mirelet/AnalysisLoader.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/Dependencies.h"

namespace vlm {

namespace {

const char* failText(Analyser::Fail::Case kind) {
    switch (kind) {
    case Analyser::Fail::analysisNotCreatedByLoader:
        return "The vision service reported success but left no readable analysis";
    case Analyser::Fail::noModels:
        return "No models for fingerprint";
    }
    return "analysis failed";
}

} // namespace

Analyser::Fail::Fail(Case kind) : std::runtime_error(failText(kind)), m_kind(kind) {}

// A request's hold on its file: given back however the request ends.
class Analyser::Turn {
public:
    Turn(Analyser* owner, FileCacheKey key) : m_owner(owner), m_key(std::move(key)) {}
    // Leaves the source without an owner, so of all the moved copies made while a turn travels out
    // of takeTurn only the last one gives it back.
    Turn(Turn&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)), m_key(std::move(other.m_key)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
        if (!m_owner)
            return;
        auto it = m_owner->m_turns.find(m_key);
        if (it == m_owner->m_turns.end())
            return;
        // Copied out of the entry, so the semaphore does not depend on the entry any more. The
        // count covers the holder and those waiting: with two requests the first to end brings it
        // from 2 to 1 and wakes the other, the second brings it to 0 and drops the entry, with
        // nobody left to wake.
        auto semaphore = it->second.semaphore;
        if (--it->second.users == 0)
            m_owner->m_turns.erase(it);
        else
            semaphore->signal();
    }

private:
    Analyser* m_owner;
    FileCacheKey m_key;
};

// The permits are read from the member, not from the parameter, which has been moved from by then.
// This relies on m_options being declared before m_analysisJobs.
Analyser::Analyser(std::filesystem::path modelFolder, std::filesystem::path cacheFolder, Options options)
    : m_modelFolder(std::move(modelFolder)), m_options(std::move(options)), m_analysisJobs(m_options.videoPermits) {
    // Without a fingerprint m_fileCache stays null, and that null is what the public methods test
    // before they compute a key.
    if (auto print = fingerprint(m_modelFolder))
        m_fileCache = std::make_unique<AnalysisFileCache>(std::move(cacheFolder), *print, m_options.limits);
    else
        VLM_LOGE("No models for fingerprint");
}

std::optional<std::string> Analyser::fingerprint(const std::filesystem::path& modelFolder) {
    return AnalysisLoader::fingerprint(modelFolder);
}

XPCVisionClient& Analyser::client() const {
    return m_options.client ? *m_options.client : *XPCVisionClient::shared();
}

// Needs a non-null m_fileCache. The queued job holds only a raw pointer to the cache, so the
// caller's own shared pointer to the Analyser has to last until the key is back.
QCoro::Task<FileCacheKey> Analyser::videoKey(std::filesystem::path path) {
    auto task = m_keyQueue.run([cache = m_fileCache.get(), path] { return cache->cacheKeyForVideo(path); });
    co_return co_await std::move(task);
}

QCoro::Task<FileCacheKey> Analyser::imageKey(std::filesystem::path path) {
    auto task = m_keyQueue.run([cache = m_fileCache.get(), path] { return cache->cacheKeyForImage(path); });
    co_return co_await std::move(task);
}

QCoro::Task<Analyser::Turn> Analyser::takeTurn(FileCacheKey key) {
    auto& entry = m_turns[key];
    if (!entry.semaphore)
        entry.semaphore = std::make_shared<AsyncSemaphore>(1);
    // Counted before waiting, so a holder that finishes meanwhile sees a remaining user and
    // signals instead of erasing the entry.
    ++entry.users;
    auto semaphore = entry.semaphore;
    Turn turn(this, key);
    auto wait = semaphore->wait();
    co_await std::move(wait);
    co_return turn;
}

// The road of one request: the file's turn, the cache, (for videos) a permit and the cache again, the service
// writing into the cache file, then the cache file read back.
template <class Record>
QCoro::Task<std::shared_ptr<const Record>> Analyser::request(FileCacheKey key, bool video,
                                                             std::function<QCoro::Task<void>()> serviceCall) {
    auto self = shared_from_this();
    auto turnTask = takeTurn(key);
    // Declared after self, so it is destroyed first: the turn goes back while the Analyser with
    // its map still exists, on a return as well as on an exception.
    Turn turn = co_await std::move(turnTask);
    const auto cached = [this, key]() -> QCoro::Task<std::shared_ptr<const Record>> {
        if constexpr (std::is_same_v<Record, ClipAnalysis>)
            return m_fileCache->cachedAnalysisForVideo(key);
        else
            return m_fileCache->cachedAnalysisForImage(key);
    };
    {
        // A request that waited for its turn usually finds here the file its predecessor has just
        // written, and returns without touching the service.
        auto lookup = cached();
        if (auto analysis = co_await std::move(lookup))
            co_return analysis;
    }
    // Declared outside the branch so that it lasts through the service call and the read back. For
    // an image it stays as constructed, since images do not count against the video limit.
    AsyncSemaphore::Permit permit;
    if (video) {
        auto permitTask = m_analysisJobs.acquire();
        permit = co_await std::move(permitTask);
        // Another request may have made the file while this one waited for a permit.
        auto lookup = cached();
        if (auto analysis = co_await std::move(lookup))
            co_return analysis;
    }
    auto call = serviceCall();
    co_await std::move(call);
    auto written = cached();
    auto analysis = co_await std::move(written);
    // A success reply alone is not enough: the result counts only once it has been read from the
    // cache file.
    if (!analysis)
        throw Fail(Fail::analysisNotCreatedByLoader);
    // Reached only after a new file was made; answers from the cache return earlier and start no
    // purge.
    m_fileCache->purgeInBackground();
    co_return analysis;
}

QCoro::Task<ClipAnalysisRef> Analyser::analysisForVideo(std::filesystem::path path) {
    auto self = shared_from_this();
    if (!m_fileCache)
        throw Fail(Fail::noModels);
    auto keyTask = videoKey(path);
    const FileCacheKey key = co_await std::move(keyTask);
    // The service writes straight to key.path, the same place the lookups in request read, so the
    // key must be the one used for the turn.
    auto task = request<ClipAnalysis>(key, true, [this, path, key] {
        return client().analyseVideo(path, key.path, m_options.stallTimeout);
    });
    co_return co_await std::move(task);
}

QCoro::Task<FrameAnalysisRef> Analyser::analysisForImage(std::filesystem::path path) {
    auto self = shared_from_this();
    if (!m_fileCache)
        throw Fail(Fail::noModels);
    auto keyTask = imageKey(path);
    const FileCacheKey key = co_await std::move(keyTask);
    auto task = request<FrameAnalysis>(key, false, [this, path, key] {
        // One limit for the whole call, unlike the video's, which restarts as progress is
        // reported.
        return client().analyseImage(path, key.path, m_options.imageTimeout);
    });
    co_return co_await std::move(task);
}

// Only looks: it takes no turn and no permit, never calls the service, and answers with an empty
// reference where analysisForVideo would throw for lack of models.
QCoro::Task<ClipAnalysisRef> Analyser::cachedAnalysisForVideo(std::filesystem::path path) {
    auto self = shared_from_this();
    if (!m_fileCache)
        co_return ClipAnalysisRef();
    auto keyTask = videoKey(path);
    const FileCacheKey key = co_await std::move(keyTask);
    auto cached = m_fileCache->cachedAnalysisForVideo(key);
    co_return co_await std::move(cached);
}

QCoro::Task<void> Analyser::removeAnalysisForVideo(std::filesystem::path path) {
    auto self = shared_from_this();
    if (!m_fileCache)
        co_return;
    auto keyTask = videoKey(path);
    const FileCacheKey key = co_await std::move(keyTask);
    auto removal = m_fileCache->remove(key);
    co_await std::move(removal);
}

QCoro::Task<void> Analyser::removeAnalysisForImage(std::filesystem::path path) {
    auto self = shared_from_this();
    if (!m_fileCache)
        co_return;
    auto keyTask = imageKey(path);
    const FileCacheKey key = co_await std::move(keyTask);
    auto removal = m_fileCache->remove(key);
    co_await std::move(removal);
}

std::shared_ptr<Analyser> makeLiveAnalyser() {
    return std::make_shared<Analyser>(AnalysisLoader::defaultModelFolder(),
                                      Dependencies::get<DataFolderKey>() / "analysis");
}

} // namespace vlm
