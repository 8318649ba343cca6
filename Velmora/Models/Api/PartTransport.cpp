/*
 * Sends one part of a file with a blocking libcurl transfer on a thread of its own while the
 * calling coroutine is suspended. The callbacks read the file, pick out the ETag and watch for
 * cancellation, all through one shared Transfer. When the transfer ends, the coroutine is resumed
 * on the main thread and turns the outcome into a status with an ETag, or into an exception.
 * Handles whose transfer succeeded return to the pool, so later parts can reuse their open
 * connections.
 */
#include "Velmora/Models/Api/PartTransport.h"

#include "TYHelpers/MainThread.h"
#include "VLMAPI/APIError.h"
#include "Velmora/Models/Api/UploadChecksum.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <coroutine>
#include <exception>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace vlm {

namespace {

void globalInit() {
    // libcurl's global setup must happen once, before the first handle is made; call_once also
    // holds back other threads until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by the coroutine and its worker thread. The worker fills it in before posting to
// the main thread, and the coroutine reads the results only after being resumed, so the fields
// need no lock. libcurl holds raw pointers into it, so it must outlive the transfer.
struct Transfer {
    PartSource part;
    // Borrowed from the ReadOnlyFile that the worker has open; valid only during the transfer.
    int fd = -1;
    std::uint64_t sent = 0;
    // Why the part's bytes could not be read: an errno, or the file ending early.
    int readError = 0;
    bool shortRead = false;
    CancellationToken token;
    std::optional<std::string> etag;
    long status = 0;
    CURLcode code = CURLE_OK;
    char error[CURL_ERROR_SIZE] = {};
    std::coroutine_handle<> handle;
};

// Straight from the file into libcurl's send buffer.
std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Never reads past the part, even though the file goes on. With a 65,536-byte buffer and a
    // part of 100,000 bytes the calls ask for 65,536, then 34,464, then 0, which ends the body.
    const auto want = std::size_t(std::min<std::uint64_t>(size * count, t->part.length - t->sent));
    if (want == 0)
        return 0;
    for (;;) {
        // pread takes its position from the part's offset and the bytes sent so far. Getting fewer
        // bytes than wanted is fine, as libcurl calls again for the rest.
        const ssize_t n = ::pread(t->fd, buffer, want, off_t(t->part.offset + t->sent));
        if (n > 0) {
            t->sent += std::uint64_t(n);
            return std::size_t(n);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            t->readError = errno;
        else
            t->shortRead = true;
        // libcurl reports this abort with the same code as a cancellation. The two fields set
        // above are what let put() tell them apart.
        return CURL_READFUNC_ABORT;
    }
}

// libcurl passes one header line per call, without a terminating zero, and treats any return value
// other than the full length as an error.
std::size_t readHeader(char* line, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string text(line, n);
    // A new status line (after an interim answer) starts a new set of headers.
    if (text.rfind("HTTP/", 0) == 0)
        t->etag.reset();
    const auto colon = text.find(':');
    if (colon == 4) {
        std::string name = text.substr(0, 4);
        for (auto& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name == "etag") {
            auto value = text.substr(colon + 1);
            const auto first = value.find_first_not_of(" \t");
            const auto last = value.find_last_not_of(" \t\r\n");
            // Only surrounding blanks and the line end are removed; the quotes that belong to an
            // ETag stay. A header with no value gives an empty string, which differs from nullopt
            // for no header at all.
            t->etag = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        }
    }
    return n;
}

// Claims to have taken everything. Without a write callback libcurl would print the answer's body
// to standard output.
std::size_t dropBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A nonzero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which transportError turns
// into cancelled.
int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->token.isCancelled() ? 1 : 0;
}

// The choice of code decides about retries: classifyUploadError takes timedOut, cannotConnect and
// connectionLost as recoverable, and the rest as unknown.
TransportError transportError(CURLcode code, const char* text) {
    using C = TransportError::Code;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {C::timedOut, "The request timed out."};
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return {C::cannotConnect, "Could not connect to the server."};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return {C::connectionLost, "The network connection was lost."};
    case CURLE_ABORTED_BY_CALLBACK:
        return {C::cancelled, "cancelled"};
    default:
        return {C::other, text && *text ? text : curl_easy_strerror(code)};
    }
}

} // namespace

