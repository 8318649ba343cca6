/*
 * Keeps one import folder's state on the main thread and reads that state back from disk after a
 * restart. The folder name carries the import date, while marker files, an error report and a
 * checksum list record how far the copy got. Files enter through setFiles() or appendFile(), which
 * also recompute the media kind; state() then derives the workflow stage from each file's QR and
 * analysis results and updates the progress objects on the way. At start-up unallocatedFolders()
 * checks each directory, cleans up or recovers what an interrupted copy left, and only then loads
 * the files, so recovery has to come before loading.
 */
#include "Velmora/Models/Importer/ImportFolder.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/FileError.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include <QDateTime>
#include <QLocale>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

namespace {

// Used both to write and to parse folder names, so changing it makes existing folders' dates
// unreadable, and a folder without a readable date never counts as stale.
const QString kFolderDatePattern = QStringLiteral("yyyy_MMdd_HHmm");

// The application speaks English whatever the machine's language.
QLocale englishLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

// Yields local time, which is what folder names hold; anything below a millisecond is cut off.
QDateTime localDateTime(std::chrono::system_clock::time_point t) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::chrono::system_clock::time_point now() { return Dependencies::get<ClockKey>()->now(); }

} // namespace

// The constructor is private, so instances come from make() and makeExisting() and are held by a
// shared_ptr from the start; the coroutines below need that for shared_from_this().
ImportFolder::ImportFolder(std::string folderName, std::optional<std::string> placeholderCustomerName)
    : m_id(QUuid::createUuid()), m_folderName(std::move(folderName)),
      m_placeholderCustomerName(std::move(placeholderCustomerName)), m_copyProgress(TYProgress::make(0, 0)),
      m_qrProgress(TYProgress::make(0, 0)), m_analysisProgress(TYProgress::make(0, 0)),
      m_importsFolder(importsFolder()) {}

ImportFolder::~ImportFolder() = default;

std::shared_ptr<ImportFolder> ImportFolder::make(std::optional<std::string> placeholderCustomerName) {
    return std::shared_ptr<ImportFolder>(new ImportFolder(makeFolderName(), std::move(placeholderCustomerName)));
}

std::shared_ptr<ImportFolder> ImportFolder::makeExisting(std::string folderName) {
    return std::shared_ptr<ImportFolder>(new ImportFolder(std::move(folderName), std::nullopt));
}

// At 14:07 on 5 March 2024 this gives "2024_0305_1407#" and then the UUID. The date stops at the
// minute, so the UUID is what keeps two imports of the same minute apart.
std::string ImportFolder::makeFolderName() {
    const QString date = localDateTime(now()).toString(kFolderDatePattern);
    return (date + "#" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()).toStdString();
}

std::filesystem::path ImportFolder::path() const { return m_importsFolder->path() / m_folderName; }

// Like the other setters here, it stores the value before emitting, so a slot that reads the
// property back sees the new value, and an equal value emits nothing.
void ImportFolder::setConverted(bool value) {
    if (m_converted == value)
        return;
    m_converted = value;
    emit convertedChanged();
}

void ImportFolder::setConversionError(std::optional<std::string> value) {
    if (m_conversionError == value)
        return;
    m_conversionError = std::move(value);
    emit conversionErrorChanged();
}

void ImportFolder::setImported(bool value) {
    if (m_imported == value)
        return;
    m_imported = value;
    emit importedChanged();
}

void ImportFolder::setNeedsIntervention(bool value) {
    if (m_needsIntervention == value)
        return;
    m_needsIntervention = value;
    emit needsInterventionChanged();
}

void ImportFolder::setKind(Kind value) {
    if (m_kind == value)
        return;
    m_kind = value;
    emit kindChanged();
}

void ImportFolder::setFiles(std::vector<ImportFileRef> files) {
    // Compared before the move, as `files` is empty afterwards. sameFile() ignores states, so the
    // new objects are stored even when the lists match; otherwise the folder would keep the old
    // objects with their old states.
    const bool same = files.size() == m_files.size() &&
                      std::equal(files.begin(), files.end(), m_files.begin(),
                                 [](const ImportFileRef& a, const ImportFileRef& b) { return a->sameFile(*b); });
    m_files = std::move(files);
    if (!same)
        emit filesChanged();
    updateKind();
}

void ImportFolder::appendFile(ImportFileRef file) {
    m_files.push_back(std::move(file));
    emit filesChanged();
    updateKind();
}

// qrCheckComplete() calls this on each pass once all codes are settled; the equality test keeps
// those repeats from signalling again.
void ImportFolder::setQrInfos(std::optional<std::vector<QRInfo>> value) {
    if (m_qrInfos == value)
        return;
    m_qrInfos = std::move(value);
    emit qrInfosChanged();
}

