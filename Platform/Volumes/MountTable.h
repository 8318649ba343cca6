// The volume layer read from /proc/self/mountinfo and sysfs, for machines without udisks2 on a system bus:
// local block devices that are removable or hang off USB, or are mounted under /media or /run/media, are the
// external volumes; loop devices count as disk images. Changes of the table are delivered as events (the
// kernel marks the file with POLLPRI). Eject is a plain unmount, which needs the right to unmount.
#pragma once

#include "Platform/Volumes/VolumeSource.h"

namespace vlm {

struct MountEntry {
    std::filesystem::path mountPoint;
    std::string source;
    std::string fileSystemType;
    std::string options; // the mount's own options ("ro,nosuid,...")
    std::string majorMinor;

    bool operator==(const MountEntry&) const = default;
};

// The entries of mountinfo text, octal escapes (\040) undone; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(const std::string& text);
// Whether the option list holds "ro" as a whole option.
bool mountOptionsReadOnly(const std::string& options);

class MountTable : public VolumeSource {
public:
    explicit MountTable(std::filesystem::path mountInfo = "/proc/self/mountinfo",
                        std::filesystem::path sysfs = "/sys");
    std::vector<VolumeInfo> mountedVolumes() override;
    void eject(const std::filesystem::path& mountPoint) override;
    std::shared_ptr<void> watch(std::function<void(VolumeEvent)> onEvent) override;
    std::string backendName() const override { return "mountinfo"; }

    // The description of one entry (sysfs consulted for removable and USB).
    VolumeInfo describe(const MountEntry& entry) const;

private:
    std::filesystem::path m_mountInfo;
    std::filesystem::path m_sysfs;
};

} // namespace vlm