// Frees idle handles only. One in use belongs to its put(), which hands it back through this pool,
// so the pool must outlive its transfers.
PartConnectionPool::~PartConnectionPool() {
    for (void* h : m_idle)
        curl_easy_cleanup(static_cast<CURL*>(h));
}

void* PartConnectionPool::take() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            void* h = m_idle.back();
            m_idle.pop_back();
            return h;
        }
    }
    globalInit();
    return curl_easy_init();
}

void PartConnectionPool::give(void* handle) {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(handle);
}

// An HTTP error status is returned like any other answer, for the caller to judge. Exceptions are
// kept for unreadable files and broken transfers.
QCoro::Task<PartPutResult> PartConnectionPool::put(PartSource part, QUrl url, bool http1Only, CancellationToken token) {
    auto transfer = std::make_shared<Transfer>();
    transfer->part = std::move(part);
    transfer->token = token;
    CURL* curl = static_cast<CURL*>(take());
    if (!curl)
        throw APIError::requestFailed(TransportError{TransportError::Code::other, "Could not make a transfer."});
    // Clears the previous transfer's options but keeps the handle's open connections. Otherwise an
    // HTTP/1.1 limit set for one part would stick to the next.
    curl_easy_reset(curl);
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(transfer->part.length));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, transfer.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, dropBody);
    // Despite its name this switches the progress callback on; left at the default, checkCancel
    // would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, transfer.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer->error);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Limits the whole transfer, connecting included. A part of 8,388,608 bytes must average about
    // 70,000 bytes per second to finish in time; a stalled one is dropped earlier by the low-speed
    // limit below.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    if (http1Only)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    if (m_proxy == Proxy::none)
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // The storage signs the address, not the body: no interim "100 Continue" round trip before each part.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    // A header name with nothing after the colon tells libcurl to leave that header out.
    headers = curl_slist_append(headers, "Content-Type:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    struct Awaiter {
        PartConnectionPool* pool;
        CURL* curl;
        std::shared_ptr<Transfer> transfer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            // Stored before the thread starts, because the worker's last step resumes through it.
            // The thread captures its own copies and does not touch the awaiter.
            transfer->handle = h;
            std::thread([curl = curl, t = transfer] {
                try {
                    const ReadOnlyFile file(t->part.path);
                    t->fd = file.fd();
                    t->code = curl_easy_perform(curl);
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t->status);
                } catch (const std::system_error& e) {
                    // Zero means "no error" in the check after the wait, so an error without a
                    // code is recorded as EIO.
                    t->readError = e.code().value() ? e.code().value() : EIO;
                }
                t->fd = -1;
                postToMain([t] { t->handle.resume(); });
            }).detach();
        }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{this, curl, transfer};
    co_await awaiter;
    curl_slist_free_all(headers);
    // Must come before the look at the transfer's code. If the file could not be opened, that code
    // is still CURLE_OK; if a read failed, it looks like a cancellation.
    if (transfer->readError || transfer->shortRead) {
        // The request broke off in the middle: its connection is not reused.
        curl_easy_cleanup(curl);
        const std::string name = transfer->part.path.filename().string();
        if (transfer->shortRead)
            throw PartReadError(0, name + " ended before the part did");
        throw PartReadError(transfer->readError, "Could not read " + name);
    }
    const CURLcode code = transfer->code;
    // A handle whose transfer broke may hold a broken connection: it is not reused.
    if (code == CURLE_OK)
        give(curl);
    else
        curl_easy_cleanup(curl);
    // These two outcomes are reported as status -1 without an ETag, not as a transport error.
    if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL)
        co_return PartPutResult{-1, std::nullopt};
    if (code != CURLE_OK)
        throw APIError::requestFailed(transportError(code, transfer->error));
    co_return PartPutResult{int(transfer->status), transfer->etag};
}

} // namespace vlm
