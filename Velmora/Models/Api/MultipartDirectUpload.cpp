/*
 * Uploads one file in parts to presigned addresses and keeps a record on disk so that a later call
 * can go on where this one stopped. upload() loads or creates the record, uploadParts() sends the
 * missing parts, and completeUploadSafely() asks the web service to assemble them. Child
 * coroutines only file their outcomes in a PartsGroup; a single loop consumes these, changes the
 * record and starts saves. Failures are classified at the end of upload(): unrecoverable ones
 * abort the upload and delete the record, others keep it. m_uploadProgress is what abort() works
 * on, so it must be set before an abort and cleared after one.
 */
#include "Velmora/Models/Api/MultipartDirectUpload.h"

#include "TYHelpers/AsyncSemaphore.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "Velmora/Models/Api/DirectUpload.h"
#include "Velmora/Models/Api/UploadChecksum.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Endpoints.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <coroutine>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <system_error>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

namespace detail {

// Gives a factor from 0.75 to 1.25. The distribution excludes its upper bound, so nextafter moves
// that bound one step up to make 1.25 itself possible. Each thread has its own engine, which needs
// no lock.
double retryJitter() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.75, std::nextafter(1.25, 2.0))(engine);
}

// Presigned addresses grant access to whoever holds them, so the text is stripped of them before
// it reaches the log.
void logRetryStep(unsigned flag, const std::string& text, int line) {
    vlm::log::write(flag, withoutPresignedAddresses(text), "MultipartDirectUpload.cpp",
                    "retryingNetworkCall(label:maxAttempts:operation:)", line);
}

} // namespace detail

namespace {

void logLine(unsigned flag, const std::string& text, const char* function, int line) {
    vlm::log::write(flag, withoutPresignedAddresses(text), "MultipartDirectUpload.cpp", function, line);
}

// An exception_ptr can only be inspected by rethrowing it. The pointer must not be null.
bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The sentence of an error, as the completion failure's message carries it.
std::string localizedDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        return withoutPresignedAddresses(e.errorDescription());
    } catch (const std::exception& e) {
        return withoutPresignedAddresses(e.what());
    } catch (...) {
        return "unknown error";
    }
}

// Length of a part, with numbers starting at 1. For a file of 25 bytes and parts of 10, part 1 has
// 10, part 3 starts at 20 and has 5, and part 4 starts at 30 and has 0. Testing the offset first
// keeps the unsigned subtraction from wrapping.
std::uint64_t partLength(std::int64_t partNumber, std::uint64_t fileSize, std::uint64_t partSize) {
    const std::uint64_t offset = std::uint64_t(partNumber - 1) * partSize;
    return offset >= fileSize ? 0 : std::min(partSize, fileSize - offset);
}

// The parts in flight and the record's saves: each files its outcome here and wakes the loop that waits for the
// next one.
struct PartOutcome {
    // Set when a part was sent; a failed part carries only the error.
    std::optional<UploadProgress::CompletedPart> part;
    std::exception_ptr error;
    // A save of the record ended (`error` when it failed); it held the first `covered` completed parts.
    bool saved = false;
    std::size_t covered = 0;
};

// Has room for one waiter and no lock, so a single loop may await it, and outcomes must be filed
// on the thread where that loop runs.
struct PartsGroup {
    std::deque<PartOutcome> finished;
    std::coroutine_handle<> waiter;

    // Queues the outcome before waking the loop, so the loop finds it. Taking the handle out with
    // exchange means that a second outcome filed before the loop resumes is only queued, and the
    // coroutine is not resumed twice.
    void finish(PartOutcome outcome) {
        finished.push_back(std::move(outcome));
        if (waiter) {
            // Resumed from the event loop, never from inside the child that is still ending.
            postToMain([h = std::exchange(waiter, {})] { h.resume(); });
        }
    }
};

