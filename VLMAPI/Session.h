// The transport behind API clients: one QNetworkAccessManager per time-out class, with the request time-out
// (longest wait for further data) and the resource time-out (longest whole transfer) of that class. Both are
// timed on the session's Clock. Sessions are made and used on the main thread.
#pragma once

#include "TYHelpers/Clock.h"

#include <QNetworkAccessManager>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vlm {

enum class RequestTimeout { short_, regular, long_ };

struct SessionTimeouts {
    std::chrono::milliseconds request;
    std::optional<std::chrono::milliseconds> resource; // absent: no limit on the whole transfer
};

// short 8 s / 10 s, regular 30 s / none, long 120 s / none.
SessionTimeouts timeoutsFor(RequestTimeout timeout);

class Session {
public:
    enum class Proxy { system, none };
    Session(SessionTimeouts timeouts, std::shared_ptr<Clock> clock, Proxy proxy);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    QNetworkAccessManager& manager() { return *m_manager; }
    const SessionTimeouts& timeouts() const { return m_timeouts; }
    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    // Empties the response cache, when the session has one.
    void clearCache();

private:
    SessionTimeouts m_timeouts;
    std::shared_ptr<Clock> m_clock;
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
