/*
 * Keeps registrations in one list under a mutex and hands each post to those whose name and sender
 * filter match. post() copies the matches under the lock and calls the blocks after releasing it,
 * so a block may add, remove or post without deadlock. Calls queued for the main thread share
 * ownership of their registration, whose active flag is checked just before the block runs.
 */
#include "TYObserver/NotificationCenter.h"

#include "TYHelpers/MainThread.h"

#include <atomic>

namespace vlm {

struct NotificationCenter::Registration {
    Token token;
    std::string name;
    const void* object;
    NotificationQueue queue;
    Block block;
    std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Allocated once and never destroyed, so observers that end during static destruction can
    // still deregister.
    static NotificationCenter* centre = new NotificationCenter();
    return *centre;
}

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter() {
    std::lock_guard lock(m_mutex);
    // Queued calls may outlive the centre. They hold the registration, not the centre, and the
    // cleared flag makes them do nothing.
    for (auto& r : m_registrations)
        r->active = false;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          NotificationQueue queue, Block block) {
    auto r = std::make_shared<Registration>();
    r->name = std::move(name);
    r->object = object;
    r->queue = queue;
    r->block = std::move(block);
    std::lock_guard lock(m_mutex);
    // The counter is shared, so it is read and advanced under the lock.
    r->token = m_nextToken++;
    m_registrations.push_back(r);
    return r->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [&](const std::shared_ptr<Registration>& r) {
        if (r->token != token)
            return false;
        // Erasing alone would not reach a copy already taken by post() or waiting in the main
        // queue; the flag does.
        r->active = false;
        return true;
    });
}

std::size_t NotificationCenter::registrationCount() const {
    std::lock_guard lock(m_mutex);
    return m_registrations.size();
}

void NotificationCenter::post(const std::string& name, const void* object, std::optional<QVariantMap> userInfo) {
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(m_mutex);
        // A filter of nullptr matches any sender, but a registration for a given sender misses a
        // post without one. Observers added by a block during this post are not in the copy and
        // wait for the next.
        for (auto& r : m_registrations)
            if (r->name == name && (!r->object || r->object == object))
                matching.push_back(r);
    }
    if (matching.empty())
        return;
    // Shared, because queued calls may read it after post() has returned.
    auto notification = std::make_shared<const Notification>(Notification{name, object, std::move(userInfo)});
    const bool onMain = isMainThread();
    for (auto& r : matching) {
        if (r->queue == NotificationQueue::posting || onMain) {
            if (r->active)
                r->block(*notification);
        } else {
            postToMain([r, notification] {
                if (r->active)
                    r->block(*notification);
            });
        }
    }
}

void postNotification(const std::string& name, const void* object, std::optional<QVariantMap> userInfo) {
    NotificationCenter::defaultCenter().post(name, object, std::move(userInfo));
}

} // namespace vlm
