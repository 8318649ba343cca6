/*
 * Finds the files on a camera card, turns names and checksums into lines of text and back, and
 * writes whole files through a temporary name. checksumLine and escapeName write what
 * parseChecksumLine and unescapeName read, so the two sides have to change together. writeWhole
 * and isLeftoverTemporary are tied in the same way by the shape of the temporary name. Apart from
 * the random engine of each thread, nothing is kept between calls.
 */
#include "Velmora/Models/Importer/ImportPaths.h"

#include "TYHelpers/AtomicFile.h"
#include "TYHelpers/DataHelpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vlm::importpaths {

std::vector<std::filesystem::path> cardFiles(const std::filesystem::path& dcim) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    const auto hidden = [](const fs::path& p) { return p.filename().string().starts_with("."); };
    const auto consider = [&](const fs::directory_entry& entry) {
        std::error_code ec;
        // Links are not card files: a link could lead the import anywhere on this machine.
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec))
            files.push_back(entry.path());
    };
    // With error codes in place of exceptions, a folder that cannot be opened or read to its end
    // just stops the loop, and the files found so far are returned.
    std::error_code ec;
    for (fs::directory_iterator it(dcim, ec), end; !ec && it != end; it.increment(ec)) {
        if (hidden(it->path()))
            continue;
        std::error_code tec;
        if (it->is_directory(tec) && !it->is_symlink(tec)) {
            std::error_code sec;
            for (fs::directory_iterator sub(it->path(), sec), subEnd; !sec && sub != subEnd; sub.increment(sec))
                if (!hidden(sub->path()))
                    consider(*sub);
        } else {
            // A link to a folder ends up here too, and consider drops it because it is a link.
            consider(*it);
        }
    }
    return files;
}

std::filesystem::path qrCodeFile(const std::filesystem::path& media) {
    std::string name = media.filename().string();
    // Only the last extension goes: "A.B.MP4" gives "A.B.qr.txt". A name without a dot is kept
    // whole.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return media.parent_path() / (name + ".qr.txt");
}

std::optional<std::uint64_t> sizeOfFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Nothing, rather than 0, keeps an unreadable file apart from an empty one.
    if (ec)
        return std::nullopt;
    return size;
}

namespace {

// Twelve hex digits are 48 bits, the width of the mask in writeWhole. Changing one without the
// other would leave temporaries that isLeftoverTemporary does not recognise.
constexpr std::size_t kTemporaryDigits = 12;

// Takes lower-case digits only, so a checksum line in capitals is rejected by parseChecksumLine.
bool isHex(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

bool isLeftoverTemporary(const std::string& name) {
    if (name.starts_with(".vlm-copy-"))
        return true;
    // writeWhole's ".<name>.<12 hex digits>.tmp"
    constexpr std::string_view suffix = ".tmp";
    if (!name.starts_with(".") || !name.ends_with(suffix) ||
        name.size() < 2 + kTemporaryDigits + 1 + suffix.size())
        return false;
    // The size check above demands at least 19 characters, so this cannot wrap below zero. For
    // ".a.0123456789ab.tmp" it is 19 - 4 - 12 = 3, and the dot before the digits is at index 2.
    const std::size_t digits = name.size() - suffix.size() - kTemporaryDigits;
    return name[digits - 1] == '.' && isHex(std::string_view(name).substr(digits, kTemporaryDigits));
}

std::string escapeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        switch (c) {
        // Without this case, a name holding a backslash followed by the letter n would read back
        // as a line feed.
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescapeName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end escapes nothing, so the whole text is refused.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::string checksumLine(const std::string& md5, const std::string& name) {
    if (name.find_first_of("\\\n\r") == std::string::npos)
        return md5 + "  " + name + "\n";
    return "\\" + md5 + "  " + escapeName(name) + "\n";
}

std::optional<std::pair<std::string, std::string>> parseChecksumLine(std::string_view line) {
    // The marker goes first so that the fixed offsets hold for both forms: digits at 0 to 31,
    // separators at 32 and 33, the name from 34. The minimum of 35 therefore means a name of at
    // least one character.
    const bool escaped = line.starts_with('\\');
    if (escaped)
        line.remove_prefix(1);
    // "<32 hex>  <name>", or " *" before the name as md5sum writes binary mode.
    if (line.size() < 35 || !isHex(line.substr(0, 32)) || line[32] != ' ' ||
        (line[33] != ' ' && line[33] != '*'))
        return std::nullopt;
    const auto rawName = line.substr(34);
    auto name = escaped ? unescapeName(rawName) : std::optional<std::string>(rawName);
    if (!name)
        return std::nullopt;
    return std::pair{std::move(*name), std::string(line.substr(0, 32))};
}

std::map<std::string, std::string> readChecksumList(const std::filesystem::path& list) {
    // Far beyond the lines of any folder's files.
    constexpr std::size_t cap = std::size_t(64) << 20;
    std::map<std::string, std::string> sums;
    std::optional<std::string> text;
    try {
        text = readRegularFile(list, cap);
    } catch (const std::exception&) {
    }
    if (!text)
        return sums;
    std::string_view rest = *text;
    while (!rest.empty()) {
        // A last line without a line feed still counts: substr then takes all that is left.
        const auto end = rest.find('\n');
        if (auto entry = parseChecksumLine(rest.substr(0, end)))
            sums[entry->first] = entry->second;
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return sums;
}

void writeWhole(const std::filesystem::path& path, const std::string& bytes) {
    // One engine per thread, so that concurrent writes need no lock to draw a name.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // The value is padded with zeros to the full width: 0x1f becomes "00000000001f".
    const auto temporary = path.parent_path() / fmt::format(".{}.{:0{}x}.tmp", path.filename().string(),
                                                            engine() & 0xffffffffffffULL, kTemporaryDigits);
    // The temporary name is one the next start recognises as a leftover of a killed write.
    try {
        writeFileWhole(path, bytes, {0644, temporary});
    } catch (const std::system_error& e) {
        // The error code is passed on unchanged because the folder copy builds its FileError from
        // it; only the text gains the path.
        throw std::system_error(e.code(), "write " + path.string());
    }
}

} // namespace vlm::importpaths
