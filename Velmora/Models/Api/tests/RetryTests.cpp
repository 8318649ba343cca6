/*
 * Drives the retry wrapper for upload calls with scripted failures and checks how errors are
 * classed, how often a call is repeated, and when the shared session changes. The classification
 * table comes first because the wrapper's choice rests on it: recoverable errors are repeated
 * after a pause, the others end the call. The fixture runs a coroutine against a test clock, so
 * pauses pass without real waiting, and its tests read the outcome from the returned error, the
 * call count and the captured log. Removal of signed addresses from log text is checked at the
 * end.
 */
#include "Velmora/Models/Api/MultipartDirectUpload.h"
#include "VLMAPI/APIError.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "TYHelpers/Dependencies.h"

#include <gtest/gtest.h>

#include <deque>

namespace vlm {
namespace {

using test::LogCapture;

// The message speaks of a time-out whatever the code is, so a correct class can only come from the
// code.
std::exception_ptr transport(TransportError::Code code) {
    return std::make_exception_ptr(APIError::requestFailed(TransportError{code, "The request timed out."}));
}
std::exception_ptr status(int s) { return std::make_exception_ptr(MultipartUploadFail::httpError(s)); }

// Statuses 408 and 429 are worth repeating although other 4xx answers are final, and 5xx is
// repeated. Codes outside both ranges, such as 304 and 600, are unknown. The web API's own status
// errors follow the same split. Cancellation is unknown, never recoverable, so that it cannot
// trigger another attempt.
TEST(UploadErrorClassification, Table) {
    struct Case { const char* name; std::exception_ptr error; ErrorClassification expected; };
    using E = ErrorClassification;
    const std::vector<Case> cases{
        {"cancellation", std::make_exception_ptr(CancellationError()), E::unknown},
        {"408", status(408), E::recoverable},
        {"429", status(429), E::recoverable},
        {"403", status(403), E::unrecoverable},
        {"404", status(404), E::unrecoverable},
        {"503", status(503), E::recoverable},
        {"304", status(304), E::unknown},
        {"600", status(600), E::unknown},
        {"missing ETag", std::make_exception_ptr(MultipartUploadFail::missingETag(1)), E::unknown},
        {"invalid URL", std::make_exception_ptr(MultipartUploadFail::invalidUploadURL()), E::unrecoverable},
        {"not authed", std::make_exception_ptr(MultipartUploadFail::notAuthed()), E::unrecoverable},
        {"unrecoverableError", std::make_exception_ptr(MultipartUploadFail::unrecoverableError("x")), E::unknown},
        {"short read", std::make_exception_ptr(MultipartUploadFail::partUploadFailed(1, "FileRead")), E::unknown},
        {"time-out", transport(TransportError::Code::timedOut), E::recoverable},
        {"connection lost", transport(TransportError::Code::connectionLost), E::recoverable},
        {"cancelled transfer", transport(TransportError::Code::cancelled), E::unknown},
        {"web 502", std::make_exception_ptr(APIError::statusNotOK(502)), E::recoverable},
        {"web 400", std::make_exception_ptr(APIError::statusNotOK(400)), E::unrecoverable},
        {"undecodable answer", std::make_exception_ptr(APIError::decodingFailure()), E::unknown},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), E::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyUploadError(c.error), c.expected);
    }
}

class RetryTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    std::shared_ptr<UploadSessionManager> sessions = std::make_shared<UploadSessionManager>(Session::Proxy::none);
    LogCapture log;
    int calls = 0;

    // Fails with the errors in turn, then answers 7.
    std::function<QCoro::Task<int>()> failing(std::deque<std::exception_ptr> errors) {
        // Held through a shared pointer because std::function may be copied: the copies then take
        // errors from one queue instead of each starting over.
        auto left = std::make_shared<std::deque<std::exception_ptr>>(std::move(errors));
        // A coroutine, so the error thrown in its body is kept in the task and reaches the wrapper
        // when that awaits it. The captures live in the closure, which must outlast the running
        // call.
        return [this, left]() -> QCoro::Task<int> {
            ++calls;
            if (!left->empty()) {
                auto e = left->front();
                left->pop_front();
                std::rethrow_exception(e);
            }
            co_return 7;
        };
    }

    // Runs the wrapper, letting each pause pass (or cancelling during the first when asked).
    std::exception_ptr run(std::function<QCoro::Task<int>()> op, CancellationSource* cancelInPause = nullptr) {
        auto task = retryingNetworkCall<int>("upload part 1/1", 3, std::move(op),
                                             cancelInPause ? cancelInPause->token() : CancellationToken{}, sessions, clock);
        bool done = false;
        std::exception_ptr error;
        // Has no captures and takes its state as parameters, so the coroutine does not depend on
        // the lambda object. The two references point to locals of run(), which therefore has to
        // stay until the task has finished.
        auto wrapper = [](QCoro::Task<int> t, bool& d, std::exception_ptr& e) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (...) {
                e = std::current_exception();
            }
            d = true;
        };
        auto w = wrapper(std::move(task), done, error);
        // The limit turns a wrapper that never finishes into a failed check instead of a hanging
        // test.
        for (int i = 0; i < 100 && !done; ++i) {
            test::processEvents();
            if (done)
                break;
            // Cancels while the clock stands still, so the pause can only end through the token
            // and not because its time has passed.
            if (cancelInPause && !cancelInPause->isCancelled()) {
                cancelInPause->cancel();
                continue;
            }
            // Longer than the 5 seconds allowed for the second pause, so one step is enough to end
            // it.
            clock->advance(std::chrono::seconds(6));
        }
        EXPECT_TRUE(done);
        return error;
    }

    std::vector<std::string> containing(const std::string& piece) const {
        std::vector<std::string> out;
        for (const auto& t : log.texts())
            if (t.find(piece) != std::string::npos)
                out.push_back(t);
        return out;
    }
};

