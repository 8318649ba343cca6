/*
 * Copies an import folder to a drive and decides, from the checksums it recorded, whether the
 * folder may be deleted. backup() writes two lists of the verified files: first the drive's
 * record, which isBackedUpOn() reads, then the local marker, which deletable() reads. Both tests
 * compare their list with what filesToBackUp() finds now, so that method defines what a complete
 * backup is. Removal renames the folder to a hidden name first, and removeInterruptedRemovals()
 * later clears whatever such a removal left behind.
 */
#include "Velmora/Features/Backup/ImportFolderForBackup.h"

#include "Platform/Log/Log.h"
#include "Platform/Volumes/VolumeSource.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Features/Backup/BackupFail.h"
#include "Velmora/Features/Backup/BackupFiles.h"
#include "Velmora/Models/Importer/FileError.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <chrono>
#include <system_error>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* importFinishedName = "_vlm_import_finished.txt";
constexpr const char* importErrorName = "import.error.txt";
constexpr const char* filesAllocatedName = "_vlm_files_allocated.txt";
constexpr const char* infoFolderName = "_info";
constexpr const char* removingPrefix = ".vlm-removing-";

} // namespace

std::optional<Date> creationTime(const fs::path& path) {
    const auto seconds = fileCreationSeconds(path);
    if (!seconds)
        return std::nullopt;
    // The seconds carry a fraction; the cast cuts off what is finer than a tick of Date.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(*seconds)));
}

std::vector<fs::path> listFolders(const fs::path& folder) {
    std::vector<fs::path> folders;
    for (const auto& entry : lsUnsorted(folder)) {
        std::error_code ec;
        // symlink_status does not follow links, so a link to a directory is left out. An entry
        // that cannot be examined is not a directory either and is skipped.
        if (fs::is_directory(fs::symlink_status(entry, ec)))
            folders.push_back(entry);
    }
    return folders;
}

void removeInterruptedRemovals(const fs::path& folder) {
    for (const auto& entry : lsUnsorted(folder, ListOption::includeHidden)) {
        if (!entry.filename().string().starts_with(removingPrefix))
            continue;
        std::error_code ec;
        fs::remove_all(entry, ec);
        // A leftover that cannot be removed is logged and the loop goes on, so one bad entry does
        // not keep the others.
        if (ec)
            VLM_LOGE(fmt::format("Failed to remove {}: {}", entry.string(), ec.message()));
    }
}

void removeFolderSafely(const fs::path& folder) {
    static std::atomic<unsigned> serial{0};
    // Process id and serial keep the name free of clashes with leftovers: removing "A" twice in
    // process 412 gives ".vlm-removing-A-412-0" and then "-1".
    const fs::path hidden = folder.parent_path() /
        fmt::format("{}{}-{}-{}", removingPrefix, folder.filename().string(), ::getpid(), serial++);
    // The hidden name has the same parent, so this is a rename within one directory and not a
    // copy. If it throws, the folder still stands whole under its own name; if remove_all throws,
    // the rest stays under the hidden prefix.
    fs::rename(folder, hidden);
    fs::remove_all(hidden);
}

std::vector<fs::path> ImportFolderForBackup::filesToBackUp() const {
    std::vector<fs::path> files;
    for (const auto& entry : lsUnsorted(folder)) {
        if (!backup::isFileEntry(entry))
            continue;
        const std::string name = entry.filename().string();
        // The marker is written after the drive record and is not named in it. If it were listed
        // here, isBackedUpOn() would turn false as soon as a backup had succeeded.
        if (name == backup::backedUpMarker || name.ends_with(backup::uploadProgressSuffix))
            continue;
        if (name == importErrorName || entry.extension() != ".txt")
            files.push_back(entry);
    }
    return files;
}

std::vector<fs::path> ImportFolderForBackup::infoFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : lsUnsorted(folder / infoFolderName)) {
        if (backup::isFileEntry(entry) && entry.extension() == ".info")
            files.push_back(entry);
    }
    return files;
}

bool ImportFolderForBackup::isDue(Date now) const {
    if (backup::entryExists(folder / importFinishedName) || backup::entryExists(folder / importErrorName))
        return true;
    const auto created = creationTime(folder);
    // 43200 s are 12 hours, compared strictly. With an unknown creation time, age never makes the
    // folder due; only one of the two result files does.
    return created && *created < now - 43200s;
}

fs::path ImportFolderForBackup::copyFolder(const fs::path& backupRoot) const {
    return backupRoot / "imports" / folder.filename();
}

bool ImportFolderForBackup::isBackedUpOn(const fs::path& backupRoot) const {
    const fs::path record = copyFolder(backupRoot) / backup::driveRecordName;
    if (!backup::entryExists(record))
        return false;
    const auto copies = backup::readChecksums(record);
    // Only names are compared and no copy is read again. Extra names in the record do no harm, but
    // one file missing from it makes the whole folder count as not backed up.
    for (const auto& file : filesToBackUp()) {
        if (!copies.contains(file.filename().string()))
            return false;
    }
    return true;
}

