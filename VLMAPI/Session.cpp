#include "VLMAPI/Session.h"

#include "TYHelpers/Dependencies.h"

#include <QAbstractNetworkCache>
#include <QNetworkProxy>

#include <array>
#include <mutex>

namespace vlm {

using namespace std::chrono_literals;

SessionTimeouts timeoutsFor(RequestTimeout timeout) {
    switch (timeout) {
    case RequestTimeout::short_:
        return {8s, 10s};
    case RequestTimeout::regular:
        return {30s, 300s};
    case RequestTimeout::long_:
        return {120s, 3600s};
    }
    return {30s, 300s};
}

std::int64_t bodyLimitFor(RequestTimeout timeout) {
    // Every answer of the web service is a JSON record; the long class sends big bodies but gets small ones.
    return timeout == RequestTimeout::short_ ? 1 << 20 : 8 << 20;
}

Session::Session(SessionTimeouts timeouts, std::shared_ptr<Clock> clock, Proxy proxy, std::int64_t maxBodyBytes)
    : m_timeouts(timeouts), m_clock(std::move(clock)), m_maxBodyBytes(maxBodyBytes),
      m_manager(std::make_unique<QNetworkAccessManager>()) {
    if (proxy == Proxy::none)
        m_manager->setProxy(QNetworkProxy::NoProxy);
    // Redirects are followed by the client itself, so it can drop credentials on a change of host.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

Session::~Session() = default;

void Session::noteBody(std::uint64_t received, std::uint64_t held) {
    m_received += received;
    std::uint64_t largest = m_largest.load();
    while (held > largest && !m_largest.compare_exchange_weak(largest, held)) {
    }
}

void Session::clearCache() {
    if (auto* cache = m_manager->cache())
        cache->clear();
}

SessionProvider SessionProviderKey::liveValue() {
    return SessionProvider{[](RequestTimeout timeout) {
        static std::once_flag once;
        static std::array<std::shared_ptr<Session>, 3> sessions;
        std::call_once(once, [] {
            auto clock = Dependencies::get<ClockKey>();
            for (auto t : {RequestTimeout::short_, RequestTimeout::regular, RequestTimeout::long_})
                sessions[static_cast<std::size_t>(t)] =
                    std::make_shared<Session>(timeoutsFor(t), clock, Session::Proxy::system, bodyLimitFor(t));
        });
        return sessions[static_cast<std::size_t>(timeout)];
    }};
}

SessionProvider SessionProviderKey::testValue() {
    return SessionProvider{[](RequestTimeout timeout) {
        return std::make_shared<Session>(timeoutsFor(timeout), Dependencies::get<ClockKey>(), Session::Proxy::none,
                                         bodyLimitFor(timeout));
    }};
}

} // namespace vlm
