/*
 * Turns separate conditions of the app and machine into status levels and combines them into one
 * overall level. Some items store their level through setStatus(), which signals real changes
 * only; others work it out whenever status() is called and emit statusChanged when their source
 * reports a change. StatusVM listens to that signal on its items and passes it on only if the
 * overall level moved. Callbacks that can outlive their object hold a QPointer and do nothing once
 * it is gone.
 */
#include "Velmora/Features/Backup/StatusItems.h"

#include "Music/MusicHealth.h"
#include "TYHelpers/LogFatalError.h"
#include "TYHelpers/MainThread.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Importer/MainHardDrive.h"

#include <QPointer>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace vlm {

StatusItem::StatusItem(QObject* parent) : QObject(parent) {}

void StatusItem::setStatus(StatusLevel status) {
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

// The items are kept as plain pointers and are not adopted, so they must live as long as this
// object is asked for a status.
StatusVM::StatusVM(std::vector<StatusItem*> items, QObject* parent) : QObject(parent), m_items(std::move(items)) {
    // The view names that may appear. A new kind of item needs its name here, or building the list
    // ends in logFatalError, as it does for a null item.
    static const std::set<QString> known{
        QStringLiteral("UpgradeView"),           QStringLiteral("DiskSpaceView"),
        QStringLiteral("BackupStatusView"),      QStringLiteral("EvictionView"),
        QStringLiteral("BonjourPublishingView"), QStringLiteral("MusicLibraryView"),
        QStringLiteral("WebServiceView"),         QStringLiteral("ProjectSavesView")};
    for (auto* item : m_items) {
        if (!item || !known.contains(item->view()))
            logFatalError("StatusView without a status");
        connect(item, &StatusItem::statusChanged, this, &StatusVM::itemStatusChanged);
    }
    // Taken before any signal is handled, so the first change is compared with the real level at
    // the start.
    m_lastOverall = overallStatus();
}

StatusLevel StatusVM::overallStatus() const {
    std::vector<StatusLevel> levels;
    for (const auto* item : m_items)
        levels.push_back(item->status());
    // The qualifier is needed: the plain name would find this member, which takes no arguments.
    return vlm::overallStatus(levels);
}

QList<QObject*> StatusVM::statusItemObjects() const {
    QList<QObject*> list;
    for (auto* item : m_items)
        list.append(item);
    return list;
}

void StatusVM::itemStatusChanged() {
    const auto now = overallStatus();
    if (now == m_lastOverall)
        return;
    // Stored before the signal, so a change caused by a slot is compared with the new level.
    m_lastOverall = now;
    emit overallStatusChanged();
}

UpgradeVM::UpgradeVM(bool osUpgradeRequired, QObject* parent) : StatusItem(parent), m_required(osUpgradeRequired) {
    QPointer<UpgradeVM> self(this);
    // The item may be destroyed before the posted call runs; self is null then.
    postToMain([self] {
        if (self)
            self->setStatus(self->m_required ? StatusLevel::warning : StatusLevel::ok);
    });
}

bool UpgradeVM::osUpgradeRequiredFor(const std::string& osRelease) {
    static const std::regex idLine(R"re(^ID="?([A-Za-z0-9._-]+)"?\s*$)re");
    // Quotes are optional and only the leading digits count: VERSION_ID="11.2" gives 11.
    // regex_match must cover the whole line, so VERSION_ID is not taken for ID.
    static const std::regex versionLine(R"re(^VERSION_ID="?([0-9]+)[^"]*"?\s*$)re");
    std::istringstream lines(osRelease);
    std::string line, id;
    std::optional<int> major;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, idLine))
            id = m[1];
        else if (std::regex_match(line, m, versionLine))
            major = std::stoi(m[1]);
    }
    // Debian 11 gives true and 12 gives false. Another system, or a file without a version number,
    // gives false, since nothing shows that it is too old.
    return id == "debian" && major && *major < 12;
}

bool UpgradeVM::osUpgradeRequiredHere() {
    // If the file cannot be opened the text stays empty, and the answer is false.
    std::ifstream file("/etc/os-release");
    std::stringstream text;
    text << file.rdbuf();
    return osUpgradeRequiredFor(text.str());
}

DiskSpaceVM::DiskSpaceVM(Reader reader, QObject* parent) : StatusItem(parent), m_reader(std::move(reader)) {
    if (!m_reader)
        m_reader = [] { return MainHardDrive::diskFreeSpace(); };
    QPointer<DiskSpaceVM> self(this);
    // An eviction can free space, so the figure is read again right after a run and not only at
    // the next timer tick.
    m_observer = TYObserver::make(didRunEvictionNotification, nullptr, [self](const Notification&) {
        if (self)
            self->update();
    });
    m_timer = WeakTimer::scheduledTimer(interval, true, [self] {
        if (self)
            self->update();
    });
    update();
}

void DiskSpaceVM::update() {
    // The space is read on the calling thread; only the result is posted to the main thread, where
    // the signals are emitted.
    const auto gigabytes = vlm::spaceGB(m_reader());
    QPointer<DiskSpaceVM> self(this);
    postToMain([self, gigabytes] {
        if (self)
            self->setSpaceGB(gigabytes);
    });
}

void DiskSpaceVM::setSpaceGB(std::optional<std::int64_t> gigabytes) {
    if (gigabytes != m_spaceGB) {
        m_spaceGB = gigabytes;
        emit spaceGBChanged();
    }
    // Outside the test above, so a reading equal to the stored one, such as an absent first one,
    // still sets the level. When both change, spaceGBChanged comes before statusChanged.
    setStatus(diskSpaceStatus(m_spaceGB));
}

