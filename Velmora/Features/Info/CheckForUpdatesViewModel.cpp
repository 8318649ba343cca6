/*
 * Keeps a copy of the updater's readiness and passes a check request on only while that copy is
 * true; without an updater it stays false.
 */
#include "Velmora/Features/Info/CheckForUpdatesViewModel.h"

#include "Velmora/Features/Info/UpdateInfo.h"

namespace vlm {

CheckForUpdatesViewModel::CheckForUpdatesViewModel(UpdateFeedUpdater* updater, QObject* parent)
    : QObject(parent), m_updater(updater) {
    if (!updater)
        return;
    connect(updater, &UpdateFeedUpdater::canCheckForUpdatesChanged, this,
            [this] { take(m_updater && m_updater->canCheckForUpdates()); });
    take(updater->canCheckForUpdates());
}

void CheckForUpdatesViewModel::take(bool can) {
    // The copy starts as false, so a first answer of false emits nothing either.
    if (m_canCheckForUpdates == can)
        return;
    m_canCheckForUpdates = can;
    emit canCheckForUpdatesChanged();
}

void CheckForUpdatesViewModel::checkForUpdates() {
    if (m_updater && m_canCheckForUpdates)
        m_updater->checkForUpdates();
}

} // namespace vlm