// Awaitable that yields the oldest outcome. It does not suspend if one is already queued, so
// outcomes filed while the loop was busy are not lost.
struct NextOutcome {
    std::shared_ptr<PartsGroup> group;
    bool await_ready() const noexcept { return !group->finished.empty(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { group->waiter = h; }
    PartOutcome await_resume() {
        PartOutcome o = std::move(group->finished.front());
        group->finished.pop_front();
        return o;
    }
};

} // namespace

// The token provider, session manager and clock are looked up once here, while the endpoints are
// looked up at each use. File hashing and record saves have separate queues, so they do not wait
// for each other.
MultipartDirectUpload::MultipartDirectUpload(fs::path path, MimeType mimeType, std::uint64_t partSize, Service service)
    : m_path(std::move(path)), m_mimeType(mimeType), m_partSize(partSize), m_service(service),
      m_tokenProvider(Dependencies::get<TokenProviderKey>()), m_sessions(Dependencies::get<UploadSessionManagerKey>()),
      m_clock(Dependencies::get<ClockKey>()), m_reader(std::make_unique<SerialQueue>("upload file reads")),
      m_saver(std::make_unique<SerialQueue>("upload progress saves")) {}

MultipartDirectUpload::~MultipartDirectUpload() = default;

// Returns the signed id from the completion answer, or rethrows the original error after the
// clean-up. With reset, an existing record is discarded and the upload starts from the beginning.
QCoro::Task<std::string> MultipartDirectUpload::upload(bool reset, std::function<void(float)> progress,
                                                       CancellationToken token) {
    std::exception_ptr caught;
    try {
        auto loaded = UploadProgress::load(m_path);
        if (reset && loaded.accepted) {
            loaded.accepted->remove();
            loaded.discarded = std::move(loaded.accepted);
            // A moved-from optional still counts as holding a value, so without this reset the
            // resume branch below would run on an emptied record.
            loaded.accepted.reset();
        }
        // An upload whose record is thrown away stays open at the web service unless it is aborted here.
        if (loaded.discarded) {
            auto aborting = abortQuietly(*loaded.discarded);
            co_await std::move(aborting);
        }
        if (loaded.accepted) {
            logLine(log::Info,
                    fmt::format("[MPUpload] Resuming upload: {}/{} parts already uploaded",
                                loaded.accepted->completedParts.size(), loaded.accepted->totalParts),
                    "upload(reset:progress:)", __LINE__);
            m_uploadProgress = std::move(loaded.accepted);
        } else {
            auto initiating = initiateNewUpload(token);
            UploadProgress fresh = co_await std::move(initiating);
            m_uploadProgress = std::move(fresh);
        }
        if (!m_uploadProgress)
            throw Fail::unrecoverableError("Failed to initialize upload progress");
        // A working copy: uploadParts adds finished parts to it while m_uploadProgress keeps the
        // upload id and key that abort() needs. After a failure the finished parts are found again
        // through the saved record.
        UploadProgress work = *m_uploadProgress;
        const auto done = work.completedPartNumbers();
        std::vector<MultipartInitiateResponse::PartURL> missing;
        // Only parts without a recorded completion are sent: with 1, 2 and 4 of 5 done, these are
        // 3 and 5.
        for (const auto& p : work.partUrls)
            if (!done.count(p.partNumber))
                missing.push_back(p);
        if (!missing.empty()) {
            logLine(log::Info, fmt::format("[MPUpload] Uploading {} parts", missing.size()), "upload(reset:progress:)",
                    __LINE__);
            auto sending = uploadParts(std::move(missing), work, progress, token);
            co_await std::move(sending);
            m_uploadProgress = work;
        } else {
            logLine(log::Info, "[MPUpload] All parts already uploaded", "upload(reset:progress:)", __LINE__);
        }
        logLine(log::Info, "[MPUpload] Completing multipart upload", "upload(reset:progress:)", __LINE__);
        auto completing = completeUploadSafely(work, token);
        MultipartCompleteResponse answer = co_await std::move(completing);
        // Removed only once the completion has been answered; any earlier, a failed completion
        // would have nothing to resume from.
        work.remove();
        m_uploadProgress.reset();
        co_return answer.signedId;
    } catch (...) {
        // The error is kept and handled below because C++ does not allow co_await inside a catch
        // handler, and the clean-up has to await.
        caught = std::current_exception();
    }

    const auto c = classify(caught);
    const bool cancelled = isCancellation(caught);
    const std::string details = detailedDescription(caught);
    if (!cancelled)
        logLine(log::Info,
                "[MPUpload] Upload caught error (classified=" + classificationName(c) + "): " + details + " " +
                    m_sessions->http3Diag(caught),
                "upload(reset:progress:)", __LINE__);
    switch (c) {
    case ErrorClassification::unrecoverable: {
        logLine(log::Error, "[MPUpload] Unrecoverable error during upload, aborting and cleaning up: " + details,
                "upload(reset:progress:)", __LINE__);
        // A failed abort is swallowed so that the record is still removed and the caller gets the
        // original error. The abort comes first because it reads m_uploadProgress. If
        // completeUploadSafely has already cleaned up, that is empty and nothing is sent twice.
        try {
            auto aborting = abort();
            co_await std::move(aborting);
        } catch (...) {
        }
        if (m_uploadProgress)
            m_uploadProgress->remove();
        m_uploadProgress.reset();
        break;
    }
    case ErrorClassification::unknown:
        if (cancelled)
            logLine(log::Info, "[MPUpload] Upload cancelled, keeping progress file for potential resume",
                    "upload(reset:progress:)", __LINE__);
        else
            logLine(log::Error, "[MPUpload] Unknown error during upload (progress saved for retry): " + details,
                    "upload(reset:progress:)", __LINE__);
        break;
    case ErrorClassification::recoverable:
        logLine(log::Error, "[MPUpload] Recoverable error during upload (progress saved for retry): " + details,
                "upload(reset:progress:)", __LINE__);
        break;
    }
    // Every branch ends here: the classification decides what happens to the record, not whether
    // the caller sees the error.
    std::rethrow_exception(caught);
}

// Opens an upload at the web service and returns its record, already saved. When the answer is
// refused, the record is left in m_uploadProgress for upload() to deal with; when only the save
// fails, the upload is aborted here.
QCoro::Task<UploadProgress> MultipartDirectUpload::initiateNewUpload(CancellationToken token) {
    // Cleared first, so that a failure before the new upload exists cannot make the clean-up abort
    // an older one.
    m_uploadProgress.reset();
    std::error_code ec;
    const auto size = fs::file_size(m_path, ec);
    if (ec)
        throw Fail::unableToGetFileSize();
    logLine(log::Info, "[MPUpload] Initiating new multipart upload for " + m_path.filename().string(),
            "initiateNewUpload()", __LINE__);
    // A multi-gigabyte file takes seconds to hash: not on the main thread.
    auto hashing = m_reader->run([path = m_path] { return md5Checksum(path, kChecksumChunkBytes); });
    std::string checksum = co_await std::move(hashing);
    auto initiating = initiateUpload(size, checksum, token);
    MultipartInitiateResponse answer = co_await std::move(initiating);

    UploadProgress record;
    record.uploadId = answer.uploadId;
    record.key = answer.key;
    record.filename = m_path.filename().string();
    record.mimeType = m_mimeType;
    record.service = m_service;
    record.fileSize = size;
    record.modificationDate = UploadProgress::modificationDateOf(m_path).value_or(UploadProgress::kDistantPast);
    record.partSize = kPartSize;
    record.checksum = checksum;
    record.totalParts = std::int64_t(answer.partUrls.size());
    record.partUrls = answer.partUrls;
    record.timestamp = std::chrono::duration<double>(m_clock->now().time_since_epoch()).count() - 978'307'200.0;
    record.sourcePath = m_path;

    // The answer comes from outside: its upload id becomes a path segment and its addresses receive the file.
    std::optional<std::string> problem = record.partsProblem();
    if (!problem) {
        // Nothing is sent here. The completion address is built only to see whether the upload id
        // is accepted, and the result is thrown away.
        try {
            (void)Dependencies::get<EndpointsKey>()->completeMultipartUpload(record.uploadId);
        } catch (const APIError&) {
            problem = "upload id is not a path segment";
        }
    }
    if (!problem) {
        for (const auto& p : record.partUrls)
            if (!isAcceptableUploadURL(QUrl(QString::fromStdString(p.url), QUrl::StrictMode)))
                problem = fmt::format("part {} address is not https", p.partNumber);
    }
    if (problem) {
        logLine(log::Error, "[MPUpload] Initiate answer refused: " + *problem, "initiateNewUpload()", __LINE__);
        // Held (not saved) so that the clean-up aborts the upload the web service just opened.
        m_uploadProgress = std::move(record);
        throw Fail::invalidUploadURL();
    }
    // The save error is kept across the abort, since the handler itself cannot await, and is what
    // the caller finally receives.
    std::exception_ptr unsaved;
    try {
        record.save();
        co_return record;
    } catch (...) {
        unsaved = std::current_exception();
    }
    // Without its record nothing could ever continue or abort this upload: abort it now.
    auto aborting = abortQuietly(record);
    co_await std::move(aborting);
    std::rethrow_exception(unsaved);
}

// Makes a single request without retryingNetworkCall, unlike the completion. A missing token fails
// with notAuthed before anything is sent.
QCoro::Task<MultipartInitiateResponse> MultipartDirectUpload::initiateUpload(std::uint64_t fileSize, std::string checksum,
                                                                             CancellationToken token) {
    auto apiKey = m_tokenProvider->token();
    if (!apiKey)
        throw Fail::notAuthed();
    MultipartInitiateRequest body{m_path.filename().string(), mimeTypeText(m_mimeType), m_service, fileSize, kPartSize,
                                  std::move(checksum)};
    auto request = APIRequest::withBody(HTTPMethod::post, Dependencies::get<EndpointsKey>()->multipartUploads(), *apiKey, body);
    APIClient<MultipartInitiateResponse> client(RequestTimeout::regular);
    auto fetching = client.fetch(
        request, false,
        [] { logLine(log::Error, "[MPUpload] Failed auth initiating multipart upload", "initiateUpload(fileSize:checksum:)", __LINE__); },
        {}, token);
    co_return co_await std::move(fetching);
}

// Sends the given parts and appends each finished one to record, which the caller must keep alive
// until this ends. Only the loop below changes record, so parts that finish together need no lock.
// The function returns only after all children and saves have reported, because the children use
// this object and the saves use its queue.
QCoro::Task<void> MultipartDirectUpload::uploadParts(std::vector<MultipartInitiateResponse::PartURL> parts,
                                                     UploadProgress& record, std::function<void(float)> progress,
                                                     CancellationToken token) {
    const std::uint64_t fileSize = record.fileSize;
    const std::uint64_t partSize = record.partSize;
    const std::int64_t totalParts = record.totalParts;
    // Parts of earlier attempts count with their real length, so the share never passes 1.
    std::uint64_t uploaded = 0;
    // With 25 bytes in parts of 10, and parts 1 and 3 already done, counting starts at 15 of 25.
    for (const auto& c : record.completedParts)
        uploaded += partLength(c.partNumber, fileSize, partSize);
    if (parts.empty())
        co_return;
    token.throwIfCancelled();

    CancellationSource cancelGroup;
    // Passes the caller's cancellation on to the group, while a failing part can cancel the group
    // without touching the caller's token.
    auto forward = token.onCancel([&cancelGroup] { cancelGroup.cancel(); });
    auto group = std::make_shared<PartsGroup>();
    // Four PUTs at a time; one more part waits for a place, so a freed one is taken at once.
    auto puts = std::make_shared<AsyncSemaphore>(kMaxPartsInFlight);
    std::vector<QCoro::Task<void>> children;
    // Everything is passed as a parameter, because parameters are copied into the coroutine's
    // frame while lambda captures stay in the closure object.
    auto child = [](MultipartDirectUpload* self, std::shared_ptr<PartsGroup> g, std::shared_ptr<AsyncSemaphore> puts,
                    MultipartInitiateResponse::PartURL part, std::uint64_t fileSize, std::uint64_t partSize,
                    std::int64_t totalParts, CancellationToken childToken) -> QCoro::Task<void> {
        PartOutcome outcome;
        try {
            auto sending = self->readAndUploadPart(int(part.partNumber), part.url, fileSize, partSize, totalParts,
                                                   puts.get(), childToken);
            UploadProgress::CompletedPart done = co_await std::move(sending);
            outcome.part = std::move(done);
        } catch (...) {
            // Errors become outcomes instead of leaving the coroutine. A child that ended without
            // calling finish would keep inFlight above zero and the loop waiting forever.
            outcome.error = std::current_exception();
        }
        g->finish(std::move(outcome));
    };
    // The record is saved on its own queue while the parts go on: a part that finishes during a save goes into the
    // next one, so a slow disk never holds a finished part (and the place it frees) back. A part is reported once
    // a save holds it.
    auto saver = [](SerialQueue* queue, std::shared_ptr<PartsGroup> g, UploadProgress snapshot,
                    std::size_t covered) -> QCoro::Task<void> {
        PartOutcome outcome;
        outcome.saved = true;
        outcome.covered = covered;
        try {
            // The snapshot is the coroutine's own copy, so the queue writes a fixed state while
            // the loop goes on appending to the record.
            auto saving = queue->run([s = std::move(snapshot)] { s.save(); });
            co_await std::move(saving);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        g->finish(std::move(outcome));
    };
    std::vector<QCoro::Task<void>> saves;
    bool saving = false;
    bool saveFailed = false;
    // Index of the first completed part not yet reported. Parts from earlier attempts are already
    // counted in uploaded, so it starts behind them.
    std::size_t reported = record.completedParts.size();
    // Starts one save and notes how many completed parts it holds. Callers check that no other
    // save is running, so an older snapshot cannot land after a newer one.
    auto saveNow = [&] {
        saving = true;
        saves.push_back(saver(m_saver.get(), group, record, record.completedParts.size()));
    };
    std::size_t next = 0;
    int inFlight = 0;
    // Fills the group up to one child more than there are permits: with four permits, the fifth
    // child waits in acquire.
    auto startMore = [&] {
        while (inFlight < kMaxPartsInFlight + 1 && next < parts.size()) {
            children.push_back(child(this, group, puts, parts[next], fileSize, partSize, totalParts, cancelGroup.token()));
            ++next;
            ++inFlight;
        }
    };
    startMore();
    std::exception_ptr failure;
    // Keeps the first error only. The cancellation it triggers makes other children fail too, and
    // their errors would hide the cause.
    auto fail = [&](std::exception_ptr error) {
        if (!failure)
            failure = error;
        cancelGroup.cancel();
    };
    // Until every child has ended and the record on disk holds every part that finished.
    while (inFlight > 0 || saving) {
        // Outcomes are taken one at a time, each being either a finished save or a finished part.
        NextOutcome waiting{group};
        PartOutcome outcome = co_await waiting;
        if (outcome.saved) {
            saving = false;
            if (outcome.error) {
                saveFailed = true;
                fail(outcome.error);
                continue;
            }
            // Walks the parts that this save added, in the order they finished. With 2 reported
            // and a save covering 5, indexes 2, 3 and 4 are reported, each with its own progress
            // call. An empty file gets no call, which avoids dividing by zero.
            for (; reported < outcome.covered; ++reported) {
                uploaded += partLength(record.completedParts[reported].partNumber, fileSize, partSize);
                if (progress && fileSize > 0)
                    progress(std::min(1.0f, float(uploaded) / float(fileSize)));
            }
            // Parts finished during the save are not on disk yet: if it covered 5 and there are
            // now 7, one more save follows. This also happens after another part has failed, so
            // that finished parts can be resumed.
            if (record.completedParts.size() > outcome.covered)
                saveNow();
            continue;
        }
        --inFlight;
        if (failure)
            continue; // the group is ending: the rest are cancelled and their outcome dropped
        if (outcome.error) {
            fail(outcome.error);
            continue;
        }
        // Added before the cancellation check, so a part that was fully sent is still saved when
        // the user cancels.
        record.completedParts.push_back(*outcome.part);
        if (token.isCancelled())
            fail(std::make_exception_ptr(CancellationError()));
        else
            startMore();
        if (!saving && !saveFailed)
            saveNow();
    }
    // Ends the forwarding before the function leaves, as the callback refers to the local
    // cancelGroup.
    forward.reset();
    if (failure)
        std::rethrow_exception(failure);
}

// Waits for a place, sends one part with retries and returns its number and ETag. A null puts
// means no limit on parallel sends.
QCoro::Task<UploadProgress::CompletedPart> MultipartDirectUpload::readAndUploadPart(int partNumber, std::string url,
                                                                                    std::uint64_t fileSize,
                                                                                    std::uint64_t partSize,
                                                                                    std::int64_t totalParts,
                                                                                    AsyncSemaphore* puts,
                                                                                    CancellationToken token) {
    // Read from the file while it is sent: the upload holds no part in memory.
    const PartSource part{m_path, std::uint64_t(partNumber - 1) * partSize, partLength(partNumber, fileSize, partSize)};
    // Declared outside the try so that the place is held through all attempts, including the time
    // between them.
    AsyncSemaphore::Permit permit;
    if (puts) {
        auto acquiring = puts->acquire(token);
        AsyncSemaphore::Permit granted = co_await std::move(acquiring);
        permit = std::move(granted);
    }
    const std::string label = fmt::format("upload part {}/{}", partNumber, totalParts);
    auto sessions = m_sessions;
    std::exception_ptr failure;
    // The operation may run several times, so it captures by value and every attempt gets fresh
    // copies of the part and address.
    try {
        auto sending = retryingNetworkCall<std::string>(
            label, kPartAttempts,
            [part, url, partNumber, token, sessions] { return uploadPart(part, url, partNumber, token, sessions); },
            token, m_sessions, m_clock);
        std::string etag = co_await std::move(sending);
        co_return UploadProgress::CompletedPart{partNumber, std::move(etag)};
    } catch (...) {
        failure = std::current_exception();
    }
    // Called once, after the attempts have ended in an error. A wait for a permit that fails does
    // not get here, because it lies outside the try.
    m_sessions->handleNetworkAttemptThrow();
    std::rethrow_exception(failure);
}

// One attempt at sending a part. It works only from its arguments and uses no member, and every
// outcome other than a 2xx answer with an ETag is thrown for the retry code to judge.
QCoro::Task<std::string> MultipartDirectUpload::uploadPart(PartSource part, std::string urlText, int partNumber,
                                                           CancellationToken token,
                                                           std::shared_ptr<UploadSessionManager> sessions) {
    const QUrl url(QString::fromStdString(urlText), QUrl::StrictMode);
    // Checked again here because on a resumed upload the address comes from the saved record, not
    // from a fresh answer.
    if (!isAcceptableUploadURL(url))
        throw Fail::invalidUploadURL();
    // Session and HTTP/3 setting are asked for on each attempt, so a retry uses what the manager
    // offers by then.
    auto pool = sessions->session();
    // Taken before part is moved into put(), since the error message below still needs the name.
    const std::string fileName = part.path.filename().string();
    std::optional<PartReadError> unread;
    PartPutResult result;
    try {
        auto sending = pool->put(std::move(part), url, sessions->http3Disabled(), token);
        result = co_await std::move(sending);
    } catch (const PartReadError& e) {
        unread = e;
    }
    // A file that ends early or cannot be read fails the part as a failed read always has.
    if (unread && unread->error == 0)
        throw Fail::partUploadFailed(partNumber, "Error Domain=FileRead Code=-1");
    // A non-zero error is an errno value and keeps its code in the system_error.
    if (unread)
        throw std::system_error(unread->error, std::generic_category(), "Could not read " + fileName);
    // A negative status stands for no usable HTTP answer and is told apart from a real status
    // outside 200 to 299, such as 403.
    if (result.status < 0)
        throw Fail::invalidResponse();
    if (result.status < 200 || result.status > 299)
        throw Fail::httpError(result.status);
    // The completion request lists the ETag of every part, so a successful answer without one
    // still fails the part.
    if (result.etag) {
        sessions->noteSuccess();
        co_return *result.etag;
    }
    throw Fail::missingETag(partNumber);
}

// Asks the web service to assemble the parts. Cancellation and errors that are not unrecoverable
// leave the record in place; an unrecoverable one aborts the upload, deletes the record and throws
// a new error with the description of the old.
QCoro::Task<MultipartCompleteResponse> MultipartDirectUpload::completeUploadSafely(UploadProgress record,
                                                                                   CancellationToken token) {
    auto apiKey = m_tokenProvider->token();
    if (!apiKey)
        throw Fail::notAuthed();
    // Parts are recorded in the order they finished, for example 3, 1, 2, and are listed by
    // ascending number in the request.
    auto sorted = record.completedParts;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.partNumber < b.partNumber; });
    MultipartCompleteRequest body;
    body.key = record.key;
    body.service = record.service;
    for (const auto& p : sorted)
        body.parts.push_back({p.partNumber, p.etag});
    body.filename = record.filename;
    body.contentType = mimeTypeText(record.mimeType);
    body.byteSize = record.fileSize;
    body.checksum = record.checksum;
    // Built once and shared with the operation, so each retry sends the same request with the same
    // token.
    auto request = std::make_shared<APIRequest>(APIRequest::withBody(
        HTTPMethod::post, Dependencies::get<EndpointsKey>()->completeMultipartUpload(record.uploadId), *apiKey, body));
    auto client = std::make_shared<APIClient<MultipartCompleteResponse>>(RequestTimeout::regular);
    std::exception_ptr failure;
    try {
        auto completing = retryingNetworkCall<MultipartCompleteResponse>(
            "complete multipart upload", kCompleteAttempts,
            [client, request, token] {
                return client->fetch(
                    *request, false,
                    [] {
                        logLine(log::Error, "[MPUpload] Failed auth completing multipart upload",
                                "completeUploadSafely(uploadProgress:)", __LINE__);
                    },
                    {}, token);
            },
            token, m_sessions, m_clock);
        MultipartCompleteResponse answer = co_await std::move(completing);
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the classification, so a cancelled completion can never reach the branch that
    // deletes the record.
    if (isCancellation(failure)) {
        logLine(log::Info, "[MPUpload] Complete cancelled, preserving progress for resume",
                "completeUploadSafely(uploadProgress:)", __LINE__);
        throw CancellationError();
    }
    const std::string details = detailedDescription(failure);
    if (classify(failure) != ErrorClassification::unrecoverable) {
        // The web service may have assembled the object although its answer never came: the parts stay
        // recorded, and the next attempt asks it again instead of throwing the upload away.
        logLine(log::Error, "[MPUpload] Complete failed: " + details + ". Keeping progress to complete on the next attempt.",
                "completeUploadSafely(uploadProgress:)", __LINE__);
        std::rethrow_exception(failure);
    }
    logLine(log::Error, "[MPUpload] Complete failed: " + details + ". Aborting + deleting progress.",
            "completeUploadSafely(uploadProgress:)", __LINE__);
    // The order matters: abort() reads m_uploadProgress, so it is cleared afterwards. A failed
    // abort is ignored so that the record goes away regardless.
    try {
        auto aborting = abort();
        co_await std::move(aborting);
    } catch (...) {
    }
    record.remove();
    m_uploadProgress.reset();
    throw Fail::unrecoverableError("Complete multipart upload failed: " + localizedDescription(failure));
}

// Does nothing without a current record and leaves clearing it to the caller. Errors from the
// request are passed on.
QCoro::Task<void> MultipartDirectUpload::abort() {
    if (!m_uploadProgress)
        co_return;
    auto aborting = abortRecord(*m_uploadProgress);
    co_await std::move(aborting);
}

// Takes the record by value, so the request does not depend on m_uploadProgress while it runs. No
// cancellation token is passed to the fetch, so cancelling the upload does not stop the abort.
QCoro::Task<void> MultipartDirectUpload::abortRecord(UploadProgress record) {
    auto apiKey = m_tokenProvider->token();
    if (!apiKey)
        throw Fail::notAuthed();
    MultipartAbortRequest body{record.key, record.service};
    auto request = APIRequest::withBody(HTTPMethod::delete_,
                                        Dependencies::get<EndpointsKey>()->deleteMultipartUpload(record.uploadId), *apiKey, body);
    APIClient<NoContent> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, [] {
        logLine(log::Error, "[MPUpload] Failed auth aborting multipart upload", "abort()", __LINE__);
    });
    co_await std::move(sending);
}

// For callers that must go on whatever happens: a new upload still starts if the old one cannot be
// aborted, and a save error is not replaced by an abort error. Failures, a missing token included,
// are only logged.
QCoro::Task<void> MultipartDirectUpload::abortQuietly(UploadProgress record) {
    std::exception_ptr failure;
    try {
        auto aborting = abortRecord(std::move(record));
        co_await std::move(aborting);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    logLine(log::Error, "[MPUpload] Could not abort the earlier upload: " + detailedDescription(failure), "abort()", __LINE__);
}

} // namespace vlm
