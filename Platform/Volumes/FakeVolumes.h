// A volume layer held in memory: tests mount temporary folders, unmount them and make ejects fail, and fire
// the disk events by hand. Thread-safe.
#pragma once

#include "Platform/Volumes/VolumeSource.h"

#include <functional>
#include <map>
#include <mutex>

namespace vlm {

class FakeVolumes : public VolumeSource {
public:
    // A removable, local, writable volume at the folder, with the device "/dev/fake<n>" unless given.
    VolumeInfo mount(const std::filesystem::path& folder, std::string device = {}, bool readOnly = false);
    void mount(VolumeInfo volume);
    void unmount(const std::filesystem::path& mountPoint);
    // Ejecting unmounts and posts a disappeared event. The next ejects of this volume fail with the reason (and leave it mounted).
    void failEjects(const std::filesystem::path& mountPoint, std::string reason);
    // Makes mountedVolumes() throw until cleared, as a platform without a volume list does.
    void setUnavailable(bool unavailable);
    void post(VolumeEvent event);

    std::vector<VolumeInfo> mountedVolumes() override;
    void eject(const std::filesystem::path& mountPoint) override;
    std::shared_ptr<void> watch(std::function<void(VolumeEvent)> onEvent) override;
    std::string backendName() const override { return "fake"; }

    std::vector<std::filesystem::path> ejected() const;
    int listings() const;
    // How many listings ran at the same time at most.
    int maxConcurrentListings() const;

private:
    mutable std::mutex m_mutex;
    std::vector<VolumeInfo> m_volumes;
    std::map<std::filesystem::path, std::string> m_ejectFailures;
    std::vector<std::filesystem::path> m_ejected;
    std::map<int, std::function<void(VolumeEvent)>> m_watchers;
    int m_nextWatcher = 0;
    int m_nextDevice = 1;
    bool m_unavailable = false;
    int m_listings = 0;
    int m_inListing = 0;
    int m_maxInListing = 0;
};

} // namespace vlm
