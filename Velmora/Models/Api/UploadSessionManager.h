// The one session (pool of libcurl handles and their connections) that carries every part PUT of the process,
// with its fallback: after the first failure that looks like a broken path to the storage (time-out, lost or
// refused connection) later PUTs go over fresh connections and stay on HTTP/1.1 over TCP (transfers still
// running on the old pool end normally); if parts keep failing after that, the session is rebuilt every 10
// failed parts. Thread-safe.
#pragma once

#include "Velmora/Models/Api/PartTransport.h"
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

    explicit UploadSessionManager(Session::Proxy proxy);

    // Made on first use; replaced only by escalateIfNeeded().
    std::shared_ptr<PartConnectionPool> session();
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
    std::shared_ptr<PartConnectionPool> makeSession() const;

    Session::Proxy m_proxy;
    std::mutex m_mutex;
    std::shared_ptr<PartConnectionPool> m_session;
    std::atomic<bool> m_http3Disabled{false};
    std::atomic<int> m_failedAttemptsSinceRebuild{0};
};

// Live: one manager per process. Test: without proxy.
struct UploadSessionManagerKey {
    using Value = std::shared_ptr<UploadSessionManager>;
    static Value liveValue();
    static Value previewValue() { return testValue(); }
    static Value testValue();
};

} // namespace vlm
