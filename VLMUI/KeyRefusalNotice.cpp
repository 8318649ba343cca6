/*
 * Two observers share m_told: a refusal sets it and fills the alert slot, and a key change clears
 * it, so refusals in between are ignored even after the alert is closed.
 */
#include "VLMUI/KeyRefusalNotice.h"

#include "TYObserver/NotificationCenter.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/AccountVM.h"

namespace vlm {

KeyRefusalNotice::KeyRefusalNotice(AlertSlot* alert) : m_alert(alert) {
    m_refusals = TYObserver::make(std::string(AccountVM::apiKeyRefused), nullptr, [this](const Notification& n) {
        if (m_told || !m_alert)
            return;
        m_told = true;
        // A notification without user info, or without a status in it, still raises the alert; the
        // text then shows HTTP 0.
        const int status = n.userInfo ? n.userInfo->value(QStringLiteral("status")).toInt() : 0;
        m_alert->set(AlertMessage{
            QStringLiteral("The login token was refused"),
            QStringLiteral("The web service refuses this computer's login token (HTTP %1): bookings, uploads and the "
                           "dropzone's settings will not work. Sign out, then sign in with a valid token from the "
                           "Velmora website.")
                .arg(status)});
    });
    m_keyChanges = TYObserver::make(std::string(AccountVM::apiKeyDidChange), nullptr, [this](const Notification&) { m_told = false; });
}

KeyRefusalNotice::~KeyRefusalNotice() = default;

} // namespace vlm
