/*
 * Reads the import folders from disk, groups them by local day and keeps the chosen folder, its
 * media files and the selection. Changes cascade downwards: loadFolders picks the first folder,
 * setSelectedFolder empties the selection and reads the files, and setSelectedFiles works out the
 * last selected file. The setters store the new value first and then signal if it differs from the
 * old one. The folder list is read only by loadFolders, which the constructor calls.
 */
#include "Velmora/Features/Imports/ImportPickerVM.h"

#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Clip/CameraFileOrder.h"
#include "Velmora/Models/Folders/FolderProvider.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace vlm {

namespace fs = std::filesystem;

namespace {

bool hiddenName(const fs::path& p) {
    return p.filename().string().starts_with(".");
}

std::vector<fs::path> sortedListing(const fs::path& folder) {
    auto entries = lsUnsorted(folder);
    std::erase_if(entries, hiddenName);
    // Compares full paths by the user's locale; entries of one folder share the same parent, so
    // the names decide.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return QString::fromStdString(a.string()).localeAwareCompare(QString::fromStdString(b.string())) < 0;
    });
    return entries;
}

// Goes through the local calendar date, so 09:15 and 23:50 of one day give the same value and can
// share a map key. QDate::startOfDay also covers days on which a clock change skips midnight.
std::chrono::system_clock::time_point startOfDay(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QDateTime midnight = local.date().startOfDay();
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(midnight.toMSecsSinceEpoch()));
}

bool sameFile(const ImportFileRef& a, const ImportFileRef& b) {
    return a->sameFile(*b);
}

bool contains(const std::vector<ImportFileRef>& files, const ImportFileRef& file) {
    return std::any_of(files.begin(), files.end(), [&](const ImportFileRef& f) { return sameFile(f, file); });
}

} // namespace

std::chrono::system_clock::time_point ImportFolderWrapper::distantPast() {
    // The date a folder without one sorts by: the earliest the clock holds (the year 1 does not fit in
    // nanoseconds since 1970).
    return std::chrono::system_clock::time_point::min();
}

// A QR code with a filmer id decides the kind before the content does: a handcam code gives
// videoHandcam, another camera type videoExternal, whatever media the folder holds. A failed
// import keeps that kind, since the failure has its own flag.
ImportFolderWrapper::ImportFolderWrapper(fs::path folder) : id(QUuid::createUuid()), path(std::move(folder)) {
    date = ImportFolder::parseFolderDate(path.filename().string()).value_or(distantPast());
    std::error_code ec;
    importFailed = fs::exists(path / ImportFolder::errorReportName, ec);
    qr = findQR(path);
    if (qr)
        kind = qr->cameraType == CameraType::handcam ? ImportFolder::Kind::videoHandcam
                                                     : ImportFolder::Kind::videoExternal;
    else
        kind = contentKind(path);
}

