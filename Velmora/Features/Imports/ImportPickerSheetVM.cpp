/*
 * Presents the folders, files and selection held by an ImportPickerVM as two list models and a few
 * button states. User actions go through chooseFolder, clickFile and select into the picker; the
 * picker's signals come back here and tell the models which rows to refresh and the buttons to
 * read their state again. The file rows and the mark on the current folder are read live from the
 * picker, while the folder rows are a copy made at each rebuild. Closing is final: select does
 * nothing afterwards.
 */
#include "Velmora/Features/Imports/ImportPickerSheetVM.h"

#include "VLMHelpers/FilePath.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace vlm {

namespace {

// An undetermined kind leaves the switch and yields an empty name.
QString kindSymbol(ImportFolder::Kind kind) {
    switch (kind) {
    case ImportFolder::Kind::images: return QStringLiteral("camera");
    case ImportFolder::Kind::videos: return QStringLiteral("video");
    case ImportFolder::Kind::videoHandcam: return QStringLiteral("handcam");
    case ImportFolder::Kind::videoExternal: return QStringLiteral("film");
    case ImportFolder::Kind::error: return QStringLiteral("exclamationmark.triangle");
    case ImportFolder::Kind::undetermined: break;
    }
    return {};
}

} // namespace

// Flattens the day groups to one row per folder, repeating the day's title on each row so that a
// view can form sections from it.
class ImportPickerSheetVM::FolderRows : public QAbstractListModel {
public:
    enum Role { SectionRole = Qt::UserRole + 1, TimeRole, FilmerRole, FailedRole, SymbolRole, CurrentRole };

    // Fills itself at once, because the picker loads its folders in its own constructor, before
    // anything is connected to its signals.
    explicit FolderRows(ImportPickerSheetVM& sheet) : m_sheet(sheet) { rebuild(); }

    void rebuild() {
        beginResetModel();
        m_rows.clear();
        // One time serves the whole pass, so each group is compared with the same day. The titles
        // are stored, so "Today" is worked out again at the next rebuild and not when a view reads
        // a row.
        const auto now = std::chrono::system_clock::now();
        for (const auto& group : m_sheet.m_picker->groupedFolders())
            for (const auto& folder : group.folders)
                m_rows.push_back({QString::fromStdString(group.title(now)), folder});
        endResetModel();
    }
    void currentChanged() {
        // An empty list has no first and last index to report. The whole list is reported because
        // the previously current row is not remembered.
        if (!m_rows.empty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CurrentRole});
    }
    // The pointer leads into m_rows and holds until the next rebuild; a row outside the list gives
    // null.
    const ImportFolderWrapper* folder(int row) const {
        return row >= 0 && row < int(m_rows.size()) ? &m_rows[std::size_t(row)].folder : nullptr;
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* row = index.isValid() && index.row() < int(m_rows.size()) ? &m_rows[std::size_t(index.row())] : nullptr;
        if (!row)
            return {};
        const auto& f = row->folder;
        switch (role) {
        case SectionRole: return row->section;
        case TimeRole: {
            // A folder whose name holds no date has no time to show, so the folder name is shown
            // instead.
            if (f.date == ImportFolderWrapper::distantPast())
                return QString::fromStdString(f.path.filename().string());
            const auto when = QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(f.date.time_since_epoch()).count());
            return QLocale().toString(when.time(), QLocale::LongFormat);
        }
        case FilmerRole: {
            if (!f.qr || !f.qr->filmerId || !m_sheet.m_bookings)
                return QString();
            const auto filmer = m_sheet.m_bookings->filmer(*f.qr->filmerId);
            return filmer ? QString::fromStdString(filmer->name) : QString();
        }
        case FailedRole: return f.importFailed;
        case SymbolRole: return kindSymbol(f.kind);
        // Folders compare by path, so the mark survives a rebuild, which may bring new wrappers
        // with new ids.
        case CurrentRole: return m_sheet.m_picker->selectedFolder() && *m_sheet.m_picker->selectedFolder() == f;
        default: return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override {
        return {{SectionRole, "section"}, {TimeRole, "time"},     {FilmerRole, "filmer"},
                {FailedRole, "failed"},   {SymbolRole, "symbol"}, {CurrentRole, "current"}};
    }

private:
    struct Row {
        QString section;
        ImportFolderWrapper folder;
    };
    ImportPickerSheetVM& m_sheet;
    std::vector<Row> m_rows;
};

// Keeps no rows of its own: reads go straight to the picker's folderContents, and reset and
// selectionChanged only tell the views to read again.
class ImportPickerSheetVM::FileRows : public QAbstractListModel {
public:
    enum Role { NameRole = Qt::UserRole + 1, SelectedRole, VideoRole };

    explicit FileRows(ImportPickerSheetVM& sheet) : m_sheet(sheet) {}

