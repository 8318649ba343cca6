// One camera attached over USB that offers its media over MTP. Every call blocks and is made from the device's
// own worker thread (libmtp is not thread-safe: one device, one thread). Failures throw CameraDeviceError.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

struct CameraDeviceInfo {
    std::string serialNumber; // empty when the device reports none
    std::string name;         // empty when the device reports none
    int vendorId = 0;
    int productId = 0;
    std::string location; // bus and device number, identifies the attachment
};

// A file or folder of the device's storage, as the device lists it.
struct CameraObject {
    std::uint32_t handle = 0;
    std::uint32_t parent = 0; // 0: top level of the storage
    bool isFolder = false;
    std::string name;
    std::int64_t size = 0;
    std::optional<std::chrono::system_clock::time_point> modificationDate;
};

class CameraDeviceError : public std::runtime_error {
public:
    // `gone`: the device is no longer attached.
    CameraDeviceError(const std::string& message, bool gone = false) : std::runtime_error(message), m_gone(gone) {}
    bool gone() const { return m_gone; }

private:
    bool m_gone;
};

class CameraDevice {
public:
    virtual ~CameraDevice() = default;
    virtual CameraDeviceInfo info() const = 0;
    virtual void openSession() = 0;
    // Every object of every storage, in the device's order.
    virtual std::vector<CameraObject> listObjects() = 0;
    // Streams the file's bytes to `sink` in order; returns the number of bytes delivered.
    virtual std::uint64_t readFile(std::uint32_t handle,
                                   const std::function<void(const char* data, std::size_t size)>& sink) = 0;
    // Deletes the objects in one request; stops at the first failure.
    virtual void deleteObjects(const std::vector<std::uint32_t>& handles) = 0;
    virtual void closeSession() = 0;
};

using CameraDeviceRef = std::shared_ptr<CameraDevice>;

// What the attached-device scan found: the devices that could be opened, and one sentence per device that
// could not (for example one already claimed by the desktop's MTP file-system service).
struct CameraScan {
    std::vector<CameraDeviceRef> devices;
    std::vector<std::string> problems;
};

} // namespace vlm
