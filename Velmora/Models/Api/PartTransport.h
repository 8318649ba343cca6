// The part PUTs of multipart uploads go through libcurl on threads of their own: Qt's client hands an upload
// body to its network thread 32 KiB at a time through the main thread's event loop, which halves the
// throughput of four 8 MiB parts in flight. Each PUT runs on its own thread with an easy handle taken from
// the pool (handles keep their connections), reads its part from the file as it sends it, as curl -T does (no
// part waits in memory, and no separate read on another thread has to finish before the PUT starts), and
// resumes the awaiting coroutine on the main thread. Time-outs are libcurl's own, in real time: 30 s without
// progress, 120 s for the whole transfer.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <QCoroTask>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

// The bytes of one part: `length` bytes of the file at `offset`.
struct PartSource {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The part's bytes could not be read: the file would not open or read (`error`, an errno), or it ended before
// the part did (`error` 0).
struct PartReadError : std::runtime_error {
    PartReadError(int error, const std::string& what) : std::runtime_error(what), error(error) {}
    int error;
};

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

    // PUTs the part's bytes; fails with APIError::requestFailed (time-out, lost or refused connection,
    // cancellation) or PartReadError. `http1Only` keeps the transfer on HTTP/1.1 over TCP.
    QCoro::Task<PartPutResult> put(PartSource part, QUrl url, bool http1Only, CancellationToken token);

private:
    void* take();
    void give(void* handle);

    Proxy m_proxy;
    std::mutex m_mutex;
    std::vector<void*> m_idle;
};

} // namespace vlm
