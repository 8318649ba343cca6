/*
 * Takes message text through the two stages every frame passes: XPCFrame::parse turns bytes into
 * JSON, then XPCFrame::read turns that JSON into a typed frame. The tables cover well-formed
 * frames, well-formed JSON whose members have the wrong type, and text that parse itself must
 * refuse. Either stage reports refusal with an empty optional, so the tests on wrong members call
 * parse separately to show which stage said no.
 */
#include "Platform/XPC/XPCFrame.h"

#include <gtest/gtest.h>

using namespace vlm;
using nlohmann::json;

namespace {

// Folds a refusal by either stage into nullopt; a test that must tell them apart has to call parse
// itself.
std::optional<XPCFrame> readText(const std::string& text) {
    auto parsed = XPCFrame::parse(text.data(), text.size());
    if (!parsed)
        return std::nullopt;
    return XPCFrame::read(std::move(*parsed));
}

} // namespace

TEST(XPCFrame, ReadsEachKindOfWellFormedFrame) {
    struct Case {
        const char* text;
        XPCFrame::Type type;
        std::uint64_t id;
        const char* op;
        json args;
    };
    // Absent members get defaults: a send without an id reads as 0, and missing args as an empty
    // array. A listener's "endpoint" arrives in id. The reply's id is 2^64 - 1, the largest that
    // fits, so it must survive without rounding.
    const Case cases[] = {
        {R"({"t":"call","id":7,"op":"a:","args":[1]})", XPCFrame::Type::call, 7, "a:", json::array({1})},
        {R"({"t":"send","op":"b:","args":[]})", XPCFrame::Type::send, 0, "b:", json::array()},
        {R"({"t":"send","op":"b:"})", XPCFrame::Type::send, 0, "b:", json::array()},
        {R"({"t":"reply","id":18446744073709551615,"args":[null]})", XPCFrame::Type::reply, 18446744073709551615ull, "",
         json::array({nullptr})},
        {R"({"t":"reject","id":3,"op":"c:","error":{"type":"error"}})", XPCFrame::Type::reject, 3, "c:", json::array()},
        {R"({"t":"reject","id":3})", XPCFrame::Type::reject, 3, "", json::array()},
        {R"({"t":"listener","endpoint":9,"op":"reportProgress:","args":[{"type":"float","value":0.5}]})",
         XPCFrame::Type::listener, 9, "reportProgress:", json::array({{{"type", "float"}, {"value", 0.5}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto frame = readText(c.text);
        // Has to stop the test, since the lines below dereference the optional.
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->type, c.type);
        EXPECT_EQ(frame->id, c.id);
        EXPECT_EQ(frame->op, c.op);
        EXPECT_EQ(frame->args, c.args);
    }
    EXPECT_EQ(readText(R"({"t":"reject","id":3,"error":{"type":"error"}})")->error, json({{"type", "error"}}));
}

TEST(XPCFrame, RefusesMembersOfTheWrongType) {
    // The id must be an unsigned integer. 18446744073709551616 is one past the 64-bit maximum, so
    // the JSON library reads it as floating point, and it reads -0 as a signed integer.
    const char* const cases[] = {
        R"({"t":1})",
        R"({"t":null,"id":1})",
        R"({"id":1,"op":"x"})",
        R"({"t":"what","id":1})",
        R"({"t":"call","id":"7","op":"x","args":[]})",
        R"({"t":"call","id":-7,"op":"x","args":[]})",
        R"({"t":"call","id":-0,"op":"x","args":[]})",
        R"({"t":"call","id":18446744073709551616,"op":"x","args":[]})",
        R"({"t":"call","id":7.5,"op":"x","args":[]})",
        R"({"t":"call","op":"x","args":[]})",
        R"({"t":"call","id":7,"op":5,"args":[]})",
        R"({"t":"call","id":7,"args":[]})",
        R"({"t":"call","id":7,"op":"x","args":{"0":1}})",
        R"({"t":"send","op":["x"]})",
        R"({"t":"send","op":"x","args":"[]"})",
        R"({"t":"reply","id":true,"args":[]})",
        R"({"t":"reply","args":[]})",
        R"({"t":"reject","id":1,"op":{}})",
        R"({"t":"listener","endpoint":"42","op":"reportProgress:","args":[]})",
        R"({"t":"listener","endpoint":42,"op":7,"args":[]})",
        R"({"t":"listener","op":"reportProgress:","args":[]})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // Parsing must succeed here, or the refusal below could come from bad syntax instead of a
        // wrong member.
        EXPECT_TRUE(XPCFrame::parse(text, std::strlen(text)));
        EXPECT_FALSE(readText(text));
    }
}

TEST(XPCFrame, ParsesOnlyObjectsWithinTheDepthLimit) {
    // The outer object counts as one level, so nest(3) holds two nested arrays. The depth must be
    // at least 1, because depth - 1 is unsigned and would wrap.
    const auto nest = [](std::size_t depth) {
        return R"({"t":"send","op":"x","args":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    struct Case {
        std::string text;
        bool parses;
    };
    // The first two rows pin the limit from both sides.
    const Case cases[] = {
        {nest(XPCFrame::maxDepth), true},
        {nest(XPCFrame::maxDepth + 1), false},
        {nest(1'000'000), false},
        {std::string(200'000, '{'), false},
        {"[1,2]", false},
        {"\"text\"", false},
        {"{\"t\":\"send\"", false},
        {"{\"t\":\"send\"} trailing", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The deepest row is about two million characters long, so the trace shows just its start.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(XPCFrame::parse(c.text.data(), c.text.size()).has_value(), c.parses);
    }
}
