// The part PUTs of multipart uploads go through libcurl on threads of their own: Qt's client hands an upload
// body to its network thread 32 KiB at a time through the main thread's event loop, which halves the
// throughput of four 8 MiB parts in flight. Each PUT runs on its own thread with an easy handle taken from
// the pool (handles keep their connections), sends the caller's buffer without copying it, and resumes the
// awaiting coroutine on the main thread. Time-outs are libcurl's own, in real time: 30 s without progress,
// 120 s for the whole transfer.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct PartPutResult {
    int status = 0;               // -1: the answer was not HTTP
    std::optional<std::string> etag; // the "ETag" header as received
};

class PartConnectionPool {
public:
    enum class Proxy { system, none };
    explicit PartConnectionPool(Proxy proxy) : m_proxy(proxy) {}
    ~PartConnectionPool();
    PartConnectionPool(const PartConnectionPool&) = delete;
    PartConnectionPool& operator=(const PartConnectionPool&) = delete;

    // PUTs the bytes; fails with APIError::requestFailed (time-out, lost or refused connection, cancellation).
    // `http1Only` keeps the transfer on HTTP/1.1 over TCP.
    QCoro::Task<PartPutResult> put(QByteArray data, QUrl url, bool http1Only, CancellationToken token);

private:
    void* take();
    void give(void* handle);

    Proxy m_proxy;
    std::mutex m_mutex;
    std::vector<void*> m_idle;
};

} // namespace vlm
