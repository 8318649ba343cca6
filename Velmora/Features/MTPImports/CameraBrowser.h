// Watches the cameras attached over USB: one Camera per attached GoPro, its session opened at once, told when
// its device has gone and then dropped; offers the safe models (or all, when asked) to the camera list. A
// device that could not be opened (claimed by another program) is reported in `problems`. Main thread.
#pragma once

#include "Platform/Camera/CameraDeviceSource.h"
#include "TYHelpers/SerialQueue.h"
#include "Velmora/Features/MTPImports/Camera.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <vector>

namespace vlm {

class CameraBrowser : public QObject {
    Q_OBJECT
public:
    // Starts watching at once; the first scan follows on the event loop.
    CameraBrowser();
    ~CameraBrowser() override;

    const std::vector<CameraRef>& availableCameras() const { return m_availableCameras; }
    const std::vector<CameraRef>& allCameras() const { return m_allCameras; }
    const std::vector<std::string>& problems() const { return m_problems; }
    bool showUnsafeGoPros() const { return m_showUnsafeGoPros; }
    void setShowUnsafeGoPros(bool value);
    std::function<void(const std::vector<CameraRef>&)> onAvailableCamerasChanged;

    // Scans the attached devices and reconciles; the task ends when the pass has been applied.
    QCoro::Task<void> rescan();
    void reconcileDevices(const CameraScan& scan);

signals:
    void availableCamerasChanged();
    void allCamerasChanged();
    void problemsChanged();

private:
    void updateAvailableCameras();
    static void logGoProDiscovery(const Camera& camera);

    CameraDeviceSourceRef m_source;
    std::vector<CameraRef> m_availableCameras;
    std::vector<CameraRef> m_allCameras;
    std::vector<std::string> m_problems;
    bool m_showUnsafeGoPros = false;
    SerialQueue m_scanner{"camera scan"};
};

} // namespace vlm
