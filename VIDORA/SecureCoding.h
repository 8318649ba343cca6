// A value that crosses the service boundary as its JSON text, archived under the one key "data". Encoding a
// value that cannot be encoded writes nothing; an archive without usable "data" decodes to no wrapper. Both are
// silent: the receiver then rejects the message.
#pragma once

#include "Platform/XPC/XPCCoder.h"
#include "Platform/XPC/XPCJsonText.h"
#include "TYHelpers/FastJSON.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vlm {

template <class Derived, class Value>
class SecureCoding {
public:
    using WrappedType = Value;
    static constexpr bool supportsSecureCoding = true;

    explicit SecureCoding(Value value) : m_wrappedObject(std::move(value)) {}
    const Value& wrappedObject() const { return m_wrappedObject; }

    void encode(XPCCoder& coder) const {
        std::string text;
        try {
            text = jsonText(Derived::toJson(m_wrappedObject));
        } catch (...) {
            return;
        }
        coder.encodeData("data", text);
    }

    static std::optional<Derived> decode(const XPCCoder& coder) { return fromData(coder.decodeData("data")); }

    // The tagged wire form of a whole argument.
    nlohmann::json toArgument() const {
        XPCCoder coder{std::string(Derived::className)};
        encode(coder);
        return std::move(coder).toJson();
    }
    static std::optional<Derived> fromArgument(const nlohmann::json& argument) {
        return fromData(XPCCoder::decodeData(argument, Derived::className, "data"));
    }

private:
    static std::optional<Derived> fromData(const std::optional<std::string>& data) {
        if (!data)
            return std::nullopt;
        try {
            return Derived(Derived::fromJson(json::parseFast(*data)));
        } catch (...) {
            return std::nullopt;
        }
    }

    Value m_wrappedObject;
};

} // namespace vlm
