// The application update notice. Updates are told, never installed: the setting "updateFeedUrl" names an
// update feed, a small JSON document {"version": "<newest version>", "url": "<the page that offers it>"} (an
// empty setting: no checks). `UpdateFeedUpdater` reads it at start and every hour and, when its version is
// newer than this build's, reports to `UpdateInfo`, whose box in the info column then names the version and
// offers the page; a check the staff ask for ("Check for Updates...", the box's button) says what it found. The
// feed, its redirects and the page must be https (plain http only on this machine's loopback), without a
// user name or password: the page is opened in the staff's browser. Main thread.
#pragma once

#include "TYHelpers/Clock.h"
#include "TYHelpers/WeakTimer.h"
#include "VLMUI/AlertMessage.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QByteArray;

namespace vlm {

class UpdateFeedUpdater;

// What the feed offers: its newest version and the page of that version.
struct UpdateFeedItem {
    std::string version;
    QUrl page;
    bool operator==(const UpdateFeedItem&) const = default;
};

namespace updateFeed {
// A dotted version of decimal numbers ("1.10.2"); absent for any other text.
std::optional<std::vector<unsigned>> parseVersion(std::string_view text);
// <0, 0 or >0 as a is older than, the same as or newer than b (missing parts count as 0: "1.2" is "1.2.0");
// absent when either is not a version.
std::optional<int> compareVersions(std::string_view a, std::string_view b);
// The longest version the feed may give: it is logged and shown in the box.
inline constexpr std::size_t kMaxVersionLength = 64;
// Why an address may not be read or offered, or nothing when it may: https anywhere, plain http only to
// this machine's loopback, and never with a user name or password. The feed, each of its redirects and
// the page it offers are held to it.
std::optional<std::string> addressProblem(const QUrl& url);
// The feed's item, or why it cannot be used.
std::variant<UpdateFeedItem, std::string> parse(const QByteArray& body);
} // namespace updateFeed

class UpdateInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(QString offeredVersion READ offeredVersion NOTIFY offeredVersionChanged)
    Q_PROPERTY(vlm::AlertSlot* answer READ answer CONSTANT)

public:
    using QObject::QObject;

    // An update was reported during this run and the feed has not answered since that nothing is newer.
    bool updateAvailable() const { return m_updateAvailable; }
    UpdateFeedUpdater* updater() const { return m_updater.data(); }
    // The version of the last report, which the box names; empty before one.
    QString offeredVersion() const { return m_offeredVersion; }

    // The updater's report that it found a valid update: the box shows; a later report only replaces the
    // stored updater and the version named.
    void updaterDidFindValidUpdate(UpdateFeedUpdater* updater);
    // The feed offers nothing newer (the version was withdrawn, or this build is it): the box offers no version
    // any more and goes, until an update is found again. A check that fails says nothing of the offer.
    void updaterFoundNothingNewer();
    // "Update Available": the stored updater's user-initiated check; nothing without one.
    Q_INVOKABLE void checkForUpdates();
    // What a check the staff asked for found, told in the box itself (in the column's flow, so it covers
    // none of the column's buttons and leaves them working); the box shows while it is held.
    AlertSlot* answer() { return &m_answer; }

signals:
    void updateAvailableChanged();
    void offeredVersionChanged();

private:
    bool m_updateAvailable = false;
    QPointer<UpdateFeedUpdater> m_updater;
    QString m_offeredVersion;
    AlertSlot m_answer;
};

class UpdateFeedUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    struct Options {
        // This build's version ("<major>.<minor>.<patch>").
        std::string currentVersion;
        // Opens a page in the staff's browser (the desktop's handler unless a test gives its own).
        std::function<void(const QUrl&)> openPage;
        // Tells the staff what a check they asked for found (only logged when absent).
        std::function<void(AlertMessage)> answer = {};
    };

    UpdateFeedUpdater(UpdateInfo* delegate, Options options, QObject* parent = nullptr);

    // The background check: reads the feed named by the setting and reports a newer version to the delegate;
    // shows nothing. A failure is one log line. A check asked for while one runs is not started.
    QCoro::Task<void> checkForUpdateInformation();
    // A background check at once, then every `interval` seconds on the injected clock, while this lives.
    void startAutomaticChecks(double interval = 3600);
    // A check may start now: a feed address is set and no check runs.
    bool canCheckForUpdates() const;
    // The user-initiated check: reads the feed and answers with what it found (a newer version, which is also
    // reported to the delegate, with a button that opens its page; nothing newer; why the feed could not be
    // read). Asked while a check runs, that check's outcome is the answer.
    void checkForUpdates();

    // The newer version the last successful check found; none when the feed offered nothing newer.
    const std::optional<UpdateFeedItem>& found() const { return m_found; }
    // Checks that read the feed (or failed to), not counting those skipped for an empty setting.
    std::size_t checksRun() const { return m_checksRun; }

signals:
    void checkFinished();
    void canCheckForUpdatesChanged();

private:
    static QCoro::Task<void> check(QPointer<UpdateFeedUpdater> self, QUrl feed);
    void setChecking(bool checking);
    void tell(AlertMessage message);

    QPointer<UpdateInfo> m_delegate;
    Options m_options;
    std::optional<UpdateFeedItem> m_found;
    std::shared_ptr<WeakTimer> m_timer;
    bool m_checking = false;
    // The staff asked; the running check answers them.
    bool m_answerDue = false;
    std::size_t m_checksRun = 0;
};

// This build's version as the application's properties give it; "0" when they give none.
std::string applicationVersion();

} // namespace vlm
