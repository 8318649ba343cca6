// The live TokenProvider: an observable holder of the account's API key. The key lives in an ApiKeyStore; a
// key left under "apiKey" in the standard settings suite by an older version is moved there at creation.
// login() works on the calling thread; signOut() on the main thread. Both post "AccountApiKeyDidChange".
#pragma once

#include "VLMAPI/ApiKeyStore.h"
#include "VLMAPI/TokenProvider.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

namespace vlm {

class UserDefaults;

class AccountVM final : public QObject, public TokenProvider {
    Q_OBJECT
    Q_PROPERTY(QString token READ tokenText NOTIFY tokenChanged)
public:
    static constexpr const char* apiKeyDidChange = "AccountApiKeyDidChange";
    // Posted (from the main thread) for each answer 401 or 403 to a request that carried the key; user info
    // "status".
    static constexpr const char* apiKeyRefused = "AccountApiKeyRefused";
    static constexpr const char* legacyDefaultsKey = "apiKey";

    AccountVM(std::shared_ptr<ApiKeyStore> store, std::shared_ptr<UserDefaults> standardSuite);

    std::optional<std::string> token() const override;
    // Writes the store every time; tells observers only on a change.
    void setToken(const std::optional<std::string>& token);
    void login(const std::string& key) override;
    void signOut() override;

    QString tokenText() const;
    // Only the decimal digits of a key, in order; absent when there are none.
    static std::optional<std::string> digitsOf(const std::string& key);

signals:
    void tokenChanged();

private:
    std::shared_ptr<ApiKeyStore> m_store;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_token;
};

} // namespace vlm
