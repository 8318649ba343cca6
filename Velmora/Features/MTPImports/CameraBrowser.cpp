/*
 * Turns change reports from the camera source into a list of Camera objects. Each report is posted
 * to the main thread and starts a rescan, which scans on the scanner queue and then reconciles the
 * result with m_allCameras. A camera whose device is still attached keeps its object across
 * rescans. The filtered list is derived again from m_allCameras after each pass and whenever the
 * show-unsafe switch is set.
 */
#include "Velmora/Features/MTPImports/CameraBrowser.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"

#include <QPointer>

#include <fmt/format.h>

#include <set>

namespace vlm {

CameraBrowser::CameraBrowser() : m_source(Dependencies::get<CameraDeviceSourceKey>()) {
    // The posted call may run after the browser is destroyed; the QPointer is null by then and the
    // report is dropped.
    QPointer<CameraBrowser> self(this);
    m_source->onChanged = [self] {
        postToMain([self] {
            if (self) {
                auto task = self->rescan();
                (void)task;
            }
        });
    };
    // Cameras attached before this point would otherwise go unnoticed until the next change
    // report.
    m_source->onChanged();
}

CameraBrowser::~CameraBrowser() { m_source->onChanged = nullptr; }

QCoro::Task<void> CameraBrowser::rescan() {
    QPointer<CameraBrowser> self(this);
    auto source = m_source;
    auto scanning = m_scanner.run([source] { return source->scan(goProVendorID); });
    const auto scan = co_await std::move(scanning);
    // The browser can go away while the scan runs, so no member is touched after the wait until
    // this check.
    if (self)
        self->reconcileDevices(scan);
}

void CameraBrowser::reconcileDevices(const CameraScan& scan) {
    std::vector<CameraDeviceRef> current;
    for (const auto& d : scan.devices)
        if (d->info().vendorId == goProVendorID)
            current.push_back(d);
    // Devices are matched by object identity, not by serial number or product id: a different
    // device object means a new Camera.
    const std::set<CameraDevice*> currentSet = [&] {
        std::set<CameraDevice*> s;
        for (const auto& d : current)
            s.insert(d.get());
        return s;
    }();
    for (const auto& camera : m_allCameras)
        if (!currentSet.count(camera->device().get()))
            camera->handleDisconnect();
    std::vector<CameraRef> next;
    for (const auto& device : current) {
        CameraRef found;
        for (const auto& camera : m_allCameras)
            if (camera->device() == device)
                found = camera;
        if (!found) {
            found = Camera::make(device);
            VLM_LOGI("[DAVevi] reconcileDevices: new Camera " + found->logLabel());
            logGoProDiscovery(*found);
            next.push_back(found);
            found->connect();
        } else {
            next.push_back(found);
        }
    }
    std::set<CameraDevice*> before;
    for (const auto& c : m_allCameras)
        before.insert(c->device().get());
    if (before != currentSet)
        VLM_LOGI(fmt::format("[DAVevi] reconcileDevices: currentDevices={}, allCameras {}->{}", current.size(),
                             m_allCameras.size(), next.size()));
    // The comparison covers order as well, so the same cameras in another scan order count as a
    // change.
    if (next != m_allCameras) {
        m_allCameras = std::move(next);
        emit allCamerasChanged();
    }
    if (scan.problems != m_problems) {
        for (const auto& p : scan.problems)
            VLM_LOGW("[DAVevi] " + p);
        m_problems = scan.problems;
        emit problemsChanged();
    }
    updateAvailableCameras();
}

void CameraBrowser::setShowUnsafeGoPros(bool value) {
    m_showUnsafeGoPros = value;
    updateAvailableCameras();
}

void CameraBrowser::updateAvailableCameras() {
    std::vector<CameraRef> next;
    // An unrecognised model has no goPro() value, so it is held back like the HERO4 Session until
    // the switch is on.
    for (const auto& c : m_allCameras)
        if (m_showUnsafeGoPros || (c->goPro() && isSafe(*c->goPro())))
            next.push_back(c);
    if (next != m_availableCameras) {
        m_availableCameras = std::move(next);
        emit availableCamerasChanged();
    }
    // Unlike the signal, the callback runs on each pass, even when the list is unchanged.
    if (onAvailableCamerasChanged)
        onAvailableCamerasChanged(m_availableCameras);
}

void CameraBrowser::logGoProDiscovery(const Camera& camera) {
    std::string verdict = "ignored", model = "unrecognised model";
    if (auto m = camera.goPro()) {
        model = displayName(*m);
        verdict = isSafe(*m) ? "accepted" : "ignored";
    }
    VLM_LOGI(fmt::format("[DAVevi] GoPro {}: {} — {}, productID: 0x{:04x}", verdict, camera.logLabel(), model,
                         camera.usbProductID()));
}

} // namespace vlm
