/*
 * Turns strings, floats, errors, endpoints and named byte blocks into JSON objects that carry a
 * "type" tag, and reads them back. The encoders mostly start from tagged() and add their members.
 * The decoders go the other way: they test the tag, then the kind of each member, and answer
 * nothing on a mismatch. XPCCoder gathers such objects under keys, and toJson() wraps them with a
 * class name. Reading an archive passes through entriesOf(), which checks that class name before
 * any entry is looked up.
 */
#include "Platform/XPC/XPCCoder.h"

#include "Platform/XPC/XPCChannel.h"

#include <QByteArray>

#include <cmath>

namespace vlm {

namespace xpcwire {

using nlohmann::json;

json null() {
    return json();
}

json tagged(const char* type) {
    json value(json::value_t::object);
    value.get_ref<json::object_t&>().emplace("type", type);
    return value;
}

json encodeString(const std::string& text) {
    json value = tagged("string");
    value.get_ref<json::object_t&>().emplace("value", text);
    return value;
}

// The order of the checks matters: get_ref throws on a value that is not a string, so is_string()
// has to come first.
static bool hasType(const json& value, std::string_view type) {
    if (!value.is_object())
        return false;
    auto it = value.find("type");
    return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

std::optional<std::string> decodeString(const json& value) {
    if (!hasType(value, "string"))
        return std::nullopt;
    auto it = value.find("value");
    if (it == value.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

json encodeFloat(float value) {
    // JSON has no NaN; a report that is not a number travels as null and reads back as NaN.
    json encoded = tagged("float");
    encoded.get_ref<json::object_t&>().emplace("value", std::isnan(value) ? json() : json(value));
    return encoded;
}

std::optional<float> decodeFloat(const json& value) {
    if (!hasType(value, "float"))
        return std::nullopt;
    auto it = value.find("value");
    if (it == value.end())
        return std::nullopt;
    // A null value is a NaN, while a missing "value" member is a malformed float and gives
    // nothing.
    if (it->is_null())
        return std::nanf("");
    // Integers pass as well, so a "value" of 3 reads as 3.0f.
    if (!it->is_number())
        return std::nullopt;
    return it->get<float>();
}

json encodeError(const XPCRemoteError& error) {
    // Every inner pair starts with a string, which is what makes nlohmann build an object here and
    // not an array of arrays.
    return json{{"type", "error"}, {"domain", error.domain()}, {"code", error.code()}, {"description", error.description()}};
}

std::optional<XPCRemoteError> decodeError(const json& value) {
    if (!hasType(value, "error"))
        return std::nullopt;
    auto domain = value.find("domain");
    auto code = value.find("code");
    auto description = value.find("description");
    // Each iterator is compared with end() before it is dereferenced; keep that order when adding
    // a member.
    if (domain == value.end() || !domain->is_string() || code == value.end() || !code->is_number_integer() ||
        description == value.end() || !description->is_string())
        return std::nullopt;
    return XPCRemoteError(domain->get<std::string>(), code->get<long long>(), description->get<std::string>());
}

json encodeEndpoint(const XPCListenerEndpoint& endpoint) {
    json encoded = tagged("endpoint");
    encoded.get_ref<json::object_t&>().emplace("id", endpoint.id());
    return encoded;
}

std::optional<XPCListenerEndpoint> decodeEndpoint(const json& value, std::weak_ptr<XPCChannel> channel) {
    if (!hasType(value, "endpoint"))
        return std::nullopt;
    auto id = value.find("id");
    // Only a non-zero unsigned number is an endpoint id: 5 passes, while 0, -5, 5.0 and "5" give
    // nothing.
    if (id == value.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0)
        return std::nullopt;
    return XPCListenerEndpoint(id->get<std::uint64_t>(), std::move(channel));
}

const json& arg(const json& args, std::size_t index) {
    // One shared null serves every miss, so a reference can be returned without a copy. On a hit
    // the reference points into args and is valid only as long as args is: with two arguments,
    // index 1 refers to the second and index 2 to this null.
    static const json none;
    if (!args.is_array() || index >= args.size())
        return none;
    return args[index];
}

} // namespace xpcwire

void XPCCoder::encodeData(const std::string& key, std::string_view bytes) {
    // fromRawData only borrows the bytes, which is enough because toBase64() makes its own copy.
    // Base64 keeps arbitrary bytes valid inside a JSON string, at four characters for every three
    // bytes or part of them: 5 bytes become 8 characters.
    const auto base64 = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    nlohmann::json entry = xpcwire::tagged("data");
    entry.get_ref<nlohmann::json::object_t&>().emplace("base64", std::string(base64.constData(), std::size_t(base64.size())));
    // A second value under the same key replaces the first.
    m_entries.insert_or_assign(key, std::move(entry));
}

void XPCCoder::encodeString(const std::string& key, const std::string& text) {
    // The entry is tagged "string", so decodeData() finds nothing under this key.
    m_entries[key] = xpcwire::encodeString(text);
}

namespace {

// The entries of value when it is an archive of exactly expectedClass.
const nlohmann::json::object_t* entriesOf(const nlohmann::json& value, std::string_view expectedClass) {
    // The result points into value, so it must not be used after value changes or goes away. A
    // "type" that is not a string simply compares unequal, but "class" needs its is_string() test
    // before get_ref.
    if (!value.is_object())
        return nullptr;
    auto type = value.find("type");
    auto cls = value.find("class");
    auto keys = value.find("keys");
    if (type == value.end() || *type != "object" || cls == value.end() || !cls->is_string() ||
        cls->get_ref<const std::string&>() != expectedClass || keys == value.end() || !keys->is_object())
        return nullptr;
    return &keys->get_ref<const nlohmann::json::object_t&>();
}

std::optional<std::string> dataIn(const nlohmann::json::object_t& entries, const std::string& key) {
    auto it = entries.find(key);
    if (it == entries.end() || !it->second.is_object())
        return std::nullopt;
    const auto& value = it->second;
    auto type = value.find("type");
    auto base64 = value.find("base64");
    if (type == value.end() || *type != "data" || base64 == value.end() || !base64->is_string())
        return std::nullopt;
    const auto& text = base64->get_ref<const std::string&>();
    // With AbortOnBase64DecodingErrors one illegal character fails the whole entry; the default
    // would skip it and return altered bytes.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

} // namespace

std::optional<std::string> XPCCoder::decodeData(const std::string& key) const {
    return dataIn(m_entries, key);
}

std::optional<std::string> XPCCoder::decodeData(const nlohmann::json& archive, std::string_view expectedClass,
                                                const std::string& key) {
    const auto* entries = entriesOf(archive, expectedClass);
    if (!entries)
        return std::nullopt;
    return dataIn(*entries, key);
}

nlohmann::json XPCCoder::toJson() const& {
    // Works on a copy, so this coder keeps its entries and can be encoded again.
    return XPCCoder(*this).toJson();
}

nlohmann::json XPCCoder::toJson() && {
    // Built member by member: a braced list would build each pair as an array first, and copy the entries.
    nlohmann::json archive = xpcwire::tagged("object");
    auto& members = archive.get_ref<nlohmann::json::object_t&>();
    // The name and the entries are moved out, so the coder should not be read after this call.
    members.emplace("class", std::move(m_className));
    members.emplace("keys", nlohmann::json(std::move(m_entries)));
    return archive;
}

std::optional<XPCCoder> XPCCoder::fromJson(const nlohmann::json& value, std::string_view expectedClass) {
    const auto* entries = entriesOf(value, expectedClass);
    if (!entries)
        return std::nullopt;
    XPCCoder coder{std::string(expectedClass)};
    // Only the archive's outer shape has been checked by now. The entries are copied as they came,
    // and each is checked when decodeData() reads it.
    coder.m_entries = *entries;
    return coder;
}

} // namespace vlm
