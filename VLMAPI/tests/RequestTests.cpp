/*
 * Pins down the requests the builders produce: method, headers in order, time-out and body. Each
 * test builds a request and inspects what urlRequest() returns, without a server. JSON bodies are
 * parsed before comparison, so member order is free, while multipart bodies are compared byte for
 * byte around the boundary taken from the request itself.
 */
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Lesson.h"
#include "VLMAPI/MultipartAPIRequest.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace vlm;

namespace {

const QUrl kUrl("http://127.0.0.1:3000/api/f1/jumps");

struct Body {
    std::string jumpOn;
    std::optional<std::string> mobile;
    Date when;
    // The names are given in camel case and expected in snake case in the body, so the conversion
    // is the coding's work; an empty mobile must leave no member.
    nlohmann::json toJson(const JsonCoding& coding) const {
        JsonWriter w(coding);
        w.set("jumpOn", jumpOn);
        w.setOptional("mobile", mobile);
        w.setDate("createdAt", when);
        return w.take();
    }
};

std::string text(const QByteArray& bytes) { return bytes.toStdString(); }

TEST(BaseAPIRequest, TokenHeader) {
    EXPECT_TRUE(BaseAPIRequest(HTTPMethod::get, kUrl, std::nullopt).urlRequest().headers.empty());
    // An empty token differs from no token: it still gives an Authorization header, with an empty
    // value.
    auto withEmpty = BaseAPIRequest(HTTPMethod::get, kUrl, std::string()).urlRequest();
    EXPECT_EQ(withEmpty.headers, (std::vector<HTTPHeader>{{"Authorization", ""}}));
    auto r = BaseAPIRequest(HTTPMethod::delete_, kUrl, std::string("1234")).urlRequest();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.timeout, std::chrono::seconds(60));
    EXPECT_FALSE(r.body.has_value());
}

// Field names match whatever their case. The first spelling and position are kept, and the values
// are joined without a space: Accept and accept give one Accept with a/b,c/d.
TEST(BaseAPIRequest, SameFieldTwiceIsJoinedWithAComma) {
    BaseAPIRequest request(HTTPMethod::get, kUrl, {{"Accept", "a/b"}, {"X-One", "1"}, {"accept", "c/d"}}, std::nullopt);
    auto r = request.urlRequest();
    EXPECT_EQ(r.headers, (std::vector<HTTPHeader>{{"Accept", "a/b,c/d"}, {"X-One", "1"}}));
}

TEST(APIRequest, JsonFormsCarryTheirHeadersInOrder) {
    Body body{"2024-05-01", std::nullopt, dateFromSecondsSince1970(1714564800)};
    auto r = APIRequest::withBody(HTTPMethod::post, kUrl, "1234", body).urlRequest();
    EXPECT_EQ(r.headers, (std::vector<HTTPHeader>{{"Authorization", "1234"}, {"Content-type", "application/json"}}));
    // Requests write dates as UTC text: 1714564800 seconds becomes 2024-05-01T12:00:00Z.
    EXPECT_EQ(nlohmann::json::parse(text(*r.body)),
              (nlohmann::json{{"jump_on", "2024-05-01"}, {"created_at", "2024-05-01T12:00:00Z"}}));

    // The content type is set even when there is no body.
    auto get = APIRequest::authorized(HTTPMethod::get, kUrl, "1234").urlRequest();
    EXPECT_FALSE(get.body.has_value());
    EXPECT_EQ(get.value("Content-type"), "application/json");

    auto anonymous = APIRequest::json(HTTPMethod::get, kUrl).urlRequest();
    EXPECT_EQ(anonymous.headers, (std::vector<HTTPHeader>{{"Content-type", "application/json"}}));
}

TEST(APIRequest, NumbersThatAreNotFiniteCannotBeWritten) {
    EXPECT_THROW(APIRequest::json(HTTPMethod::post, kUrl, nlohmann::json{{"seconds", std::nan("")}}), EncodingError);
    // The infinity sits inside an array, so checking top-level members alone would miss it.
    EXPECT_THROW(APIRequest::json(HTTPMethod::post, kUrl, nlohmann::json{{"a", {1.0, HUGE_VAL}}}), EncodingError);
}

