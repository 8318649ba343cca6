/*
 * Keeps a cached signed-in flag in step with the token provider, rereading it after a login and at
 * each key change, and signals only when the flag flips.
 */
#include "VLMUI/LoginGate.h"

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/Endpoints.h"

#include <QPointer>

namespace vlm {

LoginGate::LoginGate(QObject* parent) : LoginGate(Dependencies::get<TokenProviderKey>(), parent) {}

LoginGate::LoginGate(std::shared_ptr<TokenProvider> tokenProvider, QObject* parent)
    : QObject(parent), m_tokenProvider(std::move(tokenProvider)) {
    // The callback holds a guarded pointer, so a notification arriving after the gate is destroyed
    // does nothing.
    QPointer<LoginGate> self(this);
    m_observer = TYObserver::make(AccountVM::apiKeyDidChange, nullptr, [self](const Notification&) {
        if (self)
            self->refresh();
    });
    m_signedIn = m_tokenProvider && m_tokenProvider->token().has_value();
}

QString LoginGate::tokenPageUrl() const { return Dependencies::get<EndpointsKey>()->loginTokens().toString(); }

void LoginGate::login(const QString& typed) {
    if (m_tokenProvider)
        m_tokenProvider->login(typed.toStdString());
    // Refreshing here makes signedIn() correct as soon as login() returns, without waiting for the
    // notification.
    refresh();
}

void LoginGate::refresh() {
    const bool now = m_tokenProvider && m_tokenProvider->token().has_value();
    if (now == m_signedIn)
        return;
    m_signedIn = now;
    emit signedInChanged();
}

} // namespace vlm
