// Where attached cameras come from: libmtp with udev hotplug live, a list the test fills otherwise.
#pragma once

#include "Platform/Camera/CameraDevice.h"

#include <functional>
#include <memory>
#include <mutex>

namespace vlm {

class CameraDeviceSource {
public:
    virtual ~CameraDeviceSource() = default;
    // The attached cameras of the vendor; a device still attached comes back as the same object. Blocks: call
    // it from a worker, one scan at a time.
    virtual CameraScan scan(int vendorId) = 0;
    // Called on the main thread when devices may have come or gone.
    std::function<void()> onChanged;
};

using CameraDeviceSourceRef = std::shared_ptr<CameraDeviceSource>;

class FakeCameraSource : public CameraDeviceSource {
public:
    void attach(CameraDeviceRef device);
    void detach(const CameraDeviceRef& device);
    void setProblems(std::vector<std::string> problems);
    CameraScan scan(int vendorId) override;

private:
    std::mutex m_mutex;
    std::vector<CameraDeviceRef> m_devices;
    std::vector<std::string> m_problems;
};

struct CameraDeviceSourceKey {
    using Value = CameraDeviceSourceRef;
    static Value liveValue();
    static Value previewValue() { return std::make_shared<FakeCameraSource>(); }
    static Value testValue() { return std::make_shared<FakeCameraSource>(); }
};

} // namespace vlm
