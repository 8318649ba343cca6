// The Drives tab: what an automatic card import does with the card afterwards (the setting
// "deleteModeAfterImport"), each attached drive's backup mode and ignore switch (kept by the drive itself on
// its marker files) and the eviction rules with their numbers. A refused backup mode shows the alert
// "Cannot Set Backup Drive" and the row springs back to the drive's real mode. Main thread.
#pragma once

#include "VLMUI/AlertMessage.h"
#include "Velmora/Features/Drives/Drive.h"

#include <QAbstractListModel>
#include <QStringList>

#include <memory>
#include <vector>

namespace vlm {

class DrivesVM;

class DriveSettingsVM : public QAbstractListModel {
    Q_OBJECT
    // DriveDeleteMode: none (0), trim (1), delete (2).
    Q_PROPERTY(int deleteMode READ deleteMode WRITE setDeleteMode NOTIFY deleteModeChanged)
    Q_PROPERTY(QString deleteModeExplanation READ deleteModeExplanation NOTIFY deleteModeChanged)
    Q_PROPERTY(QStringList deleteModeOptions READ deleteModeOptions CONSTANT)
    Q_PROPERTY(QStringList backupModeOptions READ backupModeOptions CONSTANT)
    Q_PROPERTY(QString evictionLine READ evictionLine CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(vlm::AlertSlot* alert READ alert CONSTANT)

public:
    enum Role { NameRole = Qt::UserRole + 1, BackupModeRole, IgnoredRole, RetiredCaptionRole };

    static constexpr const char* retiredCaption =
        "Retired drive: No new jumps added. Existing jumps available for raw footage sales.";

    // Follows the drives of the given model (none: no drive rows until setDrives).
    explicit DriveSettingsVM(DrivesVM* drives = nullptr, QObject* parent = nullptr);
    ~DriveSettingsVM() override;

    int deleteMode() const;
    void setDeleteMode(int mode);
    QString deleteModeExplanation() const;
    static QStringList deleteModeOptions();
    static QStringList backupModeOptions();
    // "Additionally, the most recent 10 or <target> projects are kept depending on available space".
    static QString evictionLine();
    // What eviction keeps while space allows, from the size of "/", worked out once per process.
    static int targetProjectCount();

    int count() const { return int(m_drives.size()); }
    AlertSlot* alert() const { return m_alert.get(); }
    void setDrives(std::vector<DriveRef> drives);

    // Starts setting the row's drive to the mode; a refusal the user can act on goes to the alert, anything
    // else is logged. The task is kept so a test can await it.
    Q_INVOKABLE void setBackupMode(int row, int mode);
    QCoro::Task<void> setBackupModeTask(int row, int mode);
    Q_INVOKABLE void setIgnored(int row, bool ignored);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void deleteModeChanged();
    void countChanged();

private:
    void rowChanged(const Drive* drive);

    std::vector<DriveRef> m_drives;
    std::vector<QMetaObject::Connection> m_driveConnections;
    std::unique_ptr<AlertSlot> m_alert;
};

} // namespace vlm
