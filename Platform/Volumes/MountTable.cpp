/*
 * Turns the kernel's mount table into volume descriptions and change events. Listing reads the
 * whole table, splits it into entries and asks sysfs about the disk behind each block device.
 * Watching keeps a descriptor of the same table open, and on each signal compares the new set of
 * mount points with the last one. The paths of the table and of sysfs are parameters, so both can
 * point at prepared files.
 */
#include "Platform/Volumes/MountTable.h"

#include "Platform/Log/Log.h"

#include <QObject>
#include <QSocketNotifier>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vlm {

namespace {

namespace fs = std::filesystem;

// `\040` becomes (0 << 6) | (4 << 3) | 0 = 32, a space. A backslash without three octal digits
// after it stays as it is.
std::string unescape(const std::string& field) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            isOctal(field[i + 1]) && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// A missing or unreadable file gives an empty string, which describe() takes as "no such
// attribute"; readMountInfo() throws instead.
std::string readSmallFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string readMountInfo(const fs::path& path) {
    // The kernel makes the file as it is read; a stream read in one go is consistent enough for a scan.
    std::ifstream in(path, std::ios::binary);
    // An empty result would look like a machine without mounts, so failure has to be told apart.
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool underMediaFolder(const fs::path& mountPoint) {
    const std::string text = mountPoint.string();
    return text.starts_with("/media/") || text.starts_with("/run/media/");
}

} // namespace

// For `36 25 8:17 / /media/My\040Card rw,nosuid shared:1 - vfat /dev/sdb1 rw` the dash is part 7,
// the type part 8 and the source part 9. Fields are split before they are unescaped, because a
// restored space would otherwise cut the mount point in two.
std::vector<MountEntry> parseMountInfo(const std::string& text) {
    std::vector<MountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string field;
        while (fields >> field)
            parts.push_back(field);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::size_t dash = 0;
        // The number of optional fields varies and may be zero, so the type and source can only be
        // found from the dash. It can't come before part 6, which leaves 0 free to mean "not
        // found".
        for (std::size_t i = 6; i < parts.size(); ++i)
            if (parts[i] == "-") {
                dash = i;
                break;
            }
        if (dash == 0 || dash + 2 >= parts.size())
            continue;
        MountEntry entry;
        entry.majorMinor = parts[2];
        entry.mountPoint = unescape(parts[4]);
        entry.options = parts[5];
        entry.fileSystemType = parts[dash + 1];
        entry.source = unescape(parts[dash + 2]);
        if (!entry.mountPoint.is_absolute())
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Options are compared whole, so "errors=remount-ro" doesn't count as read-only.
bool mountOptionsReadOnly(const std::string& options) {
    std::istringstream list(options);
    std::string option;
    while (std::getline(list, option, ','))
        if (option == "ro")
            return true;
    return false;
}

MountTable::MountTable(fs::path mountInfo, fs::path sysfs) : m_mountInfo(std::move(mountInfo)), m_sysfs(std::move(sysfs)) {}

VolumeInfo MountTable::describe(const MountEntry& entry) const {
    VolumeInfo volume;
    volume.mountPoint = entry.mountPoint;
    volume.device = entry.source;
    // FAT goes by the name "msdos" in VolumeInfo, and UDisks2Volumes maps it the same way.
    volume.fileSystemType = entry.fileSystemType == "vfat" ? "msdos" : entry.fileSystemType;
    volume.readOnly = mountOptionsReadOnly(entry.options);
    // Sources such as "tmpfs" or "server:/share" are not device paths; they count as neither local
    // nor external, and sysfs is not asked.
    const bool blockDevice = entry.source.starts_with("/dev/");
    volume.isLocal = blockDevice;
    volume.isDiskImage = entry.source.starts_with("/dev/loop");
    bool removable = false;
    bool usb = false;
    if (blockDevice) {
        std::error_code ec;
        // The entry under dev/block is a symbolic link named by number, such as "8:17"; resolving
        // it gives the real device path, which shows the buses it hangs on. If it can't be
        // resolved, only the media folder rule can still make the volume external.
        const fs::path device = fs::canonical(m_sysfs / "dev/block" / entry.majorMinor, ec);
        if (!ec) {
            usb = device.string().find("/usb") != std::string::npos;
            // A partition has no "removable" of its own; its disk, one folder up, has.
            for (const auto& folder : {device, device.parent_path()}) {
                // The device's own flag comes first and ends the search. For partition sdb1 the
                // file is missing, so the flag of sdb decides.
                const std::string flag = readSmallFile(folder / "removable");
                if (!flag.empty()) {
                    removable = flag[0] == '1';
                    break;
                }
            }
        }
    }
    const bool external = removable || usb || (blockDevice && underMediaFolder(entry.mountPoint));
    volume.isInternal = !external;
    volume.isEjectable = external;
    return volume;
}

std::vector<VolumeInfo> MountTable::mountedVolumes() {
    std::vector<VolumeInfo> volumes;
    for (const auto& entry : parseMountInfo(readMountInfo(m_mountInfo)))
        volumes.push_back(describe(entry));
    return volumes;
}

// Without flags the unmount is neither forced nor lazy, so a volume in use stays mounted and the
// call throws.
void MountTable::eject(const fs::path& mountPoint) {
    if (::umount2(mountPoint.c_str(), 0) != 0)
        throw std::runtime_error(fmt::format("unmount of {} failed: {}", mountPoint.string(), std::strerror(errno)));
}

// Returns null if the table can't be opened. Otherwise the watch lasts as long as the returned
// pointer, and events come through the Qt event loop of the thread that called this.
std::shared_ptr<void> MountTable::watch(std::function<void(VolumeEvent)> onEvent) {
    const int fd = ::open(m_mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        VLM_LOGW("Mount table cannot be watched: " + m_mountInfo.string());
        return nullptr;
    }
    struct Watch {
        int fd;
        std::unique_ptr<QSocketNotifier> notifier;
        std::set<fs::path> mounted;
        ~Watch() {
            // The notifier has to go before its descriptor is closed, or it would go on watching a
            // number that the system may hand out again.
            notifier.reset();
            ::close(fd);
        }
    };
    auto watch = std::make_shared<Watch>();
    watch->fd = fd;
    // Holds its own copy of the path, so a running watch doesn't depend on the MountTable.
    const auto current = [path = m_mountInfo] {
        std::set<fs::path> points;
        try {
            for (const auto& e : parseMountInfo(readMountInfo(path)))
                points.insert(e.mountPoint);
        } catch (const std::exception&) {
        }
        return points;
    };
    // The starting state: mounts that exist already are not announced.
    watch->mounted = current();
    // The Exception type matches the POLLPRI mark that the kernel sets on a change.
    watch->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
    Watch* raw = watch.get();
    // The callback gets a raw pointer because a shared one, stored in the notifier's own
    // connection, would keep the watch alive for good. As the notifier is also the context object,
    // the connection ends with it.
    QObject::connect(raw->notifier.get(), &QSocketNotifier::activated, raw->notifier.get(), [raw, current, onEvent] {
        // Reading the file to its end clears the kernel's mark.
        char buffer[4096];
        ::lseek(raw->fd, 0, SEEK_SET);
        while (::read(raw->fd, buffer, sizeof buffer) > 0) {
        }
        auto now = current();
        bool appeared = false;
        bool disappeared = false;
        // Only mount points are compared. Going from {/, /media/a} to {/, /media/b} gives one
        // appeared and then one disappeared event; a remount with other options gives none, and
        // two new mounts at once give a single event.
        for (const auto& p : now)
            appeared = appeared || !raw->mounted.contains(p);
        for (const auto& p : raw->mounted)
            disappeared = disappeared || !now.contains(p);
        raw->mounted = std::move(now);
        if (appeared)
            onEvent(VolumeEvent::appeared);
        if (disappeared)
            onEvent(VolumeEvent::disappeared);
    });
    return watch;
}

} // namespace vlm
