// The camera that wrote a clip's telemetry: brand and the device name the parser read from the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vlm {

class CameraBrand {
public:
    enum Value { goPro, dji, insta360 };
    constexpr CameraBrand(Value v) : m_value(v) {}
    // Exact, case-sensitive match of "goPro", "dji" or "insta360".
    static std::optional<CameraBrand> fromText(std::string_view text) {
        if (text == "goPro")
            return goPro;
        if (text == "dji")
            return dji;
        if (text == "insta360")
            return insta360;
        return std::nullopt;
    }
    constexpr std::string_view text() const {
        switch (m_value) {
        case goPro: return "goPro";
        case dji: return "dji";
        case insta360: return "insta360";
        }
        return "";
    }
    constexpr Value value() const { return m_value; }
    constexpr bool operator==(const CameraBrand&) const = default;

private:
    Value m_value;
};

struct CameraDetails {
    CameraBrand brand;
    std::string model;
    bool operator==(const CameraDetails&) const = default;
};

} // namespace vlm
