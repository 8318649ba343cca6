// A scripted camera for tests: a storage tree held in memory and the faults a real one shows (a read that fails
// half-way, a file shorter than listed, a camera pulled out after some reads, a delete that fails, a read that
// holds until released). Thread-safe: tests script it from the main thread while the worker calls it.
#pragma once

#include "Platform/Camera/CameraDevice.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace vlm {

class FakeCameraDevice : public CameraDevice {
public:
    explicit FakeCameraDevice(CameraDeviceInfo info);

    // Adds a folder or file under `parent` (0: top level); returns its handle.
    std::uint32_t addFolder(const std::string& name, std::uint32_t parent = 0);
    std::uint32_t addFile(const std::string& name, std::string bytes, std::uint32_t parent = 0);
    // Lists the file with a size other than its byte count.
    void setListedSize(std::uint32_t handle, std::int64_t size);
    // Reading this file fails after `afterBytes` bytes.
    void failReadAt(std::uint32_t handle, std::uint64_t afterBytes);
    // Reading this file delivers only its first `bytes` bytes and reports success.
    void truncateReads(std::uint32_t handle, std::uint64_t bytes);
    // From the n-th file read on (1-based), the device is gone.
    void disappearOnRead(int n);
    // Every read of this file after the first delivers other bytes (a camera whose storage changed under us).
    void corruptLaterReads(std::uint32_t handle);
    void failDelete(std::uint32_t handle);
    void failOpen(const std::string& message);
    void failClose(const std::string& message);
    void unplug();
    // Reads block until release() while held.
    void holdReads();
    void release();

    bool exists(std::uint32_t handle) const;
    std::vector<std::uint32_t> deleteRequests() const; // flattened, in request order
    int reads() const;

    CameraDeviceInfo info() const override;
    void openSession() override;
    std::vector<CameraObject> listObjects() override;
    std::uint64_t readFile(std::uint32_t handle,
                           const std::function<void(const char*, std::size_t)>& sink) override;
    void deleteObjects(const std::vector<std::uint32_t>& handles) override;
    void closeSession() override;

private:
    struct Item {
        CameraObject object;
        std::string bytes;
    };
    void checkPresent() const;

    CameraDeviceInfo m_info;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::uint32_t, Item> m_items;
    std::vector<std::uint32_t> m_order;
    std::uint32_t m_next = 1;
    std::map<std::uint32_t, std::uint64_t> m_failAt, m_truncate;
    std::set<std::uint32_t> m_failDelete, m_corrupt, m_readOnce;
    std::vector<std::uint32_t> m_deleteRequests;
    std::optional<std::string> m_openError, m_closeError;
    int m_disappearOnRead = -1;
    int m_reads = 0;
    bool m_gone = false;
    bool m_held = false;
};

} // namespace vlm
