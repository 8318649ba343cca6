// A render plan on the wire, in its own JSON form.
#pragma once

#include "RenderTypes/RenderPlan.h"
#include "VIDORA/SecureCoding.h"

#include <string_view>

namespace vlm {

class SecureRenderPlan : public SecureCoding<SecureRenderPlan, RenderPlan> {
public:
    static constexpr std::string_view className = "_TtC6VIDORA16SecureRenderPlan";
    using SecureCoding::SecureCoding;

    static nlohmann::json toJson(const RenderPlan& plan) { return plan.toJson(); }
    static RenderPlan fromJson(const nlohmann::json& json) { return RenderPlan::fromJson(json); }
};

} // namespace vlm
