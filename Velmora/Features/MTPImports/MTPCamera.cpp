/*
 * Runs the automatic import of one camera: copy, verify, delete from the camera, close the
 * session. A loaded status moves a waiting entry to ready, which posts doImportAndDelete; that
 * admits one run at a time and wakes those waiting in importFinished. Nothing is deleted until
 * each copy has matched by size and by a second read from the camera. The coroutines resume
 * between steps, so a disconnect can arrive midway and is checked for before each file. Failures
 * inside the import's try block meet in one clean-up at the end of runImport.
 */
#include "Velmora/Features/MTPImports/MTPCamera.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "Velmora/Models/Importer/MainHardDrive.h"

#include <QCryptographicHash>
#include <QFile>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vlm {

namespace {

// Feeds the file to the hash from the device instead of loading it whole. The result is lower-case
// hex and is compared as text with the camera's digest. A failure to open and a failed read give
// the same message.
std::string fileMd5(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        throw ImportVerifier::Fail("Imported file missing: " + path.filename().string());
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&file))
        throw ImportVerifier::Fail("Imported file missing: " + path.filename().string());
    return md5.result().toHex().toStdString();
}

// "Café.MP4" and "CAFE.mp4" both become "cafe.mp4". The result serves for comparison only; files
// keep their own names on disk.
QString folded(const std::string& name) {
    // Case-, accent- and width-insensitive: compatibility decomposition, marks dropped, case folded.
    const auto decomposed = QString::fromStdString(name).normalized(QString::NormalizationForm_KD);
    QString out;
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

} // namespace

// Stops at the first entry that fails. The error_code overloads turn file system errors into Fail,
// so the message names the file.
void ImportVerifier::verify() const {
    for (const auto& entry : entries) {
        const auto path = folderPath / entry.filename;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            throw Fail("Imported file missing: " + entry.filename);
        const auto size = std::filesystem::file_size(path, ec);
        if (ec)
            throw Fail("Imported file missing: " + entry.filename);
        if (size != entry.expectedSize)
            throw Fail(fmt::format("Verification failed for {}: expected {} bytes, got {}", entry.filename,
                                   entry.expectedSize, size));
    }
}

// The text field depends on the kind: a file name for fileTooLarge, a message for error.
std::string MTPCamera::State::displayText() const {
    switch (kind) {
    case Kind::fileTooLarge: return "File too large: " + text + ". Import via SD card reader.";
    case Kind::error: return "Error: " + text;
    case Kind::waiting: return "Connecting...";
    case Kind::empty: return "Connected - no files to import";
    case Kind::autoImportDisabled: return "Auto import is disabled";
    case Kind::ready: return "Ready to import";
    case Kind::importing: return "Importing : DO NOT DISCONNECT!";
    case Kind::deleted: return "Imported & Deleted";
    case Kind::ejected: return "Ejected";
    }
    return {};
}

std::string MTPCamera::State::displayColor() const {
    switch (kind) {
    case Kind::fileTooLarge:
    case Kind::error: return "red";
    case Kind::autoImportDisabled: return "blue";
    case Kind::importing: return "orange";
    case Kind::deleted: return "green";
    default: return {};
    }
}

namespace {
// Kept apart from the exception so that updateReadyState can show the same wording without
// throwing.
const char* failText(MTPCamera::Fail::Case c) {
    switch (c) {
    case MTPCamera::Fail::Case::cameraDisconnected: return "Camera disconnected during operation";
    case MTPCamera::Fail::Case::insufficientDiskSpace: return "Insufficient space on this computer for imports";
    case MTPCamera::Fail::Case::duplicateFileNamesInMultipleFolders:
        return "Duplicate file names in multiple folders. Please import manually.";
    case MTPCamera::Fail::Case::missingCameraIdentifier:
        return "Camera serial number unavailable. Please import via SD card reader.";
    }
    return "";
}
} // namespace

MTPCamera::Fail::Fail(Case c) : std::runtime_error(failText(c)), m_case(c) {}

std::chrono::seconds MTPCamera::disconnectedRetention() {
    static const auto retention = Build::isDebug ? std::chrono::seconds(5) : std::chrono::seconds(30);
    return retention;
}

MTPCamera::MTPCamera(CameraRef camera) : m_camera(std::move(camera)) {}

// The entry owns the camera and the camera holds this callback, so a strong capture would form a
// cycle and neither would be freed.
std::shared_ptr<MTPCamera> MTPCamera::make(CameraRef camera) {
    auto entry = std::shared_ptr<MTPCamera>(new MTPCamera(std::move(camera)));
    std::weak_ptr<MTPCamera> weak = entry;
    entry->m_camera->onStatusChanged = [weak](const CameraStatus& status) {
        if (auto e = weak.lock())
            e->statusChanged(status);
    };
    // The camera may have reached a status before the callback was set, so the current one is
    // replayed. This must come after the shared_ptr exists, because updateReadyState calls
    // shared_from_this().
    entry->statusChanged(entry->m_camera->status());
    return entry;
}