BonjourPublisherStatusVM::BonjourPublisherStatusVM(PublisherStatus publisher, SettingReader vidServerEnabled,
                                                   QObject* parent, FailureReader failure)
    : StatusItem(parent), m_publisher(std::move(publisher)), m_enabled(std::move(vidServerEnabled)),
      m_failure(std::move(failure)) {
    // Only the setting has a default. The publisher function must be given, as status() calls it
    // unchecked; the failure function may be empty, and advice() then falls back to its general
    // text.
    if (!m_enabled)
        m_enabled = [] { return Defaults::vidServerEnabled.read(); };
}

QString BonjourPublisherStatusVM::advice() const {
    if (status() == StatusLevel::ok)
        return {};
    const Failure failure = m_failure ? m_failure() : Failure{};
    // The most specific cause wins: a stopped daemon comes before a reason text, because only that
    // case has a command that cures it.
    if (failure.daemonNotRunning)
        return QStringLiteral("avahi-daemon is not running, so the video server cannot be announced on the network. "
                              "Start it with: sudo systemctl enable --now avahi-daemon");
    if (!failure.reason.empty())
        return QStringLiteral("The network announcement failed: %1. Check that avahi-daemon is running.")
            .arg(QString::fromStdString(failure.reason));
    return QStringLiteral("The network announcement failed. Check that avahi-daemon is running.");
}

StatusLevel BonjourPublisherStatusVM::status() const { return bonjourPublishingStatus(m_publisher(), m_enabled()); }

MusicStatusVM::MusicStatusVM(std::shared_ptr<MusicHealth> health, QObject* parent)
    : StatusItem(parent), m_health(std::move(health)) {
    // Forwards signal to signal, as the level is not stored here. The health object must not be
    // null; the shared pointer keeps it alive as long as this item.
    connect(m_health.get(), &MusicHealth::changed, this, &StatusItem::statusChanged);
}

StatusLevel MusicStatusVM::status() const { return m_health->problem() ? StatusLevel::warning : StatusLevel::ok; }

QString MusicStatusVM::problem() const {
    // Music missing from renders takes precedence over the general problem, which is shown only
    // when there is no such reason.
    if (m_health->silentRendersReason())
        return QString::fromStdString("Renders will have no music: " + *m_health->silentRendersReason());
    if (const auto p = m_health->problem()) {
        auto text = QString::fromStdString(*p);
        // The text is shown as a sentence of its own: "no songs found" becomes "No songs found".
        // It must not be empty, since its first character is replaced.
        text[0] = text[0].toUpper();
        return text;
    }
    return {};
}

WebServiceStatusVM::WebServiceStatusVM(Problems problems, QObject* parent)
    : StatusItem(parent), m_problems(std::move(problems)) {}

QStringList WebServiceStatusVM::problems() const {
    QStringList out;
    // Without a function there is nothing to ask, and the list stays empty.
    if (m_problems)
        for (const auto& line : m_problems())
            out << QString::fromStdString(line);
    return out;
}

ProjectSavesStatusVM::ProjectSavesStatusVM(Projects projects, QObject* parent)
    : StatusItem(parent), m_projects(std::move(projects)) {
    QPointer<ProjectSavesStatusVM> self(this);
    m_observer = TYObserver::make(Project::saveProblemChangedNotification, nullptr, [self](const Notification&) {
        // Nothing is cached: the signal only makes listeners ask again, and status() and
        // problems() then go through the current projects.
        if (self)
            emit self->statusChanged();
    });
}

StatusLevel ProjectSavesStatusVM::status() const {
    // One project with a save problem is enough for an error, however many others save well.
    for (const auto& p : m_projects())
        if (p->saveProblem())
            return StatusLevel::error;
    return StatusLevel::ok;
}

QStringList ProjectSavesStatusVM::problems() const {
    QStringList list;
    for (const auto& p : m_projects())
        if (const auto problem = p->saveProblem())
            list << QString::fromStdString(p->name() + ": " + *problem);
    return list;
}

QString ProjectSavesStatusVM::advice() const {
    if (status() == StatusLevel::ok)
        return {};
    return QStringLiteral("The changes are kept while Velmora runs and saved by themselves once the disk takes "
                          "them again: make room on the disk. Changes not saved are lost if Velmora quits first.");
}

PermissionsVM::PermissionsVM(Probe probe, BonjourPublisherStatusVM::PublisherStatus publisher,
                             BonjourPublisherStatusVM::SettingReader vidServerEnabled, QObject* parent)
    : QObject(parent), m_probe(std::move(probe)), m_publisher(std::move(publisher)),
      m_enabled(std::move(vidServerEnabled)) {
    if (!m_enabled)
        m_enabled = [] { return Defaults::vidServerEnabled.read(); };
}

void PermissionsVM::checkRemovableVolumeAccess() {
    // Granted is final: from then on the probe is not called again.
    if (m_access == RemovableVolumeAccess::granted)
        return;
    const auto access = m_probe();
    if (access != m_access) {
        // Stored before the signal, so a slot that reads the access sees the new value.
        m_access = access;
        emit removableVolumeAccessChanged();
    }
    // With access granted, a further mount could change nothing, so the observer is dropped.
    if (m_access == RemovableVolumeAccess::granted)
        m_mountObserver.reset();
}

void PermissionsVM::startObserving(std::vector<std::string> mountNotifications) {
    if (m_access == RemovableVolumeAccess::granted)
        return;
    QPointer<PermissionsVM> self(this);
    // Each mount probes again until access is granted. A second call replaces the earlier
    // observer.
    m_mountObserver = TYObserver::make(std::move(mountNotifications), nullptr, [self](const Notification&) {
        if (self)
            self->checkRemovableVolumeAccess();
    });
}

bool PermissionsVM::needsAttention() const {
    return permissionsNeedAttention(m_access, m_publisher(), m_enabled());
}

} // namespace vlm
