/*
 * Plays a camera from memory, with its objects, faults and counters behind one mutex. The fault
 * setters only record what should go wrong; it takes effect when a later device call looks it up,
 * so a test scripts first and calls afterwards. Apart from info, the device calls check for an
 * unplugged camera and throw with gone set. readFile prepares its bytes under the lock and
 * delivers them after releasing it, while the other calls hold the lock to the end.
 */
#include "Platform/Camera/FakeCameraDevice.h"

#include <algorithm>

namespace vlm {

FakeCameraDevice::FakeCameraDevice(CameraDeviceInfo info) : m_info(std::move(info)) {}

std::uint32_t FakeCameraDevice::addFolder(const std::string& name, std::uint32_t parent) {
    std::lock_guard lock(m_mutex);
    const auto h = m_next++;
    m_items[h] = Item{CameraObject{h, parent, true, name, 0, std::nullopt}, {}};
    // Gives listObjects the order of adding. Deleting leaves the handle here, and the listing
    // skips handles no longer in m_items.
    m_order.push_back(h);
    return h;
}

std::uint32_t FakeCameraDevice::addFile(const std::string& name, std::string bytes, std::uint32_t parent) {
    std::lock_guard lock(m_mutex);
    const auto h = m_next++;
    const auto size = std::int64_t(bytes.size());
    m_items[h] = Item{CameraObject{h, parent, false, name, size, std::nullopt}, std::move(bytes)};
    m_order.push_back(h);
    return h;
}

void FakeCameraDevice::setListedSize(std::uint32_t handle, std::int64_t size) {
    std::lock_guard lock(m_mutex);
    // An unknown handle throws std::out_of_range here, whereas the fault setters below accept one
    // silently.
    m_items.at(handle).object.size = size;
}
void FakeCameraDevice::failReadAt(std::uint32_t handle, std::uint64_t afterBytes) {
    std::lock_guard lock(m_mutex);
    m_failAt[handle] = afterBytes;
}
void FakeCameraDevice::truncateReads(std::uint32_t handle, std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_truncate[handle] = bytes;
}
void FakeCameraDevice::disappearOnRead(int n) {
    std::lock_guard lock(m_mutex);
    m_disappearOnRead = n;
}
void FakeCameraDevice::corruptLaterReads(std::uint32_t handle) {
    std::lock_guard lock(m_mutex);
    m_corrupt.insert(handle);
}
void FakeCameraDevice::failDelete(std::uint32_t handle) {
    std::lock_guard lock(m_mutex);
    m_failDelete.insert(handle);
}
void FakeCameraDevice::failOpen(const std::string& message) {
    std::lock_guard lock(m_mutex);
    m_openError = message;
}
void FakeCameraDevice::failClose(const std::string& message) {
    std::lock_guard lock(m_mutex);
    m_closeError = message;
}
void FakeCameraDevice::unplug() {
    std::lock_guard lock(m_mutex);
    m_gone = true;
    // Ends a hold as well, so a blocked read wakes and throws as gone instead of waiting for a
    // release.
    m_held = false;
    m_released.notify_all();
}
void FakeCameraDevice::holdReads() {
    std::lock_guard lock(m_mutex);
    m_held = true;
}
void FakeCameraDevice::release() {
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_released.notify_all();
}

bool FakeCameraDevice::exists(std::uint32_t handle) const {
    std::lock_guard lock(m_mutex);
    return m_items.count(handle) != 0;
}
std::vector<std::uint32_t> FakeCameraDevice::deleteRequests() const {
    std::lock_guard lock(m_mutex);
    return m_deleteRequests;
}
int FakeCameraDevice::reads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

CameraDeviceInfo FakeCameraDevice::info() const { return m_info; }

// Reads m_gone without locking, so the caller must already hold m_mutex.
void FakeCameraDevice::checkPresent() const {
    if (m_gone)
        throw CameraDeviceError("The device is no longer attached", true);
}

void FakeCameraDevice::openSession() {
    std::lock_guard lock(m_mutex);
    checkPresent();
    if (m_openError)
        throw CameraDeviceError(*m_openError);
}

std::vector<CameraObject> FakeCameraDevice::listObjects() {
    std::lock_guard lock(m_mutex);
    checkPresent();
    std::vector<CameraObject> out;
    for (auto h : m_order)
        if (auto it = m_items.find(h); it != m_items.end())
            out.push_back(it->second.object);
    return out;
}

std::uint64_t FakeCameraDevice::readFile(std::uint32_t handle,
                                         const std::function<void(const char*, std::size_t)>& sink) {
    std::string bytes;
    std::optional<std::uint64_t> failAt;
    {
        std::unique_lock lock(m_mutex);
        // Waiting releases the mutex, which lets another thread call release or unplug. Presence
        // is checked only afterwards, because the camera may have gone during the wait.
        m_released.wait(lock, [&] { return !m_held; });
        checkPresent();
        ++m_reads;
        // The read was counted just above, so n = 1 makes the very first read fail. The default of
        // -1 turns this off. Once m_gone is set, the later calls fail too.
        if (m_disappearOnRead > 0 && m_reads >= m_disappearOnRead) {
            m_gone = true;
            checkPresent();
        }
        auto it = m_items.find(handle);
        if (it == m_items.end())
            throw CameraDeviceError("No such object on the device");
        // A copy, so the faults below leave the stored file intact and the sink can run without
        // the lock. An unplug during delivery does not stop this read.
        bytes = it->second.bytes;
        if (auto t = m_truncate.find(handle); t != m_truncate.end())
            bytes.resize(std::min<std::uint64_t>(bytes.size(), t->second));
        // The insert fails when the handle was read before, so the first read stays true and later
        // ones get their middle byte changed at the same length.
        if (m_corrupt.count(handle) && !m_readOnce.insert(handle).second && !bytes.empty())
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
        // Records reads of files not marked as corrupt too, so marking one after its first read
        // already affects the next.
        m_readOnce.insert(handle);
        if (auto f = m_failAt.find(handle); f != m_failAt.end())
            failAt = f->second;
    }
    constexpr std::size_t chunk = 4096;
    std::uint64_t sent = 0;
    while (sent < bytes.size()) {
        // A failure point of 0 throws before the sink sees a byte; one at or past the end of the
        // bytes never triggers.
        if (failAt && sent >= *failAt)
            throw CameraDeviceError("I/O error while reading the file");
        auto n = std::min<std::uint64_t>(chunk, bytes.size() - sent);
        // Cuts the chunk to end exactly at the failure point. With 10000 bytes failing at 5000,
        // the sink gets 4096, then 904, and the next pass throws.
        if (failAt)
            n = std::min<std::uint64_t>(n, std::max<std::uint64_t>(*failAt - sent, 1));
        sink(bytes.data() + sent, std::size_t(n));
        sent += n;
    }
    if (failAt && sent >= *failAt && *failAt < bytes.size())
        throw CameraDeviceError("I/O error while reading the file");
    return sent;
}

void FakeCameraDevice::deleteObjects(const std::vector<std::uint32_t>& handles) {
    std::lock_guard lock(m_mutex);
    checkPresent();
    for (auto h : handles) {
        // Recorded before the refusal check, so a refused handle shows up in deleteRequests while
        // those after it do not. Objects erased earlier in the request stay erased.
        m_deleteRequests.push_back(h);
        if (m_failDelete.count(h))
            throw CameraDeviceError("The device refused to delete the object");
        m_items.erase(h);
    }
}

void FakeCameraDevice::closeSession() {
    std::lock_guard lock(m_mutex);
    checkPresent();
    if (m_closeError)
        throw CameraDeviceError(*m_closeError);
}

} // namespace vlm