// Returns the first code in listing order that parses and names a filmer. Files that cannot be
// opened or hold another text are passed over, so one bad file does not hide a good one.
std::optional<QRInfo> ImportFolderWrapper::findQR(const fs::path& folder) {
    for (const auto& entry : lsUnsorted(folder)) {
        const std::string name = entry.filename().string();
        if (name.starts_with(".") || !name.ends_with("qr.txt"))
            continue;
        std::ifstream in(entry, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream text;
        text << in.rdbuf();
        if (auto info = QRInfo::fromCode(text.str()); info && info->filmerId)
            return info;
    }
    return std::nullopt;
}

// The first media file in name order decides: a.jpg before b.mp4 makes the folder images. Other
// file types are skipped, and a folder without media stays undetermined.
ImportFolder::Kind ImportFolderWrapper::contentKind(const fs::path& folder) {
    for (const auto& entry : sortedListing(folder)) {
        if (isVideoFileType(entry))
            return ImportFolder::Kind::videos;
        if (isImageFileType(entry))
            return ImportFolder::Kind::images;
    }
    return ImportFolder::Kind::undetermined;
}

std::string ImportPickerVM::GroupedFolders::title(std::chrono::system_clock::time_point now) const {
    // Both sides are local midnights, so plain equality tells whether it is the same day.
    if (startOfDay(now) == day)
        return "Today";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(day.time_since_epoch()).count();
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    return QLocale().toString(date, QStringLiteral("ddd, MMM d")).toStdString();
}

ImportPickerVM::ImportPickerVM(std::optional<ImportFolder::Kind> kind, DidSelect didSelect)
    : m_didSelect(std::move(didSelect)), m_kind(kind) {
    // Signals sent during this call reach nobody, as nothing can be connected yet; an owner must
    // read the first state through the getters.
    loadFolders();
}

std::vector<ImportFolderWrapper> ImportPickerVM::allFolders() {
    std::vector<ImportFolderWrapper> wrappers;
    for (const auto& entry : sortedListing(importsFolder()->path())) {
        std::error_code ec;
        if (fs::is_directory(entry, ec))
            wrappers.emplace_back(entry);
    }
    // The stable sort keeps folders of equal date in name order. Folders without a date carry the
    // earliest time and end up last.
    std::stable_sort(wrappers.begin(), wrappers.end(),
                     [](const ImportFolderWrapper& a, const ImportFolderWrapper& b) { return a.date > b.date; });
    return wrappers;
}

std::vector<ImportPickerVM::GroupedFolders> ImportPickerVM::groupedByDay(const std::vector<ImportFolderWrapper>& folders) {
    std::map<std::chrono::system_clock::time_point, std::vector<ImportFolderWrapper>> byDay;
    // The distant past is its own key, because its local midnight could lie before the earliest
    // time the clock holds.
    for (const auto& f : folders)
        byDay[f.date == ImportFolderWrapper::distantPast() ? f.date : startOfDay(f.date)].push_back(f);
    std::vector<GroupedFolders> groups;
    for (auto& [day, list] : byDay) {
        std::stable_sort(list.begin(), list.end(),
                         [](const ImportFolderWrapper& a, const ImportFolderWrapper& b) { return a.date > b.date; });
        groups.push_back({QUuid::createUuid(), day, std::move(list)});
    }
    // The map runs from the oldest day to the newest; reversing it puts the newest first and the
    // undated group last.
    std::reverse(groups.begin(), groups.end());
    return groups;
}

void ImportPickerVM::loadFolders() {
    auto folders = allFolders();
    // The kind must match exactly, so asking for videos leaves out videoHandcam and videoExternal
    // folders.
    if (m_kind)
        std::erase_if(folders, [&](const ImportFolderWrapper& f) { return f.kind != *m_kind; });
    m_groupedFolders = groupedByDay(folders);
    emit groupedFoldersChanged();
    // The groups are signalled before the selection moves, so a listener has the new rows when the
    // current one changes. A group is made only when a folder goes into it, so its front exists.
    if (m_groupedFolders.empty())
        setSelectedFolder(std::nullopt);
    else
        setSelectedFolder(m_groupedFolders.front().folders.front());
}

// Choosing the same path again sends no selectedFolderChanged but still empties the selection and
// reads the files anew. The selection goes first, so files of the former folder are not left
// selected beside the new contents.
void ImportPickerVM::setSelectedFolder(std::optional<ImportFolderWrapper> folder) {
    const bool changed = folder != m_selectedFolder;
    m_selectedFolder = std::move(folder);
    if (changed)
        emit selectedFolderChanged();
    setSelectedFiles({});
    loadFolderContents();
}

void ImportPickerVM::loadFolderContents() {
    std::vector<ImportFileRef> files;
    if (m_selectedFolder) {
        const std::string folderName = m_selectedFolder->path.filename().string();
        for (const auto& entry : lsUnsorted(m_selectedFolder->path)) {
            if (hiddenName(entry) || !(isVideoFileType(entry) || isImageFileType(entry)))
                continue;
            files.push_back(ImportFile::make(folderName, entry.filename().string()));
        }
        files = sortedByFileName(files);
    }
    // Compared before the move overwrites the old list. The size check comes first because
    // std::equal reads as many old entries as there are new ones.
    const bool same = files.size() == m_folderContents.size() &&
                      std::equal(files.begin(), files.end(), m_folderContents.begin(), sameFile);
    m_folderContents = std::move(files);
    if (!same)
        emit folderContentsChanged();
}

void ImportPickerVM::setLastSelectedFile(ImportFileRef file) {
    // Null is settled first, because sameFile dereferences both references.
    const bool same = (!file && !m_lastSelectedFile) || (file && m_lastSelectedFile && sameFile(file, m_lastSelectedFile));
    m_lastSelectedFile = std::move(file);
    if (!same)
        emit lastSelectedFileChanged();
}

void ImportPickerVM::setSelectedFiles(std::vector<ImportFileRef> files) {
    std::vector<ImportFileRef> unique;
    for (auto& f : files)
        if (!contains(unique, f))
            unique.push_back(std::move(f));
    std::vector<ImportFileRef> added;
    for (const auto& f : unique)
        if (!contains(m_selectedFiles, f))
            added.push_back(f);
    // Both lists are free of duplicates, so equal size with nothing added means the same set. A
    // mere change of order is stored without a signal.
    const bool same = unique.size() == m_selectedFiles.size() && added.empty();
    m_selectedFiles = std::move(unique);
    if (!same)
        emit selectedFilesChanged();
    // Only a change that adds exactly one file names a last file. From {A, B} to {A, B, C} it is
    // C; from {A, B} to {A}, or with two files added, it becomes null.
    setLastSelectedFile(added.size() == 1 ? added.front() : nullptr);
}

void ImportPickerVM::selectAll() {
    setSelectedFiles(m_folderContents);
}

void ImportPickerVM::selectNone() {
    setSelectedFiles({});
}

// The selection stays in place and the call is not remembered; in ImportPickerSheetVM the closed
// flag keeps it to one handover. Without a callback the result is still true.
bool ImportPickerVM::confirm() {
    if (m_selectedFiles.empty())
        return false;
    if (m_didSelect)
        m_didSelect(m_selectedFiles);
    return true;
}

} // namespace vlm
