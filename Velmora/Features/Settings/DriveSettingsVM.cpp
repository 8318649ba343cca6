/*
 * Backs a list model with one row per attached drive, next to the application-wide choice of what
 * happens to a card after an import. Drives arrive through setDrives, which connects to each one,
 * and a change a drive reports comes back through rowChanged as a repaint of its row. Edits take
 * the opposite way: they go to the drive or to Defaults, and the views are told by the resulting
 * signals, not by the setters. Only the backup mode change is asynchronous, so it must cope with a
 * new drive list, or the model's end, while it waits.
 */
#include "Velmora/Features/Settings/DriveSettingsVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/ShownText.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/Backup/Evictor.h"
#include "Velmora/Features/Drives/DriveFileOperator.h"
#include "Velmora/Features/Drives/DrivesVM.h"

#include <QPointer>

#include <sys/statvfs.h>

namespace vlm {

DriveSettingsVM::DriveSettingsVM(DrivesVM* drives, QObject* parent)
    : QAbstractListModel(parent), m_alert(std::make_unique<AlertSlot>()) {
    // Covers writes from setDeleteMode as well as from elsewhere, which is why the setter emits
    // nothing itself.
    Defaults::deleteModeAfterImport.observe(this, [this](DriveDeleteMode) { emit deleteModeChanged(); });
    if (drives) {
        connect(drives, &DrivesVM::drivesChanged, this, [this, drives] { setDrives(drives->drives()); });
        // The signal only reports later changes, so the drives already attached are fetched once
        // here.
        setDrives(drives->drives());
    }
}

DriveSettingsVM::~DriveSettingsVM() {
    // The QObject base would drop these connections too, but only after m_drives is destroyed;
    // until then a drive's signal could still reach rowChanged.
    for (const auto& c : m_driveConnections)
        disconnect(c);
}

int DriveSettingsVM::deleteMode() const { return int(Defaults::deleteModeAfterImport.read()); }

void DriveSettingsVM::setDeleteMode(int mode) {
    // Numbers outside the enum are ignored and the stored mode stays: 0 to 2 pass, -1 and 3 do
    // not.
    if (mode < 0 || mode > int(DriveDeleteMode::delete_))
        return;
    Defaults::deleteModeAfterImport.write(DriveDeleteMode(mode));
}

QString DriveSettingsVM::deleteModeExplanation() const {
    switch (Defaults::deleteModeAfterImport.read()) {
    case DriveDeleteMode::none: return QStringLiteral("You are responsible for clearing your card when you are ready");
    case DriveDeleteMode::trim: return QStringLiteral("Velmora will delete older files to maintain 25gb of free space");
    case DriveDeleteMode::delete_: return QStringLiteral("Velmora will delete your entire DCIM folder");
    }
    // Reached only when the stored value matches none of the enumerators.
    return {};
}

QStringList DriveSettingsVM::deleteModeOptions() {
    // The order follows the numbers of DriveDeleteMode, so a position in this list can go to
    // setDeleteMode unchanged.
    return {QStringLiteral("Leave files on the card"), QStringLiteral("Trim files to free up space"),
            QStringLiteral("Delete entire DCIM folder")};
}

QStringList DriveSettingsVM::backupModeOptions() {
    return {QStringLiteral("(Not a Backup Drive)"), QStringLiteral("Active Backup"),
            QStringLiteral("Retired Backup Drive")};
}

int DriveSettingsVM::targetProjectCount() {
    static const int target = [] {
        struct statvfs fs {};
        if (::statvfs("/", &fs) != 0)
            return Evictor::targetForVolumeSize(std::nullopt);
        // f_blocks counts units of f_frsize, so this is the whole volume's size in bytes, not its
        // free space: 1,000,000 blocks of 4096 give 4,096,000,000. Converting before multiplying
        // keeps the product out of integer overflow.
        return Evictor::targetForVolumeSize(double(fs.f_blocks) * double(fs.f_frsize));
    }();
    return target;
}

QString DriveSettingsVM::evictionLine() {
    return QStringLiteral("Additionally, the most recent %1 or %2 projects are kept depending on available space")
        .arg(Evictor::minimumEvictableProjectsToKeep)
        .arg(targetProjectCount());
}

void DriveSettingsVM::setDrives(std::vector<DriveRef> drives) {
    beginResetModel();
    for (const auto& c : m_driveConnections)
        disconnect(c);
    m_driveConnections.clear();
    m_drives = std::move(drives);
    for (const auto& drive : m_drives) {
        // The raw pointer serves the lambdas as an identity only; rowChanged compares it and never
        // dereferences it.
        const Drive* d = drive.get();
        m_driveConnections.push_back(
            connect(d, &Drive::backupModeChanged, this, [this, d] { rowChanged(d); }));
        m_driveConnections.push_back(connect(d, &Drive::isIgnoredChanged, this, [this, d] { rowChanged(d); }));
    }
    endResetModel();
    emit countChanged();
}

void DriveSettingsVM::rowChanged(const Drive* drive) {
    // Searches by address because row numbers shift when the list is replaced. A drive no longer
    // listed emits nothing.
    for (std::size_t i = 0; i < m_drives.size(); ++i)
        if (m_drives[i].get() == drive)
            emit dataChanged(index(int(i)), index(int(i)));
}

// A QCoro task starts at the call and runs on after its handle is dropped, so discarding it here
// does not stop the change.
void DriveSettingsVM::setBackupMode(int row, int mode) { setBackupModeTask(row, mode); }

QCoro::Task<void> DriveSettingsVM::setBackupModeTask(int row, int mode) {
    if (row < 0 || row >= count() || mode < 0 || mode > int(BackupDriveMode::retired))
        co_return;
    // Copied, not referenced: setDrives may replace m_drives while the coroutine is suspended.
    const auto drive = m_drives[std::size_t(row)];
    QPointer<DriveSettingsVM> self(this);
    // The picker shows the drive's real mode: until the drive takes the choice (or refuses it) it stays.
    emit dataChanged(index(row), index(row));
    try {
        auto setting = drive->setBackupMode(BackupDriveMode(mode));
        co_await std::move(setting);
    } catch (const DriveFileOperator::Fail& fail) {
        if (self)
            self->m_alert->set(AlertMessage{QStringLiteral("Cannot Set Backup Drive"),
                                            QString::fromStdString(fail.description().value_or(fail.what()))});
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Unexpected error setting backup mode: ") + e.what());
    }
    // Runs after success and failure alike, so the view reads the mode again. It looks the drive
    // up anew, since the row passed in may belong to another drive by now.
    if (self)
        self->rowChanged(drive.get());
}

void DriveSettingsVM::setIgnored(int row, bool ignored) {
    // The repaint comes through the isIgnoredChanged connection made in setDrives.
    if (row >= 0 && row < count())
        m_drives[std::size_t(row)]->setIsIgnored(ignored);
}

int DriveSettingsVM::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant DriveSettingsVM::data(const QModelIndex& index, int role) const {
    // An index kept from before a reset can lie past the end of a shorter list.
    if (!index.isValid() || index.row() >= count())
        return {};
    const auto& drive = *m_drives[std::size_t(index.row())];
    switch (role) {
    case NameRole: return QString::fromStdString(text::shownText(drive.name(), "Drive name"));
    case BackupModeRole: return int(drive.backupMode());
    case IgnoredRole: return drive.isIgnored();
    case RetiredCaptionRole:
        return drive.backupMode() == BackupDriveMode::retired ? QString::fromLatin1(retiredCaption) : QString();
    default: return {};
    }
}

QHash<int, QByteArray> DriveSettingsVM::roleNames() const {
    return {{NameRole, "name"}, {BackupModeRole, "backupMode"}, {IgnoredRole, "ignored"},
            {RetiredCaptionRole, "retiredCaption"}};
}

} // namespace vlm
