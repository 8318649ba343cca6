#include "TYHelpers/FastJSON.h"

#include <simdjson.h>

#include <cstring>
#include <limits>

namespace vlm::json {

namespace {

using Json = nlohmann::json;

// In valid JSON a number "-0" is followed by what ends a number or by nothing: without such a "-0" anywhere,
// inside strings or not, there is no minus-zero integer. One pass over the hyphens, where the scan below goes
// string by string through the whole text.
bool mayHoldMinusZeroInteger(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; (p = static_cast<const char*>(std::memchr(p, '-', std::size_t(end - p)))); ++p) {
        if (end - p < 2 || p[1] != '0')
            continue;
        if (end - p == 2)
            return true;
        switch (p[2]) {
        case ',': case '}': case ']': case ' ': case '\t': case '\n': case '\r':
            return true;
        default:
            break;
        }
    }
    return false;
}

// "-0" is a signed integer to nlohmann but not told from "0" here. Only numbers are looked at: the text is
// valid JSON (the SIMD parser took it), so a string ends at the first quote not escaped by a backslash. (A
// hyphen followed by a zero inside a string, as in many UUIDs, must not send the document down the slow
// path.)
bool hasMinusZeroInteger(std::string_view text) {
    if (!mayHoldMinusZeroInteger(text))
        return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* quote = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
        const char* const stop = quote ? quote : end;
        for (const char* minus = p;
             (minus = static_cast<const char*>(std::memchr(minus, '-', std::size_t(stop - minus))));
             ++minus) {
            if (stop - minus < 2 || minus[1] != '0')
                continue;
            const char next = stop - minus > 2 ? minus[2] : ' ';
            if (!(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E')
                return true;
        }
        if (!quote)
            return false;
        // To the closing quote: the first one after an even number of backslashes.
        for (p = quote + 1;; ++p) {
            p = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
            if (!p)
                return false;
            const char* escape = p;
            while (escape > quote + 1 && escape[-1] == '\\')
                --escape;
            if ((p - escape) % 2 == 0)
                break;
        }
        ++p;
    }
    return false;
}

// Recursion is bounded by the parser's depth limit (a deeper document is an error, handled by the fallback) and
// by maxDepth: a container nested deeper is not converted and marks the result too deep.
struct Converter {
    std::size_t maxDepth = std::numeric_limits<std::size_t>::max();
    bool tooDeep = false;

    Json convert(simdjson::dom::element element, std::size_t depth = 0);
};

Json Converter::convert(simdjson::dom::element element, std::size_t depth) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::ARRAY: {
        if (depth >= maxDepth) {
            tooDeep = true;
            break;
        }
        Json result(Json::value_t::array);
        auto& items = result.get_ref<Json::array_t&>();
        const simdjson::dom::array array = element.get_array().value_unsafe();
        items.reserve(array.size());
        for (const auto item : array)
            items.push_back(convert(item, depth + 1));
        return result;
    }
    case Type::OBJECT: {
        if (depth >= maxDepth) {
            tooDeep = true;
            break;
        }
        Json result(Json::value_t::object);
        auto& members = result.get_ref<Json::object_t&>();
        // A repeated key keeps its last value, as nlohmann's parser does.
        const simdjson::dom::object object = element.get_object().value_unsafe();
        for (const auto [key, value] : object)
            members.insert_or_assign(std::string(key), convert(value, depth + 1));
        return result;
    }
    case Type::INT64: {
        const std::int64_t value = element.get_int64().value_unsafe();
        // nlohmann keeps every integer without a minus sign unsigned.
        if (value >= 0)
            return static_cast<std::uint64_t>(value);
        return value;
    }
    case Type::UINT64:
        return element.get_uint64().value_unsafe();
    case Type::DOUBLE:
        return element.get_double().value_unsafe();
    case Type::STRING:
        return std::string(element.get_string().value_unsafe());
    case Type::BOOL:
        return element.get_bool().value_unsafe();
    case Type::NULL_VALUE:
        break;
    }
    return nullptr;
}

} // namespace

static_assert(kFastPadding >= simdjson::SIMDJSON_PADDING);

namespace {

// `text` is followed by the parser's padding.
bool readPadded(std::string_view text, const std::function<void(const simdjson::dom::element&)>& read) {
    // One parser per thread: it keeps its buffers between documents.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), false).get(root) != simdjson::SUCCESS || hasMinusZeroInteger(text))
        return false;
    read(root);
    return true;
}

} // namespace

bool withFastElement(std::string_view text, const std::function<void(const simdjson::dom::element&)>& read) {
    const simdjson::padded_string padded(text);
    return readPadded(std::string_view(padded.data(), padded.size()), read);
}

bool withFastElementPadded(std::string_view text, const std::function<void(const simdjson::dom::element&)>& read) {
    return readPadded(text, read);
}

Json fromElement(const simdjson::dom::element& element) {
    return Converter().convert(element);
}

std::optional<Json> tryParseFast(std::string_view text) {
    std::optional<Json> result;
    withFastElement(text, [&](const simdjson::dom::element& root) { result = Converter().convert(root); });
    return result;
}

std::optional<Json> tryParseFast(std::string_view text, std::size_t maxDepth) {
    std::optional<Json> result;
    withFastElement(text, [&](const simdjson::dom::element& root) {
        Converter converter{maxDepth};
        Json value = converter.convert(root);
        if (!converter.tooDeep)
            result = std::move(value);
    });
    return result;
}

Json parseFast(std::string_view text) {
    if (auto fast = tryParseFast(text))
        return std::move(*fast);
    return Json::parse(text);
}

} // namespace vlm::json
