// The list of cameras attached over USB: one import entry per camera the browser offers, marked disconnected
// when it is no longer offered and dropped after the retention. A camera attached again replaces its stale
// entry, but only once that entry's import has ended: two imports never run on one camera. Main thread.
#pragma once

#include "TYHelpers/Clock.h"
#include "Velmora/Features/MTPImports/CameraBrowser.h"
#include "Velmora/Features/MTPImports/MTPCamera.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <optional>
#include <set>

namespace vlm {

class ImportListVM;

class MTPCamerasVM : public QObject {
    Q_OBJECT
public:
    explicit MTPCamerasVM(ImportListVM* importListVM);
    ~MTPCamerasVM() override;

    CameraBrowser& cameraBrowser() { return *m_cameraBrowser; }
    const std::map<std::string, MTPCameraRef>& mtpCameras() const { return m_mtpCameras; }
    // By camera name; absent when there is no entry.
    std::optional<std::vector<MTPCameraRef>> sortedCameras() const;

    void camerasDidChange();
    void pruneDisconnectedCameras();

signals:
    void mtpCamerasChanged();

private:
    std::unique_ptr<CameraBrowser> m_cameraBrowser;
    std::map<std::string, MTPCameraRef> m_mtpCameras;
    QPointer<ImportListVM> m_importListVM;
    std::shared_ptr<Clock::Timer> m_pruneTimer;
    std::set<std::string> m_waitingForImportEnd;
};

} // namespace vlm
