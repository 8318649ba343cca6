/*
 * Tries each source of a photo's time in turn, going on when one gives nothing.
 */
#include "Velmora/Models/Photos/Processing/ManualPhoto.h"

#include "Platform/Imaging/ImageFile.h"
#include "Platform/Volumes/VolumeSource.h"

#include <QDateTime>
#include <QString>

#include <sys/stat.h>

namespace vlm {

std::optional<double> photoCaptureDate(const std::filesystem::path& path) {
    if (const auto info = ImageFile::info(path); info && info->dateTimeOriginal) {
        // Text in another form gives an invalid date, and the file times are tried instead.
        const auto date = QDateTime::fromString(QString::fromStdString(*info->dateTimeOriginal), "yyyy:MM:dd HH:mm:ss");
        if (date.isValid())
            return double(date.toMSecsSinceEpoch()) / 1000.0;
    }
    std::string error;
    if (const auto created = fileCreationSeconds(path, &error))
        return created;
    // An error ends the search; no creation time and no error leads on to the modification time.
    if (!error.empty())
        return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

} // namespace vlm
