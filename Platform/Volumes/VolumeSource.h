// The mounted volumes of the machine and the disk events around them, behind one small interface:
// udisks2 over the system bus where the daemon runs, /proc/self/mountinfo and sysfs otherwise, and a fake that
// tests fill with temporary folders. mountedVolumes() and eject() block and may run on any thread; the event
// callback runs on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct VolumeInfo {
    std::filesystem::path mountPoint;
    // The mount-from location: the device node of a local disk; empty when the platform gives none.
    std::string device;
    // statfs's name: "msdos" for FAT (vfat), "exfat", "ext4", ...
    std::string fileSystemType;
    std::optional<bool> readOnly;
    std::optional<bool> isLocal;
    std::optional<bool> isInternal;
    std::optional<bool> isEjectable;
    bool isDiskImage = false;
    bool isHidden = false;

    bool operator==(const VolumeInfo&) const = default;
};

enum class VolumeEvent { appeared, disappeared };

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // Every mounted volume, in the platform's order; an empty list when there is none to be had.
    virtual std::vector<VolumeInfo> mountedVolumes() = 0;
    // Unmounts the volume and powers its device off where it can. Throws std::runtime_error with the reason.
    virtual void eject(const std::filesystem::path& mountPoint) = 0;
    // Starts delivering disk events (main thread) until the returned handle goes. May deliver nothing.
    [[nodiscard]] virtual std::shared_ptr<void> watch(std::function<void(VolumeEvent)> onEvent) = 0;
    virtual std::string backendName() const = 0;
};

using VolumeSourceRef = std::shared_ptr<VolumeSource>;

// udisks2 when the system bus answers for it, the mount table otherwise.
VolumeSourceRef makeLiveVolumeSource();

struct VolumeSourceKey {
    using Value = VolumeSourceRef;
    static Value liveValue();
    static Value previewValue() { return liveValue(); }
    // Tests install a FakeVolumes; until they do, no volume is mounted.
    static Value testValue();
};

// The file-system type of the mount point as statfs names it ("msdos" for FAT); nothing when statfs fails.
std::optional<std::string> fileSystemType(const std::filesystem::path& mountPoint);

// A file's creation (birth) time where the file system records one (statx), in seconds since 1970 with a
// fraction. Nothing where it records none, and nothing with `error` set when the file cannot be examined.
std::optional<double> fileCreationSeconds(const std::filesystem::path& path, std::string* error = nullptr);

} // namespace vlm
