// A web service that answers with what no real one should: huge, endless, trickling, echoing and odd bodies.
// The client must fail the call cleanly, keep its memory bounded and never log a credential.
#include "VLMAPI/LogRedaction.h"
#include "VLMAPI/tests/ClientTestFixture.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace std::chrono_literals;
using test::Echo;
using test::WebReply;

namespace {

class HostileReplyTest : public test::APIClientTest {};

std::string repeated(const std::string& piece, std::size_t size) {
    std::string out;
    while (out.size() < size)
        out += piece;
    return out;
}

// Bodies of 50 KB that a regular expression walks with one stack frame per character.
TEST_F(HostileReplyTest, FiftyKilobyteBodiesAreLoggedCutAndRedacted) {
    struct Case {
        const char* name;
        std::string body;
        const char* contentType;
        const char* mustShow;
    };
    std::vector<Case> cases{
        {"one long token", std::string(50000, 'A'), "text/plain", "[redacted]"},
        {"phone-like run", "+" + repeated("1 ", 50000), "text/plain", "[phone]"},
        {"address-like run", repeated("a.", 50000) + "@example.com", "text/plain", "a.a."},
        {"html page", "<html><body>" + repeated("<p>Service Unavailable</p>", 50000) + "</body></html>", "text/html",
         "Service Unavailable"},
        {"deep json", std::string(25000, '[') + std::string(25000, ']'), "application/json", "[[["},
        {"json with a long secret", R"({"token":")" + std::string(50000, '7') + R"("})", "application/json",
         R"({"token":"[redacted]")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        server.script("GET", "/big", {WebReply::text(503, c.body, c.contentType)});
        auto request = APIRequest::authorized(HTTPMethod::get, url("/big"), "1234");
        auto e = failure(APIClient<Echo>(RequestTimeout::regular).fetch(request));
        EXPECT_EQ(apiErrorStatusCode(e), 503);
        auto lines = log.texts(vlm::log::Error);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Request Failed: 503, ")) << lines[0].substr(0, 80);
        EXPECT_LT(lines[0].size(), kMaxLoggedBodyBytes + 100);
        EXPECT_NE(lines[0].find(c.mustShow), std::string::npos) << lines[0].substr(0, 200);
        EXPECT_NE(lines[0].find("more bytes)"), std::string::npos);
    }
}

TEST(LogRedaction, TextRules) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::string bundle(100, 'Q');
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
    EXPECT_EQ(out, "[redacted] [phone] [email]");
    EXPECT_EQ(bodyTextForLog(QByteArray::fromStdString(text)).size() < kMaxLoggedBodyBytes + 40, true);
}

TEST(LogRedaction, BodyText) {
    EXPECT_EQ(bodyTextForLog(QByteArray()), "");
    EXPECT_EQ(bodyTextForLog(QByteArray("\xff\xfe ok", 5)), "-");
    // Broken bytes far past the cut still make the body "not UTF-8".
    EXPECT_EQ(bodyTextForLog(QByteArray::fromStdString(std::string(10000, 'a') + "\xc3")), "-");
    EXPECT_EQ(bodyTextForLog(QByteArray("caf\xc3\xa9")), "caf\xc3\xa9");
    // A cut never splits a character.
    std::string accents = repeated("\xc3\xa9", 3000);
    auto cut = bodyTextForLog(QByteArray::fromStdString(accents));
    EXPECT_EQ(cut.substr(0, kMaxLoggedBodyBytes), accents.substr(0, kMaxLoggedBodyBytes));
    EXPECT_TRUE(cut.ends_with(" (" + std::to_string(accents.size() - kMaxLoggedBodyBytes) + " more bytes)"));
}

} // namespace
