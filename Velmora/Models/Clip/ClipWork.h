// File and media probing for clips and sources, away from the main thread: one worker shared by the clip
// model, awaited from the main thread.
#pragma once

#include "Platform/Media/MediaAsset.h"

#include <QCoroTask>

#include <filesystem>
#include <optional>
#include <vector>

namespace vlm::clipWork {

// Probes the file, taking cut-short files and bytes after the last box; throws the probe's MediaError.
QCoro::Task<MediaAsset> loadAsset(std::filesystem::path path);
// The first video track's orientation; none without a video track or when the file cannot be read.
QCoro::Task<std::optional<MediaOrientation>> loadOrientation(std::filesystem::path path);
QCoro::Task<bool> fileExists(std::filesystem::path path);
// The same for many files in one job.
QCoro::Task<std::vector<bool>> filesExist(std::vector<std::filesystem::path> paths);
QCoro::Task<std::vector<std::optional<MediaOrientation>>> loadOrientations(std::vector<std::filesystem::path> paths);

} // namespace vlm::clipWork
