/*
 * Turns received bytes into a checked frame in two steps. parse() produces a JSON object whose
 * nesting stays within maxDepth, and read() picks the members that the frame's "t" calls for and
 * moves them into an XPCFrame. Both answer nothing for input they refuse, so a caller never sees a
 * half-filled frame.
 */
#include "Platform/XPC/XPCFrame.h"

#include "TYHelpers/FastJSON.h"

namespace vlm {

namespace {

using Json = nlohmann::json;

// The DOM builder with a nesting count: parsing stops at the first container past the limit.
class DepthLimitedBuilder {
public:
    // The false turns off exceptions in the DOM builder: it records an error, which failed() then
    // reports.
    explicit DepthLimitedBuilder(Json& result) : m_dom(result, false) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return m_dom.number_float(value, text); }
    bool string(Json::string_t& value) { return m_dom.string(value); }
    bool binary(Json::binary_t& value) { return m_dom.binary(value); }
    // enter() comes first, so a container past the limit is never built; returning false makes the
    // parser stop.
    bool start_object(std::size_t elements) { return enter() && m_dom.start_object(elements); }
    bool key(Json::string_t& value) { return m_dom.key(value); }
    bool end_object() {
        // Undoes the count of the matching start, so depth measures nesting and not the number of
        // containers: [[],[]] peaks at 2.
        --m_depth;
        return m_dom.end_object();
    }
    bool start_array(std::size_t elements) { return enter() && m_dom.start_array(elements); }
    bool end_array() {
        --m_depth;
        return m_dom.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        m_failed = true;
        return m_dom.parse_error(position, token, e);
    }
    bool failed() const { return m_failed || m_dom.is_errored(); }

private:
    bool enter() {
        // Counted before the comparison, so exactly maxDepth levels pass and one more fails.
        if (++m_depth > XPCFrame::maxDepth) {
            m_failed = true;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    std::size_t m_depth = 0;
    bool m_failed = false;
};

bool isId(const Json& value) {
    // nlohmann parses non-negative integers as unsigned, so 7 is an id while -7, 7.0 and "7" are
    // not.
    return value.is_number_unsigned();
}

// args is optional; when present it must be an array.
bool takeArgs(Json& json, Json& into) {
    auto it = json.find("args");
    if (it == json.end())
        return true;
    if (!it->is_array())
        return false;
    // Moved, not copied, so json no longer holds its arguments afterwards. Without the member,
    // into keeps what it had.
    into = std::move(*it);
    return true;
}

bool takeText(const Json& json, const char* key, std::string& into, bool required) {
    auto it = json.find(key);
    if (it == json.end())
        return !required;
    // Optional means that the text may be absent: a member of another kind fails even then.
    if (!it->is_string())
        return false;
    into = it->get_ref<const std::string&>();
    return true;
}

bool takeId(const Json& json, const char* key, std::uint64_t& into) {
    auto it = json.find(key);
    if (it == json.end() || !isId(*it))
        return false;
    into = it->get<std::uint64_t>();
    return true;
}

} // namespace

std::optional<Json> XPCFrame::parse(const char* data, std::size_t size) {
    // The SIMD parser first: nlohmann's reads a small frame several times slower. Whatever it does not take
    // (errors, nesting past the limit, numbers it reads otherwise) gets nlohmann's parse and its verdict.
    if (auto fast = json::tryParseFast(std::string_view(data, size), maxDepth)) {
        // Valid JSON that is not an object is refused at once, without a second parse.
        if (!fast->is_object())
            return std::nullopt;
        return fast;
    }
    Json result;
    DepthLimitedBuilder builder(result);
    // The last argument asks for strict parsing: anything but whitespace after the value, as in {}
    // 1, is an error.
    const bool complete = Json::sax_parse(data, data + size, &builder, nlohmann::detail::input_format_t::json, true);
    if (!complete || builder.failed() || !result.is_object())
        return std::nullopt;
    return result;
}

// Consumes json, as args and error are moved out of it. Members that a type does not use are
// ignored.
std::optional<XPCFrame> XPCFrame::read(Json&& json) {
    if (!json.is_object())
        return std::nullopt;
    auto t = json.find("t");
    if (t == json.end() || !t->is_string())
        return std::nullopt;
    const auto& type = t->get_ref<const std::string&>();
    XPCFrame frame;
    // Stays false for an unknown "t", which is therefore refused like a frame with bad members.
    bool ok = false;
    if (type == "call") {
        frame.type = Type::call;
        ok = takeId(json, "id", frame.id) && takeText(json, "op", frame.op, true) && takeArgs(json, frame.args);
    } else if (type == "send") {
        frame.type = Type::send;
        ok = takeText(json, "op", frame.op, true) && takeArgs(json, frame.args);
    } else if (type == "reply") {
        frame.type = Type::reply;
        ok = takeId(json, "id", frame.id) && takeArgs(json, frame.args);
    } else if (type == "reject") {
        frame.type = Type::reject;
        ok = takeId(json, "id", frame.id) && takeText(json, "op", frame.op, false);
        // Any JSON is accepted as the error here; its shape is checked when it is decoded.
        if (auto error = json.find("error"); ok && error != json.end())
            frame.error = std::move(*error);
    } else if (type == "listener") {
        frame.type = Type::listener;
        // The endpoint's id shares the field that holds the message id in other frames, so look at
        // type before using id.
        ok = takeId(json, "endpoint", frame.id) && takeText(json, "op", frame.op, true) && takeArgs(json, frame.args);
    }
    if (!ok)
        return std::nullopt;
    return frame;
}

} // namespace vlm
