/*
 * Runs a drive's file work through its shared operator and applies each result to the model after
 * the await, signalling only real changes. The factory loads identity, backup mode, ignore flag
 * and card files one after another, because listing the files needs both the identity text and the
 * mode. Changing the ignore flag starts a task nobody awaits, which updates the marker on disk and
 * then reads the flag and the files again. The operator is captured by value in each queued job,
 * so it stays alive until that job is done.
 */
#include "Velmora/Features/Drives/Drive.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/LogFatalError.h"
#include "TYObserver/NotificationCenter.h"

#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <utime.h>

namespace vlm {

namespace fs = std::filesystem;

namespace {

// Order counts: the same files in another order are a change and will be signalled.
bool sameFiles(const std::vector<ImportableCardFile>& a, const std::vector<ImportableCardFile>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// Runs the task to its end without anyone awaiting it.
QCoro::Task<void> detached(QCoro::Task<void> task) {
    co_await std::move(task);
}

} // namespace

// Members are initialised in the order of their declaration, so the operator copies the volume
// before it is moved into m_mediaVolume. Swapping the two declarations would hand the operator a
// moved-from volume.
Drive::Drive(MediaVolume mediaVolume)
    : m_fileOperator(std::make_shared<DriveFileOperator>(mediaVolume)), m_mediaVolume(std::move(mediaVolume)) {}

Drive::~Drive() = default;

QCoro::Task<std::shared_ptr<Drive>> Drive::make(MediaVolume mediaVolume) {
    // The constructor is private, so std::make_shared can't call it. The shared_ptr must exist
    // before the loads, since a marker found on disk leads to shared_from_this().
    std::shared_ptr<Drive> drive(new Drive(std::move(mediaVolume)));
    auto identity = drive->initialiseUUID();
    co_await std::move(identity);
    auto op = drive->m_fileOperator;
    auto loading = op->run([op] { return op->loadBackupStatus(); });
    const BackupDriveMode mode = co_await std::move(loading);
    drive->setBackupModeValue(mode);
    auto ignore = drive->loadIgnoreStatus();
    co_await std::move(ignore);
    auto files = drive->loadAvailableFiles();
    co_await std::move(files);
    co_return drive;
}

std::string Drive::uuidText() const {
    return m_uuidWrittenToFile ? DriveFileOperator::uuidText(*m_uuidWrittenToFile) : "-unknown-";
}

void Drive::invalidate() {
    if (m_invalidated)
        return;
    m_invalidated = true;
    emit invalidatedChanged();
}

void Drive::setBackupModeValue(BackupDriveMode mode) {
    if (m_backupMode == mode)
        return;
    m_backupMode = mode;
    emit backupModeChanged();
}

void Drive::setHasImportedBefore(bool value) {
    if (m_hasImportedBefore == value)
        return;
    m_hasImportedBefore = value;
    emit hasImportedBeforeChanged();
}

void Drive::setAvailableFiles(std::vector<ImportableCardFile> files) {
    // Compared before the move, which would leave nothing to compare with.
    const bool same = sameFiles(m_availableFiles, files);
    m_availableFiles = std::move(files);
    if (!same)
        emit availableFilesChanged();
}

void Drive::setIsIgnored(bool value) {
    // This check also ends the round trip: the task started below reads the marker and calls this
    // setter again, and an unchanged value stops there. If the marker could not be created, the
    // reload sets the flag back to false, which starts one more task for that value.
    if (m_isIgnored == value)
        return;
    m_isIgnored = value;
    emit isIgnoredChanged();
    // Raised before the task starts and lowered as its last step, so a follow-up task started by
    // the reload is counted before this one ends.
    ++m_ignoreTasks;
    detached(applyIgnoreMarker());
}

QCoro::Task<void> Drive::applyIgnoreMarker() {
    // Holds the drive for the whole task, as nobody awaits it and the caller may let go of its own
    // reference.
    auto self = shared_from_this();
    // Copied here so that the queued job does not read the member from another thread.
    const bool ignored = m_isIgnored;
    auto op = m_fileOperator;
    auto writing = op->run([op, ignored] {
        const auto path = op->ignoreIdentifierPath();
        if (!path)
            return;
        std::error_code ec;
        if (ignored) {
            // symlink_status does not follow links, so a dangling link counts as a marker too. An
            // existing marker only gets the current time and its content is kept.
            if (fs::exists(fs::symlink_status(*path, ec)))
                ::utime(path->c_str(), nullptr);
            else
                std::ofstream(*path, std::ios::binary);
        } else {
            fs::remove(*path, ec);
        }
    });
    co_await std::move(writing);
    auto reload = loadIgnoreStatus();
    co_await std::move(reload);
    auto files = loadAvailableFiles();
    co_await std::move(files);
    --m_ignoreTasks;
}

QCoro::Task<void> Drive::initialiseUUID() {
    auto op = m_fileOperator;
    auto reading = op->run([op] { return op->initialiseUUID(); });
    const auto uuid = co_await std::move(reading);
    if (uuid) {
        if (m_uuidWrittenToFile != uuid) {
            m_uuidWrittenToFile = uuid;
            emit uuidWrittenToFileChanged();
        }
        co_return;
    }
    VLM_LOGE("Unable to get drive uuid for " + m_mediaVolume.urlText());
    // Without an identity the drive is marked invalidated but still handed out, with "-unknown-"
    // as its identity text.
    invalidate();
}

QCoro::Task<void> Drive::loadIgnoreStatus() {
    auto op = m_fileOperator;
    auto reading = op->run([op] {
        const auto path = op->ignoreIdentifierPath();
        std::error_code ec;
        return path && fs::exists(fs::symlink_status(*path, ec));
    });
    const bool present = co_await std::move(reading);
    setIsIgnored(present);
}

QCoro::Task<void> Drive::loadAvailableFiles() {
    // Backup and retired drives are not searched for card files, so the flag and list stay as they
    // are.
    if (m_backupMode != BackupDriveMode::notABackup)
        co_return;
    auto op = m_fileOperator;
    auto listed = op->run([op] {
        const auto path = op->importedFilesPath();
        std::error_code ec;
        return path && fs::exists(fs::symlink_status(*path, ec));
    });
    const bool hasList = co_await std::move(listed);
    setHasImportedBefore(hasList);
    const std::string uuid = uuidText();
    auto loading = op->run([op, uuid] { return op->loadAvailableFiles(uuid); });
    auto files = co_await std::move(loading);
    setAvailableFiles(std::move(files));
}

QCoro::Task<void> Drive::setBackupMode(BackupDriveMode mode) {
    if (mode == m_backupMode)
        co_return;
    auto op = m_fileOperator;
    auto saving = op->run([op, mode] { op->saveBackupStatus(mode); });
    // Saving comes first: if it throws, the mode, the file list and the notification are all left
    // alone. The notification goes out last, once the reload has finished.
    co_await std::move(saving);
    setBackupModeValue(mode);
    auto files = loadAvailableFiles();
    co_await std::move(files);
    postNotification(driveBackupStatusChangedNotification);
}

QCoro::Task<std::optional<std::string>> Drive::eject() {
    // Marked before the eject is tried and not taken back if it fails.
    invalidate();
    m_ejectedAt = Dependencies::get<ClockKey>()->now();
    emit ejectedAtChanged();
    auto op = m_fileOperator;
    // An empty result means success. The exception is caught inside the job and its text becomes
    // the result.
    auto ejecting = op->run([op]() -> std::optional<std::string> {
        try {
            op->eject();
            return std::nullopt;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    co_return co_await std::move(ejecting);
}

std::vector<fs::path> Drive::importablePaths() const {
    std::vector<fs::path> paths;
    for (const auto& file : m_availableFiles)
        paths.push_back(file.path());
    return paths;
}

std::string Drive::backupFolderName(const std::string& buildName) {
    std::string name = "VLM_Backup2";
    // "Production" and an empty name give the plain folder, while "Beta" gives "VLM_Backup2_Beta".
    if (buildName != "Production" && !buildName.empty())
        name += "_" + buildName;
    return name;
}

const std::string& Drive::backupFolderName() {
    // The build name is looked up on the first call only, and later calls return the stored text.
    if (!m_backupFolderName) {
        const auto build = Bundle::application().value("BuildName");
        if (!build || !build->is_string())
            logFatalError("No build name", __FILE__, __LINE__);
        m_backupFolderName = backupFolderName(build->get<std::string>());
    }
    return *m_backupFolderName;
}

std::optional<fs::path> Drive::backupFolder() {
    // An empty path is not absolute either, so it also ends here without a folder.
    if (!m_mediaVolume.url.is_absolute()) {
        VLM_LOGE("Can't make backup drive path from " + m_mediaVolume.urlText());
        return std::nullopt;
    }
    return m_mediaVolume.url / backupFolderName();
}

} // namespace vlm
