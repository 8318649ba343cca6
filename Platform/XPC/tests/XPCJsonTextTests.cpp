/*
 * Holds jsonText to the output of nlohmann's own dump, byte for byte. The expected text is
 * computed at run time, compact (-1) and with non-ASCII characters left unescaped (false). Invalid
 * UTF-8 has its own test because there the error handler decides the result, and the append
 * functions are checked on a string that already has content.
 */
#include "Platform/XPC/XPCJsonText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vlm;
using nlohmann::json;

namespace {

// On valid UTF-8 the handler must make no difference to the text.
const json::error_handler_t handlers[] = {json::error_handler_t::strict, json::error_handler_t::replace,
                                          json::error_handler_t::ignore};

} // namespace

TEST(XPCJsonText, WritesTheBytesDumpWrites) {
    // The string with an embedded NUL needs its explicit length of 21; as a plain literal it would
    // end after "nul ". NaN has no JSON form and dump writes it as null.
    const json cases[] = {
        json::object(),
        json::array(),
        nullptr,
        true,
        false,
        0,
        -1,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(),
        0.5,
        -0.0,
        1e300,
        std::numeric_limits<double>::quiet_NaN(),
        "",
        "plain /path/with spaces~",
        "quote \" backslash \\ slash / tab \t newline \n return \r feed \f back \b",
        std::string("nul \0 unit \x1f delete \x7f", 21),
        "ünïcode → 🪂",
        json::binary({1, 2, 3}),
        {{"t", "call"}, {"id", 7}, {"op", "fetch:\"x\""}, {"args", {{{"type", "string"}, {"value", "a\nb"}}, nullptr, 1.25}}},
        {{"z", json::object()}, {"a", json::array({json::array(), json::object()})}, {"é", "key not ASCII"}},
    };
    for (const auto& value : cases) {
        for (const auto handler : handlers) {
            SCOPED_TRACE(value.dump(-1, ' ', true, json::error_handler_t::replace));
            EXPECT_EQ(jsonText(value, handler), value.dump(-1, ' ', false, handler));
        }
    }
}

TEST(XPCJsonText, InvalidUtf8IsReplacedDroppedOrRefusedAsDumpDoes) {
    // The second case stops after two bytes of a three-byte character. The third puts the bad byte
    // in a key, which must be handled like a value.
    const json cases[] = {
        "broken \xff byte",
        "cut \xe2\x82",
        {{"key \xc3", "value"}},
        json::array({"ok", "\xfe\xfe"}),
    };
    for (const auto& value : cases) {
        // Replaces bad bytes and escapes non-ASCII, so building the trace cannot throw.
        SCOPED_TRACE(value.dump(-1, ' ', true, json::error_handler_t::replace));
        EXPECT_EQ(jsonText(value, json::error_handler_t::replace), value.dump(-1, ' ', false, json::error_handler_t::replace));
        EXPECT_EQ(jsonText(value, json::error_handler_t::ignore), value.dump(-1, ' ', false, json::error_handler_t::ignore));
        // Called without a handler, jsonText must refuse as strict does.
        EXPECT_THROW(jsonText(value), json::type_error);
    }
}

TEST(XPCJsonText, AppendsBehindWhatIsThere) {
    std::string out = "prefix";
    appendJsonText(out, json{{"a", 1}});
    appendJsonString(out, "b\"");
    EXPECT_EQ(out, R"(prefix{"a":1}"b\"")");
}
