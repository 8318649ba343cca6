// Named notifications with a sender and user info, in place of the platform's notification centre.
// Registrations name a sender filter (compared by identity; none = every sender) and where the block runs:
// on the posting thread before post() returns, or on the main thread (at once when posted there, queued
// from other threads). Thread-safe; a registration removed is never called again afterwards.
#pragma once

#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct Notification {
    std::string name;
    const void* object = nullptr; // the sender, by identity; nullptr when absent
    std::optional<QVariantMap> userInfo;
};

enum class NotificationQueue { posting, main };

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    Token addObserver(std::string name, const void* object, NotificationQueue queue, Block block);
    void removeObserver(Token token);
    void post(const std::string& name, const void* object = nullptr, std::optional<QVariantMap> userInfo = std::nullopt);
    std::size_t registrationCount() const;

private:
    struct Registration;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Registration>> m_registrations;
    Token m_nextToken = 1;
};

// Posts on the default centre.
void postNotification(const std::string& name, const void* object = nullptr,
                      std::optional<QVariantMap> userInfo = std::nullopt);

} // namespace vlm
