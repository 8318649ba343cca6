/*
 * Checks the volume backends from the outside. The mount-table tests feed hand-written mountinfo
 * text and a sysfs tree built in a temporary folder, so their results do not depend on the
 * machine's disks. The fake is checked for its own bookkeeping, while the creation-time and
 * udisks2 tests touch the real system and accept that a feature may be absent there.
 */
#include "Platform/Volumes/FakeVolumes.h"
#include "Platform/Volumes/MountTable.h"
#include "Platform/Volumes/UDisks2Volumes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

TEST(MountInfo, ParsesEntriesWithEscapesAndOptionalFields) {
    // The optional fields before the lone dash vary from none to two, so the columns after it have
    // no fixed position. Five lines go in and four entries come out, as the broken one is skipped
    // without losing the line after it.
    const std::string text =
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "95 22 8:17 / /media/pilot/GOPRO\\040CARD rw,nosuid,nodev,relatime shared:50 master:3 - vfat /dev/sdb1 "
        "rw,fmask=0022\n"
        "96 22 8:33 / /media/pilot/RO ro,nosuid - exfat /dev/sdc1 rw\n"
        "broken line\n"
        "97 22 0:5 / /dev rw - devtmpfs udev rw\n";
    const auto entries = parseMountInfo(text);
    ASSERT_EQ(entries.size(), 4u);
    // The escape \040 is octal for 32, the space character.
    EXPECT_EQ(entries[1].mountPoint, fs::path("/media/pilot/GOPRO CARD"));
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    EXPECT_EQ(entries[1].fileSystemType, "vfat");
    EXPECT_EQ(entries[1].majorMinor, "8:17");
    EXPECT_FALSE(mountOptionsReadOnly(entries[1].options));
    // This entry says ro before the dash and rw after it; the mount's own options decide.
    EXPECT_TRUE(mountOptionsReadOnly(entries[2].options));
    // Options are compared whole: a plain search for "ro" would also hit "errors" and
    // "remount-ro".
    EXPECT_FALSE(mountOptionsReadOnly("rw,errors=remount-ro"));
}

TEST(MountInfo, DescribesRemovableDevicesFromSysfs) {
    test::TempDir temp;
    const fs::path sysfs = temp.path() / "sys";
    // A card reader's partition: the disk says removable, the partition folder has no flag of its own.
    const fs::path disk = sysfs / "devices/pci0000:00/usb1/1-1/host6/block/sdb";
    fs::create_directories(disk / "sdb1");
    std::ofstream(disk / "removable") << "1\n";
    fs::create_directories(sysfs / "dev/block");
    // The link is named after the major:minor pair in the mountinfo line. It leads to sdb1, whose
    // parent folder holds the removable flag.
    fs::create_symlink(disk / "sdb1", sysfs / "dev/block/8:17");
    const fs::path internal = sysfs / "devices/pci0000:00/nvme/nvme0n1";
    fs::create_directories(internal / "nvme0n1p2");
    std::ofstream(internal / "removable") << "0\n";
    fs::create_symlink(internal / "nvme0n1p2", sysfs / "dev/block/259:2");

    const fs::path mountInfo = temp.path() / "mountinfo";
    // 7:0 and 0:40 get no sysfs entry here, so the disk-image and network results below must come
    // without one.
    std::ofstream(mountInfo) << "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                                "95 22 8:17 / /mnt/card rw - vfat /dev/sdb1 rw\n"
                                "96 22 7:0 / /media/pilot/image ro - squashfs /dev/loop0 ro\n"
                                "97 22 0:40 / /mnt/nas rw - nfs4 nas:/footage rw\n";
    MountTable table(mountInfo, sysfs);
    const auto volumes = table.mountedVolumes();
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_EQ(volumes[0].isInternal, true);
    EXPECT_EQ(volumes[0].isEjectable, false);
    EXPECT_EQ(volumes[1].isInternal, false);
    EXPECT_EQ(volumes[1].isEjectable, true);
    // The table says vfat, but the volume carries the name that fileSystemType() gives for FAT.
    EXPECT_EQ(volumes[1].fileSystemType, "msdos");
    EXPECT_EQ(volumes[1].readOnly, false);
    EXPECT_TRUE(volumes[2].isDiskImage);
    EXPECT_EQ(volumes[2].readOnly, true);
    EXPECT_EQ(volumes[3].isLocal, false);
}

TEST(MountInfo, MissingTableIsAnError) {
    // Built outside the expectation: the constructor must accept a missing path, and only the
    // listing throws.
    MountTable table("/nonexistent/mountinfo", "/nonexistent/sys");
    EXPECT_THROW(table.mountedVolumes(), std::runtime_error);
}

TEST(Volumes, FakeMountsEjectsAndFails) {
    test::TempDir temp;
    FakeVolumes fake;
    const auto card = fake.mount(temp.path() / "CARD");
    EXPECT_EQ(fake.mountedVolumes().size(), 1u);
    fake.failEjects(temp.path() / "CARD", "busy");
    EXPECT_THROW(fake.eject(temp.path() / "CARD"), std::runtime_error);
    // A failed eject leaves the volume mounted.
    EXPECT_EQ(fake.mountedVolumes().size(), 1u);
    fake.failEjects(temp.path() / "CARD", {});
    FakeVolumes other;
    other.mount(card);
    other.eject(card.mountPoint);
    EXPECT_TRUE(other.mountedVolumes().empty());
    EXPECT_EQ(other.ejected(), std::vector<fs::path>{card.mountPoint});
}

TEST(Volumes, CreationTimeWhereTheFileSystemHasOne) {
    test::TempDir temp;
    std::ofstream(temp.path() / "a.mp4") << "x";
    std::string error;
    const auto seconds = fileCreationSeconds(temp.path() / "a.mp4", &error);
    EXPECT_TRUE(error.empty());
    // A file system without birth times passes too, provided `error` stayed empty.
    if (seconds) {
        EXPECT_GT(*seconds, 1'600'000'000.0);
    }
    EXPECT_FALSE(fileCreationSeconds(temp.path() / "missing.mp4", &error));
    // `error` was still empty after the first call, so this text comes from the missing file.
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fileSystemType(temp.path()).has_value());
    EXPECT_FALSE(fileSystemType(temp.path() / "missing").has_value());
}

TEST(UDisks2, ListsVolumesWhereTheDaemonRuns) {
    std::string why;
    if (!UDisks2Volumes::available(&why))
        GTEST_SKIP() << "udisks2 backend not exercised: " << why;
    UDisks2Volumes volumes;
    // The real machine's volumes are unknown, so only what holds for each one is checked; an empty
    // list passes.
    for (const auto& v : volumes.mountedVolumes()) {
        EXPECT_TRUE(v.mountPoint.is_absolute());
        EXPECT_FALSE(v.device.empty());
    }
}

} // namespace
} // namespace vlm
