#include "TYHelpers/FastJSON.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstring>
#include <string>

namespace vlm {
namespace {

using Json = nlohmann::json;

// Equal values and equal kinds all the way down (nlohmann's == calls 1u and 1 equal).
void expectSame(const Json& fast, const Json& slow, const std::string& where) {
    ASSERT_EQ(fast.type(), slow.type()) << where;
    if (fast.is_object()) {
        ASSERT_EQ(fast.size(), slow.size()) << where;
        for (auto it = slow.begin(); it != slow.end(); ++it) {
            ASSERT_TRUE(fast.contains(it.key())) << where << "." << it.key();
            expectSame(fast.at(it.key()), it.value(), where + "." + it.key());
        }
    } else if (fast.is_array()) {
        ASSERT_EQ(fast.size(), slow.size()) << where;
        for (std::size_t i = 0; i < slow.size(); ++i)
            expectSame(fast[i], slow[i], where + "[" + std::to_string(i) + "]");
    } else if (fast.is_number_float()) {
        // Bit for bit, so a negative zero is told from zero.
        const double a = fast.get<double>(), b = slow.get<double>();
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << where;
    } else {
        EXPECT_EQ(fast, slow) << where;
    }
}

TEST(FastJSON, ReadsEveryDocumentAsNlohmannDoes) {
    const char* documents[] = {
        R"({"id":"A1","version":2,"created":787520000.5,"approved":true,"favourite":false,"comment":null})",
        R"([0, 1, -1, 18446744073709551615, 9223372036854775807, -9223372036854775808, 9223372036854775808])",
        R"([1.0, 1e2, -0.0, -0, 0, 2.5e-308, 1.7976931348623157e308, 0.1, -12.75])",
        R"({"a":1,"a":2,"b":{"a":[1,{"a":3,"a":4}]}})",
        R"({"text":"caf\u00e9 \ud83e\ude82 \"quoted\" \\ \/ \n\t", "nul":"a\u0000b", "empty":"", "utf8":"Brücke"})",
        "\xEF\xBB\xBF{\"bom\":1}",
        R"(  {"nested":[[[[[]]]], {}, [{}]]}  )",
        R"("just a string")",
        R"(123456789012345678901234567890)",
        R"(-123456789012345678901234567890)",
        "42",
        "null",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        expectSame(json::parseFast(text), Json::parse(text), "$");
    }
    // The common documents do take the fast path.
    for (const char* text : {documents[0], documents[1], documents[3], documents[4], documents[6]})
        EXPECT_TRUE(json::tryParseFast(text).has_value()) << text;
}

TEST(FastJSON, FailsAsNlohmannFails) {
    const char* documents[] = {
        "",          "{",         "{\"a\":}",  "[1,]",      "{\"a\":1} x", "[1] [2]",     "\"\xFF\"",
        "tru",       "01",        "1.",        "[\"a\nb\"]", "{'a':1}",     "\"\\ud800\"", "[NaN]", "[1e400]",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        std::string slowError, fastError;
        try {
            const auto parsed = Json::parse(text);
            ADD_FAILURE() << "parsed: " << parsed.dump();
        } catch (const Json::exception& e) {
            slowError = e.what();
        }
        try {
            const auto parsed = json::parseFast(text);
            ADD_FAILURE() << "parsed fast: " << parsed.dump();
        } catch (const Json::exception& e) {
            fastError = e.what();
        }
        EXPECT_FALSE(slowError.empty());
        EXPECT_EQ(fastError, slowError);
    }
}

TEST(FastJSON, DeepNestingIsReadOrRefusedWithoutOverflow) {
    // Deeper than the fast parser goes: the document is still read, by the slow path.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    expectSame(json::parseFast(deep), Json::parse(deep), "$");
}

TEST(FastJSON, ANestingLimitRefusesOnlyContainersPastIt) {
    const auto nest = [](std::size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
    const struct {
        std::string text;
        std::size_t limit;
        bool fast;
    } cases[] = {
        {nest(3), 3, true},
        {nest(4), 3, false},
        {R"({"a":{"b":[1]}})", 3, true},
        {R"({"a":{"b":[[1]]}})", 3, false},
        {"7", 0, true},
        {"[]", 0, false},
        {"[-0]", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fast = json::tryParseFast(c.text, c.limit);
        ASSERT_EQ(fast.has_value(), c.fast);
        if (fast)
            expectSame(*fast, Json::parse(c.text), "$");
    }
}

TEST(FastJSON, OnlyAMinusZeroNumberTakesTheSlowPath) {
    const struct {
        const char* text;
        bool fast;
    } cases[] = {
        {R"({"id":"6A4C2E10-0A00-4000-8000-0000000000F1","n":[-0.5,-1,-10,-0e1,-0E1]})", true},
        {R"({"a":"\\\"-0A","b":"x\\","c":"-0"})", true},
        {R"({"a\"-0":"x\\","b":-0})", false},
        {R"(["-0",-0])", false},
        {R"([-0])", false},
        {R"({"a":-0})", false},
        {"-0", false},
        {"[-0 ]", false},
        {"[1,\n-0\r\n]", false},
        {"{\"a\":-0\t}", false},
        {R"({"a":"-0,","b":"-0}","c":"x-0]","d":"-0 x"})", true},
        {R"({"a":"2026-01-05","b":-0.0})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::tryParseFast(c.text).has_value(), c.fast);
        expectSame(json::parseFast(c.text), Json::parse(c.text), "$");
    }
}

TEST(FastJSON, ElementsAreOfferedExactlyWhereTheFastPathApplies) {
    const char* documents[] = {
        R"({"a":1,"a":[2,{"b":-3.5}],"c":"x"})",
        R"([18446744073709551615, -1, 0.5])",
        "42",
        R"({"z":-0})",
        "[1e400]",
        "{",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        int calls = 0;
        std::optional<Json> seen;
        const bool fast = json::withFastElement(text, [&](const simdjson::dom::element& root) {
            ++calls;
            seen = json::fromElement(root);
        });
        EXPECT_EQ(fast, json::tryParseFast(text).has_value());
        EXPECT_EQ(calls, fast ? 1 : 0);
        if (fast)
            expectSame(*seen, Json::parse(text), "$");
        // In place, from a buffer with the padding after the text (and other bytes in it).
        std::string buffer(text);
        const std::size_t length = buffer.size();
        buffer.append(json::kFastPadding, '}');
        std::optional<Json> inPlace;
        EXPECT_EQ(json::withFastElementPadded(std::string_view(buffer.data(), length),
                                              [&](const simdjson::dom::element& root) { inPlace = json::fromElement(root); }),
                  fast);
        ASSERT_EQ(inPlace.has_value(), fast);
        if (fast)
            expectSame(*inPlace, Json::parse(text), "$");
    }
}

} // namespace
} // namespace vlm
