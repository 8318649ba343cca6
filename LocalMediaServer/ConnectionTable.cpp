/*
 * Keeps the number of open connections within a total and a per-address limit, closing an idle one
 * when a newcomer needs its place. Entries are filed by a growing serial, which makes the map's
 * order their age, and a count per address is kept in step with them under one mutex. A separate
 * process-wide table maps a relay's local port to the peer behind it, so that relayed connections
 * count under the real address.
 */
#include "LocalMediaServer/ConnectionTable.h"

#include <vector>

namespace vlm::http {

std::shared_ptr<ConnectionTable::Entry> ConnectionTable::admit(const std::string& address, std::function<void()> close) {
    std::shared_ptr<Entry> shed;
    auto entry = std::make_shared<Entry>();
    entry->address = address;
    entry->close = std::move(close);
    {
        std::lock_guard lock(m_mutex);
        const auto held = m_perAddress.count(address) ? m_perAddress.at(address) : 0;
        if (held >= m_limits.perAddress) {
            // A peer at its share makes room among its own connections only.
            shed = sheddable(&address);
            if (!shed)
                return nullptr;
        } else if (m_entries.size() >= m_limits.total) {
            shed = sheddable(nullptr);
            if (!shed)
                return nullptr;
        }
        // Removed under the same lock that files the newcomer, so the counts never pass the
        // limits. The shed connection's own release() later finds no entry and changes nothing.
        if (shed)
            forget(shed);
        entry->serial = m_nextSerial++;
        m_entries.emplace(entry->serial, entry);
        ++m_perAddress[address];
    }
    if (shed && shed->close)
        shed->close();
    return entry;
}

// The caller holds the mutex. Null means that every candidate is busy.
std::shared_ptr<ConnectionTable::Entry> ConnectionTable::sheddable(const std::string* ofAddress) const {
    std::shared_ptr<Entry> best;
    std::size_t bestHeld = 0;
    for (const auto& [serial, entry] : m_entries) {
        if (entry->busy.load(std::memory_order_relaxed))
            continue;
        if (ofAddress) {
            if (entry->address == *ofAddress)
                return entry;
            continue;
        }
        const auto held = m_perAddress.at(entry->address);
        // Strictly greater keeps the older entry on a tie. If A holds 1 and B holds 3, A's older
        // entry is replaced by B's first idle one, and B's later ones, also at 3, do not replace
        // that. Busy connections count towards the 3.
        if (!best || held > bestHeld) {
            best = entry;
            bestHeld = held;
        }
    }
    return best;
}

void ConnectionTable::forget(const std::shared_ptr<Entry>& entry) {
    if (m_entries.erase(entry->serial) == 0)
        return;
    // An address is dropped at zero, so the map holds only peers with open connections.
    if (auto it = m_perAddress.find(entry->address); it != m_perAddress.end() && --it->second == 0)
        m_perAddress.erase(it);
}

void ConnectionTable::release(const std::shared_ptr<Entry>& entry) {
    if (!entry)
        return;
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(entry->serial);
    // Serials start at 0, which is also an entry's default, so the serial alone could match a
    // different connection.
    if (it != m_entries.end() && it->second == entry)
        forget(entry);
}

std::size_t ConnectionTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::size_t ConnectionTable::count(const std::string& address) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_perAddress.find(address);
    return it == m_perAddress.end() ? 0 : it->second;
}

std::string peerAddressText(const std::string& address) {
    constexpr std::string_view mapped = "::ffff:";
    if (address.size() > mapped.size() && address.compare(0, mapped.size(), mapped) == 0 &&
        address.find('.') != std::string::npos)
        return address.substr(mapped.size());
    return address;
}

namespace relayedPeers {
namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
// Use only with mutex() held. Built on first use, so it does not depend on the order of static
// initialisation.
std::unordered_map<std::uint16_t, std::string>& table() {
    static std::unordered_map<std::uint16_t, std::string> t;
    return t;
}
} // namespace

void add(std::uint16_t localPort, const std::string& address) {
    std::lock_guard lock(mutex());
    // Overwrites, since a port number can come round again for another peer.
    table()[localPort] = address;
}

void remove(std::uint16_t localPort) {
    std::lock_guard lock(mutex());
    table().erase(localPort);
}

std::optional<std::string> find(std::uint16_t localPort) {
    std::lock_guard lock(mutex());
    if (const auto it = table().find(localPort); it != table().end())
        return it->second;
    return std::nullopt;
}
} // namespace relayedPeers

// The port is the remote end's, which for a relay is the local port it filed. A loopback
// connection with no note counts as 127.0.0.1.
std::string countedAddress(const std::string& address, std::uint16_t port) {
    const auto own = peerAddressText(address);
    if (own == "127.0.0.1")
        if (auto relayed = relayedPeers::find(port))
            return *relayed;
    return own;
}

} // namespace vlm::http
