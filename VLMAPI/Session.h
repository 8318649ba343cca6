// The transport behind API clients: one QNetworkAccessManager per time-out class, with the request time-out
// (longest wait for further data), the resource time-out (longest whole transfer) and the body cap of that
// class. Both time-outs are timed on the session's Clock. Sessions are made and used on the main thread.
//
//   class     request  whole transfer  answer body held in memory
//   short     8 s      10 s            1 MiB
//   regular   30 s     300 s           8 MiB
//   long      120 s    3600 s          8 MiB   (sends file bytes; its answers are small records)
//
// A server that trickles bytes keeps the request time-out from firing but not the whole-transfer one; a body
// declared or grown past the cap ends the call with TransportError tooLarge before more is read. Files are
// not fetched into memory: ClientCore::download streams them to disk (1 GiB unless the caller says less).
#pragma once

#include "TYHelpers/Clock.h"

#include <QNetworkAccessManager>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vlm {

enum class RequestTimeout { short_, regular, long_ };

struct SessionTimeouts {
    std::chrono::milliseconds request;
    std::optional<std::chrono::milliseconds> resource; // absent: no limit on the whole transfer
};

// short 8 s / 10 s, regular 30 s / 300 s, long 120 s / 3600 s.
SessionTimeouts timeoutsFor(RequestTimeout timeout);
// The largest answer body a class holds in memory: 1 MiB short, 8 MiB regular and long.
std::int64_t bodyLimitFor(RequestTimeout timeout);

class Session {
public:
    enum class Proxy { system, none };
    Session(SessionTimeouts timeouts, std::shared_ptr<Clock> clock, Proxy proxy,
            std::int64_t maxBodyBytes = bodyLimitFor(RequestTimeout::regular));
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    QNetworkAccessManager& manager() { return *m_manager; }
    const SessionTimeouts& timeouts() const { return m_timeouts; }
    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    // An answer whose body (declared or received) passes this fails the call; nothing more is read.
    std::int64_t maxBodyBytes() const { return m_maxBodyBytes; }

    // Body bytes this session's transfers received, and the largest body one of them held at a time.
    std::uint64_t bodyBytesReceived() const { return m_received.load(); }
    std::uint64_t largestBodyHeld() const { return m_largest.load(); }
    void noteBody(std::uint64_t received, std::uint64_t held);
    // Empties the response cache, when the session has one.
    void clearCache();

private:
    SessionTimeouts m_timeouts;
    std::shared_ptr<Clock> m_clock;
    std::int64_t m_maxBodyBytes;
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_largest{0};
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

struct SessionProvider {
    std::function<std::shared_ptr<Session>(RequestTimeout)> session;
};

// Live: three sessions made together once per process, shared by every client of a class.
// Preview and test: a new session per call, on the current ClockKey clock, without any proxy (loopback peers).
struct SessionProviderKey {
    using Value = SessionProvider;
    static Value liveValue();
    static Value previewValue() { return testValue(); }
    static Value testValue();
};

} // namespace vlm
