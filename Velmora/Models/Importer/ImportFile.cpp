/*
 * Keeps one imported file, named by folder and file name, with two cached results: its QR code and
 * its clip or image analysis. A load answers from the cached state when it can; otherwise it gets
 * the result and stores it through a setter, which signals a change. The QR code is also kept on
 * disk in a sidecar, while the analysis is fetched and removed through the provider. Background
 * analysis runs both loads in turn under a limit shared by the whole process. The coroutines call
 * shared_from_this, so an instance must be owned by a shared_ptr, as make returns it.
 */
#include "Velmora/Models/Importer/ImportFile.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Retry.h"
#include "TYObserver/NotificationCenter.h"
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "Velmora/Models/Importer/StoredName.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace vlm {

namespace {

constexpr int kLoadAttempts = 3;
constexpr double kRetryDelaySeconds = 1.0;

// One spelling for names that look alike: "é" may be stored as one code point or as "e" plus a
// combining accent, and both become the single code point here.
QString canonical(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

// Rethrowing is the only way to look inside an exception_ptr; what isn't a std::exception still
// gets a text, so logging a failure doesn't throw it again.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return "Cancelled";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Nothing when there is no sidecar, an empty string when there is an empty one. loadQrCode relies
// on the difference: the first means "not looked yet", the second "looked, no code".
std::optional<std::string> readSidecar(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    return readTextFile(file);
}

} // namespace

ImportFile::ImportFile(std::string folderName, std::string fileName)
    : m_analysisProvider(Dependencies::get<AnalysisProviderKey>()), m_importsFolder(importsFolder()),
      m_folderName(std::move(folderName)), m_fileName(std::move(fileName)) {}

ImportFile::~ImportFile() = default;

std::shared_ptr<ImportFile> ImportFile::make(std::string folderName, std::string fileName) {
    // The file and its count in one block: a project load makes one for every clip.
    struct Made final : ImportFile {
        Made(std::string folder, std::string file) : ImportFile(std::move(folder), std::move(file)) {}
    };
    return std::make_shared<Made>(std::move(folderName), std::move(fileName));
}

// Joins the three parts by hand in the usual case: "/imports", "day1" and "a.mov" give
// "/imports/day1/a.mov". The 128 is only spare room for the imports folder; a longer one makes the
// string grow.
std::string ImportFile::pathText() const {
    std::string text;
    text.reserve(m_folderName.size() + m_fileName.size() + 128);
    m_importsFolder->appendPathText(text);
    // Names that make the path operator do more than join (empty or absolute ones, a folder name ending in
    // a separator) take it.
    if (text.empty() || m_folderName.empty() || m_fileName.empty() || m_folderName.front() == '/' ||
        m_folderName.back() == '/' || m_fileName.front() == '/')
        return (std::filesystem::path(std::move(text)) / m_folderName / m_fileName).native();
    // Joined as text: each operator/ allocates the path's text and its list of parts again.
    if (text.back() != '/')
        text += '/';
    text += m_folderName;
    text += '/';
    text += m_fileName;
    return text;
}

std::filesystem::path ImportFile::path() const { return std::filesystem::path(pathText()); }

bool ImportFile::isVideo() const { return isVideoFileType(path()); }

// The comparison comes before the move, which empties the argument. The sidecar is written even
// when nothing changed, and before the signal, so a slot finds state and disk already updated.
void ImportFile::setQrState(QrState state) {
    const bool changed = !(state == m_qrState);
    m_qrState = std::move(state);
    persistQrState();
    if (changed)
        emit qrStateChanged();
}

// Comparing the kind as well catches a step from undetermined to failed, where neither side holds
// an analysis.
void ImportFile::setAnalysisState(AnalysisState state) {
    // Analyses are shared objects: the same object again is no change.
    const bool changed = state.kind != m_analysisState.kind || state.clip != m_analysisState.clip ||
                         state.image != m_analysisState.image;
    m_analysisState = std::move(state);
    if (changed)
        emit analysisStateChanged();
}

// The sidecar mirrors the state: text for a code, an empty file for none, no file otherwise. It is written
// whole so a crash never leaves half a link behind.
void ImportFile::persistQrState() const {
    const auto sidecar = importpaths::qrCodeFile(path());
    std::error_code ec;
    switch (m_qrState.kind) {
    case QrState::Kind::undetermined:
    case QrState::Kind::failed:
        // With no sidecar left, a later run starts undetermined and can detect again, so a failure
        // isn't remembered as "no code". The error code is ignored: the file is often absent
        // anyway.
        std::filesystem::remove(sidecar, ec);
        return;
    case QrState::Kind::none:
    case QrState::Kind::qr:
        try {
            importpaths::writeWhole(sidecar, m_qrState.text);
        } catch (const std::exception&) {
            // A sidecar that couldn't be written may still hold an earlier result; removing it
            // keeps the next run from reading that as current.
            std::filesystem::remove(sidecar, ec);
        }
        return;
    }
}

AsyncSemaphore& ImportFile::importAnalysisSemaphore() {
    // Function-local, so all files share the same four permits and the semaphore is made on first
    // use.
    static AsyncSemaphore semaphore(4);
    return semaphore;
}

// The file is passed as a parameter, not captured: parameters are copied into the coroutine frame,
// while captures would die with the temporary lambda at the first suspension. Nobody awaits the
// task; the frame's pointer keeps the file alive until it ends.
void ImportFile::startBackgroundAnalysis() {
    [](std::shared_ptr<ImportFile> self) -> QCoro::Task<void> { co_await self->runBackgroundAnalysis(); }(
        shared_from_this());
}

QCoro::Task<void> ImportFile::runBackgroundAnalysis() {
    auto self = shared_from_this();
    // Held to the end of the function, so one permit covers both loads of a file.
    auto permit = co_await importAnalysisSemaphore().acquire();
    co_await loadQrCode(true);
    if (isVideo())
        co_await loadClipAnalysis();
    else
        co_await loadImageAnalysis();
    // Reached after a failed detection or analysis too: those end as a failed state, not as an
    // exception.
    postNotification(importFileAnalysedNotification);
}

// A known result, also "no code", is returned without touching the disk; undetermined and failed
// look again. With analyseIfNeeded false only the sidecar is consulted, and without one the state
// becomes undetermined, even if it was failed.
QCoro::Task<std::optional<std::string>> ImportFile::loadQrCode(bool analyseIfNeeded) {
    auto self = shared_from_this();
    switch (m_qrState.kind) {
    case QrState::Kind::qr:
        co_return std::string(m_qrState.text); // copy: the task moves what it returns
    case QrState::Kind::none:
        co_return std::nullopt;
    case QrState::Kind::undetermined:
    case QrState::Kind::failed:
        break;
    }

    QrState next = QrState::undetermined();
    if (auto text = readSidecar(importpaths::qrCodeFile(path()))) {
        next = text->empty() ? QrState::none() : QrState::qr(std::move(*text));
    } else if (analyseIfNeeded) {
        std::exception_ptr error;
        try {
            auto detector = Dependencies::get<QRDetectorFactoryKey>()(path());
            auto code = co_await detector->fetchCode();
            next = code ? QrState::qr(std::move(*code)) : QrState::none();
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            VLM_LOGE("Failed to load QR Code");
            next = QrState::failed();
        }
    }
    // Passed as a copy, since next is still read below.
    setQrState(next);
    if (next.kind == QrState::Kind::qr)
        co_return std::string(next.text);
    co_return std::nullopt;
}

namespace {

// The shared load of both analysis kinds: three attempts 1 s apart, then `failed` unless a concurrent load won.
template <class Ref>
QCoro::Task<Ref> loadAnalysis(ImportFile& file, const char* operation, std::function<QCoro::Task<Ref>()> fetch,
                              std::function<Ref(const ImportFile::AnalysisState&)> loaded,
                              std::function<ImportFile::AnalysisState(Ref)> makeLoaded) {
    // The callbacks below refer to this string and to the parameters. They stay valid because all
    // live in this coroutine's frame until the retries are over. The file itself is only a
    // reference, kept alive by the caller's self.
    const std::string path = file.path().string();
    RetryOptions options;
    options.onFailure = [&](int attempt, int maxAttempts, std::exception_ptr error) {
        VLM_LOGE(fmt::format("Failed {} for {}. Attempt {}/{}, error: {}", operation, path, attempt, maxAttempts,
                             describe(error)));
    };
    options.onGivingUp = [&] { VLM_LOGE(fmt::format("All attempts failed {} for {}. Giving up", operation, path)); };
    std::exception_ptr error;
    try {
        // Named tasks and functions: GCC 12 destroys temporaries of a co_await expression twice.
        std::function<QCoro::Task<Ref>()> attempt = [fetch]() -> QCoro::Task<Ref> {
            auto fetching = fetch();
            Ref analysis = co_await std::move(fetching);
            // Throwing makes a null result count as a failed attempt, so it is retried and never
            // stored as loaded.
            if (!analysis)
                throw std::runtime_error("The analysis was empty");
            co_return analysis;
        };
        auto attempts = retry<Ref>(kLoadAttempts, kRetryDelaySeconds, attempt, options);
        Ref result = co_await std::move(attempts);
        file.setAnalysisState(makeLoaded(result));
        co_return result;
    } catch (...) {
        // The exception, a cancellation included, stops here: callers get a null analysis or one
        // loaded meanwhile.
        error = std::current_exception();
    }
    VLM_LOGE(fmt::format("Failed loading analysis for {}. Error: {}", path, describe(error)));
    // The state may have changed during the awaits. If another load of this file succeeded, its
    // result stays and is returned below instead of being replaced by failed.
    const auto kind = file.analysisState().kind;
    if (kind == ImportFile::AnalysisState::Kind::undetermined || kind == ImportFile::AnalysisState::Kind::failed)
        file.setAnalysisState(ImportFile::AnalysisState::failed());
    co_return loaded(file.analysisState());
}

} // namespace

// A file already loaded as an image answers null at once and keeps its state. A failed one is
// tried again, so calling this once more is how to retry.
QCoro::Task<ClipAnalysisRef> ImportFile::loadClipAnalysis() {
    auto self = shared_from_this();
    switch (m_analysisState.kind) {
    case AnalysisState::Kind::loadedClip:
        co_return ClipAnalysisRef(m_analysisState.clip);
    case AnalysisState::Kind::loadedImage:
        co_return ClipAnalysisRef();
    default:
        break;
    }
    // A named task: GCC 12 destroys the std::function temporaries of a co_await expression twice.
    auto loading = loadAnalysis<ClipAnalysisRef>(
        *this, "loadClipAnalysis", [this] { return fetchClipAnalysis(); },
        [](const AnalysisState& s) { return s.kind == AnalysisState::Kind::loadedClip ? s.clip : nullptr; },
        [](ClipAnalysisRef a) { return AnalysisState::loadedClip(std::move(a)); });
    co_return co_await std::move(loading);
}

QCoro::Task<FrameAnalysisRef> ImportFile::loadImageAnalysis() {
    auto self = shared_from_this();
    switch (m_analysisState.kind) {
    case AnalysisState::Kind::loadedImage:
        co_return FrameAnalysisRef(m_analysisState.image);
    case AnalysisState::Kind::loadedClip:
        co_return FrameAnalysisRef();
    default:
        break;
    }
    auto loading = loadAnalysis<FrameAnalysisRef>(
        *this, "loadImageAnalysis", [this] { return fetchImageAnalysis(); },
        [](const AnalysisState& s) { return s.kind == AnalysisState::Kind::loadedImage ? s.image : nullptr; },
        [](FrameAnalysisRef a) { return AnalysisState::loadedImage(std::move(a)); });
    co_return co_await std::move(loading);
}

// The permit is taken anew for each attempt and held until the provider answers, so a load waiting
// between retries doesn't block other loads of this file.
QCoro::Task<ClipAnalysisRef> ImportFile::fetchClipAnalysis() {
    auto self = shared_from_this();
    auto permit = co_await m_loadAnalysisSemaphor.acquire();
    auto analysing = m_analysisProvider->analysisForVideo(path());
    co_return co_await std::move(analysing);
}

QCoro::Task<FrameAnalysisRef> ImportFile::fetchImageAnalysis() {
    auto self = shared_from_this();
    auto permit = co_await m_loadAnalysisSemaphor.acquire();
    auto analysing = m_analysisProvider->analysisForImage(path());
    co_return co_await std::move(analysing);
}

// Doesn't start a load: until loadClipAnalysis has succeeded the result is null, which callers
// must check.
ClipAnalysisRef ImportFile::clipAnalysis() const {
    if (m_analysisState.kind == AnalysisState::Kind::loadedClip)
        return m_analysisState.clip;
    VLM_LOGE("returning empty clip analysis for " + path().string());
    return nullptr;
}

// The state is reset before the removal is awaited, so listeners stop using the analysis first.
// The file type picks the provider call, as the state no longer tells the kind. The QR code and
// its sidecar stay.
QCoro::Task<void> ImportFile::discardAnalysis() {
    auto self = shared_from_this();
    setAnalysisState(AnalysisState::undetermined());
    auto removing = isVideo() ? m_analysisProvider->removeAnalysisForVideo(path())
                              : m_analysisProvider->removeAnalysisForImage(path());
    co_await std::move(removing);
}

// Only the names are saved; the QR code comes back from its sidecar and the analysis through the
// provider.
nlohmann::json ImportFile::toJson() const {
    nlohmann::json json = nlohmann::json::object();
    json["folderName"] = storedName(m_folderName);
    json["fileName"] = storedName(m_fileName);
    return json;
}

std::shared_ptr<ImportFile> ImportFile::fromJson(const nlohmann::json& json) {
    auto name = [&](const char* key) {
        // The order matters: at() on a missing key would throw the JSON library's own exception
        // instead of a DecodingError.
        if (!json.is_object() || !json.contains(key) || !json.at(key).is_string())
            throw DecodingError(fmt::format("Imported file: missing \"{}\"", key));
        auto value = nameFromStored(json.at(key).get_ref<const std::string&>());
        // Both names are later joined into a path, so each must be a single path component.
        if (!value || !FileCopier::isSafeFileName(*value))
            throw DecodingError(fmt::format("Imported file: \"{}\" is not a file name", key));
        return std::move(*value);
    };
    auto folder = name("folderName");
    auto file = name("fileName");
    return make(std::move(folder), std::move(file));
}

// Compares names only; loaded results play no part.
bool ImportFile::sameFile(const ImportFile& other) const {
    return canonical(m_folderName) == canonical(other.m_folderName) &&
           canonical(m_fileName) == canonical(other.m_fileName);
}

// Hashes the same canonical names sameFile compares, so files equal there get equal hashes. The
// shifts and the constant make the order count: a plain a ^ b would be 0 whenever folder and file
// share a name.
std::size_t ImportFile::hash() const {
    const std::size_t a = qHash(canonical(m_folderName));
    const std::size_t b = qHash(canonical(m_fileName));
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

} // namespace vlm
