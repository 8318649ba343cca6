// File-system conveniences used throughout: well-known folders, temporary folders, sizes and dates of
// files, whole-file saving and unique names. Safe from any thread; none keeps state.
#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vlm {

struct FileManager {
    // $XDG_DOCUMENTS_DIR (or ~/Documents) and $XDG_CACHE_HOME (or ~/.cache).
    static std::filesystem::path documentsDirectory();
    static std::filesystem::path cachesDirectory();
    // <temporary folder>/<new UUID, upper case>[/folderName], created. Throws std::filesystem::filesystem_error.
    static std::filesystem::path createTemporaryDirectory(const std::optional<std::string>& folderName = std::nullopt);
    static std::optional<std::int64_t> sizeOfFile(const std::filesystem::path& path);
    static std::optional<std::chrono::system_clock::time_point> modificationDateOfFile(const std::filesystem::path& path);
    // True exactly when a folder exists there.
    static bool fileIsDirectory(const std::filesystem::path& path);
    // Writes the file whole (temporary file, then rename). Empty data is refused unless allowEmpty, printing
    // "attempted to save an empty file : <path>" on standard output. Reports failure only by its result.
    static bool save(const QByteArray& data, const std::filesystem::path& fullFilename, bool createDirectory,
                     bool allowEmpty);
    // The base when nothing is there, else the first free "<stem>_<n>.<extension>" from n = 1 (the dot even
    // without an extension).
    static std::filesystem::path uniquePath(const std::filesystem::path& base);
};

} // namespace vlm
