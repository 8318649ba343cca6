// The wire form of object arguments: each value is tagged with its class, so the receiver accepts exactly the
// classes an operation declares (a text is not data, a path wrapper is not a plan wrapper). XPCCoder is the keyed
// archive of one secure-coded object.
#pragma once

#include "Platform/XPC/XPCError.h"
#include "Platform/XPC/XPCMessage.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

namespace xpcwire {
nlohmann::json null();
// An object with only its "type" member.
nlohmann::json tagged(const char* type);
nlohmann::json encodeString(const std::string& text);
std::optional<std::string> decodeString(const nlohmann::json& value);
nlohmann::json encodeFloat(float value);
std::optional<float> decodeFloat(const nlohmann::json& value);
nlohmann::json encodeError(const XPCRemoteError& error);
std::optional<XPCRemoteError> decodeError(const nlohmann::json& value);
nlohmann::json encodeEndpoint(const XPCListenerEndpoint& endpoint);
std::optional<XPCListenerEndpoint> decodeEndpoint(const nlohmann::json& value, std::weak_ptr<XPCChannel> channel);
// The argument at index, or null when the array is shorter.
const nlohmann::json& arg(const nlohmann::json& args, std::size_t index);
} // namespace xpcwire

class XPCCoder {
public:
    explicit XPCCoder(std::string className) : m_className(std::move(className)) {}

    const std::string& className() const { return m_className; }

    void encodeData(const std::string& key, std::string_view bytes);
    void encodeString(const std::string& key, const std::string& text);
    // The bytes under key when it holds a data object; nothing when absent or of another class.
    std::optional<std::string> decodeData(const std::string& key) const;
    // The same read straight from an archive of exactly expectedClass, without copying its entries.
    static std::optional<std::string> decodeData(const nlohmann::json& archive, std::string_view expectedClass,
                                                 const std::string& key);

    nlohmann::json toJson() const&;
    nlohmann::json toJson() &&;
    // The archive when value is an object of exactly expectedClass.
    static std::optional<XPCCoder> fromJson(const nlohmann::json& value, std::string_view expectedClass);

private:
    std::string m_className;
    nlohmann::json::object_t m_entries;
};

} // namespace vlm