    void reset() {
        beginResetModel();
        endResetModel();
    }
    void selectionChanged() {
        if (rowCount({}) > 0)
            emit dataChanged(index(0), index(rowCount({}) - 1), {SelectedRole});
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(m_sheet.m_picker->folderContents().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const auto& files = m_sheet.m_picker->folderContents();
        if (!index.isValid() || index.row() >= int(files.size()))
            return {};
        const auto& file = files[std::size_t(index.row())];
        switch (role) {
        case NameRole: return QString::fromStdString(file->fileName());
        case SelectedRole: {
            const auto& selected = m_sheet.m_picker->selectedFiles();
            return std::any_of(selected.begin(), selected.end(), [&](const ImportFileRef& s) { return s == file; });
        }
        case VideoRole: return isVideoFileType(file->path());
        default: return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override {
        return {{NameRole, "name"}, {SelectedRole, "selected"}, {VideoRole, "video"}};
    }

private:
    ImportPickerSheetVM& m_sheet;
};

ImportPickerSheetVM::ImportPickerSheetVM(std::optional<ImportFolder::Kind> kind, ImportPickerVM::DidSelect didSelect,
                                         std::shared_ptr<BookingsProvider> bookings, QObject* parent)
    : QObject(parent), m_picker(std::make_unique<ImportPickerVM>(kind, std::move(didSelect))),
      m_bookings(std::move(bookings)) {
    // The row models read through m_picker, so they are made after it.
    m_folderRows = std::make_unique<FolderRows>(*this);
    m_fileRows = std::make_unique<FileRows>(*this);
    connect(m_picker.get(), &ImportPickerVM::groupedFoldersChanged, this, [this] { m_folderRows->rebuild(); });
    connect(m_picker.get(), &ImportPickerVM::selectedFolderChanged, this, [this] {
        m_folderRows->currentChanged();
        emit changed();
    });
    connect(m_picker.get(), &ImportPickerVM::folderContentsChanged, this, [this] {
        // An anchor from the former folder is a row number in another list. With anchor 7 kept, a
        // Range click on row 2 of a three-file folder would read past its end.
        m_anchor = -1;
        m_fileRows->reset();
    });
    connect(m_picker.get(), &ImportPickerVM::selectedFilesChanged, this, [this] {
        m_fileRows->selectionChanged();
        emit changed();
    });
    // The picker sends selectedFilesChanged before it updates the last file, so canPreview and
    // previewUrl need this signal to be read again with their new values.
    connect(m_picker.get(), &ImportPickerVM::lastSelectedFileChanged, this, &ImportPickerSheetVM::changed);
}

// Defined here because deleting the unique_ptr members needs the complete FolderRows and FileRows,
// which the header only declares.
ImportPickerSheetVM::~ImportPickerSheetVM() = default;

QAbstractListModel* ImportPickerSheetVM::folders() const { return m_folderRows.get(); }
QAbstractListModel* ImportPickerSheetVM::files() const { return m_fileRows.get(); }

bool ImportPickerSheetVM::selectedFolderFailed() const {
    return m_picker->selectedFolder() && m_picker->selectedFolder()->importFailed;
}

QString ImportPickerSheetVM::previewUrl() const {
    const auto& file = m_picker->lastSelectedFile();
    return file ? QUrl::fromLocalFile(QString::fromStdString(file->path().string())).toString() : QString();
}

void ImportPickerSheetVM::chooseFolder(int row) {
    if (const auto* folder = m_folderRows->folder(row))
        m_picker->setSelectedFolder(*folder);
}

// Works on a copy of the selection and hands the result to setSelectedFiles, which drops
// duplicates and sends the signals. For example, a plain click on row 2 and then Range on row 5
// appends rows 2 to 5; row 2 is already selected and counts once, leaving four files.
void ImportPickerSheetVM::clickFile(int row, int click) {
    const auto& files = m_picker->folderContents();
    if (row < 0 || row >= int(files.size()))
        return;
    const auto file = files[std::size_t(row)];
    auto selected = m_picker->selectedFiles();
    switch (click) {
    case Toggle:
        if (const auto it = std::find(selected.begin(), selected.end(), file); it != selected.end())
            selected.erase(it);
        else
            selected.push_back(file);
        m_anchor = row;
        break;
    case Range: {
        // Without an anchor the range is the clicked row alone. Range leaves the anchor where it
        // is, so a later Range starts from the same row; min and max let it run upwards as well.
        const int from = m_anchor < 0 ? row : std::min(m_anchor, row);
        const int to = m_anchor < 0 ? row : std::max(m_anchor, row);
        for (int i = from; i <= to; ++i)
            selected.push_back(files[std::size_t(i)]);
        break;
    }
    default:
        selected = {file};
        m_anchor = row;
    }
    m_picker->setSelectedFiles(std::move(selected));
}

void ImportPickerSheetVM::select() {
    // The files are handed over inside confirm, before closedChanged goes out. With nothing
    // selected confirm returns false and the sheet stays open.
    if (m_closed || !m_picker->confirm())
        return;
    close();
}

void ImportPickerSheetVM::close() {
    // The exchange sets the flag and tells whether it was set before, so closedChanged is sent
    // once however often close is called.
    if (std::exchange(m_closed, true))
        return;
    emit closedChanged();
}

} // namespace vlm