void MTPCamera::setState(State value) {
    if (value == m_state)
        return;
    m_state = std::move(value);
    emit stateChanged();
}

void MTPCamera::setDisconnectedAt(std::optional<std::chrono::system_clock::time_point> value) {
    if (value == m_disconnectedAt)
        return;
    m_disconnectedAt = value;
    emit disconnectedAtChanged();
}

void MTPCamera::setImportProgress(std::shared_ptr<TYProgress> value) {
    if (value == m_importProgress)
        return;
    m_importProgress = std::move(value);
    emit importProgressChanged();
}

void MTPCamera::statusChanged(const CameraStatus& status) {
    using S = CameraStatus::State;
    using K = State::Kind;
    switch (status.state) {
    case S::loaded:
        // Only a waiting entry reacts, so a repeated loaded report cannot start a second import or
        // overwrite a final state.
        if (m_state.kind == K::waiting)
            updateReadyState();
        break;
    case S::disconnected:
        setDisconnectedAt(Dependencies::get<ClockKey>()->now());
        // A disconnect while importing is an error. Waiting, ready, empty, too large and auto
        // import disabled become ejected, while error, deleted and ejected stay as they are, so
        // the outcome remains readable.
        if (m_state.kind == K::importing)
            setState(State::error("Camera disconnected during import"));
        else if (m_state.kind != K::error && m_state.kind != K::deleted && m_state.kind != K::ejected)
            setState(State::of(K::ejected));
        break;
    case S::error:
        // Past waiting, a status error leaves the state alone; a running import reports its own
        // failure.
        if (m_state.kind == K::waiting)
            setState(State::error(status.error.description()));
        break;
    default:
        break;
    }
}

// The first check that applies decides the state, and only the last one, ready, starts an import.
// One oversized file therefore holds back the whole camera, not just that file.
void MTPCamera::updateReadyState() {
    using K = State::Kind;
    if (!m_camera->id()) {
        setState(State::error(failText(Fail::Case::missingCameraIdentifier)));
        return;
    }
    for (const auto& file : m_camera->files())
        if (file->size() > largestImportableFile) {
            setState(State{K::fileTooLarge, file->name()});
            return;
        }
    VLM_LOGI(fmt::format("MTPCamera file count: {}", m_camera->files().size()));
    if (m_camera->files().empty()) {
        setState(State::of(K::empty));
        return;
    }
    if (m_importListVM && m_importListVM->autoImportTemporarilyDisabled()) {
        setState(State::of(K::autoImportDisabled));
        return;
    }
    setState(State::of(K::ready));
    // Starts after the creating code has finished on the main thread, so it sees the import list.
    auto self = shared_from_this();
    postToMain([self] { auto task = self->doImportAndDelete(); (void)task; });
}

// Returns at once when no import is running. Otherwise it ends when the import ends, whether that
// succeeded or failed; the caller must read the state to tell.
QCoro::Task<void> MTPCamera::importFinished() {
    if (!m_importRunning)
        co_return;
    auto done = std::make_shared<Completion>();
    m_importWaiters.push_back(done);
    auto waiting = done->wait();
    co_await waiting;
}

QCoro::Task<void> MTPCamera::doImportAndDelete() {
    auto self = shared_from_this(); // the running import keeps its entry
    if (m_importRunning)
        co_return; // one import per camera entry
    m_importRunning = true;
    auto run = runImport();
    co_await std::move(run);
    m_importRunning = false;
    // The list is taken out before anyone is woken, and clear() makes the moved-from vector surely
    // empty for the next run. finish() only posts the resumption, so no waiter runs inside this
    // loop.
    auto waiters = std::move(m_importWaiters);
    m_importWaiters.clear();
    for (auto& w : waiters)
        w->finish();
}

// Sorts by size, then appends the entries at even positions and inserts those at odd positions in
// the middle of what is there. Sizes 1 to 5 grow as [1], [2,1], [2,1,3], [2,4,1,3], [2,4,1,3,5].
// Each entry appears exactly once.
std::vector<MTPCamera::FileManifestEntry> MTPCamera::copyOrder(const std::vector<FileManifestEntry>& manifest) {
    auto sorted = manifest;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.expectedSize < b.expectedSize; });
    std::vector<FileManifestEntry> order;
    for (std::size_t p = 0; p < sorted.size(); ++p) {
        if (p % 2 == 0)
            order.push_back(sorted[p]);
        else
            order.insert(order.begin() + std::ptrdiff_t(order.size() / 2), sorted[p]);
    }
    return order;
}

