/*
 * Supplies camera scans from a list filled by hand or from the USB bus. In both sources a mutex
 * guards the stored devices, and onChanged only signals that something may have changed, so the
 * receiver calls scan to learn what. The live source feeds each scan's result into the next.
 */
#include "Platform/Camera/CameraDeviceSource.h"

#include "Platform/Camera/MtpCameras.h"

#include <algorithm>
#include <map>

namespace vlm {

void FakeCameraSource::attach(CameraDeviceRef device) {
    {
        std::lock_guard lock(m_mutex);
        m_devices.push_back(std::move(device));
    }
    // Runs after the lock is released, because a callback that scans at once would lock the same
    // non-recursive mutex again.
    if (onChanged)
        onChanged();
}

void FakeCameraSource::detach(const CameraDeviceRef& device) {
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_devices, device);
    }
    if (onChanged)
        onChanged();
}

void FakeCameraSource::setProblems(std::vector<std::string> problems) {
    std::lock_guard lock(m_mutex);
    m_problems = std::move(problems);
}

CameraScan FakeCameraSource::scan(int vendorId) {
    std::lock_guard lock(m_mutex);
    CameraScan out;
    for (const auto& d : m_devices)
        if (d->info().vendorId == vendorId)
            out.devices.push_back(d);
    out.problems = m_problems;
    return out;
}

namespace {

class MtpCameraSource : public CameraDeviceSource {
public:
    MtpCameraSource()
        : m_monitor(std::make_unique<UdevUsbMonitor>([this] {
              // Looked up at each event, since onChanged is assigned only after construction.
              if (onChanged)
                  onChanged();
          })) {}

    CameraScan scan(int vendorId) override {
        // A copy, so the mutex is not held through the blocking scan.
        std::map<std::string, CameraDeviceRef> known;
        {
            std::lock_guard lock(m_mutex);
            known = m_known;
        }
        auto found = scanMtpCameras(vendorId, known);
        std::lock_guard lock(m_mutex);
        // Rebuilt from the result, which drops devices that have left.
        m_known.clear();
        for (const auto& d : found.devices)
            m_known[d->info().location] = d;
        return found;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, CameraDeviceRef> m_known;
    std::unique_ptr<UdevUsbMonitor> m_monitor;
};

} // namespace

CameraDeviceSourceKey::Value CameraDeviceSourceKey::liveValue() { return std::make_shared<MtpCameraSource>(); }

} // namespace vlm
