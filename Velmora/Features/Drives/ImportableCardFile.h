// One file on a camera card and its line in the card's imported list ("DCIM/_vlm_imported.txt"): path, the part
// after the last "/DCIM/", size and creation time. Two records are the same card file when their sub-paths are
// equal and, where both carry numbers, their sizes are equal and their times equal or exactly 3600 s apart
// (the same clip seen across a daylight-saving change). Hashing by sub-path alone keeps that consistent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vlm {

class ImportableCardFile {
public:
    static constexpr const char* importedListName = "_vlm_imported.txt";

    // The record of a file found on a card (reads its attributes once); nothing for a path that names no card
    // file (extension, no sub-path).
    static std::optional<ImportableCardFile> fromPath(const std::filesystem::path& path);
    // The record of one line of the imported list; touches no file.
    static std::optional<ImportableCardFile> fromImportedLine(const std::string& line);
    ImportableCardFile(std::filesystem::path path, std::string dcimSubPath, std::optional<std::int64_t> size,
                       std::optional<std::int64_t> creationSeconds);

    const std::filesystem::path& path() const { return m_path; }
    const std::string& dcimSubPath() const { return m_dcimSubPath; }
    const std::optional<std::int64_t>& size() const { return m_size; }
    const std::optional<std::int64_t>& creationSeconds() const { return m_creationSeconds; }

    std::string importedLine() const;

    // Left is the listed entry, right the file on the card; near misses of the same file name print their
    // reasons on standard output.
    bool operator==(const ImportableCardFile& other) const;

    // The text after the last "/DCIM/", the whole path when there is none; nothing when that is empty.
    static std::optional<std::string> subPath(const std::string& path);
    static bool hasCardFileExtension(const std::filesystem::path& path);
    // Whole seconds, halves away from zero.
    static std::int64_t roundedSeconds(double seconds);

private:
    std::filesystem::path m_path;
    std::string m_dcimSubPath;
    std::optional<std::int64_t> m_size;
    std::optional<std::int64_t> m_creationSeconds;
};

// The imported list's text of records, and the records of its text (bad lines skipped).
std::string importedListText(const std::vector<ImportableCardFile>& files);
std::vector<ImportableCardFile> parseImportedList(const std::string& text);

} // namespace vlm

template <>
struct std::hash<vlm::ImportableCardFile> {
    std::size_t operator()(const vlm::ImportableCardFile& f) const { return std::hash<std::string>()(f.dcimSubPath()); }
};
