#include "Velmora/Features/Drives/MediaVolume.h"

#include <QString>

#include <cctype>

namespace vlm {

MediaVolume::MediaVolume(std::string name, std::filesystem::path url, std::string bsdName, bool readOnly)
    : name(std::move(name)), url(std::move(url)), bsdName(std::move(bsdName)), readOnly(readOnly) {}

MediaVolume MediaVolume::fromMount(const std::filesystem::path& mountPoint, const std::string& device, bool readOnly) {
    auto point = mountPoint;
    if (!point.has_filename())
        point = point.parent_path();
    return MediaVolume(point.filename().string(), point, device.empty() ? noBSDName : device, readOnly);
}

std::string MediaVolume::volumeKey() const {
    return url.string() + ":" + bsdName;
}

std::string MediaVolume::urlText() const {
    std::string path = url.string();
    if (path.empty() || path.back() != '/')
        path += '/';
    return "file://" + path;
}

bool MediaVolume::operator<(const MediaVolume& other) const {
    return finderLess(name, other.name);
}

bool finderLess(const std::string& a, const std::string& b) {
    const QString left = QString::fromStdString(a);
    const QString right = QString::fromStdString(b);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left[i].isDigit() && right[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < left.size() && left[ei].isDigit())
                ++ei;
            while (ej < right.size() && right[ej].isDigit())
                ++ej;
            // Compare the runs as numbers: skip leading zeros, then longer is larger, then digit by digit.
            qsizetype si = i;
            qsizetype sj = j;
            while (si + 1 < ei && left[si] == u'0')
                ++si;
            while (sj + 1 < ej && right[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int c = QStringView(left).mid(si, ei - si).compare(QStringView(right).mid(sj, ej - sj));
            if (c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = left[i].toCaseFolded();
        const QChar y = right[j].toCaseFolded();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    return (left.size() - i) < (right.size() - j);
}

} // namespace vlm
