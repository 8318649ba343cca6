// The sign-in gate over the Mission Control and Settings windows: signed out while the token provider holds
// no API key. Follows every change of the key ("AccountApiKeyDidChange", posted by sign-in and sign-out
// anywhere). The key itself never passes through here: only whether one is stored. Main thread only.
#pragma once

#include "TYObserver/TYObserver.h"
#include "VLMAPI/TokenProvider.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vlm {

class LoginGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(QString tokenPageUrl READ tokenPageUrl CONSTANT)

public:
    // The token provider of the dependency container.
    explicit LoginGate(QObject* parent = nullptr);
    LoginGate(std::shared_ptr<TokenProvider> tokenProvider, QObject* parent = nullptr);

    bool signedIn() const { return m_signedIn; }
    // The web service's page where the account owner manages login tokens.
    QString tokenPageUrl() const;

    // Signs in with the text as typed (the provider keeps its digits); reports nothing of its own.
    Q_INVOKABLE void login(const QString& typed);
    // Reads the provider again.
    void refresh();

signals:
    void signedInChanged();

private:
    std::shared_ptr<TokenProvider> m_tokenProvider;
    std::shared_ptr<TYObserver> m_observer;
    bool m_signedIn = false;
};

} // namespace vlm
