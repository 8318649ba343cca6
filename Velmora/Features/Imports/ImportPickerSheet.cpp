#include "Velmora/Features/Imports/ImportPickerSheet.h"

#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "VLMHelpers/FilePath.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace vlm {

namespace {

QString filmerOf(const ImportFolderWrapper& folder, const BookingsProvider* bookings) {
    if (!bookings || !folder.qr || !folder.qr->filmerId)
        return {};
    const auto filmer = bookings->filmer(*folder.qr->filmerId);
    return filmer ? QString::fromStdString(filmer->name) : QString();
}

} // namespace

// Folders.

ImportPickerFolders::ImportPickerFolders(ImportPickerSheet& sheet) : m_sheet(sheet) {}

void ImportPickerFolders::reload() {
    beginResetModel();
    m_rows.clear();
    const auto now = Dependencies::get<ClockKey>()->now();
    for (const auto& group : m_sheet.vm().groupedFolders()) {
        const auto title = QString::fromStdString(group.title(now));
        for (const auto& folder : group.folders)
            m_rows.push_back({title, folder});
    }
    endResetModel();
}

void ImportPickerFolders::currentChanged() {
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CurrentRole});
}

const ImportFolderWrapper* ImportPickerFolders::at(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[std::size_t(row)].folder : nullptr;
}

int ImportPickerFolders::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ImportPickerFolders::data(const QModelIndex& index, int role) const {
    const auto* folder = at(index.row());
    if (!index.isValid() || !folder)
        return {};
    switch (role) {
    case SectionRole:
        return m_rows[std::size_t(index.row())].section;
    case TimeRole:
        return folder->date == ImportFolderWrapper::distantPast() ? QString() : ImportPickerSheet::timeText(folder->date);
    case FilmerRole:
        return filmerOf(*folder, m_sheet.bookings());
    case KindIconRole:
        return QString::fromStdString(ImportFolder::image(folder->kind));
    case FailedRole:
        return folder->importFailed;
    case CurrentRole:
        return m_sheet.vm().selectedFolder() && *m_sheet.vm().selectedFolder() == *folder;
    case NameRole:
        return QString::fromStdString(folder->path.filename().string());
    default:
        return {};
    }
}

QHash<int, QByteArray> ImportPickerFolders::roleNames() const {
    return {{SectionRole, "section"}, {TimeRole, "timeText"}, {FilmerRole, "filmer"}, {KindIconRole, "kindIcon"},
            {FailedRole, "importFailed"}, {CurrentRole, "current"}, {NameRole, "folderName"}};
}

// Files.

ImportPickerFiles::ImportPickerFiles(ImportPickerSheet& sheet) : m_sheet(sheet) {}

void ImportPickerFiles::reload() {
    beginResetModel();
    endResetModel();
}

void ImportPickerFiles::selectionChanged() {
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

int ImportPickerFiles::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_sheet.vm().folderContents().size());
}

QVariant ImportPickerFiles::data(const QModelIndex& index, int role) const {
    const auto& files = m_sheet.vm().folderContents();
    if (!index.isValid() || index.row() >= int(files.size()))
        return {};
    const auto& file = files[std::size_t(index.row())];
    switch (role) {
    case FileNameRole:
        return QString::fromStdString(file->fileName());
    case FolderNameRole:
        return QString::fromStdString(file->folderName());
    case IsVideoRole:
        return isVideoFileType(file->fileName());
    case IsImageRole:
        return isImageFileType(file->fileName());
    case SelectedRole: {
        const auto& selected = m_sheet.vm().selectedFiles();
        return std::any_of(selected.begin(), selected.end(), [&](const ImportFileRef& f) {
            return f->folderName() == file->folderName() && f->fileName() == file->fileName();
        });
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ImportPickerFiles::roleNames() const {
    return {{FileNameRole, "fileName"}, {FolderNameRole, "folderName"}, {IsVideoRole, "isVideo"},
            {IsImageRole, "isImage"}, {SelectedRole, "selected"}};
}

// The sheet.

ImportPickerSheet::ImportPickerSheet(std::optional<ImportFolder::Kind> kind, ImportPickerVM::DidSelect didSelect,
                                     std::shared_ptr<BookingsProvider> bookings, QObject* parent)
    : QObject(parent), m_vm(kind, std::move(didSelect)), m_bookings(std::move(bookings)), m_folders(*this),
      m_files(*this) {
    connect(&m_vm, &ImportPickerVM::groupedFoldersChanged, this, [this] { m_folders.reload(); });
    connect(&m_vm, &ImportPickerVM::selectedFolderChanged, this, [this] {
        m_folders.currentChanged();
        emit selectedFolderChanged();
    });
    connect(&m_vm, &ImportPickerVM::folderContentsChanged, this, [this] {
        m_anchor = -1;
        m_files.reload();
    });
    connect(&m_vm, &ImportPickerVM::selectedFilesChanged, this, [this] {
        m_files.selectionChanged();
        emit selectedFilesChanged();
    });
    connect(&m_vm, &ImportPickerVM::lastSelectedFileChanged, this, &ImportPickerSheet::lastSelectedFileChanged);
    m_folders.reload();
    m_files.reload();
}

QString ImportPickerSheet::lastSelectedFolderName() const {
    return m_vm.lastSelectedFile() ? QString::fromStdString(m_vm.lastSelectedFile()->folderName()) : QString();
}

QString ImportPickerSheet::lastSelectedFileName() const {
    return m_vm.lastSelectedFile() ? QString::fromStdString(m_vm.lastSelectedFile()->fileName()) : QString();
}

QString ImportPickerSheet::timeText(std::chrono::system_clock::time_point date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().time();
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("ss")))
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return QLocale().toString(time, format);
}

void ImportPickerSheet::chooseFolder(int row) {
    if (const auto* folder = m_folders.at(row))
        m_vm.setSelectedFolder(*folder);
    m_anchor = -1;
}

void ImportPickerSheet::clickFile(int row, int gesture) {
    const auto& files = m_vm.folderContents();
    if (row < 0 || row >= int(files.size()))
        return;
    const auto& file = files[std::size_t(row)];
    auto selected = m_vm.selectedFiles();
    const auto same = [&](const ImportFileRef& f) {
        return f->folderName() == file->folderName() && f->fileName() == file->fileName();
    };
    if (gesture == Toggle) {
        const auto it = std::find_if(selected.begin(), selected.end(), same);
        if (it != selected.end())
            selected.erase(it);
        else
            selected.push_back(file);
        m_anchor = row;
    } else if (gesture == Range && m_anchor >= 0 && m_anchor < int(files.size())) {
        for (int i = std::min(m_anchor, row); i <= std::max(m_anchor, row); ++i)
            selected.push_back(files[std::size_t(i)]);
    } else {
        selected = {file};
        m_anchor = row;
    }
    m_vm.setSelectedFiles(std::move(selected));
}

bool ImportPickerSheet::confirm() {
    // A second Select (Ctrl+Return while the sheet goes) must not make a second project.
    if (m_closed || !m_vm.confirm())
        return false;
    cancel();
    return true;
}

void ImportPickerSheet::cancel() {
    if (std::exchange(m_closed, true))
        return;
    emit closed();
}

} // namespace vlm