TEST_F(RetryTest, RecoverableFailuresPauseOnlyBetweenAttempts) {
    auto error = run(failing({status(503), status(503), status(503)}));
    EXPECT_EQ(calls, 3);
    // Three attempts have two gaps; the last failure is reported at once, without a pause that
    // nothing would follow.
    EXPECT_EQ(containing("Retrying in").size(), 2u);
    auto pauses = containing("Retrying in");
    EXPECT_NE(pauses[1].find("attempt 2/3"), std::string::npos);
    // Takes the last word of the line as the number of seconds; stod ignores a unit written after
    // the digits. The pause is checked as a range, 3 to 5 seconds, not as one value.
    const double second = std::stod(pauses[1].substr(pauses[1].rfind(' ') + 1));
    EXPECT_GE(second, 3.0);
    EXPECT_LE(second, 5.0);
    EXPECT_EQ(log.count("[MPUpload] upload part 1/1 failed after 3 attempt(s): httpError(statusCode: 503)"), 1u);
    try {
        std::rethrow_exception(error);
    } catch (const MultipartUploadFail& f) {
        EXPECT_EQ(f.statusCode(), 503);
    }
}

// Unknown errors are treated like final ones: one call, no pause. The log is cleared in each
// round, so the line checked after the loop is that of status 600.
TEST_F(RetryTest, UnrecoverableAndUnknownEndAtOnce) {
    for (int s : {403, 404, 304, 600}) {
        SCOPED_TRACE(s);
        calls = 0;
        log.clear();
        EXPECT_TRUE(run(failing({status(s)})));
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(containing("Retrying in").empty());
    }
    EXPECT_EQ(log.count("[MPUpload] upload part 1/1 failed after 1 attempt(s): httpError(statusCode: 600)"), 1u);
}

TEST_F(RetryTest, CancelDuringPauseEndsWithoutAnotherAttempt) {
    CancellationSource source;
    auto error = run(failing({status(503)}), &source);
    // The caller gets the cancellation, not the 503 that led to the pause.
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
    EXPECT_EQ(calls, 1);
}

TEST_F(RetryTest, FirstTimeOutEngagesTheFallbackOnceAndFailuresThenRebuild) {
    // An empty error means success: the first attempt timed out and the second answered.
    EXPECT_FALSE(run(failing({transport(TransportError::Code::timedOut)})));
    EXPECT_TRUE(sessions->http3Disabled());
    EXPECT_EQ(log.count("[MPUpload] Resetting URLSession (clearing Alt-Svc cache and cached connections)."), 1u);
    EXPECT_EQ(containing("HTTP/3 fallback engaged after upload part 1/1 failure").size(), 1u);
    // A second time-out finds the fallback already on, so the number of log lines stays at one.
    EXPECT_FALSE(run(failing({transport(TransportError::Code::timedOut)})));
    EXPECT_EQ(containing("HTTP/3 fallback engaged").size(), 1u);

    // Holding the old session keeps its address in use, so a rebuilt one cannot compare equal by
    // chance. Nine failures, a success that sets the count back to 0, and nine more make 18 in
    // total but only 9 in a row, below the threshold of 10. The next one reaches it, rebuilds the
    // session and starts the count again at 0.
    auto before = sessions->session();
    for (int i = 0; i < 9; ++i)
        sessions->handleNetworkAttemptThrow();
    sessions->noteSuccess();
    for (int i = 0; i < 9; ++i)
        sessions->handleNetworkAttemptThrow();
    EXPECT_EQ(sessions->session(), before);
    sessions->handleNetworkAttemptThrow();
    EXPECT_NE(sessions->session(), before);
    EXPECT_EQ(log.count("[MPUpload] HTTP/3 fallback escalated: rebuilt upload session after 10 failed network attempts since last rebuild."), 1u);
    EXPECT_EQ(sessions->failedAttemptsSinceRebuild(), 0);
}

TEST_F(RetryTest, NothingIsCountedBeforeTheFallbackEngages) {
    auto before = sessions->session();
    // 25 would be enough for two rebuilds if these failures counted.
    for (int i = 0; i < 25; ++i)
        sessions->handleNetworkAttemptThrow();
    EXPECT_EQ(sessions->session(), before);
    EXPECT_EQ(sessions->failedAttemptsSinceRebuild(), 0);
}

TEST(PresignedAddresses, AreCutToTheirHostInLogText) {
    EXPECT_EQ(withoutPresignedAddresses("PUT https://bucket.example/k/1?X-Amz-Signature=abc failed"),
              "PUT https://bucket.example/[redacted] failed");
    EXPECT_EQ(withoutPresignedAddresses("no address"), "no address");
    // Scheme, host and port stay readable, while path and query go. An address ends at a space or
    // a quote, so the text around it survives and several in one line are each cut.
    EXPECT_EQ(withoutPresignedAddresses("a http://h:1/x?s=1 and \"https://g/y\""),
              "a http://h:1/[redacted] and \"https://g/[redacted]\"");
}

} // namespace
} // namespace vlm
