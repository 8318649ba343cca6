// The account's API key: read by every web-service call, set by sign-in, cleared by sign-out. Every login()
// and signOut() of the live provider ends with "AccountApiKeyDidChange" on the default notification centre.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vlm {

class TokenProvider {
public:
    virtual ~TokenProvider() = default;
    virtual std::optional<std::string> token() const = 0;
    // Signs in with a key typed or pasted by the user.
    virtual void login(const std::string& key) = 0;
    // Forgets the key (on the main thread, after the call returns).
    virtual void signOut() = 0;
};

// Previews and tests: a fixed placeholder key; login does nothing, signOut clears the key without a notification.
class DummyTokenProvider final : public TokenProvider {
public:
    explicit DummyTokenProvider(std::optional<std::string> token);
    std::optional<std::string> token() const override;
    void setToken(std::optional<std::string> token);
    void login(const std::string&) override {}
    void signOut() override;

    static constexpr const char* placeholderToken = "4711";

private:
    std::shared_ptr<struct DummyTokenState> m_state;
};

struct TokenProviderKey {
    using Value = std::shared_ptr<TokenProvider>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm
