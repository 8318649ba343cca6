// The Status window's items as observable objects: the base item (an id and a status of ok, warning or error),
// the list with its overall status, and the items without a feature of their own (operating system version,
// free disk space, the announcement, the removable-volume permission). The backup and eviction items are
// BackupManager and EvictorVM. Each item names the view that shows it. Main thread.
#pragma once

#include "TYHelpers/WeakTimer.h"
#include "TYObserver/TYObserver.h"
#include "Velmora/Features/Backup/StatusModels.h"
#include "Velmora/Models/Project/Project.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

inline constexpr const char* didRunEvictionNotification = "didRunEviction";

class StatusItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString itemId READ itemId CONSTANT)
    Q_PROPERTY(int status READ statusValue NOTIFY statusChanged)
    Q_PROPERTY(QString view READ view CONSTANT)

public:
    explicit StatusItem(QObject* parent = nullptr);

    // Every reader goes through this read; an item may compute it.
    virtual StatusLevel status() const { return m_status; }
    // Tells the observers only on a change.
    virtual void setStatus(StatusLevel status);
    // The QML component that shows the item ("DiskSpaceView", "BackupStatusView", ...).
    virtual QString view() const = 0;

    QString itemId() const { return m_id.toString(QUuid::WithoutBraces); }
    int statusValue() const { return int(status()); }

signals:
    void statusChanged();

private:
    QUuid m_id = QUuid::createUuid();
    StatusLevel m_status = StatusLevel::ok;
};

// The items in display order and the worst of their statuses.
class StatusVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> statusItems READ statusItemObjects CONSTANT)
    Q_PROPERTY(int overallStatus READ overallStatusValue NOTIFY overallStatusChanged)

public:
    // An item whose view is not one of the five known ones stops the process: no window could show it.
    explicit StatusVM(std::vector<StatusItem*> items, QObject* parent = nullptr);

    StatusLevel overallStatus() const;
    const std::vector<StatusItem*>& statusItems() const { return m_items; }

signals:
    void overallStatusChanged();

private:
    QList<QObject*> statusItemObjects() const;
    int overallStatusValue() const { return int(overallStatus()); }
    void itemStatusChanged();

    std::vector<StatusItem*> m_items;
    StatusLevel m_lastOverall = StatusLevel::ok;
};

// Warns when the operating system is older than the one the application supports; decided once per launch.
class UpgradeVM : public StatusItem {
    Q_OBJECT
    Q_PROPERTY(bool osUpgradeRequired READ osUpgradeRequired CONSTANT)

public:
    // The status follows one turn of the event loop later.
    explicit UpgradeVM(bool osUpgradeRequired = osUpgradeRequiredHere(), QObject* parent = nullptr);

    bool osUpgradeRequired() const { return m_required; }
    QString view() const override { return QStringLiteral("UpgradeView"); }

    // From the text of os-release: a Debian older than 12.
    static bool osUpgradeRequiredFor(const std::string& osRelease);
    static bool osUpgradeRequiredHere();

private:
    bool m_required;
};

// The free space of the volume that holds the data folder: measured at construction, every 300 s and after
// every eviction run; the value lands one turn of the event loop after the measurement.
class DiskSpaceVM : public StatusItem {
    Q_OBJECT
    Q_PROPERTY(bool hasSpace READ hasSpace NOTIFY spaceGBChanged)
    Q_PROPERTY(qint64 spaceGB READ spaceGBValue NOTIFY spaceGBChanged)
    Q_PROPERTY(int needleDegrees READ needleDegrees NOTIFY spaceGBChanged)

public:
    static constexpr double interval = 300;
    static constexpr std::int64_t gaugeMaximum = 200;
    using Reader = std::function<std::optional<std::int64_t>()>;

    // The reader is the main hard drive's free space unless given.
    explicit DiskSpaceVM(Reader reader = {}, QObject* parent = nullptr);

    void update();
    std::optional<std::int64_t> spaceGB() const { return m_spaceGB; }
    // Stores the value and sets the status from it (the status rule runs on every write).
    void setSpaceGB(std::optional<std::int64_t> gigabytes);
    QString view() const override { return QStringLiteral("DiskSpaceView"); }

signals:
    void spaceGBChanged();

private:
    bool hasSpace() const { return m_spaceGB.has_value(); }
    qint64 spaceGBValue() const { return m_spaceGB.value_or(0); }
    int needleDegrees() const { return gaugeNeedleDegrees(m_spaceGB.value_or(0), gaugeMaximum); }

    Reader m_reader;
    std::optional<std::int64_t> m_spaceGB = 11;
    std::shared_ptr<TYObserver> m_observer;
    std::shared_ptr<WeakTimer> m_timer;
};

// Warns while the local server's announcement has failed and the server is switched on; the status is
// computed at every read from the publisher and the setting, and writing it does nothing.
class BonjourPublisherStatusVM : public StatusItem {
    Q_OBJECT
    Q_PROPERTY(bool publishingFailed READ publishingFailed NOTIFY statusChanged)
    Q_PROPERTY(QString advice READ advice NOTIFY statusChanged)

public:
    using PublisherStatus = std::function<BonjourStatus()>;
    using SettingReader = std::function<bool()>;
    // Why the announcement failed, in Avahi's words, and whether they say the daemon is not running.
    struct Failure {
        std::string reason;
        bool daemonNotRunning = false;
    };
    using FailureReader = std::function<Failure()>;

    // The setting is "vidServerEnabled" unless given.
    explicit BonjourPublisherStatusVM(PublisherStatus publisher, SettingReader vidServerEnabled = {},
                                      QObject* parent = nullptr, FailureReader failure = {});
    // What the staff can do about a failed announcement: start avahi-daemon when it is not running, else
    // the reason it gave. Empty while nothing failed.
    QString advice() const;

    StatusLevel status() const override;
    void setStatus(StatusLevel) override {}
    QString view() const override { return QStringLiteral("BonjourPublishingView"); }
    // The publisher's status or the setting changed: the readers read again.
    void publisherStatusChanged() { emit statusChanged(); }

private:
    bool publishingFailed() const { return status() != StatusLevel::ok; }

    PublisherStatus m_publisher;
    SettingReader m_enabled;
    FailureReader m_failure;
};

class MusicHealth;

// The music library's item: a warning while renders would have no music or the catalogue fails to sync, with
// the reason; nothing to say otherwise.
class MusicStatusVM : public StatusItem {
    Q_OBJECT
    Q_PROPERTY(QString problem READ problem NOTIFY statusChanged)

public:
    explicit MusicStatusVM(std::shared_ptr<MusicHealth> health, QObject* parent = nullptr);

    StatusLevel status() const override;
    void setStatus(StatusLevel) override {}
    QString view() const override { return QStringLiteral("MusicLibraryView"); }
    // "Renders will have no music: the music library is empty ..." or "The music library failed to sync: ...".
    QString problem() const;

private:
    std::shared_ptr<MusicHealth> m_health;
};

// The web service's item: a warning while the bookings and filmers or the dropzone record cannot be had, one
// line each with its reason; nothing to say otherwise. The owner calls refresh() when a reason may have
// changed.
class WebServiceStatusVM : public StatusItem {
    Q_OBJECT
    Q_PROPERTY(QStringList problems READ problems NOTIFY statusChanged)

public:
    using Problems = std::function<std::vector<std::string>()>;
    explicit WebServiceStatusVM(Problems problems, QObject* parent = nullptr);

    StatusLevel status() const override {
        return problems().isEmpty() ? StatusLevel::ok : StatusLevel::warning;
    }
    void setStatus(StatusLevel) override {}
    QString view() const override { return QStringLiteral("WebServiceView"); }
    QStringList problems() const;
    void refresh() { emit statusChanged(); }

private:
    Problems m_problems;
};

// Jumps whose changes could not be saved: an error while any has a save problem, each named with its problem,
// and what staff can do; nothing to say otherwise. Follows the projects' save problems as they change.
class ProjectSavesStatusVM : public StatusItem {
    Q_OBJECT
    Q_PROPERTY(QStringList problems READ problems NOTIFY statusChanged)
    Q_PROPERTY(QString advice READ advice NOTIFY statusChanged)

public:
    using Projects = std::function<std::vector<ProjectRef>()>;
    explicit ProjectSavesStatusVM(Projects projects, QObject* parent = nullptr);

    StatusLevel status() const override;
    void setStatus(StatusLevel) override {}
    QString view() const override { return QStringLiteral("ProjectSavesView"); }
    // "<jump>: Not saved: the disk is full", one per jump with a save problem, in list order.
    QStringList problems() const;
    // Empty while every jump is saved.
    QString advice() const;

private:
    Projects m_projects;
    std::shared_ptr<TYObserver> m_observer;
};

// Whether the application may read removable volumes: probed at start and again at every mount and unmount
// until access is granted, which is final for the process.
class PermissionsVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(int removableVolumeAccess READ removableVolumeAccessValue NOTIFY removableVolumeAccessChanged)
    Q_PROPERTY(bool needsAttention READ needsAttention NOTIFY removableVolumeAccessChanged)

public:
    using Probe = std::function<RemovableVolumeAccess()>;

    PermissionsVM(Probe probe, BonjourPublisherStatusVM::PublisherStatus publisher,
                  BonjourPublisherStatusVM::SettingReader vidServerEnabled = {}, QObject* parent = nullptr);

    void checkRemovableVolumeAccess();
    // Observes the given mount and unmount notifications while access is not granted.
    void startObserving(std::vector<std::string> mountNotifications);
    RemovableVolumeAccess removableVolumeAccess() const { return m_access; }
    bool needsAttention() const;
    bool observing() const { return m_mountObserver != nullptr; }

signals:
    void removableVolumeAccessChanged();

private:
    int removableVolumeAccessValue() const { return int(m_access); }

    Probe m_probe;
    BonjourPublisherStatusVM::PublisherStatus m_publisher;
    BonjourPublisherStatusVM::SettingReader m_enabled;
    RemovableVolumeAccess m_access = RemovableVolumeAccess::undetermined;
    std::shared_ptr<TYObserver> m_mountObserver;
};

} // namespace vlm
