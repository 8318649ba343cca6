// File and media probing for clips and sources, away from the main thread: one worker shared by the clip
// model, awaited from the main thread.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaTime.h"
#include "TYHelpers/RegularFile.h"
#include "Velmora/Models/Importer/ImportFile.h"

#include <QCoroTask>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm::clipWork {

// Probes the file, taking cut-short files and bytes after the last box; throws the probe's MediaError.
QCoro::Task<MediaAsset> loadAsset(std::filesystem::path path);
// The first video track's orientation; none without a video track or when the file cannot be read.
QCoro::Task<std::optional<MediaOrientation>> loadOrientation(std::filesystem::path path);
QCoro::Task<bool> fileExists(std::filesystem::path path);

// What a missing clip's file must be to be its own again: a regular file under its name (no link, no FIFO, no
// folder), not empty, of the size last seen when that is known, else of the clip's duration by the probe, and
// of the MD5 the import recorded for it in its folder's checksum list where it did. Something found in its
// place that was refused already is refused again without a probe.
struct OwnFile {
    std::optional<std::uint64_t> size;
    MediaTime duration;
    std::optional<FileIdentity> refused;
};
// What a look at a clip's file found: nothing, the file (with its size and identity when it is a regular file),
// or something else under its name (with what it is, to know it again; `notAsImported` when it is so only by
// its MD5).
struct FileLook {
    enum class State { gone, there, replaced };
    State state = State::gone;
    std::optional<std::uint64_t> size;
    std::optional<FileIdentity> identity;
    bool notAsImported = false;
};
// A look at the file of a clip; `own` is given for a missing clip, whose file must be its own to count as
// there. For a present clip `seen` is its file as last seen: a file written or renamed over it since is
// hashed (only then) and, where the import recorded an MD5 that it does not have, is another file. Never
// blocks on what is found (openRegularFile). Any thread.
FileLook lookAtFile(const std::filesystem::path& path, const std::optional<OwnFile>& own,
                    const std::optional<FileIdentity>& seen = std::nullopt);
QCoro::Task<FileLook> lookAt(std::filesystem::path path, std::optional<OwnFile> own,
                             std::optional<FileIdentity> seen);
// The same for many files in one job: a start-up pass looks at a file for every clip of every project, and
// making their paths is a cost of its own on the main thread, so the paths' texts are made on the worker too
// and handed back with what was found, in the files' order.
struct FilesFound {
    std::vector<std::string> paths;
    std::vector<FileLook> looks;
};
struct FileToLookAt {
    ImportFileRef file;
    std::optional<OwnFile> own;
    std::optional<FileIdentity> seen;
};
QCoro::Task<FilesFound> filesFound(std::vector<FileToLookAt> files);
QCoro::Task<std::vector<std::optional<MediaOrientation>>> loadOrientations(std::vector<std::string> paths);

} // namespace vlm::clipWork
