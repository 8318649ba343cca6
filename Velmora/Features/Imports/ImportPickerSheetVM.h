// The picker sheet of earlier imports as the window shows it: the folders by day (each row with its time, the
// filmer of its QR code and its failure mark), the chosen folder's files with the list's click, Ctrl-click and
// Shift-click selection, and the buttons "All", "None", "Preview" and "Select". "Select" hands the chosen files
// over once and closes the sheet; the close button closes it without handing anything over. Main thread.
#pragma once

#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Features/Imports/ImportPickerVM.h"

#include <QAbstractListModel>

#include <memory>

namespace vlm {

class ImportPickerSheetVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* folders READ folders CONSTANT)
    Q_PROPERTY(QAbstractListModel* files READ files CONSTANT)
    Q_PROPERTY(bool selectedFolderFailed READ selectedFolderFailed NOTIFY changed)
    Q_PROPERTY(bool canPreview READ canPreview NOTIFY changed)
    Q_PROPERTY(bool canSelect READ canSelect NOTIFY changed)
    Q_PROPERTY(QString previewUrl READ previewUrl NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY closedChanged)

public:
    enum Click { Plain = 0, Toggle = 1, Range = 2 };
    Q_ENUM(Click)

    // kind: only folders of that kind (none: every folder).
    ImportPickerSheetVM(std::optional<ImportFolder::Kind> kind, ImportPickerVM::DidSelect didSelect,
                        std::shared_ptr<BookingsProvider> bookings, QObject* parent = nullptr);
    ~ImportPickerSheetVM() override;

    ImportPickerVM& picker() { return *m_picker; }
    QAbstractListModel* folders() const;
    QAbstractListModel* files() const;
    bool selectedFolderFailed() const;
    bool canPreview() const { return m_picker->lastSelectedFile() != nullptr; }
    bool canSelect() const { return !m_picker->selectedFiles().empty(); }
    QString previewUrl() const;
    bool closed() const { return m_closed; }

    Q_INVOKABLE void chooseFolder(int row);
    Q_INVOKABLE void clickFile(int row, int click);
    Q_INVOKABLE void selectAll() { m_picker->selectAll(); }
    Q_INVOKABLE void selectNone() { m_picker->selectNone(); }
    // "Select": hands the files over and closes; nothing while none is selected.
    Q_INVOKABLE void select();
    Q_INVOKABLE void close();

signals:
    void changed();
    void closedChanged();

private:
    class FolderRows;
    class FileRows;

    std::unique_ptr<ImportPickerVM> m_picker;
    std::shared_ptr<BookingsProvider> m_bookings;
    std::unique_ptr<FolderRows> m_folderRows;
    std::unique_ptr<FileRows> m_fileRows;
    int m_anchor = -1;
    bool m_closed = false;
};

} // namespace vlm
