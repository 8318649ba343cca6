/*
 * Reads single JSON values strictly and writes them in a form the readers take back. The readers
 * throw DecodeError with an empty path; the header's at() puts the member name in front as the
 * error passes through each level, using joinPath. The number writers throw EncodeError instead,
 * with the key in the message, as no path is gathered while writing.
 */
#include "RenderTypes/ModelJSON.h"

#include <charconv>

namespace vlm::json {

// An index attaches without a dot: "videoSteps" and "[2].clip" give "videoSteps[2].clip", while
// "clip" and "type" give "clip.type". An empty side adds nothing, so the innermost error leaves no
// trailing dot.
std::string joinPath(std::string_view parent, std::string_view child) {
    if (parent.empty())
        return std::string(child);
    if (child.empty())
        return std::string(parent);
    if (child.front() == '[')
        return std::string(parent) + std::string(child);
    return std::string(parent) + "." + std::string(child);
}

std::string indexPath(std::string_view parent, std::size_t index) {
    return std::string(parent) + "[" + std::to_string(index) + "]";
}

void requireObject(const Json& j, std::string_view what) {
    if (!j.is_object())
        throw DecodeError({}, "expected an object for " + std::string(what) + ", found " + j.type_name());
}

// The reference points into j, so j must outlive it. A null member counts as present here and is
// left for the reader to refuse.
const Json& member(const Json& j, const char* key) {
    if (!j.is_object())
        throw DecodeError({}, std::string("expected an object, found ") + j.type_name());
    const auto it = j.find(key);
    if (it == j.end())
        throw DecodeError({}, "missing member");
    return *it;
}

// Only a missing or null member gives nullptr; a j that is not an object still throws, so a wrong
// shape is not mistaken for an absent value. The pointer is into j.
const Json* optionalMember(const Json& j, const char* key) {
    if (!j.is_object())
        throw DecodeError({}, std::string("expected an object, found ") + j.type_name());
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    return &*it;
}

namespace {

[[noreturn]] void wrongType(const char* expected, const Json& j) {
    throw DecodeError({}, std::string("expected ") + expected + ", found " + j.type_name());
}

// Takes the three ways the library stores a number, each checked against T's range before the
// cast. The unsigned test has to come first, because is_number_integer is also true for unsigned
// values, and one above the int64_t maximum would be misread there.
template <class T>
T integral(const Json& j) {
    if (j.is_number_unsigned()) {
        const auto u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            throw DecodeError({}, "number " + std::to_string(u) + " does not fit");
        return static_cast<T>(u);
    }
    if (j.is_number_integer()) {
        const auto i = j.get<int64_t>();
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
            throw DecodeError({}, "number " + std::to_string(i) + " does not fit");
        return static_cast<T>(i);
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // 5.0 is accepted as 5 and 5.5 refused. NaN fails here too, since it differs from itself;
        // an infinity passes and is stopped by the range test below.
        if (std::trunc(d) != d)
            throw DecodeError({}, "expected an integer, found " + shortestDouble(d));
        // The upper bound is exclusive because the int64_t maximum has no exact double: it rounds
        // up to 2^63, and casting 2^63 back would be undefined. For int32_t the bound is
        // 2147483648.0.
        if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
            d >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
            throw DecodeError({}, "number " + shortestDouble(d) + " does not fit");
        return static_cast<T>(d);
    }
    wrongType("an integer", j);
}

} // namespace

bool toBool(const Json& j) {
    if (!j.is_boolean())
        wrongType("a Boolean", j);
    return j.get<bool>();
}

std::string toString(const Json& j) {
    if (!j.is_string())
        wrongType("a string", j);
    return j.get<std::string>();
}

double toDouble(const Json& j) {
    if (!j.is_number())
        wrongType("a number", j);
    return j.get<double>();
}

float toFloat(const Json& j) {
    if (!j.is_number())
        wrongType("a number", j);
    const double d = j.get<double>();
    // Checked before the cast, since narrowing a finite double beyond the float range is
    // undefined; 1e39 is refused. Lost precision is accepted, and NaN and infinities pass through.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        throw DecodeError({}, "number " + shortestDouble(d) + " does not fit a 32-bit float");
    return static_cast<float>(d);
}

int64_t toInt64(const Json& j) { return integral<int64_t>(j); }

int32_t toInt32(const Json& j) { return integral<int32_t>(j); }

// Only the leading slash is tested; the file need not exist.
std::filesystem::path toPath(const Json& j) {
    const std::string text = toString(j);
    if (text.empty() || text.front() != '/')
        throw DecodeError({}, "path \"" + text + "\" is not absolute");
    return std::filesystem::path(text);
}

QUrl toUrl(const Json& j) {
    const std::string text = toString(j);
    // Strict mode refuses malformed text, where Qt's default mode would try to repair it.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid())
        throw DecodeError({}, "\"" + text + "\" is not a valid URL");
    return url;
}

namespace {

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

} // namespace

bool isUuidText(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!((i == 8 || i == 13 || i == 18 || i == 23) ? text[i] == '-' : hexDigit(text[i])))
            return false;
    return true;
}

