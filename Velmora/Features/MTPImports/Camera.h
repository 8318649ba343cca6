// One camera attached over USB: its session, the importable files once the catalogue has settled, downloads,
// deletes with the recording's side files, the session close, and the orderly failure of everything pending
// when the device goes. State lives on the main thread; the device is used only from the camera's own worker.
#pragma once

#include "Platform/Camera/CameraDevice.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/SerialQueue.h"
#include "Velmora/Features/MTPImports/CameraTypes.h"
#include "Velmora/Features/MTPImports/Completion.h"

#include <QCoroTask>
#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class CameraFile;
using CameraFileRef = std::shared_ptr<CameraFile>;

class Camera : public QObject, public std::enable_shared_from_this<Camera> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds catalogSettleDelay{2000};

    static std::shared_ptr<Camera> make(CameraDeviceRef device);
    ~Camera() override;

    const std::optional<std::string>& id() const { return m_id; }
    const std::string& unsafeKey() const { return m_unsafeKey; }
    const std::string& name() const { return m_name; }
    int usbProductID() const { return m_usbProductID; }
    std::optional<GoProCamera> goPro() const { return m_goPro; }
    std::string logLabel() const;
    const CameraDeviceRef& device() const { return m_device; }

    const CameraStatus& status() const { return m_status; }
    // Calls onStatusChanged after every assignment, also of an equal value.
    void setStatus(CameraStatus value);
    const std::vector<CameraFileRef>& files() const { return m_files; }
    std::function<void(const CameraStatus&)> onStatusChanged;
    std::int64_t catalogSettleGeneration() const { return m_settleGeneration; }
    std::size_t pendingDownloads() const { return m_downloads.size(); }

    void connect();
    void handleDisconnect();
    // New objects reported by the device after the first listing.
    void itemsAdded(const std::vector<CameraObject>& objects);

    QCoro::Task<void> performDownload(CameraFileRef file, std::filesystem::path folder);
    // The lower-case MD5 of a fresh read of the file from the camera.
    QCoro::Task<std::string> readDigest(CameraFileRef file);
    QCoro::Task<void> performDelete(CameraFileRef file);
    QCoro::Task<void> closeSession();

signals:
    void statusChanged();
    void filesChanged();

private:
    explicit Camera(CameraDeviceRef device);
    void scheduleCatalogSettle();
    void loadFiles();
    std::vector<CameraFileRef> supported(const std::vector<CameraObject>& objects);
    // Runs job on the worker; `done` runs on the main thread while the camera exists.
    void onWorker(std::function<std::function<void(Camera&)>()> job);
    void endPending(std::map<std::string, std::pair<std::uint64_t, Completion>>& pending, const std::string& key,
                    std::uint64_t generation, std::exception_ptr error);
    std::exception_ptr deviceError(const std::exception_ptr& error,
                                   DAVeviError (*wrap)(const std::string&));

    CameraDeviceRef m_device;
    std::optional<std::string> m_id;
    std::string m_unsafeKey;
    std::string m_name;
    int m_usbProductID = 0;
    std::optional<GoProCamera> m_goPro;
    CameraStatus m_status;
    std::vector<CameraFileRef> m_files;
    std::vector<CameraObject> m_objects;
    std::map<std::string, std::pair<std::uint64_t, Completion>> m_downloads;
    std::map<std::string, std::pair<std::uint64_t, Completion>> m_digests;
    std::optional<Completion> m_delete;
    std::optional<std::pair<std::uint64_t, Completion>> m_close;
    std::uint64_t m_nextGeneration = 1;
    std::int64_t m_settleGeneration = 0;
    std::shared_ptr<Clock::Timer> m_settleTimer;
    bool m_delegate = false;
    std::unique_ptr<SerialQueue> m_worker;
};

using CameraRef = std::shared_ptr<Camera>;

} // namespace vlm
