/*
 * Keeps the volume list, scripted eject failures, watchers and counters behind one mutex that is
 * not recursive. The methods therefore let go of it before they call another method that locks,
 * and before they run a watcher. A successful eject removes the volume first and then posts the
 * event, so a watcher that lists the volumes no longer finds it; the plain mount and unmount calls
 * post nothing.
 */
#include "Platform/Volumes/FakeVolumes.h"

#include <algorithm>
#include <stdexcept>

namespace vlm {

VolumeInfo FakeVolumes::mount(const std::filesystem::path& folder, std::string device, bool readOnly) {
    VolumeInfo volume;
    volume.mountPoint = folder;
    {
        std::lock_guard lock(m_mutex);
        // The counter moves on only when a name is needed: the first unnamed volume is
        // "/dev/fake1", and a given device uses up no number.
        volume.device = device.empty() ? "/dev/fake" + std::to_string(m_nextDevice++) : device;
    }
    volume.fileSystemType = "exfat";
    volume.readOnly = readOnly;
    volume.isLocal = true;
    volume.isInternal = false;
    volume.isEjectable = true;
    mount(volume);
    return volume;
}

// A volume already at the same mount point is replaced, so a mount point is listed once.
void FakeVolumes::mount(VolumeInfo volume) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_volumes, [&](const VolumeInfo& v) { return v.mountPoint == volume.mountPoint; });
    m_volumes.push_back(std::move(volume));
}

void FakeVolumes::unmount(const std::filesystem::path& mountPoint) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_volumes, [&](const VolumeInfo& v) { return v.mountPoint == mountPoint; });
}

void FakeVolumes::failEjects(const std::filesystem::path& mountPoint, std::string reason) {
    std::lock_guard lock(m_mutex);
    m_ejectFailures[mountPoint] = std::move(reason);
}

void FakeVolumes::setUnavailable(bool unavailable) {
    std::lock_guard lock(m_mutex);
    m_unavailable = unavailable;
}

// The watchers are copied under the lock and called after it, so a callback may list volumes or
// drop its own watch without a deadlock. A watch dropped during the round may still get this
// event.
void FakeVolumes::post(VolumeEvent event) {
    std::vector<std::function<void(VolumeEvent)>> watchers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, w] : m_watchers)
            watchers.push_back(w);
    }
    for (const auto& w : watchers)
        w(event);
}

std::vector<VolumeInfo> FakeVolumes::mountedVolumes() {
    std::unique_lock lock(m_mutex);
    // Counted before the check for unavailability, so a listing that throws counts too.
    ++m_listings;
    m_maxInListing = std::max(m_maxInListing, ++m_inListing);
    struct Leave {
        FakeVolumes* self;
        ~Leave() { --self->m_inListing; }
    } leave{this};
    if (m_unavailable)
        throw std::runtime_error("no volume list");
    return m_volumes;
}

void FakeVolumes::eject(const std::filesystem::path& mountPoint) {
    {
        std::lock_guard lock(m_mutex);
        // The scripted failure is looked up before the volume and is not used up: each later eject
        // of this mount point fails with the same reason.
        if (const auto failure = m_ejectFailures.find(mountPoint); failure != m_ejectFailures.end())
            throw std::runtime_error(failure->second);
        const auto before = m_volumes.size();
        std::erase_if(m_volumes, [&](const VolumeInfo& v) { return v.mountPoint == mountPoint; });
        if (m_volumes.size() == before)
            throw std::runtime_error("not mounted: " + mountPoint.string());
        m_ejected.push_back(mountPoint);
    }
    // As the platform announces an unmount.
    post(VolumeEvent::disappeared);
}

// The returned handle holds no object, only a deleter that removes the watcher when the last copy
// goes. Its get() is null even though the watch stands. The deleter uses `this`, so handles must
// be released before the FakeVolumes is destroyed.
std::shared_ptr<void> FakeVolumes::watch(std::function<void(VolumeEvent)> onEvent) {
    std::lock_guard lock(m_mutex);
    const int id = m_nextWatcher++;
    m_watchers[id] = std::move(onEvent);
    return std::shared_ptr<void>(nullptr, [this, id](void*) {
        std::lock_guard lock(m_mutex);
        m_watchers.erase(id);
    });
}

std::vector<std::filesystem::path> FakeVolumes::ejected() const {
    std::lock_guard lock(m_mutex);
    return m_ejected;
}

int FakeVolumes::listings() const {
    std::lock_guard lock(m_mutex);
    return m_listings;
}

int FakeVolumes::maxConcurrentListings() const {
    std::lock_guard lock(m_mutex);
    return m_maxInListing;
}

} // namespace vlm
