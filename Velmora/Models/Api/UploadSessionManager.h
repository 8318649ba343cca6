// The one session that carries every part PUT of the process, with its fallback: after the first failure that
// looks like a broken path to the storage (time-out, lost or refused connection) later PUTs go over fresh
// connections (a new manager; transfers on the old one end normally); if parts keep failing after that, the
// session is rebuilt every 10 failed parts. Thread-safe; the session itself is used on the main thread.
#pragma once

#include "TYHelpers/Clock.h"
#include "VLMAPI/Session.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace vlm {

class UploadSessionManager {
public:
    static constexpr int kRebuildThreshold = 10;

    UploadSessionManager(std::shared_ptr<Clock> clock, Session::Proxy proxy);

    // Made on first use; replaced only by escalateIfNeeded().
    std::shared_ptr<Session> session();
    bool http3Disabled() const { return m_http3Disabled.load(); }
    int failedAttemptsSinceRebuild() const { return m_failedAttemptsSinceRebuild.load(); }

    static bool isSuspectedHTTP3Failure(std::exception_ptr error);
    // True when this call engaged the fallback (once per manager).
    bool handleSuspectedHTTP3Failure(std::exception_ptr error);
    // True when this call rebuilt the session.
    bool escalateIfNeeded();
    // Once each time a part's whole retry loop failed.
    void handleNetworkAttemptThrow();
    // A part PUT succeeded.
    void noteSuccess() { m_failedAttemptsSinceRebuild.store(0); }
    // "http3Diag[type=... urlCode=... nsDomain=... nsCode=... http3Suspect=... http3Disabled=...]"
    std::string http3Diag(std::exception_ptr error) const;

private:
    std::shared_ptr<Session> makeSession() const;

    std::shared_ptr<Clock> m_clock;
    Session::Proxy m_proxy;
    std::mutex m_mutex;
    std::shared_ptr<Session> m_session;
    std::atomic<bool> m_http3Disabled{false};
    std::atomic<int> m_failedAttemptsSinceRebuild{0};
};

// Live: one manager per process. Test: one per test (on the test's clock, no proxy).
struct UploadSessionManagerKey {
    using Value = std::shared_ptr<UploadSessionManager>;
    static Value liveValue();
    static Value previewValue() { return testValue(); }
    static Value testValue();
};

} // namespace vlm
