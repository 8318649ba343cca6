// File work shared by the folder backups and the evictor: verified copies onto a backup drive, checksum lists,
// markers and the footage test of the empty-shell rule. Blocking; call off the main thread.
#pragma once

#include "Velmora/Models/Importer/FileCopier.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vlm::backup {

// The marker in a source folder on this machine: written only after every copy was verified by MD5. It holds
// the checksum lines of the verified files, so the evictor can tell a file added later from a backed-up one.
inline constexpr const char* backedUpMarker = "_VLM_BackedUp";
// Written last into a copy folder on a drive: the checksum lines of its verified copies. Its presence says the
// drive holds a complete copy of the folder.
inline constexpr const char* driveRecordName = "_vlm_backup.md5";
inline constexpr const char* uploadProgressSuffix = ".upload.json";

using Checksums = std::map<std::string, std::string>; // file name -> lower-case MD5

// Copies `source` into `copyFolder` under its own name so that the copy's MD5 equals `expectedMd5`: an existing
// copy with that content (read whole to tell) is kept; any other file or link of that name is replaced (through
// a hidden temporary copy, flushed and then renamed into place, so no partial file ever carries the name); a
// folder of that name fails. A new copy counts by the MD5 of the bytes written, hashed as they were copied; one
// with another MD5 is made once more; when it still differs, throws BackupFail::backupNotValidated.
// Throws FileError or std::filesystem::filesystem_error for file errors.
void copyVerified(const FileCopier& copier, const std::filesystem::path& source,
                  const std::filesystem::path& copyFolder, const std::string& expectedMd5);

struct VerifiedCopy {
    std::filesystem::path source;
    std::string md5; // what the copy must hash to
};
// copyVerified for each file in order, the next copies already under way while the one before them flushes.
// After the first failure no further copy starts; once those under way have ended, the first failure in file
// order is thrown. `landed` is told of each copy once it has its name, on the copying thread (several at once);
// what it throws fails that copy.
using Landed = std::function<void(const VerifiedCopy&)>;
void copyAllVerified(const FileCopier& copier, const std::vector<VerifiedCopy>& files,
                     const std::filesystem::path& copyFolder, const Landed& landed = {});

// The MD5 of a source file: the one recorded at import when there is one, else computed; none when unreadable.
std::optional<std::string> sourceMd5(const std::filesystem::path& file, const Checksums& recorded);

// The checksum list of a "name md5" file; empty when missing or unreadable (bad lines skipped).
Checksums readChecksums(const std::filesystem::path& file);
// Writes the list whole (temporary file, flush, rename). Throws std::system_error.
void writeChecksums(const std::filesystem::path& file, const Checksums& checksums);

// Removes hidden temporary copies that a killed copy left in a copy folder.
void removeLeftoverTemporaries(const std::filesystem::path& copyFolder);

// Whether the name is footage or a photo of any kind a camera card can hold (the importer's types and the 360
// and raw formats beside them), by the lower-cased last extension.
bool isFootageOrPhoto(const std::filesystem::path& path);
// Whether the folder or any folder below it holds such a file (links not followed). An unreadable folder
// counts as holding footage, so it is never taken for empty.
bool holdsFootage(const std::filesystem::path& folder);

// Anything at the path, links not followed.
bool entryExists(const std::filesystem::path& path);

// A regular file or a symbolic link (not followed); not a folder.
bool isFileEntry(const std::filesystem::path& path);

} // namespace vlm::backup