void ImportFolder::loadFiles() {
    std::vector<ImportFileRef> files;
    for (const auto& entry : lsUnsorted(path())) {
        if (!importpaths::isSupported(entry))
            continue;
        auto file = ImportFile::make(m_folderName, entry.filename().string());
        file->startBackgroundAnalysis();
        files.push_back(std::move(file));
    }
    setFiles(std::move(files));
    // Set after the files are in place, so a slot on importedChanged already finds them and
    // state() can move past importing.
    setImported(true);
}

void ImportFolder::markImportFailed() {
    setImported(true);
    setNeedsIntervention(true);
    setConversionError(std::string(importFailedText));
}

void ImportFolder::updateKind() { setKind(kind(m_files)); }

// Yields only undetermined, images, videos or error. The handcam and external kinds come in
// through setKind() and last until the next updateKind(), which overwrites them. An empty list
// gives undetermined.
ImportFolder::Kind ImportFolder::kind(const std::vector<ImportFileRef>& files) {
    int images = 0;
    int videos = 0;
    for (const auto& file : files) {
        const auto p = file->path();
        images += isImageFileType(p) ? 1 : 0;
        videos += isVideoFileType(p) ? 1 : 0;
    }
    if (images > 0 && videos > 0) {
        VLM_LOGE("Both movies and images in selection");
        return Kind::error;
    }
    if (images == 0 && videos == 0) {
        VLM_LOGE("Neither movies, nor images in selection");
        return Kind::undetermined;
    }
    return videos > 0 ? Kind::videos : Kind::images;
}

std::string ImportFolder::image(Kind kind) {
    switch (kind) {
    case Kind::undetermined:
        return {};
    case Kind::images:
        return "camera";
    case Kind::videos:
        return "film";
    case Kind::videoHandcam:
        return "handcam";
    case Kind::videoExternal:
        return "video";
    case Kind::error:
        return "exclamationmark.triangle";
    }
    return {};
}

// The report on disk is the lasting record of a failure, so it is still found after a restart; an
// error while looking counts as no report.
bool ImportFolder::importFailed() const {
    std::error_code ec;
    return std::filesystem::exists(path() / errorReportName, ec);
}

// The part before '#' is parsed as local time, or the whole name when there is no '#'.
// "2024_0305_1407#…" gives 14:07 on 5 March 2024; a name that does not fit the pattern gives
// nothing.
std::optional<std::chrono::system_clock::time_point> ImportFolder::parseFolderDate(const std::string& folderName) {
    const auto hash = folderName.find('#');
    const QString piece = QString::fromStdString(folderName.substr(0, hash));
    const QDateTime date = QDateTime::fromString(piece, kFolderDatePattern);
    if (!date.isValid())
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

std::optional<std::chrono::system_clock::time_point> ImportFolder::importDate() const {
    return parseFolderDate(path().filename().string());
}

// An import of today shows only its time, as in "2:07:00 PM"; any other day shows "Mar 5, 2:07
// PM", without the year.
std::string ImportFolder::importDateDescription() const {
    const auto date = importDate();
    if (!date)
        return "Unable to parse import date";
    const QDateTime when = localDateTime(*date);
    const QLocale locale = englishLocale();
    if (when.date() == localDateTime(now()).date())
        return locale.toString(when.time(), QStringLiteral("h:mm:ss AP")).toStdString();
    return locale.toString(when, QStringLiteral("MMM d, h:mm AP")).toStdString();
}

void ImportFolder::writeMarker(bool filesAllocated) const {
    const auto marker = path() / (filesAllocated ? allocatedMarker : finishedMarker);
    // Opened without O_TRUNC, so an existing marker keeps its content and only its times change.
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Could not write " + marker.string());
    // The times come from the injected clock, not the system's. They are split into whole seconds
    // and the rest: 1700000000.25 s becomes 1700000000 s and 250000000 ns.
    const auto t = now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t);
    const timespec times[2] = {
        {seconds.count(), long(std::chrono::duration_cast<std::chrono::nanoseconds>(t - seconds).count())},
        {seconds.count(), long(std::chrono::duration_cast<std::chrono::nanoseconds>(t - seconds).count())}};
    const int touched = ::futimens(fd, times);
    // Saved before close(), which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (touched != 0)
        throw std::system_error(err, std::generic_category(), "Could not touch " + marker.string());
    // The in-progress marker goes only once the finished one exists. If the process dies between
    // the two steps both remain, and unallocatedFolder() lets the finished one win.
    if (!filesAllocated) {
        std::error_code ec;
        std::filesystem::remove(path() / inProgressMarker, ec);
    }
}

bool ImportFolder::hasMarker(bool filesAllocated) const {
    std::error_code ec;
    return std::filesystem::exists(path() / (filesAllocated ? allocatedMarker : finishedMarker), ec);
}

