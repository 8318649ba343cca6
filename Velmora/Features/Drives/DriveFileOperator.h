// All file work on one external drive, one operation at a time on the drive's own queue: the identity,
// backup-mode, ignore and imported-list files, the card files under DCIM and which of them are new, free space
// and file-system type, trimming or wiping DCIM after an import, and the eject.
//
// Deleting from a card is guarded: a card file is deleted only when its content (MD5, hashed from the opened
// file right before the deletion) equals the MD5 recorded for a copy in an import folder and that copy is there
// with the same size. Paths read from the card's imported list are untrusted: they must name a regular file
// below this volume's DCIM folder component by component, and the file is opened and unlinked relative to
// descriptors of DCIM and its subfolders that were opened without following symbolic links.
#pragma once

#include "Platform/Volumes/VolumeSource.h"
#include "TYHelpers/SerialQueue.h"
#include "Velmora/Features/Drives/BackupDriveMode.h"
#include "Velmora/Features/Drives/ImportableCardFile.h"
#include "Velmora/Features/Drives/MediaVolume.h"
#include "Velmora/Models/Folders/FolderProvider.h"

#include <QUuid>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class DriveFileOperator {
public:
    class Fail : public std::exception {
    public:
        enum class Case {
            noUUIDToCheck,
            incorrectUUID,
            unableToLoadUUID,
            noUUIDPath,
            noImportedFilesPath,
            unableToReadFreeSpace,
            driveIsReadOnly,
            noWritePermission,
            unsupportedFATFileSystem,
            // DCIM is a symbolic link or cannot be opened as a folder.
            unsafeDCIM,
            // Some card file has no copy with the same content; nothing was deleted.
            unverifiedCopies,
            // A card file could not be deleted.
            deletionFailed,
        };
        explicit Fail(Case c, std::string detail = {});
        Case failCase() const { return m_case; }
        // The user's sentence; nothing for the cases that have none.
        std::optional<std::string> description() const;
        // The printed form: the case name, and the detail in parentheses when there is one.
        const char* what() const noexcept override { return m_what.c_str(); }
        bool operator==(const Fail& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
        std::string m_what;
    };

    static constexpr std::int64_t trimFreeSpaceGoal = 25'000'000'000;

    // Takes the volume layer and the imports folder from the dependency container; main thread.
    explicit DriveFileOperator(MediaVolume mediaVolume);
    DriveFileOperator(const DriveFileOperator&) = delete;

    const MediaVolume& mediaVolume() const { return m_mediaVolume; }

    // Runs job on this drive's queue; the awaiting coroutine resumes on the main thread.
    template <class F>
    auto run(F job) {
        return m_queue.run(std::move(job));
    }
    SerialQueue& queue() { return m_queue; }

    // The operations below run on the queue (through run()).
    std::optional<std::filesystem::path> idPath();
    std::optional<std::filesystem::path> dcimPath();
    std::optional<std::filesystem::path> backupIdentifierPath();
    std::optional<std::filesystem::path> ignoreIdentifierPath();
    std::optional<std::filesystem::path> importedFilesPath();

    std::optional<QUuid> initialiseUUID();
    void checkUUID(const std::optional<QUuid>& expected);
    std::optional<std::int64_t> freeSpace();
    bool isFATFormatted();
    void deleteDCIM(const std::string& uuidWrittenToFileString);
    std::optional<std::vector<ImportableCardFile>> dcimFiles();
    std::vector<ImportableCardFile> loadImportedFiles();
    std::vector<ImportableCardFile> loadAvailableFiles(const std::string& uuidWrittenToFileString);
    BackupDriveMode loadBackupStatus();
    void saveBackupStatus(BackupDriveMode mode);
    void saveImportedFiles(const std::vector<ImportableCardFile>& files);
    void trimDCIM(std::vector<ImportableCardFile> allImportedFiles, const std::string& uuidWrittenToFileString);
    // Unmounts and ejects; throws std::runtime_error with the reason after logging it.
    void eject();

    // The canonical upper-case text, exactly 36 characters.
    static std::string uuidText(const QUuid& uuid);
    // The whole text must be a UUID of 36 characters (either case); nothing else.
    static std::optional<QUuid> parseUUID(const std::string& text);

private:
    std::optional<std::filesystem::path> root();

    MediaVolume m_mediaVolume;
    VolumeSourceRef m_volumes;
    FolderProviderRef m_imports;
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> m_freeSpaceReader;
    SerialQueue m_queue;
    std::map<std::string, std::optional<std::filesystem::path>> m_paths;
};

// Where the copies of card files are: every import folder's recorded MD5s, read from "_vlm_checksums.md5".
class VerifiedCopies {
public:
    static VerifiedCopies load(const std::filesystem::path& importsFolder);
    // A copy whose recorded MD5 is md5 and which is a regular file of `size` bytes now.
    std::optional<std::filesystem::path> copyOf(const std::string& md5, std::int64_t size) const;
    std::size_t count() const { return m_byMD5.size(); }

private:
    std::multimap<std::string, std::filesystem::path> m_byMD5;
};

// The lower-case hex MD5 of an open file's content from its start; nothing when it cannot be read.
std::optional<std::string> md5OfDescriptor(int fd);

} // namespace vlm
