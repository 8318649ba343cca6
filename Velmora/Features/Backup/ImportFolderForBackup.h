// One import folder as backup and eviction see it: its copy on a backup drive ("imports"/<name>), verified by
// MD5 and recorded on the drive, the marker on this machine, the info tags, and whether it may be deleted.
// A value; blocking file work, call off the main thread.
#pragma once

#include "TYTime/TYTime.h"
#include "Velmora/Models/Importer/FileCopier.h"

#include <filesystem>
#include <set>
#include <vector>

namespace vlm {

struct ImportFolderForBackup {
    std::filesystem::path folder;

    // The files a backup copies: every file but the ".txt" markers (the error report is kept), the backup
    // marker, and upload progress files (they hold presigned addresses). Subfolders are never copied.
    std::vector<std::filesystem::path> filesToBackUp() const;
    // The ".info" tags in "_info".
    std::vector<std::filesystem::path> infoFiles() const;
    // Due for a backup: finished, failed, or created more than 12 hours before `now`.
    bool isDue(Date now) const;
    std::filesystem::path copyFolder(const std::filesystem::path& backupRoot) const;
    // Whether the drive's copy folder records a verified copy of every file the folder now holds.
    bool isBackedUpOn(const std::filesystem::path& backupRoot) const;

    // Copies every file (hidden temporary names renamed into place), checks each copy's MD5 against the one
    // recorded at import (or computed), records the copies on the drive, then marks the folder. Throws the
    // file error or BackupFail::backupNotValidated; the marker is not written then.
    std::filesystem::path backup(const std::filesystem::path& backupRoot, const FileCopier& copier) const;
    // Copies the info tags into the copy folder; with `removeAfter`, then deletes "_info". Throws file errors.
    void moveInfo(const std::filesystem::path& backupRoot, const FileCopier& copier, bool removeAfter = true) const;
    void removeInfo() const;

    // Backed up with every present file among the verified ones, allocated, no info tags left, and created
    // more than a day before `now`.
    bool deletable(Date now) const;
    // The imported media files (the importer's types) as canonical paths.
    std::set<std::filesystem::path> mediaFiles() const;
    // Removes the folder: first renamed to a hidden name, so an interrupted removal leaves nothing that looks
    // like an import folder. Logs a failure.
    void remove() const;
};

// The creation time of a file, absent when the file system cannot tell.
std::optional<Date> creationTime(const std::filesystem::path& path);
// Non-hidden directories of a folder in listing order.
std::vector<std::filesystem::path> listFolders(const std::filesystem::path& folder);
// Removes hidden leftovers of interrupted removals from a folder of import or project folders.
void removeInterruptedRemovals(const std::filesystem::path& folder);
// Renames the folder to a hidden name beside it, then removes that. Throws filesystem_error.
void removeFolderSafely(const std::filesystem::path& folder);

} // namespace vlm