TEST(KeyConversion, SnakeAndCamel) {
    struct Case {
        const char* snake;
        const char* camel;
    };
    // Underscores at either end stay, and a first word in capitals is lowered whole. The
    // conversion cannot always be undone: double__under becomes doubleUnder, which has lost an
    // underscore.
    for (auto c : {Case{"jump_on", "jumpOn"}, Case{"id", "id"}, Case{"_leading_key", "_leadingKey"},
                   Case{"trailing_", "trailing_"}, Case{"double__under", "doubleUnder"}, Case{"URL_path", "urlPath"},
                   Case{"expect_manual_stills", "expectManualStills"}}) {
        SCOPED_TRACE(c.snake);
        EXPECT_EQ(snakeToCamel(c.snake), c.camel);
    }
    EXPECT_EQ(camelToSnake("merchStoreExample"), "merch_store_example");
    EXPECT_EQ(camelToSnake("underlayX"), "underlay_x");
    // Text already in snake case must pass unchanged, so converting a key twice does no harm.
    EXPECT_EQ(camelToSnake("render_source"), "render_source");
    EXPECT_EQ(camelToSnake("blurhash"), "blurhash");
}

struct TwoFields final : MultipartEncodable {
    void encode(MultipartAPIRequest& r) const override {
        r.addTextField("lesson[title]", "Zoë");
        // The six bytes include a line break and a control character, to show that file content is
        // copied without translation.
        r.addFileField("lesson[package]", "package.zip", QByteArray("PK\r\n\x01\n", 6), "application/zip");
    }
};

struct Nothing final : MultipartEncodable {
    void encode(MultipartAPIRequest&) const override {}
};

TEST(MultipartAPIRequest, ExactBytes) {
    MultipartAPIRequest request(HTTPMethod::post, kUrl, "1234", TwoFields());
    const auto& b = request.boundary();
    // The boundary is an upper-case UUID, 36 characters long.
    EXPECT_TRUE(std::regex_match(b, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << b;
    auto r = request.urlRequest();
    EXPECT_EQ(r.headers, (std::vector<HTTPHeader>{{"Authorization", "1234"},
                                                  {"Content-Type", "multipart/form-data; boundary=" + b}}));
    // A text part names its charset and transfer encoding, a file part only its type. The ë must
    // arrive as its two UTF-8 bytes, C3 AB, and no line break follows the closing delimiter.
    std::string expected = "--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"lesson[title]\"\r\n"
                           "Content-Type: text/plain; charset=UTF-8\r\n"
                           "Content-Transfer-Encoding: 8bit\r\n"
                           "\r\n"
                           "Zo\xC3\xAB\r\n"
                           "--" + b + "\r\n" +
                           "Content-Disposition: form-data; name=\"lesson[package]\"; filename=\"package.zip\"\r\n"
                           "Content-Type: application/zip\r\n"
                           "\r\n" +
                           std::string("PK\r\n\x01\n", 6) + "\r\n" + "--" + b + "--";
    EXPECT_EQ(text(*r.body), expected);
    // Finished once: reading it again adds nothing.
    EXPECT_EQ(text(*request.urlRequest().body), expected);
}

TEST(MultipartAPIRequest, EmptyFormIsTheClosingDelimiterAndBoundariesDiffer) {
    MultipartAPIRequest first(HTTPMethod::post, kUrl, "1234", Nothing());
    MultipartAPIRequest second(HTTPMethod::post, kUrl, "1234", Nothing());
    EXPECT_NE(first.boundary(), second.boundary());
    auto body = *first.urlRequest().body;
    // Two hyphens, the 36-character boundary and two more hyphens make 40 bytes.
    EXPECT_EQ(body.size(), 40);
    EXPECT_EQ(text(body), "--" + first.boundary() + "--");
}

TEST(LessonParams, PartsInOrderAndMissingPackageFails) {
    test::TempDir dir;
    auto package = dir / "package.zip";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // LessonParams needs it.
    std::ofstream(package) << "zip";
    MultipartAPIRequest untitled(HTTPMethod::post, kUrl, "1234", LessonParams(std::nullopt, Lesson::Kind::thumbnails, package));
    auto body = text(*untitled.urlRequest().body);
    auto b = untitled.boundary();
    // Position 0 proves that the kind comes first, so a missing title leaves no empty part.
    EXPECT_EQ(body.find("--" + b + "\r\nContent-Disposition: form-data; name=\"lesson[kind]\""), 0u);
    EXPECT_NE(body.find("\r\n\r\nthumbnails\r\n"), std::string::npos);
    // The file name is the last path component only; the temporary directory must not appear.
    EXPECT_NE(body.find("name=\"lesson[package]\"; filename=\"package.zip\"\r\nContent-Type: application/zip\r\n\r\nzip\r\n"),
              std::string::npos);
    // The package is needed while the request is constructed, so a missing file throws there and
    // not in urlRequest().
    EXPECT_THROW(MultipartAPIRequest(HTTPMethod::post, kUrl, "1234", LessonParams("T", Lesson::Kind::project, dir / "missing.zip")),
                 std::filesystem::filesystem_error);
}

} // namespace
