/*
 * Stateless helpers: the size calculation and the name filter work on their arguments alone, while
 * the folder total and the checksum read the disk.
 */
#include "Velmora/Models/Config/SmallUtilities.h"

#include "TYHelpers/FileDigest.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

WholeSize sixteenByNineSize(double height) {
    // The width comes from the uncut height: 100.9 gives 179 x 100, where a height cut first would
    // give 177.
    return {static_cast<std::int64_t>(std::trunc(16.0 * height / 9.0)), static_cast<std::int64_t>(std::trunc(height))};
}

std::uint64_t totalFileSize(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    // An error while listing ends the loop, and what was added so far is returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("."))
            continue;
        // An error code of its own, so one unreadable entry is skipped without ending the listing.
        std::error_code entry;
        if (!it->is_regular_file(entry))
            continue;
        const auto size = it->file_size(entry);
        if (!entry)
            total += size;
    }
    return total;
}

std::string md5Checksum(const fs::path& path, std::size_t chunkSize) {
    return filedigest::md5(path, chunkSize).base64();
}

std::string sanitisedFileName(const std::string& text) {
    QString out;
    // Whole code points, not UTF-16 units: a symbol stored as a surrogate pair becomes one "_",
    // not two.
    for (const uint code : QString::fromStdString(text).toUcs4()) {
        const char32_t c = code;
        const auto category = QChar::category(c);
        const bool keep = QChar::isLetterOrNumber(c) || category == QChar::Mark_NonSpacing ||
                          category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing ||
                          c == U'_' || c == U'-' || c == U' ';
        if (keep)
            out += QString::fromUcs4(&c, 1);
        else
            out += QLatin1Char('_');
    }
    return out.toStdString();
}

} // namespace vlm
