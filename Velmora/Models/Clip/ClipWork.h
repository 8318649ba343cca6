// File and media probing for clips and sources, away from the main thread: one worker shared by the clip
// model, awaited from the main thread.
#pragma once

#include "Platform/Media/MediaAsset.h"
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
// The same for many files in one job: a start-up pass looks at a file for every clip of every project, and
// making their paths is a cost of its own on the main thread, so the paths' texts are made on the worker too
// and handed back with what was found, in the files' order.
struct FilesFound {
    std::vector<std::string> paths;
    std::vector<bool> exist;
};
QCoro::Task<FilesFound> filesExist(std::vector<ImportFileRef> files);
QCoro::Task<std::vector<std::optional<MediaOrientation>>> loadOrientations(std::vector<std::string> paths);

} // namespace vlm::clipWork
