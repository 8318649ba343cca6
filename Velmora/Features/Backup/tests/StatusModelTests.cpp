#include "tests/support/TestSupport.h"

#include "Platform/Volumes/FakeVolumes.h"
#include "Velmora/Features/Backup/BackupFail.h"
#include "Velmora/Features/Backup/StatusModels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

namespace vlm::test {
namespace {

TEST(DiskSpaceStatusTest, ThresholdsInWholeGigabytes) {
    struct Case { std::optional<std::int64_t> bytes; std::optional<std::int64_t> gb; StatusLevel status; };
    const std::vector<Case> cases{{152'340'000'000, 152, StatusLevel::ok},
                                  {99'999'999'999, 99, StatusLevel::warning},
                                  {100'000'000'000, 100, StatusLevel::ok},
                                  {49'999'999'999, 49, StatusLevel::error},
                                  {50'000'000'000, 50, StatusLevel::warning},
                                  {std::nullopt, std::nullopt, StatusLevel::error}};
    for (const auto& c : cases) {
        EXPECT_EQ(spaceGB(c.bytes), c.gb);
        EXPECT_EQ(diskSpaceStatus(spaceGB(c.bytes)), c.status);
    }
    const std::vector<std::tuple<int, int, int>> needles{{100, 200, 225}, {250, 200, 360}, {200, 200, 360}, {7, 200, 99}};
    for (const auto& [current, maximum, degrees] : needles)
        EXPECT_EQ(gaugeNeedleDegrees(current, maximum), degrees);
}

TEST(BackupStatusTest, SpaceStateThresholdsAndStatusFollowTheNextPass) {
    struct Case { std::optional<std::int64_t> least; BackupStatus::SpaceState state; StatusLevel nextStatus; };
    const std::vector<Case> cases{
        {149'999'999'999, BackupStatus::SpaceState::critical, StatusLevel::error},
        {150'000'000'000, BackupStatus::SpaceState::warning, StatusLevel::warning},
        {300'000'000'000, BackupStatus::SpaceState::ok, StatusLevel::ok},
        {std::nullopt, BackupStatus::SpaceState::ok, StatusLevel::ok}};
    for (const auto& c : cases) {
        BackupStatus status;
        ASSERT_TRUE(status.begin());
        status.finish({}, c.least, std::chrono::system_clock::now());
        EXPECT_EQ(status.spaceState(), c.state);
        EXPECT_EQ(status.status(), StatusLevel::ok) << "the space reaches the status at the next pass";
        ASSERT_TRUE(status.begin());
        EXPECT_EQ(status.status(), c.nextStatus);
    }
    EXPECT_EQ(BackupStatus::gaugeJumps(3'999'999'999), 1);
    EXPECT_EQ(BackupStatus::gaugeJumps(500'000'000'000), 250);
}

TEST(BackupStatusTest, TextsFailuresDroppedTriggersAndCheckpoints) {
    BackupStatus status;
    EXPECT_EQ(status.statusText(), "Backups will start shortly");
    ASSERT_TRUE(status.begin());
    EXPECT_FALSE(status.begin()) << "a trigger during a pass is dropped";
    EXPECT_EQ(status.statusText(), "Running");
    status.finish(std::make_exception_ptr(BackupFail::unableToGetSize("A")), 149'000'000'000,
                  std::chrono::system_clock::now());
    EXPECT_EQ(status.statusText(), "Backup error\nUnable to get size of - A");
    EXPECT_EQ(status.status(), StatusLevel::error);
    EXPECT_EQ(status.spaceState(), BackupStatus::SpaceState::ok) << "not recomputed after a failed pass";
    EXPECT_EQ(status.leastSpace(), 149'000'000'000);
    ASSERT_TRUE(status.begin());
    status.noBackupDrives();
    EXPECT_EQ(status.statusText(), "No Backup drives connected\nClick on settings to configure");
    EXPECT_EQ(status.status(), StatusLevel::error);
    EXPECT_FALSE(status.running());

    for (const auto& [folders, checkpoints] : std::vector<std::pair<int, int>>{{5, 1}, {11, 2}, {6, 1}, {4, 0}}) {
        ASSERT_TRUE(status.begin());
        int posted = 0;
        for (int i = 0; i < folders; ++i)
            posted += status.folderBackedUp() ? 1 : 0;
        EXPECT_EQ(posted, checkpoints) << folders;
        status.finish({}, {}, std::chrono::system_clock::now());
    }
    EXPECT_TRUE(status.statusText().starts_with("Succesful backup at: "));
    EXPECT_EQ(BackupStatus::spaceStateText(BackupStatus::SpaceState::critical), "Warning - Backup drive is nearly full");
}

TEST(StatusItemsTest, BonjourItemPermissionAndOverallStatus) {
    struct Case { BonjourStatus bonjour; bool enabled; RemovableVolumeAccess access; StatusLevel item; bool attention; };
    using R = RemovableVolumeAccess;
    const std::vector<Case> cases{
        {BonjourStatus::unknown, true, R::granted, StatusLevel::ok, false},
        {BonjourStatus::published, true, R::undetermined, StatusLevel::ok, false},
        {BonjourStatus::failed, true, R::granted, StatusLevel::warning, true},
        {BonjourStatus::failed, false, R::granted, StatusLevel::ok, false},
        {BonjourStatus::failed, false, R::denied, StatusLevel::ok, true},
        {BonjourStatus::published, true, R::denied, StatusLevel::ok, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(bonjourPublishingStatus(c.bonjour, c.enabled), c.item);
        EXPECT_EQ(permissionsNeedAttention(c.access, c.bonjour, c.enabled), c.attention);
    }
    EXPECT_EQ(overallStatus({StatusLevel::ok, StatusLevel::warning, StatusLevel::ok}), StatusLevel::warning);
    EXPECT_EQ(overallStatus({StatusLevel::warning, StatusLevel::error}), StatusLevel::error);
    EXPECT_EQ(overallStatus({}), StatusLevel::ok);
}

TEST(RemovableVolumeAccessTest, ListingTheMountedRemovableVolumes) {
    TempDir dir;
    FakeVolumes volumes;
    EXPECT_EQ(probeRemovableVolumeAccess(volumes), RemovableVolumeAccess::undetermined) << "nothing mounted";
    volumes.setUnavailable(true);
    EXPECT_EQ(probeRemovableVolumeAccess(volumes), RemovableVolumeAccess::undetermined);
    volumes.setUnavailable(false);

    std::filesystem::create_directories(dir / "card");
    auto card = volumes.mount(dir / "card");
    std::filesystem::create_directories(dir / "locked");
    VolumeInfo locked = card;
    locked.mountPoint = dir / "locked";
    std::filesystem::permissions(locked.mountPoint, std::filesystem::perms::none);
    volumes.unmount(card.mountPoint);
    volumes.mount(locked);
    // Root reads any folder whatever its rights; the refusal shows only for an ordinary user.
    EXPECT_EQ(probeRemovableVolumeAccess(volumes),
              ::geteuid() == 0 ? RemovableVolumeAccess::granted : RemovableVolumeAccess::denied);
    volumes.mount(card);
    EXPECT_EQ(probeRemovableVolumeAccess(volumes), RemovableVolumeAccess::granted);
    std::filesystem::permissions(locked.mountPoint, std::filesystem::perms::owner_all);
}

} // namespace
} // namespace vlm::test
