// A render format (resolution and orientation) on the wire.
#pragma once

#include "RenderTypes/Resolution.h"
#include "VIDORA/SecureCoding.h"

#include <string_view>

namespace vlm {

class SecureRenderFormat : public SecureCoding<SecureRenderFormat, RenderFormat> {
public:
    static constexpr std::string_view className = "_TtC6VIDORA18SecureRenderFormat";
    using SecureCoding::SecureCoding;

    static nlohmann::json toJson(const RenderFormat& format) { return format; }
    static RenderFormat fromJson(const nlohmann::json& json) { return json.get<RenderFormat>(); }
};

} // namespace vlm
