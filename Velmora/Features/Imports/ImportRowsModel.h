// The info panel's list of import folders on their way to projects, one row each: kind icon, import time,
// the filmer of the first QR card, the stage in words with its progress or the conversion error, and once
// every file is analysed the button that opens the splitter; its menu shows the import folder in the file
// manager. Rebuilt from the folders on every change. Main thread.
#pragma once

#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Features/Imports/ImportListVM.h"

#include <QAbstractListModel>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

namespace importRow {

// "Undetermined", "Importing", "Processing QRs", "Analysing", "Ready".
QString stageText(ImportFolder::State state);
// The progress node the stage shows; none for the empty and ready stages.
std::shared_ptr<TYProgress> stageProgress(ImportFolder& folder, ImportFolder::State state);
// The filmer named by the folder's first QR card, when the bookings know it.
std::optional<std::string> filmerName(const ImportFolder& folder, const BookingsProvider& bookings);

} // namespace importRow

class ImportRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        FolderNameRole = Qt::UserRole + 1,
        DateRole,
        KindIconRole,
        FilmerRole,
        StageRole,
        StateRole,
        ProgressRole, // 0...1, or -1 without a progress bar
        ErrorRole,
        ReadyRole,
    };

    using Reveal = std::function<void(const std::filesystem::path&)>;

    // `reveal` shows an item in the desktop's file manager.
    ImportRowsModel(ImportListVM* list, std::shared_ptr<BookingsProvider> bookings, Reveal reveal = {},
                    QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    // The ready row's button: the folder goes to the splitter.
    Q_INVOKABLE void split(int row);
    // The row's menu, "Show in File Manager": the file manager shows the folder's import folder.
    Q_INVOKABLE void showInFileManager(int row);

signals:
    void countChanged();

private:
    void rebuild();
    void watch();

    QPointer<ImportListVM> m_list;
    std::shared_ptr<BookingsProvider> m_bookings;
    Reveal m_reveal;
    std::vector<ImportFolderRef> m_folders;
    std::vector<QMetaObject::Connection> m_watches;
    // Reading a folder's stage refreshes its progress nodes: those changes are not news.
    mutable bool m_reading = false;
};

} // namespace vlm
