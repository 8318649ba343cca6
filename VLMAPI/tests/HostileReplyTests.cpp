// A web service that answers with what no real one should: huge, endless, trickling, echoing and odd bodies.
// The client must fail the call cleanly, keep its memory bounded and never log a credential.
#include "Tessaly/RollingFileLogger.h"
#include "VLMAPI/LogRedaction.h"
#include "VLMAPI/tests/CapturedSessions.h"
#include "VLMAPI/tests/ClientTestFixture.h"
#include "VLMAPI/tests/RepeatedText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

using namespace vlm;
using namespace std::chrono_literals;
using test::Echo;
using test::WebReply;
using test::repeated;

namespace {

class HostileReplyTest : public test::APIClientTest {};

// The process's peak resident size since the last reset (VmHWM).
std::uint64_t peakResidentBytes() {
    // Returns 0 when the file can't be read or has no such line; both readings are then 0 and the
    // growth checks pass without measuring anything.
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives the value in kB: "VmHWM:    20480 kB" loses its six-character label, stoull
    // skips the blanks and stops at " kB", and 20480 * 1024 gives 20971520 bytes.
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Writing 5 sets the peak back to the current resident size. The temporary stream is flushed and
// closed at the end of the statement, so the reset has been written before the caller takes its
// baseline. A failed open or write goes unreported.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// AddressSanitizer keeps freed memory in quarantine, so the resident size then counts every byte that passed.
#ifdef __SANITIZE_ADDRESS__
constexpr bool residentSizeMeansHeld = false;
#else
// When false, the resident size checks are skipped, while the checks on largestBodyHeld() still
// run.
constexpr bool residentSizeMeansHeld = true;
#endif

const char* className(RequestTimeout t) {
    return t == RequestTimeout::short_ ? "short" : t == RequestTimeout::regular ? "regular" : "long";
}

// Bodies of 50 KB that a regular expression walks with one stack frame per character.
TEST_F(HostileReplyTest, FiftyKilobyteBodiesAreLoggedCutAndRedacted) {
    struct Case {
        const char* name;
        std::string body;
        const char* contentType;
        // Text that must survive in the log line. It depends on the cut: the "@example.com" of the
        // address-like run lies beyond it, so plain "a.a." remains and no "[email]", and the long
        // secret loses its closing quote yet must still be redacted.
        const char* mustShow;
    };
    std::vector<Case> cases{
        {"one long token", std::string(50000, 'A'), "text/plain", "[redacted]"},
        {"phone-like run", '+' + repeated("1 ", 50000), "text/plain", "[phone]"},
        {"address-like run", repeated("a.", 50000) + "@example.com", "text/plain", "a.a."},
        {"html page", "<html><body>" + repeated("<p>Service Unavailable</p>", 50000) + "</body></html>", "text/html",
         "Service Unavailable"},
        {"deep json", std::string(25000, '[') + std::string(25000, ']'), "application/json", "[[["},
        {"json with a long secret", R"({"token":")" + std::string(50000, '7') + R"("})", "application/json",
         R"({"token":"[redacted]")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the fixture's log, and the check below wants exactly one error line per
        // case.
        log.clear();
        server.script("GET", "/big", {WebReply::text(503, c.body, c.contentType)});
        auto request = APIRequest::authorized(HTTPMethod::get, url("/big"), "1234");
        // The client is a temporary that lasts until the end of this statement. That is long
        // enough because failure() runs the task to its end before returning.
        auto e = failure(APIClient<Echo>(RequestTimeout::regular).fetch(request));
        EXPECT_EQ(apiErrorStatusCode(e), 503);
        auto lines = log.texts(vlm::log::Error);
        // Must stop the test on a mismatch, since the lines below index lines[0].
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Request Failed: 503, ")) << lines[0].substr(0, 80);
        // The 100 spare bytes cover the "Request Failed: 503, " prefix and the "more bytes)"
        // ending.
        EXPECT_LT(lines[0].size(), kMaxLoggedBodyBytes + 100);
        EXPECT_NE(lines[0].find(c.mustShow), std::string::npos) << lines[0].substr(0, 200);
        // Expected even where redaction has shrunk the shown text to a few characters, so a reader
        // can still tell that the body was long.
        EXPECT_NE(lines[0].find("more bytes)"), std::string::npos);
    }
}

TEST_F(HostileReplyTest, EndlessAndHugeBodiesAreCutOffAtTheClassCap) {
    // The cast comes before the shift because 2 << 30 doesn't fit a 32-bit int.
    constexpr std::uint64_t kTwoGiB = std::uint64_t(2) << 30;
    struct Case {
        const char* name;
        WebReply reply;
    };
    std::vector<Case> cases{
        {"endless", WebReply::endless(200, R"({"name":"Ada","pad":")")},
        {"endless error", WebReply::endless(500, "<p>oops</p>")},
        {"huge", WebReply::huge(200, kTwoGiB)},
        {"huge error", WebReply::huge(503, kTwoGiB)},
    };
    for (auto timeout : {RequestTimeout::short_, RequestTimeout::regular, RequestTimeout::long_}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(className(timeout)) + " " + c.name);
            // Made anew for each case and before the client, so that last() is the session of this
            // very call; it would be null if no session had been requested.
            test::CapturedSessions sessions;
            server.script("GET", "/big", {c.reply});
            // The server's count runs on across cases, so only the difference belongs to this
            // call.
            const auto streamedBefore = server.streamed();
            resetPeakResident();
            const auto peakBefore = peakResidentBytes();
            auto request = APIRequest::authorized(HTTPMethod::get, url("/big"), "1234");
            auto e = failure(APIClient<Echo>(timeout).fetch(request));
            EXPECT_EQ(e.kind(), APIError::Case::requestFailed);
            ASSERT_TRUE(e.underlying().has_value());
            EXPECT_EQ(e.underlying()->code, TransportError::Code::tooLarge);
            EXPECT_LE(sessions.last()->largestBodyHeld(), std::uint64_t(bodyLimitFor(timeout)));
            // The process stays small and the stand-in stops streaming soon after the cap.
            if (residentSizeMeansHeld) {
                // The min keeps the unsigned subtraction from wrapping: a baseline of 50 MiB and a
                // later reading of 40 MiB give 40 - 40 = 0, not a huge number.
                EXPECT_LT(peakResidentBytes() - std::min(peakBefore, peakResidentBytes()), 96u << 20);
            }
            EXPECT_LT(server.streamed() - streamedBefore, 128u << 20);
        }
    }
    // Covers all twelve calls. A 500 or 503 whose body passes the cap ends as a transport failure,
    // and no "Request Failed" line is expected for it.
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(HostileReplyTest, ADripFeedIsCutOffAtTheWholeTransferLimit) {
    struct Case {
        RequestTimeout timeout;
        std::chrono::seconds step; // one byte per step, always within the idle limit
    };
    for (auto c : {Case{RequestTimeout::short_, 5s}, Case{RequestTimeout::regular, 20s}, Case{RequestTimeout::long_, 20s}}) {
        SCOPED_TRACE(className(c.timeout));
        test::CapturedSessions sessions;
        // The wait below expects a count of exactly 1, so requests of the previous case must be
        // forgotten.
        server.clearJournal();
        server.script("GET", "/drip", {WebReply::drip(200, 1'000'000)});
        auto request = APIRequest::authorized(HTTPMethod::get, url("/drip"), "1234");
        bool done = false;
        // The coroutine holds request and done by reference, so both must outlive it. It isn't
        // passed to run() yet: the call can only time out once the loop below has moved the test
        // clock.
        auto task = watchedFailure(c.timeout, request, done);
        ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", "/drip") == 1; }));
        // A class without a whole-transfer limit is expected to be cut off after two hours.
        const auto limit = timeoutsFor(c.timeout).resource.value_or(std::chrono::hours(2));
        std::chrono::seconds elapsed{0};
        // The bound lies two steps past the limit, so a client that never gives up fails the test
        // instead of looping forever.
        for (std::uint64_t sent = 1; !done && elapsed < limit + 2 * c.step; ++sent) {
            server.drip();
            // Each byte must have arrived before the clock moves; otherwise the idle limit could
            // end the call instead of the whole-transfer limit.
            ASSERT_TRUE(test::spinUntil([&] { return sessions.last()->bodyBytesReceived() == sent; }));
            clock->advance(c.step);
            elapsed += c.step;
            // Lets due timeouts run and the coroutine resume, which is what sets done before the
            // next loop test.
            test::processEvents();
        }
        ASSERT_TRUE(done) << "still receiving after " << elapsed.count() << " s";
        // The cut-off must come on the first step that reaches the limit. With a limit of 62 s and
        // 5 s steps, that is 65 s: not below 62 and still under 67.
        EXPECT_GE(elapsed, limit);
        EXPECT_LT(elapsed, limit + c.step);
        auto e = test::run(std::move(task));
        ASSERT_TRUE(e.underlying().has_value());
        EXPECT_EQ(e.underlying()->code, TransportError::Code::timedOut);
    }
}

TEST_F(HostileReplyTest, DownloadsStreamToAFileNotIntoMemory) {
    namespace fs = std::filesystem;
    test::TempDir folder;
    const auto destination = folder / "track.m4a";
    // 64 MiB, twice the 32 MiB of growth allowed below, so a download gathered in memory would
    // show.
    const std::uint64_t size = 64u << 20;
    server.script("GET", "/file", {WebReply::huge(200, size)});
    auto request = APIRequest::authorized(HTTPMethod::get, url("/file"), "1234");
    {
        test::CapturedSessions sessions;
        resetPeakResident();
        const auto peakBefore = peakResidentBytes();
        detail::ClientCore core(RequestTimeout::long_);
        auto result = test::run(core.download(request.urlRequest(), destination));
        EXPECT_EQ(result.status, 200);
        // The bytes of a successful download go to the destination, so the result carries only the
        // status.
        EXPECT_TRUE(result.body.isEmpty());
        if (residentSizeMeansHeld) {
            EXPECT_LT(peakResidentBytes() - std::min(peakBefore, peakResidentBytes()), 32u << 20);
        }
        EXPECT_EQ(sessions.last()->bodyBytesReceived(), size);
        EXPECT_EQ(sessions.last()->largestBodyHeld(), 0u);
        EXPECT_EQ(fs::file_size(destination), size);
        char first[4] = {};
        std::ifstream(destination, std::ios::binary).read(first, 4);
        EXPECT_EQ(std::string(first, 4), "xxxx");
    }
    // An answer that goes wrong leaves the file that was there and nothing else.
    struct Case {
        const char* name;
        WebReply reply;
        std::int64_t maxBytes;
        // Empty means that the call returns normally: a 404 is a result with its body in memory,
        // not an exception.
        std::optional<TransportError::Code> fails;
    };
    std::vector<Case> cases{
        {"endless", WebReply::endless(200, "abc"), 8 << 20, TransportError::Code::tooLarge},
        {"declared past the cap", WebReply::huge(200, std::uint64_t(2) << 30), detail::kMaxDownloadBytes,
         TransportError::Code::tooLarge},
        {"reset mid-body", WebReply::resetMidBody(100000, 5000), detail::kMaxDownloadBytes, TransportError::Code::connectionLost},
        {"not found", WebReply::text(404, "no such track"), detail::kMaxDownloadBytes, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("GET", "/file", {c.reply});
        detail::ClientCore core(RequestTimeout::long_);
        try {
            auto result = test::run(core.download(request.urlRequest(), destination, c.maxBytes));
            // Reaching this line is right only for the case without an expected error; the catch
            // block checks the reverse.
            EXPECT_FALSE(c.fails.has_value());
            EXPECT_EQ(result.status, 404);
            EXPECT_EQ(result.body, "no such track");
        } catch (const APIError& e) {
            ASSERT_TRUE(c.fails.has_value());
            ASSERT_TRUE(e.underlying().has_value());
            EXPECT_EQ(e.underlying()->code, *c.fails);
        }
        // The 64 MiB file from the first download must still be there at full size, and the single
        // directory entry shows that no partial file was left beside it.
        EXPECT_EQ(fs::file_size(destination), size);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    }
}

TEST_F(HostileReplyTest, AnEchoingServerNeverGetsTheKeyIntoALogFile) {
    const std::string key = "73914062855";
    test::TempDir folder;
    auto file = std::make_shared<RollingFileLogger>(LogFileManager(folder.path(), "velmora"), clock);
    // The dispatcher is shared by the whole process, so the logger has to be removed again before
    // the folder goes away.
    log::Dispatcher::shared().addLogger(file, log::Level::all);
    struct Case {
        const char* name;
        test::WebHandler handler;
    };
    // Handlers build the reply from the request, so the key really comes back in the body. The
    // last case answers 200 without the "name" that Echo requires, which leads to the "Response
    // was: " line instead of "Request Failed".
    std::vector<Case> cases{
        {"headers as text", [](const test::WebRequest& r) { return WebReply::echoHeaders(r, 500); }},
        {"headers as JSON", [](const test::WebRequest& r) { return WebReply::echoHeaders(r, 500, true); }},
        {"key in a sentence",
         [](const test::WebRequest& r) { return WebReply::text(400, "unknown key " + r.header("Authorization").value_or("")); }},
        {"key in an undecodable record",
         [](const test::WebRequest& r) { return WebReply::json(200, {{"echo", r.header("Authorization").value_or("")}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/echo", c.handler);
        auto request = APIRequest::authorized(HTTPMethod::get, url("/echo"), key);
        failure(APIClient<Echo>(RequestTimeout::regular).fetch(request));
    }
    // This line is logged directly and not by the client, so its redaction can't depend on the
    // client's handling of bodies.
    VLM_LOGE("Account: the key " + key + " was refused");
    log::Dispatcher::shared().removeLogger(file);

    std::string written;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        written += test::readText(entry.path());
    // These three positive checks come first because the search for the key would also succeed on
    // an empty log.
    EXPECT_NE(written.find("Request Failed: 400, unknown key [redacted]"), std::string::npos) << written;
    EXPECT_NE(written.find("Response was: "), std::string::npos);
    EXPECT_NE(written.find("Account: the key [redacted] was refused"), std::string::npos);
    EXPECT_EQ(written.find(key), std::string::npos) << written;
    for (const auto& line : log.texts())
        EXPECT_EQ(line.find(key), std::string::npos) << line;
}

TEST(LogRedaction, TextRules) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::string bundle(100, 'Q');
    // Pairs mark the edges of the rules: 12 digits with a plus become a phone but 14 bare digits
    // stay, and a run of 100 base64 characters goes while 40 stay. A secret number is replaced by
    // a quoted string, which keeps the JSON well formed. A header value is hidden up to the line
    // end, a query value only up to the "&".
    std::vector<Case> cases{
        {"e-mail", "write to ada.l@example.co.uk now", "write to [email] now"},
        {"international phone", "call +44 20 7946 0958.", "call [phone]."},
        {"local phone", "call 555-123-4567 or 555 123 456", "call [phone] or [phone]"},
        {"long number is no phone", "id 12345678901234", "id 12345678901234"},
        {"bundle", "p12=" + bundle + " end", "p12=[redacted] end"},
        {"short base64 stays", "id=" + std::string(40, 'Q'), "id=" + std::string(40, 'Q')},
        {"json secret string", R"({"password": "hunter2", "name":"Ada"})", R"({"password": "[redacted]", "name":"Ada"})"},
        {"json secret number", R"({"api_key":55443322,"n":1})", R"({"api_key":"[redacted]","n":1})"},
        {"json secret with escapes", R"({"token":"a\"b","x":2})", R"({"token":"[redacted]","x":2})"},
        {"json structured and null stay", R"({"tokens":[1],"key":null,"secret":true})",
         R"({"tokens":[1],"key":null,"secret":true})"},
        {"header line", "Host: x\r\nAuthorization: Bearer abc 123\r\nAccept: */*", "Host: x\r\nAuthorization: [redacted]\r\nAccept: */*"},
        {"query item", "GET /x?api_key=abc123&page=2", "GET /x?api_key=[redacted]&page=2"},
        {"plain words stay", "Token expired: sign in again", "Token expired: sign in again"},
        {"unterminated secret", R"({"token":"abc)", R"({"token":"[redacted]")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redactText(c.input), c.expected);
    }
}

TEST(LogRedaction, HugeTextsNeedNoDeepStack) {
    // A megabyte of every kind of run.
    std::string text = std::string(1 << 20, 'A') + " +" + repeated("1 ", 1 << 20) + repeated("a.", 1 << 20) + "@ex.com";
    auto out = redactText(text);
    // The whole text is redacted here without a cut, so the address run reaches its "@ex.com" and
    // turns into "[email]".
    EXPECT_EQ(out, "[redacted] [phone] [email]");
    // The 40 spare bytes hold the ending that counts the rest; with a seven-digit count it takes
    // 21.
    EXPECT_EQ(bodyTextForLog(QByteArray::fromStdString(text)).size() < kMaxLoggedBodyBytes + 40, true);
}

TEST(LogRedaction, BodyText) {
    EXPECT_EQ(bodyTextForLog(QByteArray()), "");
    // The explicit length covers all five bytes: two that are invalid in UTF-8, then " ok". The
    // valid tail isn't shown either.
    EXPECT_EQ(bodyTextForLog(QByteArray("\xff\xfe ok", 5)), "-");
    // Broken bytes far past the cut still make the body "not UTF-8".
    EXPECT_EQ(bodyTextForLog(QByteArray::fromStdString(std::string(10000, 'a') + "\xc3")), "-");
    EXPECT_EQ(bodyTextForLog(QByteArray("caf\xc3\xa9")), "caf\xc3\xa9");
    // A cut never splits a character.
    std::string accents = repeated("\xc3\xa9", 3000);
    auto cut = bodyTextForLog(QByteArray::fromStdString(accents));
    // Each character takes two bytes, so a cut exactly at the cap is whole only while
    // kMaxLoggedBodyBytes is even. With an odd cap, this check and the next would have to change.
    EXPECT_EQ(cut.substr(0, kMaxLoggedBodyBytes), accents.substr(0, kMaxLoggedBodyBytes));
    EXPECT_TRUE(cut.ends_with(" (" + std::to_string(accents.size() - kMaxLoggedBodyBytes) + " more bytes)"));
}

} // namespace
