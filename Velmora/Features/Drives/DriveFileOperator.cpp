/*
 * Reads and writes the small text files that mark a drive, lists the card's clips, and deletes
 * clips whose content is known to exist in an import folder. Paths come from the volume's root
 * through the cache in m_paths, which has no lock, so the operations rely on running one at a time
 * on the drive's queue. loadAvailableFiles compares the clips found on the card with the imported
 * list; saveImportedFiles rewrites that list and trimDCIM shortens it as files go. Trimming and
 * wiping both load a VerifiedCopies index and hash card files through descriptors opened below
 * DCIM. A wipe checks the whole card before its first deletion, while a trim decides entry by
 * entry.
 */
#include "Velmora/Features/Drives/DriveFileOperator.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/FileDigest.h"
#include "TYHelpers/RegularFile.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "Velmora/Models/Importer/MainHardDrive.h"


#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

namespace {

const char* caseName(DriveFileOperator::Fail::Case c) {
    using C = DriveFileOperator::Fail::Case;
    // There is no default label, so the compiler can warn when a new case is not named here; the
    // return after the switch covers values outside the enum.
    switch (c) {
    case C::noUUIDToCheck:
        return "noUUIDToCheck";
    case C::incorrectUUID:
        return "incorrectUUID";
    case C::unableToLoadUUID:
        return "unableToLoadUUID";
    case C::noUUIDPath:
        return "noUUIDPath";
    case C::noImportedFilesPath:
        return "noImportedFilesPath";
    case C::unableToReadFreeSpace:
        return "unableToReadFreeSpace";
    case C::driveIsReadOnly:
        return "driveIsReadOnly";
    case C::noWritePermission:
        return "noWritePermission";
    case C::unsupportedFATFileSystem:
        return "unsupportedFATFileSystem";
    case C::unsafeDCIM:
        return "unsafeDCIM";
    case C::unverifiedCopies:
        return "unverifiedCopies";
    case C::deletionFailed:
        return "deletionFailed";
    }
    return "unknown";
}

using Fd = FileDescriptor;

// O_NOFOLLOW covers just the last part of a path, so callers pass a single name and go down one
// folder at a time. They read errno right after a failure, so nothing that changes errno may come
// between.
Fd openFolderAt(int dirFd, const char* name) {
    return Fd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The whole regular file; nothing for anything else or a failed read.
std::optional<std::string> readWhole(const fs::path& path) {
    std::error_code ec;
    // Checked before opening, so that a folder or a pipe with the expected name is not opened at
    // all.
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // Copying an empty file sets the fail bit of text, not of in, so an empty file gives an empty
    // string rather than nothing. Callers then reject it when they parse it.
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

// Decodes and encodes again: invalid bytes become the replacement character and no longer match. A
// lone byte FF, for example, comes back as EF BF BD, so the texts differ.
bool validUtf8(const std::string& text) {
    const QString decoded = QString::fromUtf8(text);
    return decoded.toUtf8() == QByteArray::fromStdString(text);
}

// Replaces the file's content where it lies (no temporary file): the drive files are read by other machines
// and programs that expect them in place. Throws std::system_error.
void writeInPlace(const fs::path& path, const std::string& bytes) {
    // O_TRUNC drops the old content before the first write. O_NOFOLLOW makes the open fail when
    // the name is a symbolic link, instead of writing to the link's target. The mode 0644 matters
    // only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    // Owns the descriptor from here on, so the throws below close it too.
    Fd guard(fd);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked. With 10 bytes of which 4 are taken, the next
        // round starts at offset 4 and asks for 6; an interrupted call is repeated from the same
        // offset.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "write " + path.string());
        }
        written += std::size_t(n);
    }
    // EINVAL means that the file does not support syncing, which is tolerated; other errors count
    // as a failed write.
    if (::fsync(fd) != 0 && errno != EINVAL)
        throw std::system_error(errno, std::generic_category(), "sync " + path.string());
}

bool hidden(const char* name) {
    return name[0] == '.';
}

// Splits an absolute path into its names; nothing when it holds ".", ".." or is not absolute.
std::optional<std::vector<std::string>> plainComponents(const fs::path& path) {
    if (!path.is_absolute())
        return std::nullopt;
    std::vector<std::string> names;
    // The root is left out: /Volumes/CARD/DCIM/100/A.MP4 gives Volumes, CARD, DCIM, 100, A.MP4.
    // Refusing the dot names lets the caller compare prefixes name by name, since no later part
    // can climb out again.
    for (const auto& part : path.relative_path()) {
        const std::string name = part.string();
        if (name.empty())
            continue; // a trailing separator
        if (name == "." || name == "..")
            return std::nullopt;
        names.push_back(name);
    }
    return names;
}

// What became of one listed file. For trimDCIM, deleted and missing take the entry off the
// imported list, while refused and unverified keep it there. A failing system call on the file
// itself can instead end the trim with a Fail.
enum class Removal { deleted, missing, refused, unverified };

// Deletes the card file the recorded path names, when it is a regular file below DCIM reached without
// following links and a verified copy of its content exists.
Removal removeCopiedFile(int dcimFd, const fs::path& dcim, const fs::path& recorded, const VerifiedCopies& copies,
                         std::string& why) {
    const auto names = plainComponents(recorded);
    const auto dcimNames = plainComponents(dcim);
    // The recorded path must start with all the names of DCIM and have at least one more. With
    // DCIM at three names, a path of three names is DCIM itself and is refused; this also
    // guarantees that names->back() below lies inside DCIM.
    if (!names || !dcimNames || names->size() <= dcimNames->size() ||
        !std::equal(dcimNames->begin(), dcimNames->end(), names->begin())) {
        why = "not below this card's DCIM";
        return Removal::refused;
    }
    // Keeps the opened folders alive: current is a bare number, and the calls on the file below
    // still use it after the loop.
    std::vector<Fd> held;
    int current = dcimFd;
    // Opens the folders between DCIM and the file, leaving out the last name. For DCIM with three
    // names and a path of five, only index 3 is opened; a file directly in DCIM skips the loop.
    for (std::size_t i = dcimNames->size(); i + 1 < names->size(); ++i) {
        Fd next = openFolderAt(current, (*names)[i].c_str());
        if (!next) {
            // A folder that is gone means the file is gone too. A symbolic link or a plain file in
            // its place fails with another error and is refused.
            if (errno == ENOENT)
                return Removal::missing;
            why = (*names)[i] + " is not a folder of the card (" + std::strerror(errno) + ")";
            return Removal::refused;
        }
        current = next.get();
        held.push_back(std::move(next));
    }
    const std::string& name = names->back();
    // Looks at the name itself, not at a link's target, so a symbolic link fails the regular-file
    // test below.
    struct stat before {};
    if (::fstatat(current, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Removal::missing;
        throw DriveFileOperator::Fail(DriveFileOperator::Fail::Case::deletionFailed,
                                      recorded.string() + ": " + std::strerror(errno));
    }
    if (!S_ISREG(before.st_mode)) {
        why = "not a regular file";
        return Removal::refused;
    }
    // The name may change between the look above and this open. O_NOFOLLOW then rejects a link,
    // and O_NONBLOCK keeps a pipe from blocking the drive's queue.
    Fd file(::openat(current, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // The size is taken from the opened file, so that size and MD5 describe the same file when
    // they are matched against a copy.
    struct stat opened {};
    if (!file || ::fstat(file.get(), &opened) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return Removal::unverified;
    }
    const auto md5 = md5OfDescriptor(file.get());
    if (!md5) {
        why = "cannot be read";
        return Removal::unverified;
    }
    if (!copies.copyOf(*md5, std::int64_t(opened.st_size))) {
        why = "no copy with the same content";
        return Removal::unverified;
    }
    // unlinkat works by name, not by descriptor. Inode and device must therefore still match the
    // file that was hashed, or another file put under that name would be deleted unchecked.
    struct stat now {};
    if (::fstatat(current, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != opened.st_ino ||
        now.st_dev != opened.st_dev) {
        why = "changed while it was checked";
        return Removal::refused;
    }
    if (::unlinkat(current, name.c_str(), 0) != 0)
        throw DriveFileOperator::Fail(DriveFileOperator::Fail::Case::deletionFailed,
                                      recorded.string() + ": " + std::strerror(errno));
    return Removal::deleted;
}

// Calls visit(dirFd, name, stat, relative path) for every entry below the folder, folders after their content.
template <class Visit>
void walk(int dirFd, const std::string& relative, Visit&& visit) {
    // closedir closes the descriptor that fdopendir was given, while dirFd is still needed for the
    // entries below and belongs to the caller. So the listing runs on a duplicate.
    Fd copy(::dup(dirFd));
    if (!copy)
        throw DriveFileOperator::Fail(DriveFileOperator::Fail::Case::deletionFailed, std::strerror(errno));
    DIR* dir = ::fdopendir(copy.get());
    if (!dir)
        throw DriveFileOperator::Fail(DriveFileOperator::Fail::Case::deletionFailed, std::strerror(errno));
    copy.release(); // the DIR owns the descriptor now
    ::rewinddir(dir); // a duplicate shares the position an earlier walk left at the end
    // The names are collected before the first visit because a visitor may delete entries, and
    // whether readdir still reports entries correctly while the folder changes is not defined.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Paths are relative to the folder where the walk began, such as 100/A.MP4, and serve for
        // messages; file calls use dirFd and name.
        const std::string path = relative.empty() ? name : relative + "/" + name;
        // info describes the entry itself, so a symbolic link to a folder is not entered and is
        // visited like a file.
        if (S_ISDIR(info.st_mode)) {
            Fd sub = openFolderAt(dirFd, name.c_str());
            if (!sub)
                throw DriveFileOperator::Fail(DriveFileOperator::Fail::Case::deletionFailed,
                                              path + ": " + std::strerror(errno));
            // Must come before the visit of the folder itself: the deleting visitor in deleteDCIM
            // can remove a folder only once it is empty.
            walk(sub.get(), path, visit);
        }
        visit(dirFd, name, info, path);
    }
}

} // namespace

// Turns a read error into nothing, which both callers treat as a file without a verified copy, so
// an unreadable file blocks its own deletion rather than passing.
std::optional<std::string> md5OfDescriptor(int fd) {
    try {
        return filedigest::md5(fd).hex();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Indexes the checksum lists of the import folders by MD5; no clip is read here. If the imports
// folder cannot be listed the index stays empty, copyOf finds nothing, and no card file counts as
// copied.
VerifiedCopies VerifiedCopies::load(const fs::path& importsFolder) {
    VerifiedCopies copies;
    std::error_code ec;
    for (fs::directory_iterator it(importsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        std::ifstream in(folder / ImportFolder::checksumsName, std::ios::binary);
        std::string line;
        // A folder without a checksum file gives a stream that fails at once and adds nothing.
        // Lines that do not parse are skipped; the others map the MD5 to the file name joined to
        // this folder.
        while (std::getline(in, line))
            if (auto entry = importpaths::parseChecksumLine(line))
                copies.m_byMD5.emplace(entry->second, folder / entry->first);
    }
    return copies;
}

// Several import folders may hold the same content, so candidates are tried until one passes. The
// copy is not hashed again: its MD5 is the recorded one, and only its type and size are looked up
// now.
std::optional<fs::path> VerifiedCopies::copyOf(const std::string& md5, std::int64_t size) const {
    const auto [first, last] = m_byMD5.equal_range(md5);
    for (auto it = first; it != last; ++it) {
        std::error_code ec;
        // The status of the entry itself is taken, so a symbolic link does not count as a copy.
        const auto status = fs::symlink_status(it->second, ec);
        if (ec || !fs::is_regular_file(status))
            continue;
        // file_size runs first and sets ec, which is then tested, so the value returned on an
        // error cannot pass as a match.
        if (std::int64_t(fs::file_size(it->second, ec)) == size && !ec)
            return it->second;
    }
    return std::nullopt;
}

// Builds the text once, so that what() can return a pointer into m_what without allocating. A
// detail of "DCIM: Permission denied" gives "deletionFailed(DCIM: Permission denied)".
DriveFileOperator::Fail::Fail(Case c, std::string detail) : m_case(c), m_what(caseName(c)) {
    if (!detail.empty())
        m_what += "(" + detail + ")";
}

std::optional<std::string> DriveFileOperator::Fail::description() const {
    switch (m_case) {
    case Case::driveIsReadOnly:
        return "This drive is read-only. It is probably NTFS-formatted. Reformat the drive as exFAT to use for backup";
    case Case::noWritePermission:
        return "Velmora doesn't have permission to write to this removable drive. Open System Settings → Privacy & "
               "Security → Files and Folders and grant Velmora access to removable volumes.";
    case Case::unsupportedFATFileSystem:
        return "This drive is FAT32-formatted, which cannot store clips larger than 4 GB. Please reformat the drive "
               "as exFAT or APFS before using it for backup.";
    case Case::unverifiedCopies:
        return "Some files on the card have no verified copy. Nothing was deleted.";
    default:
        return std::nullopt;
    }
}

// The queue's name reads m_mediaVolume, not the parameter, which has been moved from by then. This
// works because the header declares m_mediaVolume before m_queue, and members are initialised in
// that order.
DriveFileOperator::DriveFileOperator(MediaVolume mediaVolume)
    : m_mediaVolume(std::move(mediaVolume)), m_volumes(Dependencies::get<VolumeSourceKey>()),
      m_imports(importsFolder()), m_queue("drive " + m_mediaVolume.name) {
    m_freeSpaceReader = Dependencies::get<FreeSpaceReaderKey>();
}

// A volume without an absolute path has no root, and every path below then comes out as nothing.
// This keeps files from being looked up or written relative to the working directory.
std::optional<fs::path> DriveFileOperator::root() {
    if (!m_mediaVolume.url.is_absolute())
        return std::nullopt;
    return m_mediaVolume.url;
}

namespace {
// A failed lookup is stored as well, so make runs once for each key and its error is logged once.
// Each caller needs a key of its own, or it would get another file's path.
std::optional<fs::path> cachedPath(std::map<std::string, std::optional<fs::path>>& cache, const std::string& key,
                                   const std::function<std::optional<fs::path>()>& make) {
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    return cache[key] = make();
}
} // namespace

std::optional<fs::path> DriveFileOperator::idPath() {
    return cachedPath(m_paths, "id", [this]() -> std::optional<fs::path> {
        if (auto r = root())
            return *r / ".vlm.ident";
        VLM_LOG(log::Error, "Unable to construct drive path from " + m_mediaVolume.urlText());
        return std::nullopt;
    });
}

std::optional<fs::path> DriveFileOperator::dcimPath() {
    return cachedPath(m_paths, "dcim", [this]() -> std::optional<fs::path> {
        if (auto r = root())
            return *r / "DCIM";
        VLM_LOGE("Unable to construct dcimPath path from " + m_mediaVolume.urlText());
        return std::nullopt;
    });
}

std::optional<fs::path> DriveFileOperator::backupIdentifierPath() {
    return cachedPath(m_paths, "backup", [this]() -> std::optional<fs::path> {
        if (auto r = root())
            return *r / ".vlm.backup";
        VLM_LOGE("Unable to construct drive path from " + m_mediaVolume.urlText());
        return std::nullopt;
    });
}

std::optional<fs::path> DriveFileOperator::ignoreIdentifierPath() {
    return cachedPath(m_paths, "ignore", [this]() -> std::optional<fs::path> {
        if (auto r = root())
            return *r / ".vlm.ignore";
        VLM_LOGE("Unable to construct drive path from " + m_mediaVolume.urlText());
        return std::nullopt;
    });
}

// The list lies inside DCIM, so deleteDCIM removes it together with the clips.
std::optional<fs::path> DriveFileOperator::importedFilesPath() {
    const auto dcim = dcimPath();
    if (!dcim)
        return std::nullopt;
    return *dcim / ImportableCardFile::importedListName;
}

std::string DriveFileOperator::uuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Checks the form by hand because QUuid::fromString also accepts other spellings, such as one in
// braces. The length applies to the whole text, so an identifier followed by a line break has 37
// characters and is rejected.
std::optional<QUuid> DriveFileOperator::parseUUID(const std::string& text) {
    if (text.size() != 36)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The groups have 8, 4, 4, 4 and 12 digits, which puts the dashes at 8, 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(QString::fromStdString(text));
    // fromString returns the null UUID for text it cannot read, so a null result is accepted only
    // when the text really spells it.
    if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}

// Keeps a valid identifier that is already on the drive. A missing, unreadable or malformed file
// is replaced by a new UUID, which is returned only after it was written, so callers do not get an
// identifier the drive does not hold.
std::optional<QUuid> DriveFileOperator::initialiseUUID() {
    const auto path = idPath();
    if (!path)
        return std::nullopt;
    if (const auto text = readWhole(*path); text && validUtf8(*text))
        if (auto uuid = parseUUID(*text))
            return uuid;
    const QUuid uuid = QUuid::createUuid();
    try {
        writeInPlace(*path, uuidText(uuid));
    } catch (const std::exception&) {
        VLM_LOGE("Failed to write drive id to " + m_mediaVolume.urlText());
        return std::nullopt;
    }
    return uuid;
}

// Compares without ever writing, unlike initialiseUUID, so a drive without a readable identifier
// fails here instead of getting a new one.
void DriveFileOperator::checkUUID(const std::optional<QUuid>& expected) {
    // Always throws. The code after each call relies on that when it dereferences the optional
    // just tested.
    const auto fail = [](Fail::Case c) {
        Fail error(c);
        VLM_LOGE(std::string("checkUUID failed: ") + error.what());
        throw error;
    };
    if (!expected)
        fail(Fail::Case::noUUIDToCheck);
    const auto path = idPath();
    if (!path)
        fail(Fail::Case::noUUIDPath);
    const auto text = readWhole(*path);
    const auto uuid = text && validUtf8(*text) ? parseUUID(*text) : std::nullopt;
    if (!uuid)
        fail(Fail::Case::unableToLoadUUID);
    if (*uuid != *expected)
        fail(Fail::Case::incorrectUUID);
}

std::optional<std::int64_t> DriveFileOperator::freeSpace() {
    const auto r = root();
    if (!r) {
        VLM_LOGE("Unable to get attributes for " + m_mediaVolume.name + ", at:" + m_mediaVolume.urlText() +
                 ", no file path");
        return std::nullopt;
    }
    const auto free = m_freeSpaceReader(*r);
    if (!free)
        VLM_LOGE("Space is nil for " + m_mediaVolume.name);
    return free;
}

// "msdos" is the name macOS reports for FAT volumes; exFAT has a name of its own and gives false.
// An unreadable type also gives false, so saveBackupStatus does not reject such a drive.
bool DriveFileOperator::isFATFormatted() {
    const auto r = root();
    const auto type = r ? fileSystemType(*r) : std::nullopt;
    if (!type) {
        VLM_LOGE("Unable to read filesystem type for " + m_mediaVolume.name + " at " + m_mediaVolume.urlText());
        return false;
    }
    VLM_LOGI("Filesystem type for " + m_mediaVolume.name + ": " + *type);
    return QString::fromStdString(*type).toLower() == QStringLiteral("msdos");
}

// Walks DCIM twice: the first pass collects card files without a copy and deletes nothing, the
// second removes everything. An error in the second pass stops it where it is, with earlier
// deletions done.
void DriveFileOperator::deleteDCIM(const std::string& uuidWrittenToFileString) {
    const auto dcim = dcimPath();
    if (!dcim)
        return;
    // The root is opened first so that DCIM can be opened by name below it without following a
    // link, and so that the emptied DCIM can be removed through the same descriptor at the end.
    Fd rootFd(::open(dcim->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd)
        throw Fail(Fail::Case::unsafeDCIM, std::strerror(errno));
    Fd dcimFd = openFolderAt(rootFd.get(), "DCIM");
    if (!dcimFd) {
        // A card without DCIM counts as wiped already; a link or other obstacle in its place is an
        // error.
        if (errno != ENOENT)
            throw Fail(Fail::Case::unsafeDCIM, std::strerror(errno));
        VLM_LOGI("Deleted " + dcim->string() + " for " + uuidWrittenToFileString);
        return;
    }
    // First every card file must have a copy with its content; only then is anything deleted.
    const auto copies = VerifiedCopies::load(m_imports->path());
    std::vector<std::string> unverified;
    walk(dcimFd.get(), "", [&](int dirFd, const std::string& name, const struct stat& info, const std::string& path) {
        // Only visible regular files with a card file's extension need a copy. Folders, hidden
        // files and other files do not hold up the wipe.
        if (!S_ISREG(info.st_mode) || hidden(name.c_str()) || !ImportableCardFile::hasCardFileExtension(name))
            return;
        Fd file(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        const auto md5 = file ? md5OfDescriptor(file.get()) : std::nullopt;
        if (!md5 || !copies.copyOf(*md5, std::int64_t(info.st_size)))
            unverified.push_back(path);
    });
    if (!unverified.empty()) {
        VLM_LOGE(fmt::format("Not wiping {}: {} card files without a verified copy, first {}", dcim->string(),
                             unverified.size(), unverified.front()));
        throw Fail(Fail::Case::unverifiedCopies, unverified.front());
    }
    walk(dcimFd.get(), "", [&](int dirFd, const std::string& name, const struct stat& info, const std::string& path) {
        // Folders need AT_REMOVEDIR and are empty by now, as walk visits them after their content.
        // A symbolic link is removed itself; its target is untouched.
        if (::unlinkat(dirFd, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0)
            throw Fail(Fail::Case::deletionFailed, path + ": " + std::strerror(errno));
    });
    if (::unlinkat(rootFd.get(), "DCIM", AT_REMOVEDIR) != 0)
        throw Fail(Fail::Case::deletionFailed, std::string("DCIM: ") + std::strerror(errno));
    VLM_LOGI("Deleted " + dcim->string() + " for " + uuidWrittenToFileString);
}

// Nothing stands both for a missing path and for a card without usable files, so a returned vector
// is never empty.
std::optional<std::vector<ImportableCardFile>> DriveFileOperator::dcimFiles() {
    const auto dcim = dcimPath();
    if (!dcim)
        return std::nullopt;
    std::vector<ImportableCardFile> files;
    for (const auto& path : importpaths::cardFiles(*dcim))
        if (auto file = ImportableCardFile::fromPath(path))
            files.push_back(std::move(*file));
    if (files.empty())
        return std::nullopt;
    return files;
}

// A missing, unreadable or badly encoded list counts as empty, and loadAvailableFiles then offers
// all card files as new.
std::vector<ImportableCardFile> DriveFileOperator::loadImportedFiles() {
    const auto path = importedFilesPath();
    if (!path)
        return {};
    const auto text = readWhole(*path);
    if (!text || !validUtf8(*text))
        return {};
    return parseImportedList(*text);
}

std::vector<ImportableCardFile> DriveFileOperator::loadAvailableFiles(const std::string& uuidWrittenToFileString) {
    const auto cardFiles = dcimFiles();
    if (!cardFiles)
        return {};
    // A multimap, because the list may hold the same sub-path more than once. The sub-path only
    // narrows the search: a card file counts as imported when one of those entries is equal to it,
    // so a different clip under a used name can still be new.
    std::unordered_multimap<std::string, ImportableCardFile> listed;
    for (auto& entry : loadImportedFiles())
        listed.emplace(entry.dcimSubPath(), std::move(entry));
    std::vector<ImportableCardFile> available;
    std::string status = "ImportStatus " + uuidWrittenToFileString + "\n ";
    bool first = true;
    for (const auto& file : *cardFiles) {
        bool imported = false;
        const auto [from, to] = listed.equal_range(file.dcimSubPath());
        for (auto it = from; it != to && !imported; ++it)
            imported = it->second == file;
        status += (first ? "" : "\n") + file.dcimSubPath() + ":" + (imported ? "\U0001F570\uFE0F" : "\U0001F195");
        first = false;
        if (!imported)
            available.push_back(file);
    }
    VLM_LOGI(status);
    // In the camera's order, so the imported list (and a later trim) goes from the earliest clips on.
    std::stable_sort(available.begin(), available.end(), [](const ImportableCardFile& a, const ImportableCardFile& b) {
        return finderLess(a.dcimSubPath(), b.dcimSubPath());
    });
    return available;
}

BackupDriveMode DriveFileOperator::loadBackupStatus() {
    const auto path = backupIdentifierPath();
    std::error_code ec;
    // Looks at the entry itself, so a dangling link counts as present and is logged below, while
    // an ordinary drive without the marker returns quietly.
    if (!path || !fs::exists(fs::symlink_status(*path, ec)))
        return BackupDriveMode::notABackup;
    // Only a marker that says so makes a backup target: backups written to a customer's card by mistake would
    // fill it, so anything else leaves the drive an ordinary one.
    const auto text = readWhole(*path);
    if (!text) {
        VLM_LOGE("Failed loading backup status - but file exists");
        return BackupDriveMode::notABackup;
    }
    const auto mode = validUtf8(*text) ? backupDriveMode(*text) : std::nullopt;
    if (!mode) {
        VLM_LOGE("Unrecognised backup status in " + path->string() + ", treating the drive as an ordinary drive");
        return BackupDriveMode::notABackup;
    }
    return *mode;
}

void DriveFileOperator::saveBackupStatus(BackupDriveMode mode) {
    const auto path = backupIdentifierPath();
    if (!path) {
        VLM_LOGE("Unable to write backup mode - no path");
        return;
    }
    if (m_mediaVolume.readOnly)
        throw Fail(Fail::Case::driveIsReadOnly);
    // Only turning a drive into a backup target is refused on FAT; other modes can still be
    // written there.
    if (mode == BackupDriveMode::backup && isFATFormatted())
        throw Fail(Fail::Case::unsupportedFATFileSystem);
    try {
        writeInPlace(*path, rawValue(mode));
    } catch (const std::system_error& e) {
        VLM_LOGE(std::string("Failed writing backup mode: ") + e.what());
        // The volume may refuse the write although readOnly was not set. These error codes become
        // cases with a sentence for the user; others, such as a full disk, go on unchanged.
        if (e.code().value() == EROFS)
            throw Fail(Fail::Case::driveIsReadOnly);
        if (e.code().value() == EACCES || e.code().value() == EPERM)
            throw Fail(Fail::Case::noWritePermission);
        throw;
    }
}

void DriveFileOperator::saveImportedFiles(const std::vector<ImportableCardFile>& files) {
    const auto path = importedFilesPath();
    if (!path)
        throw Fail(Fail::Case::noImportedFilesPath);
    try {
        writeInPlace(*path, importedListText(files));
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Failed writing imported paths: ") + e.what());
        throw;
    }
}

void DriveFileOperator::trimDCIM(std::vector<ImportableCardFile> allImportedFiles, const std::string&) {
    auto free = freeSpace();
    if (!free)
        throw Fail(Fail::Case::unableToReadFreeSpace);
    if (allImportedFiles.empty() || *free >= trimFreeSpaceGoal) {
        VLM_LOGI("No Trimming - already have " + std::to_string(*free));
        return;
    }
    const auto dcim = dcimPath();
    Fd rootFd(dcim ? ::open(dcim->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    Fd dcimFd = rootFd ? openFolderAt(rootFd.get(), "DCIM") : Fd(-1);
    if (!dcimFd)
        throw Fail(Fail::Case::unsafeDCIM, std::strerror(errno));
    const auto copies = VerifiedCopies::load(m_imports->path());

    // Marks entries by index instead of erasing them, so the loop's positions stay valid and the
    // remaining list keeps its order.
    std::vector<bool> leaves(allImportedFiles.size(), false);
    std::vector<std::string> deleted;
    for (std::size_t i = 0; i < allImportedFiles.size(); ++i) {
        const auto& entry = allImportedFiles[i];
        std::string why;
        const Removal removal = removeCopiedFile(dcimFd.get(), *dcim, entry.path(), copies, why);
        if (removal == Removal::refused || removal == Removal::unverified) {
            // The entry stays listed: its file is still on the card.
            VLM_LOGW("Not trimming " + entry.path().string() + ": " + why);
        } else {
            // Reached for missing files too, so an entry whose file is already gone also leaves
            // the list.
            leaves[i] = true;
            deleted.push_back(entry.dcimSubPath());
        }
        // Free space is measured again after each entry instead of adding up file sizes, so the
        // loop stops on what the volume reports.
        free = freeSpace();
        if (!free)
            throw Fail(Fail::Case::unableToReadFreeSpace);
        if (removal == Removal::deleted || removal == Removal::missing) {
            // The division drops the fraction: 25,900,000,000 bytes print as 25.
            std::printf("Deleted:%s. FreeSpace: %lld\n", entry.dcimSubPath().c_str(),
                        (long long)(*free / 1'000'000'000));
            std::fflush(stdout);
        }
        if (*free >= trimFreeSpaceGoal)
            break;
    }
    std::string names;
    for (std::size_t i = 0; i < deleted.size(); ++i)
        names += (i ? "," : "") + deleted[i];
    VLM_LOGI("Trimmed DCIM - now have " + std::to_string(*free / 1'000'000'000) + "gb. Deleted(" + names);
    // Holds the refused and unverified entries as well as those the loop did not reach before the
    // goal was met.
    std::vector<ImportableCardFile> remaining;
    for (std::size_t i = 0; i < allImportedFiles.size(); ++i)
        if (!leaves[i])
            remaining.push_back(allImportedFiles[i]);
    saveImportedFiles(remaining);
}

// The error is logged and passed on, so the caller still learns that the drive was not ejected.
void DriveFileOperator::eject() {
    try {
        m_volumes->eject(m_mediaVolume.url);
    } catch (const std::exception& e) {
        VLM_LOGE("Failed to eject " + m_mediaVolume.urlText() + ", " + e.what());
        throw;
    }
}

} // namespace vlm
