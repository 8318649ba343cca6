// The picker sheet as its views read it: the folders by day (section title, time of day, filmer, kind icon,
// failure mark) and the chosen folder's files with their selection, plus the list gestures (a click, a
// Ctrl-click, a Shift-click) and the button bar's rules. "Select" hands the chosen files over once and closes;
// closing hands nothing over. Owns its ImportPickerVM. Main thread.
#pragma once

#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Features/Imports/ImportPickerVM.h"

#include <QAbstractListModel>

#include <memory>
#include <optional>

namespace vlm {

class ImportPickerSheet;

class ImportPickerFolders : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SectionRole = Qt::UserRole + 1, TimeRole, FilmerRole, KindIconRole, FailedRole, CurrentRole, NameRole };
    explicit ImportPickerFolders(ImportPickerSheet& sheet);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reload();
    void currentChanged();
    const ImportFolderWrapper* at(int row) const;

private:
    struct Row {
        QString section;
        ImportFolderWrapper folder;
    };
    ImportPickerSheet& m_sheet;
    std::vector<Row> m_rows;
};

class ImportPickerFiles : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { FileNameRole = Qt::UserRole + 1, FolderNameRole, IsVideoRole, IsImageRole, SelectedRole };
    explicit ImportPickerFiles(ImportPickerSheet& sheet);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reload();
    void selectionChanged();

private:
    ImportPickerSheet& m_sheet;
};

class ImportPickerSheet : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* folders READ folders CONSTANT)
    Q_PROPERTY(QAbstractListModel* files READ files CONSTANT)
    Q_PROPERTY(bool selectedFolderFailed READ selectedFolderFailed NOTIFY selectedFolderChanged)
    Q_PROPERTY(bool canPreview READ canPreview NOTIFY lastSelectedFileChanged)
    Q_PROPERTY(QString lastSelectedFolderName READ lastSelectedFolderName NOTIFY lastSelectedFileChanged)
    Q_PROPERTY(QString lastSelectedFileName READ lastSelectedFileName NOTIFY lastSelectedFileChanged)
    Q_PROPERTY(bool canSelect READ canSelect NOTIFY selectedFilesChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedFilesChanged)
    Q_PROPERTY(bool isClosed READ isClosed NOTIFY closed)

public:
    enum Gesture { Click = 0, Toggle = 1, Range = 2 };
    Q_ENUM(Gesture)

    // `now` names the "Today" section; the bookings name the filmers (none: no filmer line).
    ImportPickerSheet(std::optional<ImportFolder::Kind> kind, ImportPickerVM::DidSelect didSelect,
                      std::shared_ptr<BookingsProvider> bookings, QObject* parent = nullptr);

    ImportPickerVM& vm() { return m_vm; }
    const BookingsProvider* bookings() const { return m_bookings.get(); }
    QAbstractListModel* folders() { return &m_folders; }
    QAbstractListModel* files() { return &m_files; }
    bool selectedFolderFailed() const { return m_vm.selectedFolder() && m_vm.selectedFolder()->importFailed; }
    bool canPreview() const { return m_vm.lastSelectedFile() != nullptr; }
    QString lastSelectedFolderName() const;
    QString lastSelectedFileName() const;
    bool canSelect() const { return !m_vm.selectedFiles().empty(); }
    int selectedCount() const { return int(m_vm.selectedFiles().size()); }
    bool isClosed() const { return m_closed; }

    // The sidebar's choice; a second click on the chosen folder empties the selection too.
    Q_INVOKABLE void chooseFolder(int row);
    // A click selects the one file; Toggle adds or removes it; Range adds the rows from the last plain
    // click (or Toggle) to this one.
    Q_INVOKABLE void clickFile(int row, int gesture);
    Q_INVOKABLE void selectAll() { m_vm.selectAll(); }
    Q_INVOKABLE void selectNone() { m_vm.selectNone(); }
    // Select: hands the files over and closes. False with nothing selected or once closed.
    Q_INVOKABLE bool confirm();
    // The close button: closes without handing anything over. "closed" comes once.
    Q_INVOKABLE void cancel();

    // The time of day of an import folder's date, with seconds, in the user's locale.
    static QString timeText(std::chrono::system_clock::time_point date);

signals:
    void selectedFolderChanged();
    void lastSelectedFileChanged();
    void selectedFilesChanged();
    void closed();

private:
    ImportPickerVM m_vm;
    std::shared_ptr<BookingsProvider> m_bookings;
    ImportPickerFolders m_folders;
    ImportPickerFiles m_files;
    int m_anchor = -1;
    bool m_closed = false;
};

} // namespace vlm
