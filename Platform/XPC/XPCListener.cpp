/*
 * Routes one-way messages to listeners in this process by a numeric id. A process-wide table maps
 * ids to weak references; creating a listener adds its entry, invalidating or destroying it takes
 * the entry out. An arriving message is looked up there and passed to the listener, which keeps
 * one connection per channel once its delegate has accepted it. Messages count only between resume
 * and invalidate. The mutex guards the table, not the listener's own fields.
 */
#include "Platform/XPC/XPCListener.h"

#include "Platform/XPC/XPCChannel.h"

#include <nlohmann/json.hpp>

#include <random>
#include <unordered_map>

namespace vlm {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::weak_ptr<XPCListener>> listeners;
    std::mt19937_64 random{std::random_device{}()};

    static Registry& shared() {
        static Registry registry;
        return registry;
    }
};

} // namespace

std::shared_ptr<XPCListener> XPCListener::anonymous() {
    std::shared_ptr<XPCListener> listener(new XPCListener());
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    // Random ids, so an endpoint of an ended request is not reused by the next one.
    do {
        // Zero is skipped because an endpoint with id 0 counts as invalid. Drawing and inserting
        // under one lock keeps two listeners from getting the same id.
        listener->m_id = registry.random();
    } while (listener->m_id == 0 || registry.listeners.count(listener->m_id));
    registry.listeners[listener->m_id] = listener;
    return listener;
}

XPCListener::~XPCListener() {
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    registry.listeners.erase(m_id);
}

void XPCListener::setDelegate(std::weak_ptr<XPCListenerDelegate> delegate) {
    m_delegate = std::move(delegate);
}

void XPCListener::resume() {
    m_resumed = true;
}

void XPCListener::invalidate() {
    m_invalid = true;
    m_connections.clear();
    auto& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    registry.listeners.erase(m_id);
}

void XPCListener::deliver(std::uint64_t endpointId, const XPCMessage& message) {
    // Taken under the lock but used after it is released: a handler may invalidate or drop the
    // listener, which locks the same non-recursive mutex. This reference also keeps the listener
    // alive until receive returns.
    std::shared_ptr<XPCListener> listener;
    {
        auto& registry = Registry::shared();
        std::lock_guard lock(registry.mutex);
        auto it = registry.listeners.find(endpointId);
        if (it != registry.listeners.end())
            listener = it->second.lock();
    }
    if (listener)
        listener->receive(message);
}

void XPCListener::receive(const XPCMessage& message) {
    if (!m_resumed || m_invalid)
        return;
    const void* key = message.channel.lock().get();
    auto it = m_connections.find(key);
    if (it == m_connections.end()) {
        auto delegate = m_delegate.lock();
        if (!delegate)
            return;
        auto connection = std::make_unique<XPCListenerConnection>();
        // A refused connection is not stored, so the delegate is asked again at the channel's next
        // message.
        if (!delegate->shouldAcceptNewConnection(*connection))
            return;
        it = m_connections.emplace(key, std::move(connection)).first;
    }
    it->second->deliver(message);
}

XPCRemote XPCListenerEndpoint::connect() const {
    return XPCRemote([id = m_id, channel = m_channel](const std::string& op, nlohmann::json args, XPCReplyHandler) {
        // Listener operations are one-way; a reply block is never carried back.
        if (auto live = channel.lock())
            live->send(nlohmann::json{{"t", "listener"}, {"endpoint", id}, {"op", op}, {"args", std::move(args)}});
    });
}

} // namespace vlm
