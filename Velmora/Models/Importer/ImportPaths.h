// Path rules of imports on top of the shared file-path helpers: supported media, the QR sidecar beside a media
// file, whole-file writes that report why they failed.
#pragma once

#include "VLMHelpers/FilePath.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm::importpaths {

inline bool isSupported(const std::filesystem::path& path) { return isVideoFileType(path) || isImageFileType(path); }

// The media file's folder, then its name without extension followed by ".qr.txt".
std::filesystem::path qrCodeFile(const std::filesystem::path& media);

std::optional<std::uint64_t> sizeOfFile(const std::filesystem::path& path);

// Writes the bytes to a temporary file in the same folder, flushes and renames it over the target.
// Throws std::system_error.
void writeWhole(const std::filesystem::path& path, const std::string& bytes);

} // namespace vlm::importpaths
