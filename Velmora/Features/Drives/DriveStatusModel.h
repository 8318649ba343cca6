// The drive status panel as its view reads it: one row per ordinary drive (the read-only notice in place of a
// read-only card), with the state's text, colour, boldness, import progress and which buttons it offers, and
// the two buttons' actions. Follows the drive list and every row's state and progress. Main thread.
#pragma once

#include "Velmora/Features/Drives/DrivesVM.h"

#include <QAbstractListModel>
#include <QPointer>

#include <optional>
#include <vector>

namespace vlm {

class DriveStatusModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int count READ count NOTIFY shownChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        StateTextRole,
        ColorRole,        // "red", "blue", "orange", "green", or "" for no background
        BoldRole,         // importing
        ProgressRole,     // 0...1, or -1 without an import progress
        MarkImportedRole, // "Mark as imported" offered
        DismissRole,      // "OK" offered (an error)
        ReadOnlyRole,     // the read-only notice instead of the row
    };

    // Follows the drive list's ordinary drives; without one (previews) the rows come from setDriveVMs.
    explicit DriveStatusModel(DrivesVM* drives, QObject* parent = nullptr);
    ~DriveStatusModel() override;

    void setDriveVMs(std::optional<std::vector<DriveVMRef>> vms);
    bool shown() const { return m_vms.has_value(); }
    int count() const { return rowCount(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "OK": the error is dismissed (the drive list rescans).
    Q_INVOKABLE void dismissError(int row);
    // The mark-as-imported alert's "OK".
    Q_INVOKABLE void markAsImported(int row);

signals:
    void shownChanged();

private:
    void watch();
    void rowChanged(const DriveVM* vm);
    const DriveVMRef* at(int row) const;

    QPointer<DrivesVM> m_drives;
    std::optional<std::vector<DriveVMRef>> m_vms;
    std::vector<QMetaObject::Connection> m_watches;
};

} // namespace vlm