// Besides answering, it updates the QR progress and, once all files are settled, the QR infos.
// With three files of which two are settled, progress reads 2 of 3 and the answer is false. A
// failed detection counts as settled, so it does not hold the folder back; an empty folder is
// never complete.
bool ImportFolder::qrCheckComplete() {
    if (m_files.empty()) {
        m_qrProgress->setRequired(0);
        return false;
    }
    std::int64_t settled = 0;
    for (const auto& file : m_files)
        settled += file->qrSettled() ? 1 : 0;
    m_qrProgress->setRequired(std::int64_t(m_files.size()));
    m_qrProgress->setDone(settled);
    if (settled < std::int64_t(m_files.size()))
        return false;
    std::vector<QRInfo> infos;
    for (const auto& file : m_files) {
        if (!file->hasQrCode())
            continue;
        // Codes that QRInfo cannot parse are left out, so there may be fewer infos than files with
        // a code.
        if (auto info = QRInfo::fromCode(file->qrState().text))
            infos.push_back(std::move(*info));
    }
    if (!infos.empty())
        setQrInfos(std::move(infos));
    return true;
}

// A failed analysis counts as done too, so one unreadable file cannot keep the folder in the
// analysing state.
bool ImportFolder::analysisComplete() {
    if (m_files.empty()) {
        m_analysisProgress->setRequired(0);
        return false;
    }
    std::int64_t settled = 0;
    for (const auto& file : m_files)
        settled += file->analysed() ? 1 : 0;
    m_analysisProgress->setRequired(std::int64_t(m_files.size()));
    m_analysisProgress->setDone(settled);
    return settled == std::int64_t(m_files.size());
}

// Not a plain getter: it runs the checks that refresh progress and QR infos. The stages are tested
// in order, so analysis progress is not updated here until every QR code is settled.
ImportFolder::State ImportFolder::state() {
    if (m_files.empty())
        return State::empty;
    if (!m_imported)
        return State::importing;
    if (!qrCheckComplete())
        return State::processingQRs;
    return analysisComplete() ? State::ready : State::analysing;
}

QCoro::Task<bool> ImportFolder::imagesShareOneQRCode() {
    // Keeps the folder alive while the coroutine is suspended, even if all other owners let go.
    auto self = shared_from_this();
    if (m_files.size() < 2)
        co_return false;
    // Iterates over a copy, because m_files can change during a co_await and that would invalidate
    // the iterators.
    const auto files = m_files;
    std::set<std::string> codes;
    for (const auto& file : files) {
        if (auto code = co_await file->loadQrCode(true))
            codes.insert(*code);
        // A second distinct code settles the answer, so the remaining files are not loaded.
        if (codes.size() >= 2)
            co_return false;
    }
    co_return true;
}

// Accepts 2 to 17 videos with at most one that shows a code. Repeats count here, unlike in
// imagesShareOneQRCode(): two videos showing the same code give false. Up to five videos need
// exactly one code, while six or more also pass with none, so four videos without a code fail and
// eight pass.
QCoro::Task<bool> ImportFolder::videosLookLikeOneJump() {
    auto self = shared_from_this();
    const auto count = m_files.size();
    if (count < 2 || count > 17)
        co_return false;
    const auto files = m_files;
    std::vector<std::string> codes;
    for (const auto& file : files) {
        if (auto code = co_await file->loadQrCode(true))
            codes.push_back(*code);
        if (codes.size() >= 2)
            co_return false;
    }
    if (count <= 5)
        co_return codes.size() == 1;
    co_return true;
}

std::map<std::string, std::string> ImportFolder::checksums() const {
    return importpaths::readChecksumList(path() / checksumsName);
}

namespace {

// symlink_status() does not follow links, so a symbolic link under that name does not count as a
// landed file; neither does a name that cannot be examined.
bool landedUnder(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / name, ec));
}

} // namespace

std::vector<std::shared_ptr<ImportFolder>> ImportFolder::unallocatedFolders() {
    std::vector<std::shared_ptr<ImportFolder>> folders;
    for (const auto& entry : lsUnsorted(importsFolder()->path())) {
        std::error_code ec;
        if (!std::filesystem::is_directory(entry, ec))
            continue;
        if (auto folder = unallocatedFolder(entry.filename().string()))
            folders.push_back(std::move(folder));
    }
    return folders;
}

