/*
 * Reading and writing meet at the camel-case field name. JsonReader indexes an object's members
 * once in its constructor, find treats missing and null alike, and the json... functions below
 * turn the value found into a C++ type or throw DecodingError. JsonWriter goes the other way,
 * passing field names through camelToSnake and dates through dateValue. The two key functions must
 * stay each other's inverse for the field names in use, or a record written under a snake-case
 * coding can't be read back.
 */
#include "VLMAPI/JsonCoding.h"

#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/DateHelpers.h"
#include "TYHelpers/ShownText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace vlm {

namespace {
// 31 years with 8 leap days: 11323 days of 86400 seconds. Added when reading a 2001-based date,
// subtracted when writing one.
constexpr double kSeconds1970To2001 = 978307200.0;
}

std::string snakeToCamel(const std::string& key) {
    if (key.empty())
        return key;
    auto first = key.find_first_not_of('_');
    if (first == std::string::npos)
        return key;
    // For _jump_on_ this gives leading "_", core "jump_on" and trailing "_", so the result is
    // _jumpOn_. A key made of underscores alone has already returned above.
    auto last = key.find_last_not_of('_');
    std::string leading = key.substr(0, first);
    std::string trailing = key.substr(last + 1);
    std::string core = key.substr(first, last - first + 1);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= core.size()) {
        auto us = core.find('_', start);
        // A missing underscore counts as one just past the end, so the last piece is still taken
        // and start then passes core.size(), which ends the loop. A doubled underscore yields an
        // empty piece, which is dropped: jump__on becomes jumpOn.
        if (us == std::string::npos)
            us = core.size();
        if (us > start)
            pieces.push_back(core.substr(start, us - start));
        start = us + 1;
    }
    // Must return before the lower-casing below, which would turn a key that is already jumpOn
    // into jumpon.
    if (pieces.size() <= 1)
        return key;
    std::string out = leading;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string p = pieces[i];
        for (auto& ch : p)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (i > 0 && !p.empty())
            p[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        out += p;
    }
    return out + trailing;
}

