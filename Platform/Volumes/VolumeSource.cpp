/*
 * Chooses where the volume list comes from and asks the kernel about single paths. The live choice
 * probes udisks2 first and falls back to the mount table, logging the reason the probe gave; tests
 * get a fake. The two path queries keep no state and return an empty optional on failure instead
 * of throwing.
 */
#include "Platform/Volumes/VolumeSource.h"

#include "Platform/Log/Log.h"
#include "Platform/Volumes/FakeVolumes.h"
#include "Platform/Volumes/MountTable.h"
#include "Platform/Volumes/UDisks2Volumes.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace vlm {

VolumeSourceRef makeLiveVolumeSource() {
    std::string why;
    if (UDisks2Volumes::available(&why))
        return std::make_shared<UDisks2Volumes>();
    VLM_LOGI("Volumes from the mount table (" + why + ")");
    return std::make_shared<MountTable>();
}

VolumeSourceKey::Value VolumeSourceKey::liveValue() {
    return makeLiveVolumeSource();
}

VolumeSourceKey::Value VolumeSourceKey::testValue() {
    return std::make_shared<FakeVolumes>();
}

std::optional<std::string> fileSystemType(const std::filesystem::path& mountPoint) {
    struct statfs info {};
    if (::statfs(mountPoint.c_str(), &info) != 0)
        return std::nullopt;
    // Where f_type is a signed 32-bit word, 0x9123683E would be negative; the unsigned cast lets
    // it match its label.
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x4d44UL:
        return "msdos";
    case 0x2011BAB0UL:
        return "exfat";
    // ext2 and ext3 share this number, so they are reported as ext4 too.
    case 0xEF53UL:
        return "ext4";
    case 0x5346544eUL:
        return "ntfs";
    case 0x7366746eUL:
        return "ntfs3";
    case 0x65735546UL:
        return "fuseblk";
    case 0x9123683EUL:
        return "btrfs";
    case 0x58465342UL:
        return "xfs";
    case 0x01021994UL:
        return "tmpfs";
    case 0x794c7630UL:
        return "overlay";
    case 0x482b:
        return "hfsplus";
    case 0x15013346UL:
        return "udf";
    case 0x9660:
        return "iso9660";
    default:
        // An unlisted type still gives a name, 0x6969 becoming "0x6969", so an empty result means
        // only that statfs failed.
        return fmt::format("0x{:x}", static_cast<unsigned long>(info.f_type));
    }
}

std::optional<double> fileCreationSeconds(const std::filesystem::path& path, std::string* error) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0) {
        if (error)
            *error = std::strerror(errno);
        return std::nullopt;
    }
    const auto seconds = [](const statx_timestamp& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; };
    // statx can succeed without filling in the birth time; the mask tells. `error` stays untouched
    // then, unlike after a failed call.
    if (info.stx_mask & STATX_BTIME)
        return seconds(info.stx_btime);
    // No birth time on this file system: no creation time at all (a changed or modified time would not match
    // the time another machine recorded for the same card file).
    return std::nullopt;
}

} // namespace vlm
