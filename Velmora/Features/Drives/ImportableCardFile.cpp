/*
 * Builds records of card files from two sources, the file system and the text of an imported list,
 * and compares them. Both factories run the same extension and sub-path checks before they look at
 * numbers, so a path refused by one is refused by the other. A size or time that can't be had
 * leaves its field empty instead of failing the record, and equality then rests on the sub-path
 * alone. The list functions carry whole lists through the one-line format, where an empty number
 * is written as -1.
 */
#include "Velmora/Features/Drives/ImportableCardFile.h"

#include "Platform/Log/Log.h"
#include "Platform/Volumes/VolumeSource.h"
#include "VLMHelpers/FilePath.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace vlm {

namespace {

// Accepts a whole signed decimal number or nothing: "+7" gives 7 and "-5" gives -5, while an empty
// piece, "12x" and a value too large for 64 bits give nothing. "-1" also gives nothing, since
// numberText writes an absent number that way.
std::optional<std::int64_t> parseNumber(const std::string& piece) {
    if (piece.empty() || piece == "-1")
        return std::nullopt;
    std::string_view text(piece);
    // from_chars takes a minus sign but no plus, so one leading plus is dropped here; a second one
    // is refused below.
    if (text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters, which from_chars would otherwise leave unread
    // while still reporting success.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string numberText(const std::optional<std::int64_t>& n) {
    return n ? std::to_string(*n) : "-1";
}

// Returns at least one piece, which lets fromImportedLine call front() without a check.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator))
        pieces.push_back(piece);
    // getline reports no empty piece after a final separator, so it is added here: "a|1|" gives
    // "a", "1" and "", three pieces and not two.
    if (!text.empty() && text.back() == separator)
        pieces.emplace_back();
    if (text.empty())
        pieces.emplace_back();
    return pieces;
}

std::string stemOf(const std::filesystem::path& path) {
    return path.filename().stem().string();
}

} // namespace

ImportableCardFile::ImportableCardFile(std::filesystem::path path, std::string dcimSubPath,
                                       std::optional<std::int64_t> size, std::optional<std::int64_t> creationSeconds)
    : m_path(std::move(path)), m_dcimSubPath(std::move(dcimSubPath)), m_size(size),
      m_creationSeconds(creationSeconds) {}

bool ImportableCardFile::hasCardFileExtension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.find('.') == std::string::npos)
        return false;
    return isVideoFileType(path) || isImageFileType(path);
}

std::optional<std::string> ImportableCardFile::subPath(const std::string& path) {
    static const std::string marker = "/DCIM/";
    // Searching from the end makes the innermost DCIM folder count:
    // "/DCIM/old/DCIM/100GOPRO/A.MP4" gives "100GOPRO/A.MP4".
    const auto at = path.rfind(marker);
    std::string piece = at == std::string::npos ? path : path.substr(at + marker.size());
    if (piece.empty())
        return std::nullopt;
    return piece;
}

std::int64_t ImportableCardFile::roundedSeconds(double seconds) {
    return std::int64_t(std::round(seconds)); // std::round rounds halves away from zero
}

std::optional<ImportableCardFile> ImportableCardFile::fromPath(const std::filesystem::path& path) {
    if (!hasCardFileExtension(path))
        return std::nullopt;
    auto sub = subPath(path.string());
    if (!sub)
        return std::nullopt;
    struct stat info {};
    // A failed stat still yields a record, without numbers, which then matches by sub-path alone.
    if (::stat(path.c_str(), &info) != 0) {
        VLM_LOGE("Failed to read metadata for file at " + path.string() + ": " + std::strerror(errno));
        return ImportableCardFile(path, std::move(*sub), std::nullopt, std::nullopt);
    }
    std::string error;
    const auto created = fileCreationSeconds(path, &error);
    // The size may be known while the creation time is not; one missing number is enough to make
    // comparisons ignore both.
    return ImportableCardFile(path, std::move(*sub), std::int64_t(info.st_size),
                              created ? std::optional<std::int64_t>(roundedSeconds(*created)) : std::nullopt);
}

