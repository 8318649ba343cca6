// The model of the application menu's "Check for Updates..." item: whether the updater can start a check now,
// taken from it at once and on every change after, and the item's action, the updater's user-initiated check
// (whose answer the updater gives). Main thread; the updater must outlive it.
#pragma once

#include <QObject>
#include <QPointer>

namespace vlm {

class UpdateFeedUpdater;

class CheckForUpdatesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    explicit CheckForUpdatesViewModel(UpdateFeedUpdater* updater, QObject* parent = nullptr);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    Q_INVOKABLE void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();

private:
    void take(bool can);

    QPointer<UpdateFeedUpdater> m_updater;
    bool m_canCheckForUpdates = false;
};

} // namespace vlm
