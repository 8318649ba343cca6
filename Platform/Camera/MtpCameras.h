// The live camera layer: libmtp for the devices, libudev for plug and unplug. A device is opened on the scan
// worker and then used only from the worker of its owner (one device, one thread).
#pragma once

#include "Platform/Camera/CameraDevice.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace vlm {

// Opens every attached MTP device of the given USB vendor; other makers' devices are only described in the
// problems (never opened, so they stay with whoever owns them). Blocks: call it from a worker.
// `known`: the devices this process already opened, by location; those still attached come back as the same
// objects instead of being opened a second time.
CameraScan scanMtpCameras(int vendorId, const std::map<std::string, CameraDeviceRef>& known = {});

// The sentence shown for a device that is attached but cannot be opened.
std::string busyCameraSentence(const std::string& name);

// Calls `changed` on the main thread whenever a USB device is attached or removed.
class UdevUsbMonitor : public QObject {
    Q_OBJECT
public:
    explicit UdevUsbMonitor(std::function<void()> changed, QObject* parent = nullptr);
    ~UdevUsbMonitor() override;
    // False when udev could not be reached (no hotplug then; a rescan on demand still works).
    bool active() const { return m_monitor != nullptr; }

private:
    void readEvents();
    std::function<void()> m_changed;
    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vlm
