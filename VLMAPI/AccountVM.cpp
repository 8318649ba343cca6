#include "VLMAPI/AccountVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMHelpers/UserDefaults.h"

#include <QPointer>

namespace vlm {

AccountVM::AccountVM(std::shared_ptr<ApiKeyStore> store, std::shared_ptr<UserDefaults> standardSuite)
    : m_store(std::move(store)) {
    std::optional<std::string> unmoved;
    if (standardSuite) {
        if (auto legacy = standardSuite->stored(legacyDefaultsKey)) {
            auto text = legacy->toString().toStdString();
            bool moved = true;
            try {
                if (!text.empty() && !m_store->read())
                    m_store->write(text);
            } catch (const std::exception& e) {
                moved = false;
                VLM_LOGE(std::string("AccountVM: could not move the API key to its store: ") + e.what());
            }
            // The settings entry is the only copy until the store holds the key: keep it for the next start.
            if (moved)
                standardSuite->remove(legacyDefaultsKey);
            else
                unmoved = text;
        }
    }
    m_token = unmoved ? unmoved : m_store->read();
    if (m_token)
        log::addSecret(*m_token);
}

std::optional<std::string> AccountVM::token() const {
    std::lock_guard lock(m_mutex);
    return m_token;
}

QString AccountVM::tokenText() const {
    auto t = token();
    return t ? QString::fromStdString(*t) : QString();
}

void AccountVM::setToken(const std::optional<std::string>& token) {
    if (token)
        log::addSecret(*token);
    try {
        m_store->write(token);
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("AccountVM: could not store the API key: ") + e.what());
    }
    bool changed;
    {
        std::lock_guard lock(m_mutex);
        changed = m_token != token;
        m_token = token;
    }
    if (changed)
        emit tokenChanged();
}

std::optional<std::string> AccountVM::digitsOf(const std::string& key) {
    QString digits;
    for (QChar c : QString::fromStdString(key))
        if (c.category() == QChar::Number_DecimalDigit)
            digits += c;
    if (digits.isEmpty())
        return std::nullopt;
    return digits.toStdString();
}

void AccountVM::login(const std::string& key) {
    setToken(digitsOf(key));
    postNotification(apiKeyDidChange);
}

void AccountVM::signOut() {
    QPointer<AccountVM> self(this);
    postToMain([self] {
        if (!self)
            return;
        self->setToken(std::nullopt);
        postNotification(apiKeyDidChange);
    });
}

struct DummyTokenState {
    std::mutex mutex;
    std::optional<std::string> token;
};

DummyTokenProvider::DummyTokenProvider(std::optional<std::string> token) : m_state(std::make_shared<DummyTokenState>()) {
    m_state->token = std::move(token);
}

std::optional<std::string> DummyTokenProvider::token() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->token;
}

void DummyTokenProvider::setToken(std::optional<std::string> token) {
    std::lock_guard lock(m_state->mutex);
    m_state->token = std::move(token);
}

void DummyTokenProvider::signOut() {
    std::weak_ptr<DummyTokenState> weak = m_state;
    postToMain([weak] {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->token.reset();
        }
    });
}

TokenProviderKey::Value TokenProviderKey::liveValue() {
    static auto value = std::make_shared<AccountVM>(std::make_shared<FileApiKeyStore>(FileApiKeyStore::defaultFile()),
                                                    Dependencies::get<UserDefaultsKey>());
    return value;
}

TokenProviderKey::Value TokenProviderKey::previewValue() {
    static auto value = std::make_shared<DummyTokenProvider>(DummyTokenProvider::placeholderToken);
    return value;
}

TokenProviderKey::Value TokenProviderKey::testValue() {
    return std::make_shared<DummyTokenProvider>(DummyTokenProvider::placeholderToken);
}

} // namespace vlm
