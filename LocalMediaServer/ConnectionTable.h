// The connections a LAN server holds, counted in total and per peer address, so that one peer can neither use
// up the process's file descriptors nor crowd out other viewers. When the table or a peer's share is full, an
// idle connection gives way to the newcomer: the peer's own oldest idle one, or else the oldest idle one of the
// peer holding the most. Shared by the media server and the TLS relay; any thread.
//
// Also the relay's note of whom a loopback connection stands for: the relay files the local port it connects
// from before connecting, and the media server reads it back when it accepts that connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vlm::http {

class ConnectionTable {
public:
    struct Limits {
        std::size_t total = 0;
        std::size_t perAddress = 0;
    };

    // One filed connection. `busy` is the owner's to set while it is in the middle of an exchange; the table
    // closes only connections that are not busy. `close` runs once, on the admitting thread, outside the table's
    // lock, and must only post the close to the connection's own thread.
    struct Entry {
        std::uint64_t serial = 0;
        std::string address;
        std::atomic<bool> busy{false};
        std::function<void()> close;
    };

    explicit ConnectionTable(Limits limits) : m_limits(limits) {}

    // Files a connection from address, shedding an idle one when full; none when there is no room.
    std::shared_ptr<Entry> admit(const std::string& address, std::function<void()> close);
    // Takes the connection out of the table; a connection already shed is not counted twice.
    void release(const std::shared_ptr<Entry>& entry);

    std::size_t size() const;
    std::size_t count(const std::string& address) const;
    Limits limits() const { return m_limits; }

private:
    std::shared_ptr<Entry> sheddable(const std::string* ofAddress) const;
    void forget(const std::shared_ptr<Entry>& entry);

    Limits m_limits;
    mutable std::mutex m_mutex;
    std::uint64_t m_nextSerial = 0;
    std::map<std::uint64_t, std::shared_ptr<Entry>> m_entries; // oldest first
    std::unordered_map<std::string, std::size_t> m_perAddress;
};

// "::ffff:192.168.1.7" reads as "192.168.1.7": one peer has one address whichever socket family it came in on.
std::string peerAddressText(const std::string& address);

namespace relayedPeers {
// The relay's upstream connection from 127.0.0.1:localPort carries this peer.
void add(std::uint16_t localPort, const std::string& address);
void remove(std::uint16_t localPort);
std::optional<std::string> find(std::uint16_t localPort);
} // namespace relayedPeers

// The address a connection counts under: the relayed peer for a relay's loopback connection, else its own.
std::string countedAddress(const std::string& address, std::uint16_t port);

} // namespace vlm::http
