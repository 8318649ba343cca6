/*
 * Backs up a project by copying its record file alone, and tells from the record and the local
 * marker whether the project is due or evictable. backupFolderName() puts the id last in the
 * copy's folder name and idsBackedUpOn() cuts it off again, so the two must change together. The
 * resulting set goes into isDue(); backup() then writes the marker that both isDue() and
 * evictable() look for.
 */
#include "Velmora/Features/Backup/ProjectFolderForBackup.h"

#include "Platform/Log/Log.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Features/Backup/BackupFiles.h"
#include "Velmora/Models/Importer/FileError.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <fmt/format.h>

#include <chrono>
#include <system_error>

namespace vlm {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* recordName = "project2.json";

std::string customerPart(const std::optional<MinimalProjectInfo>& info) {
    // An unreadable record and a project without a booking both give "Unknown".
    const QString name = info && info->booking ? QString::fromStdString(info->booking->name) : QStringLiteral("Unknown");
    QString kept;
    // Full code points are needed because QString holds characters beyond 16 bits as two halves,
    // and neither half has the category of a letter.
    const auto codePoints = name.toUcs4();
    for (const char32_t c : codePoints) {
        // Keeps letters, marks and numbers, so no space, slash or underscore reaches the folder
        // name: "Ana-Lee O'Neil 2" becomes "AnaLeeONeil2". A name made only of other characters
        // becomes empty.
        switch (QChar::category(c)) {
        case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier: case QChar::Letter_Other:
        case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit: case QChar::Number_Letter: case QChar::Number_Other:
            kept.append(QString::fromUcs4(&c, 1));
            break;
        default:
            break;
        }
    }
    return kept.toStdString();
}

} // namespace

std::string ProjectFolderForBackup::backupFolderName(const std::optional<MinimalProjectInfo>& info,
                                                     const std::string& folderName, Date day) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(day.time_since_epoch()).count();
    // The day is the local calendar day. A second backup on that day with an unchanged customer
    // name goes to the same folder; one on a later day gets a new folder.
    const QString date = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyyMMdd"));
    return "vlm_" + date.toStdString() + "_" + customerPart(info) + "_" + folderName;
}

std::set<std::string> ProjectFolderForBackup::idsBackedUpOn(const fs::path& backupRoot) {
    std::set<std::string> ids;
    if (!backup::entryExists(backupRoot / "projects"))
        return ids; // a drive without project copies yet
    for (const auto& entry : lsUnsorted(backupRoot / "projects")) {
        const std::string name = entry.filename().string();
        // The id is what follows the last underscore: a name ending in "_AnaLee_p7" gives "p7".
        // The id itself must therefore hold no underscore.
        const auto underscore = name.rfind('_');
        // The folder is created before the record is copied, so a folder without the record is a
        // backup that did not finish and does not count.
        if (underscore == std::string::npos || !backup::isFileEntry(entry / recordName))
            continue;
        ids.insert(name.substr(underscore + 1));
    }
    return ids;
}

bool ProjectFolderForBackup::isDue(const std::set<std::string>& idsOnDrive) const {
    if (!backup::entryExists(folder / recordName))
        return false;
    // Both are needed: the marker does not say which drive holds the copy, so a project marked
    // from one drive is due again on another that lacks its id.
    if (backup::entryExists(folder / backup::backedUpMarker) && idsOnDrive.contains(folder.filename().string()))
        return false;
    const auto info = MinimalProjectInfo::read(folder / recordName);
    return info && info->approved;
}

fs::path ProjectFolderForBackup::backup(const fs::path& backupRoot, const FileCopier& copier, Date now) const {
    const fs::path record = folder / recordName;
    const auto info = MinimalProjectInfo::read(record);
    const fs::path copies = backupRoot / "projects" / backupFolderName(info, folder.filename().string(), now);
    // Read before the drive folder is created, so an unreadable record leaves no empty folder
    // there.
    const auto md5 = FileCopier::md5OfFile(record);
    if (!md5)
        throw FileError(fmt::format("Could not read {}", record.string()), FileError::readUnknown);
    fs::create_directories(copies);
    backup::removeLeftoverTemporaries(copies);
    backup::copyVerified(copier, record, copies, *md5);
    try {
        // Written only once the copy is verified. A failure here does not undo the copy, and
        // without a marker isDue() stays true for an approved project.
        backup::writeChecksums(folder / backup::backedUpMarker, {{recordName, *md5}});
    } catch (const std::exception&) {
        // The next pass backs the project up again.
    }
    VLM_LOGI(fmt::format("Backed up project {} to {}", folder.filename().string(), backupRoot.string()));
    return copies;
}

bool ProjectFolderForBackup::evictable(Date now) const {
    if (!backup::entryExists(folder / backup::backedUpMarker) || !backup::entryExists(folder / recordName))
        return false;
    const auto info = MinimalProjectInfo::read(folder / recordName);
    // An upload that has not finished has no time and keeps the project. 43200 s are 12 hours, so
    // one finished exactly 12 hours ago is not evictable yet.
    return info && info->uploadFinishedAt && *info->uploadFinishedAt < now - 43200s;
}

Date ProjectFolderForBackup::createdOrDistantPast() const {
    const auto info = MinimalProjectInfo::read(folder / recordName);
    return info ? info->created : Date::min();
}

bool ProjectFolderForBackup::isNewer(const ProjectFolderForBackup& other) const {
    // Strictly greater, so of two projects with equal times, or with two unreadable records,
    // neither is newer; a sort needs that. Each call reads both records from disk.
    return createdOrDistantPast() > other.createdOrDistantPast();
}

} // namespace vlm
