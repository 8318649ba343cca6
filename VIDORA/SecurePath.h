// A file path on the wire: the absolute path as one JSON string; a relative path does not decode.
#pragma once

#include "VIDORA/SecureCoding.h"

#include <filesystem>
#include <string_view>

namespace vlm {

class SecurePath : public SecureCoding<SecurePath, std::filesystem::path> {
public:
    static constexpr std::string_view className = "_TtC6VIDORA10SecurePath";
    using SecureCoding::SecureCoding;

    static nlohmann::json toJson(const std::filesystem::path& path) { return path.string(); }
    static std::filesystem::path fromJson(const nlohmann::json& json) {
        std::filesystem::path path(json.get<std::string>());
        if (!path.is_absolute())
            throw std::invalid_argument("relative path");
        return path;
    }
};

} // namespace vlm