// All copies land in one folder, and their hashes are keyed by name, so names must be unique even
// across camera folders. "GX01.MP4" and "gx01.mp4" fold to one name, and 1 < 2 reports a
// duplicate.
bool MTPCamera::hasDuplicateNames(const std::vector<FileManifestEntry>& manifest) {
    std::set<QString> names;
    for (const auto& e : manifest)
        names.insert(folded(e.cameraFile->name()));
    return names.size() < manifest.size();
}

QCoro::Task<void> MTPCamera::runImport() {
    using K = State::Kind;
    // Without an import list nothing is started and the state is left as it was.
    if (!m_importListVM)
        co_return;
    setState(State::of(K::importing));
    setImportProgress(TYProgress::make(0, 0));
    auto folder = ImportFolder::make(std::nullopt);
    // Names the file being copied or hashed, and is empty at other times. The clean-up deletes
    // that file, so it must be reset once the copy is complete and listed.
    std::optional<std::string> failedFile;
    std::vector<std::string> allNames;
    std::exception_ptr failure;
    try {
        if (!m_camera->id())
            throw Fail(Fail::Case::missingCameraIdentifier);
        // Unknown free space does not stop the import; only a known value below the minimum does.
        if (auto free = MainHardDrive::diskFreeSpace(); free && *free < MainHardDrive::minimumFreeBytesForImport)
            throw Fail(Fail::Case::insufficientDiskSpace);
        std::vector<FileManifestEntry> manifest;
        for (const auto& file : m_camera->files())
            manifest.push_back({file, file->size()});
        // The returns here and for a zero size come before the folder joins the list or its
        // directory is created below, so they need no clean-up beyond the session and the
        // progress.
        if (manifest.empty()) {
            setState(State::error("No files to import"));
            startSessionClose();
            setImportProgress(nullptr);
            co_return;
        }
        for (const auto& e : manifest)
            if (e.expectedSize == 0) {
                setState(State::error("File " + e.cameraFile->name() + " has zero size \u2014 cannot safely import"));
                startSessionClose();
                setImportProgress(nullptr);
                co_return;
            }
        if (hasDuplicateNames(manifest))
            throw Fail(Fail::Case::duplicateFileNamesInMultipleFolders);
        const auto order = copyOrder(manifest);
        std::uint64_t total = 0;
        for (const auto& e : order) {
            allNames.push_back(e.cameraFile->name());
            // The bytes required equal the sum of the expected sizes added as done after each
            // file: 100 and 300 make 400 required, then 100 and 300 done.
            total += e.expectedSize;
        }
        VLM_LOGI(fmt::format("MTPCamera: Starting import of {} files from {}", order.size(), m_camera->name()));
        m_importListVM->add(folder);
        m_importProgress->addChild(folder->copyProgress());
        folder->copyProgress()->addRequired(std::int64_t(total));
        const auto dir = folder->path();
        std::filesystem::create_directories(dir);
        // What is being copied, as every import records it: a start after a crash finishes the folder when
        // every file landed, or reports it.
        {
            std::string names;
            for (const auto& e : order)
                names += importpaths::escapeName(e.cameraFile->name()) + "\n";
            importpaths::writeWhole(dir / ImportFolder::inProgressMarker, names);
        }
        // Remembers each copy's hash for the comparison with the camera, so the copies need not be
        // read from disk again.
        std::map<std::string, std::string> copyMd5s;
        std::string checksumLines;
        for (const auto& e : order) {
            // Each wait below lets other main-thread work run, including a disconnect, so this is
            // asked anew for each file.
            if (isDisconnected())
                throw Fail(Fail::Case::cameraDisconnected);
            failedFile = e.cameraFile->name();
            auto copy = e.cameraFile->copy(dir);
            co_await std::move(copy);
            // Each landed copy is listed with its MD5 as it lands, as the card importer does.
            const auto path = dir / e.cameraFile->name();
            auto hashCopy = m_verifyQueue.run([path] { return fileMd5(path); });
            const auto copyMd5 = co_await std::move(hashCopy);
            copyMd5s[e.cameraFile->name()] = copyMd5;
            checksumLines += importpaths::checksumLine(copyMd5, e.cameraFile->name());
            // The whole list is rewritten each time, so it names only files whose copy and hash
            // have finished.
            importpaths::writeWhole(dir / ImportFolder::checksumsName, checksumLines);
            failedFile.reset();
            folder->copyProgress()->addDone(std::int64_t(e.expectedSize));
            auto file = ImportFile::make(folder->folderName(), e.cameraFile->name());
            file->startBackgroundAnalysis();
            auto files = folder->files();
            files.push_back(std::move(file));
            folder->setFiles(std::move(files));
            VLM_LOGI("MTPCamera: Copied " + e.cameraFile->name());
        }
        ImportVerifier verifier;
        verifier.folderPath = dir;
        for (const auto& e : manifest)
            verifier.entries.push_back({e.cameraFile->name(), e.expectedSize});
        // The lambda takes its own copy of the verifier, so the queue works on nothing that
        // belongs to this coroutine.
        auto sizes = m_verifyQueue.run([verifier] { verifier.verify(); });
        co_await std::move(sizes);
        // Sizes can agree while bytes do not: each copy is hashed and compared with a second read from the
        // camera before anything may be deleted there.
        for (const auto& e : manifest) {
            if (isDisconnected())
                throw Fail(Fail::Case::cameraDisconnected);
            // The loop copied the same entries in another order, so each name in the manifest has
            // a hash here.
            const auto copyMd5 = copyMd5s.at(e.cameraFile->name());
            auto hashCamera = m_camera->readDigest(e.cameraFile);
            const auto cameraMd5 = co_await std::move(hashCamera);
            if (copyMd5 != cameraMd5)
                throw DAVeviError::contentMismatch(e.cameraFile->name());
        }
        VLM_LOGI(fmt::format("MTPCamera: All {} files verified", manifest.size()));
        // Reached only when all sizes and hashes agree. If the deletion below fails, the catch
        // still runs: the copies stay, but the folder is marked as failed.
        folder->setImported(true);
        folder->writeMarker(false);
        auto deletion = deleteFiles(manifest);
        co_await std::move(deletion);
        setState(State::of(K::deleted));
        VLM_LOGI("MTPCamera: Import and delete complete for " + m_camera->name());
        startSessionClose();
        setImportProgress(nullptr);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    const auto message = errorDescription(failure);
    VLM_LOGE("MTPCamera: Import failed: " + message);
    // Replaces the text set by a disconnect during the import with the error that actually ended
    // it.
    setState(State::error(message));
    std::error_code ec;
    if (failedFile) {
        // A failed copy leaves a partial file that must not pass for footage.
        const auto partial = folder->path() / *failedFile;
        std::filesystem::remove(partial, ec);
    }
    // With five files and a failure on the third, two copies stay, the partial one is gone, and
    // the error file receives all five names and the two copied. If the first fails, the folder
    // leaves the list and its directory is removed.
    if (!folder->files().empty()) {
        std::vector<std::string> copied;
        for (const auto& f : folder->files())
            copied.push_back(f->fileName());
        folder->writeErrorFile(failedFile, allNames, copied, failure);
        folder->markImportFailed();
    } else {
        // Checked again because the list may have gone away during the waits.
        if (m_importListVM)
            m_importListVM->remove(folder);
        std::filesystem::remove_all(folder->path(), ec);
    }
    startSessionClose();
    setImportProgress(nullptr);
}

// Deletes one file after another and stops at the first error, leaving the rest on the camera. The
// manifest is taken by value so that it lives in the coroutine across the waits.
QCoro::Task<void> MTPCamera::deleteFiles(std::vector<FileManifestEntry> manifest) {
    if (isDisconnected())
        throw Fail(Fail::Case::cameraDisconnected);
    for (const auto& e : manifest) {
        auto deletion = e.cameraFile->remove();
        co_await std::move(deletion);
        VLM_LOGI("MTPCamera: Deleted " + e.cameraFile->name() + " from camera");
    }
}

// Posted to the event loop, so the caller finishes its own state changes first. The weak reference
// means a pending close does not keep the entry alive.
void MTPCamera::startSessionClose() {
    std::weak_ptr<MTPCamera> weak = weak_from_this();
    postToMain([weak] {
        if (auto self = weak.lock()) {
            auto task = self->closeCameraSession();
            (void)task;
        }
    });
}

QCoro::Task<void> MTPCamera::closeCameraSession() {
    if (isDisconnected())
        co_return;
    // After the wait only this local is used, not the entry, which may be gone by then.
    auto camera = m_camera;
    std::exception_ptr error;
    try {
        auto close = camera->closeSession();
        co_await std::move(close);
    } catch (...) {
        error = std::current_exception();
    }
    // A failed close is only logged, so the import's outcome stays on display.
    if (error)
        VLM_LOGW("MTPCamera: Failed to close session for " + camera->name() + ": " + errorDescription(error));
    else
        VLM_LOGI("MTPCamera: Closed session for " + camera->name());
}

} // namespace vlm
