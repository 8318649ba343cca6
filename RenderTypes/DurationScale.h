// A ratio of source time to destination time: 1 to 3 plays one second of source over three seconds of output.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/ModelJSON.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vlm {

struct DurationScale {
    int32_t sourceUnits = 1;
    int32_t destinationUnits = 1;

    DurationScale() = default;
    // Both units must be at least 1; anything else is a programming error.
    DurationScale(int32_t sourceUnits, int32_t destinationUnits);
    // Takes the units as they are (decoded values are not checked).
    static DurationScale unchecked(int32_t sourceUnits, int32_t destinationUnits);

    static DurationScale realtime() { return {1, 1}; }
    static DurationScale slowMo3x() { return {1, 3}; }

    bool isRealtime() const { return sourceUnits == destinationUnits; }
    // "1->3"
    std::string description() const;
    // source × destinationUnits / sourceUnits, by multiply-by-ratio.
    MediaTime destinationDuration(const MediaTime& source) const;
    MediaTime sourceDuration(const MediaTime& destination) const;

    friend bool operator==(const DurationScale&, const DurationScale&) = default;
};

void to_json(nlohmann::json& j, const DurationScale& v);
void from_json(const nlohmann::json& j, DurationScale& v);

} // namespace vlm

template <>
struct std::hash<vlm::DurationScale> {
    std::size_t operator()(const vlm::DurationScale& s) const noexcept {
        return std::hash<int64_t>()((static_cast<int64_t>(s.sourceUnits) << 32) ^ static_cast<uint32_t>(s.destinationUnits));
    }
};
