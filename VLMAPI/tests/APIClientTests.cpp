/*
 * Runs APIClient against a scripted web service and checks the decoded record or the APIError,
 * together with the lines logged on the way. A typical test scripts a reply for a method and path,
 * builds a request with APIRequest, runs the fetch to its end and then reads the server's journal
 * or the log. Server, log and clock come from the fixture, and tables of cases clear the log
 * between rounds where they compare its lines. Time-outs are reached by advancing the test clock,
 * after the server has counted the request. Smaller tests at the side check progress steps, error
 * texts, method names and time-out classes without a server.
 */
#include "VLMAPI/tests/ClientTestFixture.h"

#include "TYObserver/NotificationCenter.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/AccountVM.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace std::chrono_literals;
using test::APIClientTest;
using test::Echo;
using test::WebReply;
using test::WebService;

namespace {

// Both statuses decode the body, and the member that Echo does not ask for, "extra", does no harm.
// The log is checked once after the loop, so it covers both rounds.
TEST_F(APIClientTest, SuccessStatusesReadTheRecord) {
    for (int status : {200, 201}) {
        SCOPED_TRACE(status);
        server.script("GET", "/echo", {WebReply::json(status, {{"name", "Ada"}, {"extra", 1}})});
        auto request = APIRequest::authorized(HTTPMethod::get, url("/echo"), "1234");
        auto echo = test::run(APIClient<Echo>(RequestTimeout::regular).fetch(request));
        EXPECT_EQ(echo.name, "Ada");
    }
    EXPECT_TRUE(log.texts().empty());
}

// A client for NoContent accepts an empty body or any well-formed JSON and drops what it holds.
// Text that is not JSON is still an error, even with status 200.
TEST_F(APIClientTest, NoContentRules) {
    struct Case {
        const char* name;
        WebReply reply;
        bool succeeds;
    };
    auto with204Body = WebReply::text(204, "");
    std::vector<Case> cases{
        {"204 with nothing", WebReply::empty(204), true},
        {"200 empty", WebReply::empty(200), true},
        {"200 {}", WebReply::json(200, nlohmann::json::object()), true},
        {"200 other JSON", WebReply::json(200, {{"a", {1, 2}}}), true},
        {"201 empty", WebReply::empty(201), true},
        {"201 JSON", WebReply::json(201, {{"id", 5}}), true},
        {"200 not JSON", WebReply::text(200, "hello"), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines left from an earlier case would upset the checks for an empty log and for exactly
        // two lines.
        log.clear();
        server.script("POST", "/thing", {c.reply});
        auto request = APIRequest::authorized(HTTPMethod::post, url("/thing"), "1234", nlohmann::json{{"a", 1}});
        if (c.succeeds) {
            EXPECT_NO_THROW(test::run(APIClient<NoContent>(RequestTimeout::regular).fetch(request)));
            EXPECT_TRUE(log.texts().empty());
        } else {
            EXPECT_EQ(failure(APIClient<NoContent>(RequestTimeout::regular).fetch(request)).kind(),
                      APIError::Case::decodingFailure);
            // An ASSERT, because the next check indexes the second line. A decoding failure writes
            // two lines at error level: what went wrong, then the body that was received.
            ASSERT_EQ(log.texts(vlm::log::Error).size(), 2u);
            EXPECT_EQ(log.texts()[1], "Response was: \nhello");
        }
    }
}

// The same empty 204 that satisfies NoContent fails here, because Echo has a member to fill and
// there is nothing to read it from.
TEST_F(APIClientTest, RecordClientAnswered204EmptyIsADecodingFailure) {
    server.script("GET", "/echo", {WebReply::empty(204)});
    auto request = APIRequest::authorized(HTTPMethod::get, url("/echo"), "1234");
    auto e = failure(APIClient<Echo>(RequestTimeout::regular).fetch(request));
    EXPECT_EQ(e.kind(), APIError::Case::decodingFailure);
    EXPECT_EQ(e.errorDescription(), "Failed to decode the response data.");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the line is the parser's own wording and is left open.
    EXPECT_EQ(lines[0].text.rfind("Decoding failure Echo - /echo ", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[0].file, "APIClient");
    EXPECT_EQ(lines[0].function, "fetch(_:notFoundIsOK:failedAuthHandler:progress:)");
    // With an empty body the line ends right after its heading.
    EXPECT_EQ(lines[1].text, "Response was: \n");
}

// The body is valid JSON with the wrong member name, so parsing succeeds and reading the record
// fails. The log then names the missing key and shows the body as received.
TEST_F(APIClientTest, MissingRequiredMemberIsADecodingFailure) {
    server.script("GET", "/echo", {WebReply::json(200, {{"nom", "Ada"}})});
    auto request = APIRequest::authorized(HTTPMethod::get, url("/echo"), "1234");
    EXPECT_EQ(failure(APIClient<Echo>(RequestTimeout::regular).fetch(request)).kind(), APIError::Case::decodingFailure);
    auto texts = log.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Decoding failure Echo - /echo No value for key \"name\"");
    // The raw string contains a real line break, and the blank before it belongs to the expected
    // text. An editor that strips trailing blanks would make this check fail.
    EXPECT_EQ(texts[1], R"(Response was: 
{"nom":"Ada"})");
}

// Each row gives a reply and the error, status code, description and log lines it must lead to. A
// 202 counts as a failure although it is in the 2xx range. With notFoundIsOK a 404 still throws
// the same error, but nothing is logged. A 422 carrying "errors" becomes an errorResponse, which
// has no status code and is not logged; without that member it is an ordinary statusNotOK. A body
// that is not UTF-8 is logged as a dash.
TEST_F(APIClientTest, FailureStatusTable) {
    struct Case {
        const char* name;
        WebReply reply;
        bool notFoundIsOK;
        APIError::Case kind;
        std::optional<int> status;
        std::string description;
        std::vector<std::string> logged;
    };
    std::vector<Case> cases{
        {"202", WebReply::text(202, "queued"), false, APIError::Case::statusNotOK, 202,
         "Received a not OK status code: 202", {"Request Failed: 202, queued"}},
        {"404", WebReply::text(404, "missing"), false, APIError::Case::statusNotOK, 404,
         "Received a not OK status code: 404", {"Request Failed: 404, missing"}},
        {"404 expected", WebReply::text(404, "missing"), true, APIError::Case::statusNotOK, 404,
         "Received a not OK status code: 404", {}},
        {"422 errors", WebReply::json(422, {{"errors", {{"video", {"is too large"}}}}}), false,
         APIError::Case::errorResponse, std::nullopt, "video is too large", {}},
        {"422 without errors", WebReply::json(422, {{"error", "bad"}}), false, APIError::Case::statusNotOK, 422,
         "Received a not OK status code: 422", {R"(Request Failed: 422, {"error":"bad"})"}},
        {"500", WebReply::text(500, "Internal error"), false, APIError::Case::statusNotOK, 500,
         "Received a not OK status code: 500", {"Request Failed: 500, Internal error"}},
        {"not UTF-8", WebReply::text(500, std::string("\xff\xfe\x80", 3)), false, APIError::Case::statusNotOK, 500,
         "Received a not OK status code: 500", {"Request Failed: 500, -"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        server.script("GET", "/echo", {c.reply});
        auto request = APIRequest::authorized(HTTPMethod::get, url("/echo"), "1234");
        auto e = failure(APIClient<Echo>(RequestTimeout::regular).fetch(request, c.notFoundIsOK));
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(apiErrorStatusCode(e), c.status);
        EXPECT_EQ(e.errorDescription(), c.description);
        EXPECT_EQ(log.texts(), c.logged);
        // Only this kind of error is asked for its response. Both the field and the message have
        // to match for reports() to answer true.
        if (c.kind == APIError::Case::errorResponse) {
            EXPECT_TRUE(e.response().reports("video", "is too large"));
            EXPECT_FALSE(e.response().reports("video", "is too small"));
            EXPECT_FALSE(e.response().reports("photo", "is too large"));
        }
    }
}

// The service wants the key 1234 and gets 9999. The handler has to run once, and the log must
// still be empty at that moment; the failure line follows afterwards.
TEST_F(APIClientTest, UnauthorizedCallsTheHandlerOnceBeforeLogging) {
    server.requireAuthorization("1234", "/");
    auto request = APIRequest::authorized(HTTPMethod::get, url("/echo"), "9999");
    int calls = 0;
    // Starts at a value the log will not have, so the later check for 0 also proves that the
    // handler stored it.
    std::size_t linesAtCall = 99;
    auto e = failure(APIClient<Echo>(RequestTimeout::regular).fetch(request, false, [&] {
        ++calls;
        linesAtCall = log.lines().size();
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(linesAtCall, 0u);
    EXPECT_EQ(apiErrorStatusCode(e), 401);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{R"(Request Failed: 401, {"error":"Unauthorized"})"}));
}

// Two failures answer the same path in turn. The first body shows that the value of api_key, an
// e-mail address and a phone number are replaced before logging while the other words stay. The
// second is long enough to be cut.
TEST_F(APIClientTest, LoggedBodiesAreRedactedAndCut) {
    nlohmann::json body{{"api_key", "55443322"}, {"note", "write to ada@example.com or +44 20 7946 0958"}};
    server.script("GET", "/echo", {WebReply::json(500, body), WebReply::text(500, [] {
        std::string long_;
        // A turn is 12 bytes, so the loop stops after 417 turns with 5004 bytes, well above the
        // 2100 that the logged line must stay under.
        while (long_.size() < 5000)
            long_ += "all is well ";
        return long_;
    }())});
    auto request = APIRequest::authorized(HTTPMethod::get, url("/echo"), "1234");
    failure(APIClient<Echo>(RequestTimeout::regular).fetch(request));
    EXPECT_EQ(log.texts().at(0), R"(Request Failed: 500, {"api_key":"[redacted]","note":"write to [email] or [phone]"})");
    auto again = APIRequest::authorized(HTTPMethod::get, url("/echo"), "1234");
    failure(APIClient<Echo>(RequestTimeout::regular).fetch(again));
    // The log is not cleared between the two fetches, so the second failure is at index 1.
    auto second = log.texts().at(1);
    EXPECT_LT(second.size(), 2100u);
    EXPECT_NE(second.find("more bytes)"), std::string::npos);
}

// Each class has to hold until one millisecond before its limit and fail on the next. For the
// short class that means still pending at 7999 ms and failed at 8000 ms.
TEST_F(APIClientTest, TimeOutClassesOnTheTestClock) {
    struct Case {
        RequestTimeout timeout;
        std::chrono::milliseconds fires;
    };
    for (auto c : {Case{RequestTimeout::short_, 8s}, Case{RequestTimeout::regular, 30s}, Case{RequestTimeout::long_, 120s}}) {
        SCOPED_TRACE(c.fires.count());
        server.script("GET", "/slow", {WebReply::silent()});
        // The wait below looks for a count of exactly 1. Requests from the earlier rounds would
        // otherwise satisfy it too early or push the count past it.
        server.clearJournal();
        auto request = APIRequest::authorized(HTTPMethod::get, url("/slow"), "1234");
        bool done = false;
        auto task = watchedFailure(c.timeout, request, done);
        // The clock moves only after the request has arrived, so the wait being measured belongs
        // to a transfer under way.
        ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", "/slow") == 1; }));
        clock->advance(c.fires - 1ms);
        // Gives a time-out that fired too early the chance to set done before it is checked.
        test::processEvents();
        EXPECT_FALSE(done);
        clock->advance(1ms);
        auto e = test::run(std::move(task));
        EXPECT_EQ(e.kind(), APIError::Case::requestFailed);
        EXPECT_EQ(e.errorDescription(), "The request failed due to a network error: The request timed out.");
    }
    EXPECT_TRUE(log.texts().empty());
}

// The connection works but what comes back is broken or is not HTTP. The error keeps the
// transport's cause in underlying(), has no status code and is not logged.
TEST_F(APIClientTest, TransportFailuresAreRequestFailed) {
    struct Case {
        const char* name;
        WebReply reply;
    };
    std::vector<Case> cases{
        {"reset mid-body", WebReply::resetMidBody(1000, 100)},
        {"not HTTP", WebReply::notHttp("SSH-2.0-OpenSSH_9.2\r\n")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("GET", "/echo", {c.reply});
        auto request = APIRequest::authorized(HTTPMethod::get, url("/echo"), "1234");
        auto e = failure(APIClient<Echo>(RequestTimeout::regular).fetch(request));
        EXPECT_EQ(e.kind(), APIError::Case::requestFailed);
        ASSERT_TRUE(e.underlying().has_value());
        EXPECT_EQ(apiErrorStatusCode(e), std::nullopt);
    }
    EXPECT_TRUE(log.texts().empty());
}

// The request is built while the server still runs, then the server is stopped, so the connection
// attempt finds nobody listening.
TEST_F(APIClientTest, ConnectionRefused) {
    auto request = APIRequest::authorized(HTTPMethod::get, url("/echo"), "1234");
    server.stop();
    auto e = failure(APIClient<Echo>(RequestTimeout::regular).fetch(request));
    EXPECT_EQ(e.errorDescription(), "The request failed due to a network error: Could not connect to the server.");
}

// Handler and progress are left empty to reach the token argument. Cancelling waits until the
// server has the request, so this covers a transfer in progress and not a call cancelled before it
// began.
TEST_F(APIClientTest, CancellingTheCallCancelsTheTransfer) {
    server.script("GET", "/slow", {WebReply::silent()});
    CancellationSource source;
    auto request = APIRequest::authorized(HTTPMethod::get, url("/slow"), "1234");
    auto task = APIClient<Echo>(RequestTimeout::regular).fetch(request, false, {}, {}, source.token());
    ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", "/slow") == 1; }));
    source.cancel();
    auto e = failure(std::move(task));
    EXPECT_EQ(e.kind(), APIError::Case::requestFailed);
    EXPECT_EQ(e.underlying()->code, TransportError::Code::cancelled);
}

TEST_F(APIClientTest, RedirectKeepsTheKeyOnTheSameHostAndDropsItElsewhere) {
    // Another origin by its port: a host name would bring the resolver and the machine's IPv6 set-up into the test.
    WebService elsewhere;
    elsewhere.start();
    // The two replies are used in turn: the first fetch is sent to a path on this server, the
    // second to the other server.
    server.script("GET", "/start",
                  {WebReply::redirect(302, "/target"), WebReply::redirect(307, elsewhere.baseUrl() + "/elsewhere")});
    server.script("GET", "/target", {WebReply::json(200, {{"name", "same"}})});
    elsewhere.script("GET", "/elsewhere", {WebReply::json(200, {{"name", "other"}})});

    auto first = APIRequest::authorized(HTTPMethod::get, url("/start"), "1234");
    EXPECT_EQ(test::run(APIClient<Echo>(RequestTimeout::regular).fetch(first)).name, "same");
    EXPECT_EQ(server.journal("GET", "/target").at(0).header("Authorization"), "1234");

    auto second = APIRequest::authorized(HTTPMethod::get, url("/start"), "1234");
    EXPECT_EQ(test::run(APIClient<Echo>(RequestTimeout::regular).fetch(second)).name, "other");
    // at() throws if no request arrived, so a redirect that was not followed cannot pass
    // unnoticed. Only the key is dropped on the way; the content type still travels.
    auto moved = elsewhere.journal("GET", "/elsewhere").at(0);
    EXPECT_EQ(moved.header("Authorization"), std::nullopt);
    EXPECT_EQ(moved.header("Content-type"), "application/json");
    elsewhere.stop();
}

// A single scripted reply answers the whole loop, since its target is its own path. The client
// warns once, tries the entire fetch a second time and then gives up with tooManyRedirects.
TEST_F(APIClientTest, RedirectLoopIsRetriedOnceThenFails) {
    server.script("GET", "/loop", {WebReply::redirect(302, "/loop")});
    auto request = APIRequest::authorized(HTTPMethod::get, url("/loop"), "1234");
    auto e = failure(APIClient<Echo>(RequestTimeout::regular).fetch(request));
    EXPECT_EQ(e.kind(), APIError::Case::requestFailed);
    EXPECT_EQ(e.underlying()->code, TransportError::Code::tooManyRedirects);
    EXPECT_EQ(log.texts(vlm::log::Warning),
              std::vector<std::string>{"Redirect loop for " + server.baseUrl() + "/loop - flushing URL cache and retrying"});
    // Two full runs of the loop, each the first request and 16 redirects.
    EXPECT_EQ(server.count("GET", "/loop"), 34u);
}

TEST_F(APIClientTest, RedirectLoopThatClearsOnRetrySucceeds) {
    // Seventeen redirects use up exactly one run, the first request and 16 followed redirects. The
    // eighteenth request is the first of the retry and gets the record. With one redirect fewer
    // the first run would already succeed and no warning would be logged.
    std::vector<WebReply> replies(17, WebReply::redirect(302, "/flaky"));
    replies.push_back(WebReply::json(200, {{"name", "ok"}}));
    server.script("GET", "/flaky", replies);
    auto request = APIRequest::authorized(HTTPMethod::get, url("/flaky"), "1234");
    EXPECT_EQ(test::run(APIClient<Echo>(RequestTimeout::regular).fetch(request)).name, "ok");
    EXPECT_EQ(log.texts(vlm::log::Warning).size(), 1u);
}

// Checks progress on a real transfer of 4 MiB. How the body is split into writes is not fixed, so
// the test checks limits on the reports and not their exact values.
TEST_F(APIClientTest, UploadProgressComesInStepsAboveFivePercent) {
    server.script("PUT", "/upload", {WebReply::empty(200)});
    QByteArray body(4 * 1024 * 1024, 'z');
    BaseAPIRequest request(HTTPMethod::put, url("/upload"), {{"Content-Type", "application/octet-stream"}}, body);
    std::vector<float> reports;
    test::run(APIClient<NoContent>(RequestTimeout::long_).fetch(request, false, {}, [&](float f) { reports.push_back(f); }));
    ASSERT_FALSE(reports.empty());
    // Steps of more than 0.05 between 0 and 1 cannot number more than 20.
    EXPECT_LE(reports.size(), 20u);
    // Starting from 0 holds the first report to the same minimum step as the later ones.
    float last = 0;
    for (float f : reports) {
        EXPECT_GT(f, last + 0.05f);
        EXPECT_LE(f, 1.0f);
        last = f;
    }
    EXPECT_EQ(server.journal("PUT", "/upload").at(0).body.size(), body.size());
}

TEST(APIProgressDelegate, ThrottlesToStepsAboveFivePercent) {
    std::vector<float> reports;
    APIProgressDelegate delegate([&](float f) { reports.push_back(f); });
    // Sends 1% at a time. At 50 of 1000 the fraction is 0.05, which is not above the step, so the
    // first report comes at 60 with 0.06; the next has to be above 0.11.
    for (int sent = 10; sent <= 1000; sent += 10)
        delegate.didSendBodyData(sent, 1000);
    ASSERT_FALSE(reports.empty());
    EXPECT_FLOAT_EQ(reports.front(), 0.06f);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(reports[i], reports[i - 1] + 0.05f);

    std::vector<float> none;
    APIProgressDelegate silent([&](float f) { none.push_back(f); });
    // A total of 0 or -1 yields no usable fraction, so even 500 bytes sent are not reported.
    silent.didSendBodyData(500, 0);
    silent.didSendBodyData(500, -1);
    EXPECT_TRUE(none.empty());
}

// Only statusNotOK yields a status code. The other errors tried here, including an exception that
// is not an APIError, give nullopt.
TEST(APIError, TextsAndStatusCodes) {
    EXPECT_EQ(APIError::requestFailed(std::nullopt).errorDescription(),
              "The request failed due to an unknown network error.");
    EXPECT_EQ(APIError::invalidURL().errorDescription(), "The URL provided is invalid.");
    EXPECT_EQ(APIError::noDataInResponse().errorDescription(), "No data was returned in the response.");
    EXPECT_EQ(APIError::noHTTPResponse().errorDescription(), "The response was not an HTTP response.");
    EXPECT_EQ(apiErrorStatusCode(APIError::decodingFailure()), std::nullopt);
    EXPECT_EQ(apiErrorStatusCode(APIError::errorResponse({})), std::nullopt);
    EXPECT_EQ(apiErrorStatusCode(std::runtime_error("other")), std::nullopt);
    EXPECT_EQ(apiErrorStatusCode(APIError::statusNotOK(404)), 404);
    EXPECT_EQ(APIError::statusNotOK(500).caseDescription(), "statusNotOK(500)");

    // The description has one line per message. Fields come out in alphabetical order, so jump_on
    // precedes video although it was given second, while the messages of one field keep their
    // order.
    ErrorResponse two{{{"video", {"is too large", "is not a video"}}, {"jump_on", {"is blank"}}}};
    EXPECT_EQ(two.description(), "jump_on is blank\nvideo is too large\nvideo is not a video");
    EXPECT_EQ(ErrorResponse{}.description(), "");
}

// Lookup is case-sensitive, so "get" finds nothing. The enumerator delete_ carries an underscore
// because delete is a C++ keyword, but its raw name is plain DELETE.
TEST(HTTPMethod, FromRawNameIsExact) {
    EXPECT_EQ(httpMethodFromRaw("GET"), HTTPMethod::get);
    EXPECT_EQ(httpMethodFromRaw("get"), std::nullopt);
    EXPECT_EQ(httpMethodFromRaw("DELETE"), HTTPMethod::delete_);
    EXPECT_EQ(rawName(HTTPMethod::patch), "PATCH");
}

} // namespace

namespace {

TEST_F(APIClientTest, ResourceTimeOutLimitsTheWholeTransfer) {
    // A session whose whole-transfer limit comes before its idle limit.
    Dependencies::Override<SessionProviderKey> sessions(SessionProvider{[this](RequestTimeout) {
        // Ignores the class it is asked for, so the client's short_ does not bring its own 8 s
        // limit. At 10 s the idle limit of 30 s is still far off, which leaves the whole-transfer
        // limit as the one that can have fired.
        return std::make_shared<Session>(SessionTimeouts{30s, 10s}, clock, Session::Proxy::none);
    }});
    server.script("GET", "/slow", {WebReply::silent()});
    auto request = APIRequest::authorized(HTTPMethod::get, url("/slow"), "1234");
    APIClient<Echo> client(RequestTimeout::short_);
    auto task = client.fetch(request);
    ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", "/slow") == 1; }));
    clock->advance(10s);
    auto e = failure(std::move(task));
    EXPECT_EQ(e.underlying()->code, TransportError::Code::timedOut);
}

// Pins the idle and whole-transfer limits and the body limits of each class. The shifts are bytes:
// 1 << 20 is 1,048,576 and 8 << 20 is 8,388,608, so the short class accepts an eighth of what the
// others do.
TEST(SessionTimeouts, Classes) {
    EXPECT_EQ(timeoutsFor(RequestTimeout::short_).request, 8s);
    EXPECT_EQ(timeoutsFor(RequestTimeout::short_).resource, std::optional<std::chrono::milliseconds>(10s));
    EXPECT_EQ(timeoutsFor(RequestTimeout::regular).request, 30s);
    EXPECT_EQ(timeoutsFor(RequestTimeout::regular).resource, std::optional<std::chrono::milliseconds>(300s));
    EXPECT_EQ(timeoutsFor(RequestTimeout::long_).request, 120s);
    EXPECT_EQ(timeoutsFor(RequestTimeout::long_).resource, std::optional<std::chrono::milliseconds>(3600s));
    EXPECT_EQ(bodyLimitFor(RequestTimeout::short_), 1 << 20);
    EXPECT_EQ(bodyLimitFor(RequestTimeout::regular), 8 << 20);
    EXPECT_EQ(bodyLimitFor(RequestTimeout::long_), 8 << 20);
}

} // namespace

namespace {

// A refused key is announced (for the window to say once); other answers and requests without the key are not.
TEST_F(APIClientTest, ARefusedKeyIsAnnounced) {
    std::vector<int> refused;
    auto observer = TYObserver::make(std::string(AccountVM::apiKeyRefused), nullptr, [&](const Notification& n) {
        refused.push_back(n.userInfo->value(QStringLiteral("status")).toInt());
    });
    struct Case {
        int status;
        bool withKey;
    };
    // The list varies one thing at a time: 500 with the key shows that the status matters, and 403
    // without it shows that the key matters.
    for (const auto& c : {Case{401, true}, Case{403, true}, Case{500, true}, Case{403, false}}) {
        SCOPED_TRACE(c.status);
        server.script("GET", "/echo", {WebReply::json(c.status, {{"error", "no"}})});
        auto request = c.withKey ? APIRequest::authorized(HTTPMethod::get, url("/echo"), "1234")
                                 : APIRequest::json(HTTPMethod::get, url("/echo"));
        EXPECT_THROW(test::run(APIClient<Echo>(RequestTimeout::regular).fetch(request)), APIError);
        // Lets queued notifications be delivered before the next case, which also gives an
        // unwanted one time to show up.
        for (int i = 0; i < 5; ++i)
            test::processEvents();
    }
    // The exact list proves one announcement per refusal, in the order of the requests.
    EXPECT_EQ(refused, (std::vector<int>{401, 403}));
}

} // namespace