fs::path ImportFolderForBackup::backup(const fs::path& backupRoot, const FileCopier& copier) const {
    const fs::path copies = copyFolder(backupRoot);
    fs::create_directories(copies);
    backup::removeLeftoverTemporaries(copies);
    const auto recorded = backup::readChecksums(folder / ImportFolder::checksumsName);
    backup::Checksums verified;
    std::vector<backup::VerifiedCopy> files;
    bool hasChecksumList = false;
    // All checksums are gathered before the first copy starts, so an unreadable source file ends
    // the pass before any file is copied.
    for (const auto& file : filesToBackUp()) {
        // The copy's checksum list is not copied whole: it would name files a failed pass (a full drive) never
        // copied. It gets each file's line once that file has its name, as the import writes it.
        if (file.filename() == ImportFolder::checksumsName) {
            hasChecksumList = true;
            continue;
        }
        const auto md5 = backup::sourceMd5(file, recorded);
        if (!md5)
            throw FileError(fmt::format("Could not read {}", file.string()), FileError::readUnknown);
        files.push_back({file, *md5});
        verified[file.filename().string()] = *md5;
    }
    // The source list's own lines, in its order, for the files that have landed: once all have, the copy is the
    // list itself, byte for byte.
    std::vector<std::pair<std::string, std::string>> listLines; // file name, line as written
    if (hasChecksumList) {
        std::ifstream in(folder / ImportFolder::checksumsName, std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            if (const auto parsed = importpaths::parseChecksumLine(line))
                listLines.emplace_back(parsed->first, line);
    }
    const fs::path copyList = copies / ImportFolder::checksumsName;
    std::mutex listMutex;
    std::set<std::string> landed;
    // Walks the source list and not the set of landed files, so the order holds however the copies
    // finish. With a, b, c in the list, c landing first writes "c"; a landing next writes "a",
    // "c".
    const auto writeList = [&] {
        std::string text;
        for (const auto& [name, line] : listLines)
            if (landed.contains(name))
                text += line + "\n";
        importpaths::writeWhole(copyList, text);
    };
    // Nothing has landed yet, so this writes an empty list. The list file thus exists for the
    // checksum below even when the folder holds no other file to copy.
    if (hasChecksumList)
        writeList();
    backup::copyAllVerified(copier, files, copies, [&](const backup::VerifiedCopy& copy) {
        if (!hasChecksumList)
            return;
        // The lock covers both the insert and the rewrite; otherwise two copies landing at once
        // could let a shorter list overwrite a longer one.
        std::lock_guard lock(listMutex);
        landed.insert(copy.source.filename().string());
        writeList();
    });
    if (hasChecksumList) {
        // The list was written here and not copied, so its checksum comes from the drive's file.
        // Without this entry both completeness tests would miss the list, which filesToBackUp()
        // also returns.
        const auto listMd5 = FileCopier::md5OfFile(copyList);
        if (!listMd5)
            throw FileError(fmt::format("Could not read {}", copyList.string()), FileError::readUnknown);
        verified[ImportFolder::checksumsName] = *listMd5;
    }
    // Comes before the marker: if this throws, the pass leaves no new marker that could let
    // deletable() pass.
    backup::writeChecksums(copies / backup::driveRecordName, verified);
    try {
        backup::writeChecksums(folder / backup::backedUpMarker, verified);
    } catch (const std::exception&) {
        // The next pass backs the folder up again.
    }
    VLM_LOGI(fmt::format("Backed up {} to {}", folder.filename().string(), backupRoot.string()));
    return copies;
}

void ImportFolderForBackup::moveInfo(const fs::path& backupRoot, const FileCopier& copier, bool removeAfter) const {
    const fs::path copies = copyFolder(backupRoot);
    fs::create_directories(copies);
    for (const auto& file : infoFiles()) {
        const auto md5 = FileCopier::md5OfFile(file);
        if (!md5)
            throw FileError(fmt::format("Could not read {}", file.string()), FileError::readUnknown);
        // The tags land directly beside the copied files, not in an "_info" subfolder, and are not
        // added to the drive record.
        backup::copyVerified(copier, file, copies, *md5);
    }
    // Reached only when every tag has been copied; a throw above leaves "_info" in place. The
    // removal takes the whole subfolder, not just the ".info" files.
    if (removeAfter)
        removeInfo();
    VLM_LOGI(fmt::format("Copied Info for {} to {}", folder.filename().string(), backupRoot.string()));
}

void ImportFolderForBackup::removeInfo() const {
    std::error_code ec;
    // The error is dropped on purpose of the call's form: tags that remain keep deletable() false.
    fs::remove_all(folder / infoFolderName, ec);
}

bool ImportFolderForBackup::deletable(Date now) const {
    if (!backup::entryExists(folder / backup::backedUpMarker) || !backup::entryExists(folder / filesAllocatedName))
        return false;
    if (backup::entryExists(folder / infoFolderName) && !infoFiles().empty())
        return false;
    const auto created = creationTime(folder);
    // An unknown creation time counts as too young, so such a folder is never deletable. 86400 s
    // are 24 hours.
    if (!created || !(*created < now - 86400s))
        return false;
    // A file that came after the backup exists nowhere else.
    const auto verified = backup::readChecksums(folder / backup::backedUpMarker);
    // With a.mov and b.mov in the marker, a c.mov that arrives later makes this false until
    // another backup has written a marker that names it.
    for (const auto& file : filesToBackUp()) {
        if (!verified.contains(file.filename().string()))
            return false;
    }
    return true;
}

std::set<fs::path> ImportFolderForBackup::mediaFiles() const {
    std::set<fs::path> files;
    const fs::path canonicalFolder = canonicalPath(folder);
    for (const auto& entry : lsUnsorted(folder)) {
        // The folder is resolved once and the names are appended as listed, so a media file that
        // is itself a link keeps its name in this folder.
        if (isVideoFileType(entry) || isImageFileType(entry))
            files.insert(canonicalFolder / entry.filename());
    }
    return files;
}

void ImportFolderForBackup::remove() const {
    if (!backup::entryExists(folder))
        return;
    try {
        removeFolderSafely(folder);
    } catch (const std::exception& e) {
        VLM_LOGE(fmt::format("Failed to delete import folder: {}", folder.string()));
    }
}

} // namespace vlm