std::shared_ptr<ImportFolder> ImportFolder::unallocatedFolder(const std::string& folderName) {
    // The name is joined to the imports path and files below it get deleted, so it is checked
    // before anything touches the disk.
    if (!FileCopier::isSafeFileName(folderName))
        return nullptr;
    auto folder = makeExisting(folderName);
    if (folder->hasMarker(true)) {
        folder->tidyInterruptedAddition();
        return nullptr;
    }
    // The comparison is strict, so a folder exactly 15 days old is still offered. Marking it
    // allocated makes later starts stop at the check above; if the marker cannot be written, the
    // folder is skipped now and tried again next time.
    if (const auto date = folder->importDate(); date && *date < now() - staleAge) {
        VLM_LOGI("Folder not allocated and is stale. Auto marking imported: " + folderName);
        try {
            folder->writeMarker(true);
        } catch (const std::exception&) {
        }
        return nullptr;
    }
    folder->removeLeftoverTemporaries();
    std::error_code ec;
    // With the finished marker there, the import had ended: what was under way was an Add File.
    if (folder->hasMarker(false))
        folder->tidyInterruptedAddition();
    else if (std::filesystem::exists(folder->path() / inProgressMarker, ec))
        folder->recoverInterruptedImport();
    // Comes after the recovery, so that only files that survived it are listed and analysed.
    folder->loadFiles();
    if (folder->files().empty())
        return nullptr;
    // Checked after the recovery, which may itself have just written the report. loadFiles()
    // leaves the intervention flag alone, so markImportFailed() has to set it.
    if (folder->importFailed()) {
        VLM_LOGI("Import folder has a recorded import failure. Requires manual handling: " + folderName);
        folder->markImportFailed();
    }
    return folder;
}

// A copy or whole-file write cut short by a crash leaves its hidden temporary behind; nothing refers to it.
void ImportFolder::removeLeftoverTemporaries() const {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (importpaths::isLeftoverTemporary(it->path().filename().string())) {
            // A separate error code, so that a file that cannot be removed does not end the loop,
            // which stops on `ec`.
            std::error_code removeError;
            std::filesystem::remove(it->path(), removeError);
        }
    }
}

void ImportFolder::dropChecksumsOfMissingFiles() const {
    const auto list = path() / checksumsName;
    std::ifstream in(list, std::ios::binary);
    std::string kept;
    bool dropped = false;
    for (std::string line; std::getline(in, line);) {
        const auto entry = importpaths::parseChecksumLine(line);
        // Only a line that parses and names a missing file is dropped; lines that do not parse are
        // kept as they are.
        if (entry && !landedUnder(path(), entry->first)) {
            dropped = true;
            continue;
        }
        kept += line + "\n";
    }
    try {
        // The list is rewritten only when something was dropped, so an intact or missing list is
        // left untouched.
        if (dropped)
            importpaths::writeWhole(list, kept);
    } catch (const std::exception& e) {
        VLM_LOGE(fmt::format("Failed to tidy {} in {}: {}", checksumsName, m_folderName, e.what()));
    }
}

// Start-up, before any Add File can run: nothing of the folder is being written.
void ImportFolder::tidyInterruptedAddition() const {
    removeLeftoverTemporaries();
    std::error_code ec;
    if (!std::filesystem::exists(path() / inProgressMarker, ec))
        return;
    VLM_LOGI(fmt::format("Files being added to {} were cut short; tidying the folder", m_folderName));
    dropChecksumsOfMissingFiles();
    // Removed last: if the process dies during the tidying, the marker is still there and the next
    // start does it again.
    std::filesystem::remove(path() / inProgressMarker, ec);
}

// The process died during the copy. Every file under its final name was flushed and listed before it took
// that name; a line of a file that never took it is dropped. With every source landed only the finished
// marker was missing; otherwise the folder gets the report a failed copy writes, so staff review it.
void ImportFolder::recoverInterruptedImport() const {
    const auto folder = path();
    std::vector<std::string> sources;
    {
        // The inner block closes the marker file before writeMarker() further down removes it.
        std::ifstream in(folder / inProgressMarker, std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            if (auto name = importpaths::unescapeName(line); name && FileCopier::isSafeFileName(*name))
                sources.push_back(std::move(*name));
    }
    std::vector<std::string> copied;
    for (const auto& name : sources)
        if (landedUnder(folder, name) && std::find(copied.begin(), copied.end(), name) == copied.end())
            copied.push_back(name);
    dropChecksumsOfMissingFiles();

    // Three sources with three landed files end as finished; with two landed, the error report is
    // written instead.
    if (copied.size() == sources.size()) {
        VLM_LOGI(fmt::format("Import into {} was interrupted after its last file; marking it finished",
                             m_folderName));
        try {
            writeMarker(false);
        } catch (const std::exception& e) {
            VLM_LOGE(fmt::format("Failed to mark {} finished: {}", m_folderName, e.what()));
        }
        return;
    }
    VLM_LOGE(fmt::format("Import into {} was interrupted after {} of {} files", m_folderName, copied.size(),
                         sources.size()));
    writeErrorFile(
        std::nullopt, sources, copied,
        std::make_exception_ptr(FileError("The import stopped before it ended (the application quit or "
                                          "was stopped)",
                                          FileError::writeUnknown)));
}

} // namespace vlm
