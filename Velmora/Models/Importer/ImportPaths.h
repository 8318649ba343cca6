// Path rules of imports: media kinds by extension, listing a folder, the QR sidecar beside a media file,
// whole-file writes. Small and local so the importer does not wait on the shared helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm::importpaths {

// "mp4", "mov" then "png", "jpg", "jpeg".
const std::vector<std::string>& videoTypes();
const std::vector<std::string>& imageTypes();

// Lower-cased text after the last "." of the last component; the compound endings ".tar.gz", ".tar.bz",
// ".tar.bz2" and ".tar.xz" count as one extension. Empty when there is none.
std::string extension(const std::filesystem::path& path);
bool isVideoFileType(const std::filesystem::path& path);
bool isImageFileType(const std::filesystem::path& path);
inline bool isSupported(const std::filesystem::path& path) { return isVideoFileType(path) || isImageFileType(path); }

// Immediate entries of a folder in listing order, skipping names that begin with "."; when the folder cannot
// be listed, writes "warning: could not list: <path>" to standard error and returns nothing.
std::vector<std::filesystem::path> lsUnsorted(const std::filesystem::path& folder);

// The media file's folder, then its name without extension followed by ".qr.txt".
std::filesystem::path qrCodeFile(const std::filesystem::path& media);

std::optional<std::uint64_t> sizeOfFile(const std::filesystem::path& path);

// Writes the bytes to a temporary file in the same folder, flushes and renames it over the target.
// Throws std::system_error.
void writeWhole(const std::filesystem::path& path, const std::string& bytes);

} // namespace vlm::importpaths
