// The picture settings of a render on the wire.
#pragma once

#include "RenderTypes/ImageRenderConfig.h"
#include "VIDORA/SecureCoding.h"

#include <string_view>

namespace vlm {

class SecureImageRenderConfig : public SecureCoding<SecureImageRenderConfig, ImageRenderConfig> {
public:
    static constexpr std::string_view className = "_TtC6VIDORA23SecureImageRenderConfig";
    using SecureCoding::SecureCoding;

    // The return converts implicitly through the config's own JSON conversion; if that throws,
    // encode writes no data.
    static nlohmann::json toJson(const ImageRenderConfig& config) { return config; }
    // A missing or mistyped field that throws here becomes an empty result in fromData.
    static ImageRenderConfig fromJson(const nlohmann::json& json) { return json.get<ImageRenderConfig>(); }
};

} // namespace vlm
