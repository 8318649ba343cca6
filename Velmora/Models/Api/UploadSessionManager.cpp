/*
 * Hands out one shared connection pool for part uploads and replaces it when the network
 * misbehaves. The first failure that looks like HTTP/3 trouble sets a lasting flag and swaps the
 * pool; after that, failed attempts are counted and the pool is swapped again at each threshold.
 * Callers hold the pool by shared_ptr, so a swap affects later calls to session and leaves running
 * transfers alone. The mutex guards the pool pointer, while the flag and the counter are atomics.
 */
#include "Velmora/Models/Api/UploadSessionManager.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/APIError.h"
#include "Velmora/Models/Api/MultipartUploadFail.h"


#include <fmt/format.h>

#include <system_error>

namespace vlm {

using namespace std::chrono_literals;

namespace {

void logLine(unsigned flag, const std::string& text, const char* function, int line) {
    vlm::log::write(flag, text, "UploadSessionManager.cpp", function, line);
}

// Two codes get the names Foundation's URLError uses, cannotConnectToHost and
// networkConnectionLost. The switch has no default label, so compilers with switch warnings point
// out a code added later; until it is handled it reads "other".
const char* transportCodeName(TransportError::Code code) {
    switch (code) {
    case TransportError::Code::timedOut:
        return "timedOut";
    case TransportError::Code::cancelled:
        return "cancelled";
    case TransportError::Code::tooManyRedirects:
        return "tooManyRedirects";
    case TransportError::Code::cannotConnect:
        return "cannotConnectToHost";
    case TransportError::Code::connectionLost:
        return "networkConnectionLost";
    case TransportError::Code::insecureRedirect:
        return "insecureRedirect";
    case TransportError::Code::tooLarge:
        return "tooLarge";
    case TransportError::Code::cannotWriteFile:
        return "cannotWriteFile";
    case TransportError::Code::other:
        break;
    }
    return "other";
}

} // namespace

UploadSessionManager::UploadSessionManager(Session::Proxy proxy) : m_proxy(proxy) {}

// Each pool, first or replacement, is built here, so a swap keeps the proxy choice made at
// construction.
std::shared_ptr<PartConnectionPool> UploadSessionManager::makeSession() const {
    return std::make_shared<PartConnectionPool>(m_proxy == Session::Proxy::none ? PartConnectionPool::Proxy::none
                                                                               : PartConnectionPool::Proxy::system);
}

// Creates the pool on first use, under the lock so that two threads cannot each make one. Ask
// again for each attempt: a kept pointer still leads to the old pool after a swap.
std::shared_ptr<PartConnectionPool> UploadSessionManager::session() {
    std::lock_guard lock(m_mutex);
    if (!m_session)
        m_session = makeSession();
    return m_session;
}

// Rethrowing is how the type behind an exception_ptr is found; the pointer must not be null. Only
// a failed request with a timed-out, lost or refused connection counts, so a cancelled upload
// never turns HTTP/3 off.
bool UploadSessionManager::isSuspectedHTTP3Failure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        if (e.kind() != APIError::Case::requestFailed || !e.underlying())
            return false;
        auto c = e.underlying()->code;
        return c == TransportError::Code::timedOut || c == TransportError::Code::connectionLost ||
               c == TransportError::Code::cannotConnect;
    } catch (...) {
        return false;
    }
}

bool UploadSessionManager::handleSuspectedHTTP3Failure(std::exception_ptr error) {
    if (!isSuspectedHTTP3Failure(error))
        return false;
    bool expected = false;
    // When several parts fail together, just one exchange finds false and swaps the pool. The
    // others get false back, which says that they changed nothing, not that the error was
    // harmless.
    if (!m_http3Disabled.compare_exchange_strong(expected, true))
        return false;
    logLine(log::Info, "[MPUpload] Resetting URLSession (clearing Alt-Svc cache and cached connections).",
            "handleSuspectedHTTP3Failure(_:)", __LINE__);
    // Fresh connections for later PUTs; transfers running on the old pool end normally.
    auto fresh = makeSession();
    std::lock_guard lock(m_mutex);
    m_session = std::move(fresh);
    return true;
}

bool UploadSessionManager::escalateIfNeeded() {
    // Failures before the fallback are not counted.
    if (!m_http3Disabled.load())
        return false;
    // fetch_add returns the old value, so adding 1 gives this caller its own count.
    int n = m_failedAttemptsSinceRebuild.fetch_add(1) + 1;
    if (n < kRebuildThreshold)
        return false;
    // Resets the counter only if nobody has raised it since. With a threshold of 3, if two threads
    // count 3 and 4 before either resets, the first fails here and the second resets and rebuilds,
    // so one burst gives one rebuild.
    if (!m_failedAttemptsSinceRebuild.compare_exchange_strong(n, 0))
        return false;
    logLine(log::Info, "[MPUpload] Rebuilding URLSession from scratch (replacing the live instance).",
            "escalateIfNeeded()", __LINE__);
    auto fresh = makeSession();
    std::lock_guard lock(m_mutex);
    // Transfers still running keep the old session alive until they end.
    m_session = std::move(fresh);
    return true;
}

void UploadSessionManager::handleNetworkAttemptThrow() {
    if (escalateIfNeeded())
        logLine(log::Warning,
                fmt::format("[MPUpload] HTTP/3 fallback escalated: rebuilt upload session after {} failed network "
                            "attempts since last rebuild.",
                            kRebuildThreshold),
                "handleNetworkAttemptThrow()", __LINE__);
}

std::string UploadSessionManager::http3Diag(std::exception_ptr error) const {
    std::string type = "Error";
    std::string urlCode = "n/a";
    std::string domain = "Error";
    long code = 0;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        type = "CancellationError";
        domain = "Swift.CancellationError";
    } catch (const MultipartUploadFail& f) {
        type = "Fail";
        domain = "MultipartDirectUpload.Fail";
        code = static_cast<long>(f.kind());
    } catch (const APIError& e) {
        type = "APIError";
        domain = "VLMAPI.APIError";
        code = static_cast<long>(e.kind());
        // A request that failed in transport is shown as a URLError but keeps the APIError domain
        // and case number: a time-out gives type=URLError urlCode=timedOut http3Suspect=yes.
        if (e.kind() == APIError::Case::requestFailed && e.underlying()) {
            type = "URLError";
            urlCode = transportCodeName(e.underlying()->code);
        }
    } catch (const std::system_error& e) {
        type = "system_error";
        domain = e.code().category().name();
        code = e.code().value();
    } catch (...) {
    }
    return fmt::format("http3Diag[type={} urlCode={} nsDomain={} nsCode={} http3Suspect={} http3Disabled={}]", type,
                       urlCode, domain, code, isSuspectedHTTP3Failure(error) ? "yes" : "no",
                       http3Disabled() ? "true" : "false");
}

UploadSessionManagerKey::Value UploadSessionManagerKey::liveValue() {
    // One manager for the whole process, so all uploads share its pool, flag and counter.
    static auto shared = std::make_shared<UploadSessionManager>(Session::Proxy::system);
    return shared;
}

UploadSessionManagerKey::Value UploadSessionManagerKey::testValue() {
    // A new manager per call keeps a disabled HTTP/3 flag from carrying over into the next test.
    return std::make_shared<UploadSessionManager>(Session::Proxy::none);
}

} // namespace vlm
