// The observable model of one mounted external volume: its identity, backup mode, ignore flag and the card
// files not yet imported, loaded through the drive's own file operator before the factory hands it out.
// Main thread; file work on the operator's queue.
#pragma once

#include "Velmora/Features/Drives/BackupDriveMode.h"
#include "Velmora/Features/Drives/DriveFileOperator.h"
#include "Velmora/Features/Drives/ImportableCardFile.h"
#include "Velmora/Features/Drives/MediaVolume.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

inline constexpr const char* driveBackupStatusChangedNotification = "vlm.drive.backupStatusChanged";

class Drive : public QObject, public std::enable_shared_from_this<Drive> {
    Q_OBJECT
    Q_PROPERTY(QString name READ nameText CONSTANT)
    Q_PROPERTY(bool invalidated READ invalidated NOTIFY invalidatedChanged)
    Q_PROPERTY(bool isIgnored READ isIgnored WRITE setIsIgnored NOTIFY isIgnoredChanged)
    Q_PROPERTY(int backupMode READ backupModeValue NOTIFY backupModeChanged)
    Q_PROPERTY(bool hasImportedBefore READ hasImportedBefore NOTIFY hasImportedBeforeChanged)
    Q_PROPERTY(int availableFileCount READ availableFileCount NOTIFY availableFilesChanged)
    Q_PROPERTY(bool readOnly READ readOnly CONSTANT)

public:
    // Loads identity, backup mode, ignore flag and card files, in that order; never fails.
    static QCoro::Task<std::shared_ptr<Drive>> make(MediaVolume mediaVolume);
    ~Drive() override;

    DriveFileOperator& fileOperator() { return *m_fileOperator; }
    const std::shared_ptr<DriveFileOperator>& fileOperatorRef() const { return m_fileOperator; }
    const MediaVolume& mediaVolume() const { return m_mediaVolume; }
    const std::string& name() const { return m_mediaVolume.name; }
    bool readOnly() const { return m_mediaVolume.readOnly; }

    const std::optional<QUuid>& uuidWrittenToFile() const { return m_uuidWrittenToFile; }
    // The identity's text, "-unknown-" when there is none.
    std::string uuidText() const;
    const std::optional<std::chrono::system_clock::time_point>& ejectedAt() const { return m_ejectedAt; }
    bool invalidated() const { return m_invalidated; }
    // Only ever from false to true.
    void invalidate();
    BackupDriveMode backupMode() const { return m_backupMode; }
    bool isIgnored() const { return m_isIgnored; }
    // A change writes or removes ".vlm.ignore", then reloads the flag and the card files.
    void setIsIgnored(bool value);
    const std::vector<ImportableCardFile>& availableFiles() const { return m_availableFiles; }
    void setAvailableFiles(std::vector<ImportableCardFile> files);
    bool hasImportedBefore() const { return m_hasImportedBefore; }

    QCoro::Task<void> initialiseUUID();
    QCoro::Task<void> loadIgnoreStatus();
    QCoro::Task<void> loadAvailableFiles();
    // Throws what the operator's saveBackupStatus throws; posts "vlm.drive.backupStatusChanged" after a change.
    QCoro::Task<void> setBackupMode(BackupDriveMode mode);
    // Marks the drive invalidated and stamps ejectedAt, then ejects; the reason when the eject failed.
    QCoro::Task<std::optional<std::string>> eject();
    std::vector<std::filesystem::path> importablePaths() const;

    // "VLM_Backup2", with "_" and the build name in builds other than production.
    const std::string& backupFolderName();
    static std::string backupFolderName(const std::string& buildName);
    std::optional<std::filesystem::path> backupFolder();

    // Equal volumes; two objects stay two list items.
    bool sameVolume(const Drive& other) const { return m_mediaVolume == other.m_mediaVolume; }
    static bool less(const Drive& a, const Drive& b) { return a.m_mediaVolume < b.m_mediaVolume; }

    // Completes when every ignore-marker task started so far has ended (tests).
    bool ignoreTaskRunning() const { return m_ignoreTasks > 0; }

signals:
    void uuidWrittenToFileChanged();
    void ejectedAtChanged();
    void invalidatedChanged();
    void backupModeChanged();
    void isIgnoredChanged();
    void availableFilesChanged();
    void hasImportedBeforeChanged();

private:
    explicit Drive(MediaVolume mediaVolume);
    QString nameText() const { return QString::fromStdString(m_mediaVolume.name); }
    int backupModeValue() const { return int(m_backupMode); }
    int availableFileCount() const { return int(m_availableFiles.size()); }
    void setBackupModeValue(BackupDriveMode mode);
    void setHasImportedBefore(bool value);
    QCoro::Task<void> applyIgnoreMarker();

    std::shared_ptr<DriveFileOperator> m_fileOperator;
    const MediaVolume m_mediaVolume;
    std::optional<QUuid> m_uuidWrittenToFile;
    std::optional<std::chrono::system_clock::time_point> m_ejectedAt;
    bool m_invalidated = false;
    BackupDriveMode m_backupMode = BackupDriveMode::notABackup;
    bool m_isIgnored = false;
    std::vector<ImportableCardFile> m_availableFiles;
    bool m_hasImportedBefore = false;
    std::optional<std::string> m_backupFolderName;
    int m_ignoreTasks = 0;
};

using DriveRef = std::shared_ptr<Drive>;

} // namespace vlm