std::optional<ImportableCardFile> ImportableCardFile::fromImportedLine(const std::string& line) {
    const auto pieces = splitAt(line, '|');
    std::string pathText = pieces.front();
    // The home folder replaces only the "~" itself, and this must come before the absolute-path
    // check, which would refuse the line otherwise.
    if (pathText.starts_with("~"))
        pathText = QDir::homePath().toStdString() + pathText.substr(1);
    if (!pathText.starts_with("/"))
        return std::nullopt;
    const std::filesystem::path path(pathText);
    if (!hasCardFileExtension(path))
        return std::nullopt;
    auto sub = subPath(pathText);
    if (!sub)
        return std::nullopt;
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> seconds;
    // Numbers are read only from exactly three pieces. With any other count the path still makes a
    // record, so a bare path is a valid line.
    if (pieces.size() == 3) {
        size = parseNumber(pieces[1]);
        seconds = parseNumber(pieces[2]);
    }
    return ImportableCardFile(path, std::move(*sub), size, seconds);
}

std::string ImportableCardFile::importedLine() const {
    return m_path.string() + "|" + numberText(m_size) + "|" + numberText(m_creationSeconds);
}

bool ImportableCardFile::operator==(const ImportableCardFile& other) const {
    // One missing number on either side drops both the size and time checks, so a size that
    // differs does not matter here. This path prints nothing.
    if (!m_size || !m_creationSeconds || !other.m_size || !other.m_creationSeconds)
        return m_dcimSubPath == other.m_dcimSubPath;
    const bool sizesMatch = *m_size == *other.m_size;
    // Left minus right, in seconds: 4600 against 1000 gives 3600 and matches, 4601 gives 3601 and
    // does not.
    const std::int64_t difference = *m_creationSeconds - *other.m_creationSeconds;
    const bool timesMatch = difference == 0 || difference == 3600 || difference == -3600;
    const bool subPathsMatch = m_dcimSubPath == other.m_dcimSubPath;
    const bool equal = sizesMatch && timesMatch && subPathsMatch;
    // Only the file name without its extension is compared, so a file of the same name in another
    // folder is reported, while unrelated files stay silent. The lines below print one reason for
    // each part that failed.
    if (!equal && stemOf(m_path) == stemOf(other.m_path)) {
        std::printf("questionably matching file - %s\n", importedLine().c_str());
        if (!sizesMatch)
            std::printf("Size mismatch: %lld, %lld\n", (long long)*m_size, (long long)*other.m_size);
        if (!timesMatch)
            std::printf("Date mismatch: %lld vs %lld (diff: %llds)\n", (long long)*m_creationSeconds,
                        (long long)*other.m_creationSeconds, (long long)difference);
        if (!subPathsMatch)
            std::printf("Subpath mismatch: %s, %s\n", m_dcimSubPath.c_str(), other.m_dcimSubPath.c_str());
        std::fflush(stdout);
    }
    return equal;
}

// Newlines go between records, with none after the last, and no records give an empty text.
std::string importedListText(const std::vector<ImportableCardFile>& files) {
    std::string text;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i)
            text += '\n';
        text += files[i].importedLine();
    }
    return text;
}

// Keeps the order of the lines and any duplicates.
std::vector<ImportableCardFile> parseImportedList(const std::string& text) {
    std::vector<ImportableCardFile> files;
    // Every line separator counts: LF, CR, CRLF, VT, FF, NEL, LS, PS.
    const QStringList lines = QString::fromStdString(text).split(
        QRegularExpression(QStringLiteral("\\r\\n|[\\n\\r\\x0B\\x0C\\x{85}\\x{2028}\\x{2029}]")));
    for (const auto& line : lines) {
        if (line.isEmpty())
            continue;
        if (auto file = ImportableCardFile::fromImportedLine(line.toStdString()))
            files.push_back(std::move(*file));
    }
    return files;
}

} // namespace vlm
