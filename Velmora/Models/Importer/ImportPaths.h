// Path rules of imports on top of the shared file-path helpers: supported media, the QR sidecar beside a media
// file, whole-file writes that report why they failed.
#pragma once

#include "VLMHelpers/FilePath.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm::importpaths {

inline bool isSupported(const std::filesystem::path& path) { return isVideoFileType(path) || isImageFileType(path); }

// The files a camera card keeps under its DCIM folder, as a card import takes them: regular files (no links) in
// DCIM and in its folders one level down (no links), hidden names left out, in no particular order; any type.
std::vector<std::filesystem::path> cardFiles(const std::filesystem::path& dcim);

// The media file's folder, then its name without extension followed by ".qr.txt".
std::filesystem::path qrCodeFile(const std::filesystem::path& media);

std::optional<std::uint64_t> sizeOfFile(const std::filesystem::path& path);

// Writes the bytes to a temporary file in the same folder, flushes and renames it over the target.
// Throws std::system_error.
void writeWhole(const std::filesystem::path& path, const std::string& bytes);

// Whether a name in an import folder is a temporary file that a killed copy or whole-file write left behind.
bool isLeftoverTemporary(const std::string& name);

// One line of a checksum list, line feed included, as md5sum writes it: a name holding a backslash, line feed
// or carriage return is escaped and its line starts with a backslash, so no name can break or forge a line.
std::string checksumLine(const std::string& md5, const std::string& name);
// The name and MD5 of one line (without its line feed); nothing for a line in any other form.
std::optional<std::pair<std::string, std::string>> parseChecksumLine(std::string_view line);
// A checksum list's names and MD5s, a name's last line winning; lines in any other form are skipped. A list that
// is not there, is no regular file (never waited on) or cannot be read is empty.
std::map<std::string, std::string> readChecksumList(const std::filesystem::path& list);

// A name on a line of its own: backslash, line feed and carriage return always escaped.
std::string escapeName(std::string_view name);
// Nothing for text with an unknown escape.
std::optional<std::string> unescapeName(std::string_view text);

} // namespace vlm::importpaths