std::optional<QUuid> uuidOfText(std::string_view text) {
    if (!isUuidText(text))
        return std::nullopt;
    // Relies on isUuidText having passed: with hex digits only, the ASCII order '9' < 'F' < 'f'
    // lets two comparisons tell the three ranges apart.
    auto nibble = [](char c) -> unsigned {
        return c <= '9' ? unsigned(c - '0') : c <= 'F' ? unsigned(c - 'A' + 10) : unsigned(c - 'a' + 10);
    };
    // The 32 digits in order, the hyphens skipped.
    unsigned char bytes[16];
    // One hyphen test per byte is enough, because the hyphens fall between whole bytes: byte 3 is
    // read at 6 and 7, at becomes 8, and byte 4 is read at 9 and 10.
    for (std::size_t i = 0, at = 0; i < 16; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23)
            ++at;
        // "4f" gives 4 << 4 | 15, which is 79.
        bytes[i] = static_cast<unsigned char>(nibble(text[at]) << 4 | nibble(text[at + 1]));
        at += 2;
    }
    // The first eight bytes are joined high byte first into one 32-bit and two 16-bit fields, so
    // the QUuid prints the same digits in the same order.
    return QUuid(std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3],
                 static_cast<ushort>(bytes[4] << 8 | bytes[5]), static_cast<ushort>(bytes[6] << 8 | bytes[7]), bytes[8],
                 bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

QUuid toUuid(const Json& j) {
    if (!j.is_string())
        wrongType("a string", j);
    // Read for every clip of every project at start-up: checked by hand, no regex, no copies.
    const auto& text = j.get_ref<const std::string&>();
    if (const auto uuid = uuidOfText(text))
        return *uuid;
    throw DecodeError({}, "\"" + text + "\" is not a UUID");
}

// Refused here because the library would write NaN or an infinity as null, which reads back as an
// absent or wrongly typed member.
Json number(double v, const char* key) {
    if (!std::isfinite(v))
        throw EncodeError(std::string("unable to encode ") + shortestDouble(v) + " for \"" + key + "\"");
    return Json(v);
}

Json number(float v, const char* key) {
    if (!std::isfinite(v))
        throw EncodeError(std::string("unable to encode ") + shortestDouble(v) + " for \"" + key + "\"");
    // Written as the float's own shortest text (0.8, not 0.800000011920929), which reads back to the same float.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero and strtod needs one, hence the string in between.
    return Json(std::strtod(std::string(buf, res.ptr).c_str(), nullptr));
}

Json path(const std::filesystem::path& p) { return Json(p.string()); }

// Full encoding turns a space into %20, so the text passes the strict parsing in toUrl.
Json url(const QUrl& u) { return Json(u.toString(QUrl::FullyEncoded).toStdString()); }

Json uuid(const QUuid& u) { return Json(u.toString(QUuid::WithoutBraces).toUpper().toStdString()); }

// Must cope with NaN and infinities, as the number writers use it to name the value they refuse.
std::string shortestDouble(double v) {
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    // 30 becomes "30.0", while "1e+30" already shows that it is a floating-point number and stays
    // as it is.
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

} // namespace vlm::json