std::string camelToSnake(const std::string& name) {
    std::string out;
    for (char ch : name) {
        // Every capital starts a new piece, so packageURL becomes package_u_r_l, which
        // snakeToCamel joins to packageURL again. A capital in first place gets no underscore.
        if (std::isupper(static_cast<unsigned char>(ch))) {
            if (!out.empty())
                out.push_back('_');
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

double secondsSince1970(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

Date dateFromSecondsSince1970(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::string iso8601(Date date) {
    // Rounds down, not toward zero: half a second before 1970 gives 23:59:59 of the day before,
    // where truncation would give midnight of 1970 itself.
    auto t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::optional<Date> dateFromIso8601(const std::string& text) {
    int y, mo, d, h, mi, s;
    char z = 0;
    int consumed = 0;
    // %n isn't counted in the result, hence 7 for six numbers and the letter. Comparing consumed
    // with the size refuses text after the Z, and a fraction such as 00.5Z fails because the
    // letter read is then a point.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &h, &mi, &s, &z, &consumed) != 7 ||
        z != 'Z' || static_cast<std::size_t>(consumed) != text.size())
        return std::nullopt;
    return utcDate(y, mo, d, h, mi, s);
}

std::optional<QUuid> uuidFromText(const std::string& text) { return vlm::json::uuidOfText(text); }

std::string uuidText(const QUuid& uuid) {
    // Written by hand: through QString (and its upper-casing) it was three allocations, for every project
    // folder named at start-up.
    static constexpr char digits[] = "0123456789ABCDEF";
    // Filled with hyphens first: 32 digits and 4 hyphens. put writes only digits and steps over
    // one place after its group, leaving the hyphen there; after the last group that step goes
    // past the end, but nothing is written.
    std::string text(36, '-');
    std::size_t at = 0;
    auto put = [&](std::uint64_t value, int count) {
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
            text[at++] = digits[(value >> shift) & 0xF];
        ++at; // the hyphen
    };
    put(uuid.data1, 8);
    put(uuid.data2, 4);
    put(uuid.data3, 4);
    // The fourth group is the first two bytes of data4; the other six form the last group, 48
    // bits, which is why put takes a 64-bit value.
    put(std::uint64_t(uuid.data4[0]) << 8 | uuid.data4[1], 4);
    std::uint64_t node = 0;
    for (int i = 2; i < 8; ++i)
        node = node << 8 | uuid.data4[i];
    put(node, 12);
    return text;
}

// Under either key style the reader holds pointers into value, not copies, so value must outlive
// the reader and stay unmodified while it is used.
JsonReader::JsonReader(const nlohmann::json& value, JsonCoding coding, std::string context)
    : m_coding(coding), m_context(std::move(context)) {
    if (!value.is_object())
        throw DecodingError("Expected an object" + (m_context.empty() ? std::string() : " for " + m_context));
    // Keys as they stand are looked up in the object itself: a map of its members would be one allocation
    // per member, for every record of every project loaded.
    if (m_coding.keys == KeyStyle::asIs) {
        m_object = &value;
        return;
    }
    for (auto it = value.begin(); it != value.end(); ++it)
        m_members[snakeToCamel(it.key())] = &it.value();
}

const nlohmann::json* JsonReader::find(const std::string& field) const {
    if (m_object) {
        const auto it = m_object->find(field);
        if (it == m_object->end() || it->is_null())
            return nullptr;
        return &*it;
    }
    auto it = m_members.find(field);
    if (it == m_members.end() || it->second->is_null())
        return nullptr;
    return it->second;
}

const nlohmann::json& JsonReader::requiredValue(const std::string& field) const {
    const auto* v = find(field);
    if (!v)
        throw DecodingError("No value for key \"" + field + "\"");
    return *v;
}

static_assert(JsonReader::maxOutsideTextBytes == text::maxShownTextBytes, "one bound for every shown text");

// The context and field, as in "Lesson: title", go along as the label of the text. A missing or
// mistyped member throws before any shortening.
std::string JsonReader::shownText(const std::string& field) const {
    return text::shownText(required<std::string>(field), m_context + ": " + field, maxOutsideTextBytes);
}

std::optional<std::string> JsonReader::optionalShownText(const std::string& field) const {
    // Only absence reads as empty; a member of the wrong type still throws, unlike with lenient.
    if (!find(field))
        return std::nullopt;
    return shownText(field);
}

std::string JsonReader::fmt(const std::string& a, const std::string& b, const std::string& c) {
    return a + b + c;
}

std::string JsonWriter::key(const std::string& field) const {
    return m_coding.keys == KeyStyle::snakeCase ? camelToSnake(field) : field;
}

// The two numeric forms keep fractions of a second; the ISO form drops them, so a date sent that
// way comes back rounded down.
nlohmann::json JsonWriter::dateValue(Date date) const {
    switch (m_coding.dates) {
    case DateStyle::secondsSince1970:
        return secondsSince1970(date);
    case DateStyle::secondsSince2001:
        return secondsSince1970(date) - kSeconds1970To2001;
    case DateStyle::iso8601:
        return iso8601(date);
    }
    return nullptr;
}

void JsonWriter::setDate(const std::string& field, Date date) { set(field, dateValue(date)); }

bool jsonBool(const nlohmann::json& v, const std::string& field) {
    if (!v.is_boolean())
        throw DecodingError("Expected a Boolean for key \"" + field + "\"");
    return v.get<bool>();
}

std::int64_t jsonInt(const nlohmann::json& v, const std::string& field) {
    if (v.is_number_integer()) {
        // is_number_integer holds for unsigned values too, and those above the signed maximum
        // would turn negative in the conversion below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodingError("Number out of range for key \"" + field + "\"");
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Whole floats pass, so 3.0 reads as 3 and 3.5 is refused. The bound is 2 to the 63rd: its
        // negative fits an int64 and is allowed, while the positive one is one too large, hence
        // the strict comparison.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    throw DecodingError("Expected an integer for key \"" + field + "\"");
}

double jsonDouble(const nlohmann::json& v, const std::string& field) {
    if (!v.is_number())
        throw DecodingError("Expected a number for key \"" + field + "\"");
    return v.get<double>();
}

std::string jsonString(const nlohmann::json& v, const std::string& field) {
    if (!v.is_string())
        throw DecodingError("Expected a string for key \"" + field + "\"");
    return v.get<std::string>();
}

Date jsonDate(const nlohmann::json& v, DateStyle style, const std::string& field) {
    switch (style) {
    case DateStyle::secondsSince1970:
        return dateFromSecondsSince1970(jsonDouble(v, field));
    case DateStyle::secondsSince2001:
        return dateFromSecondsSince1970(jsonDouble(v, field) + kSeconds1970To2001);
    case DateStyle::iso8601: {
        auto d = dateFromIso8601(jsonString(v, field));
        if (!d)
            throw DecodingError("Expected date string to be ISO8601-formatted for key \"" + field + "\"");
        return *d;
    }
    }
    throw DecodingError("Unknown date style");
}

QUuid jsonUuid(const nlohmann::json& v, const std::string& field) {
    auto u = uuidFromText(jsonString(v, field));
    if (!u)
        throw DecodingError("Attempted to decode UUID from invalid UUID string for key \"" + field + "\"");
    return *u;
}

QUrl jsonUrl(const nlohmann::json& v, const std::string& field) {
    // Strict mode keeps Qt from repairing malformed text, so a bad URL fails here instead of being
    // silently altered.
    QUrl url(QString::fromStdString(jsonString(v, field)), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        throw DecodingError("Invalid URL string for key \"" + field + "\"");
    return url;
}

} // namespace vlm
