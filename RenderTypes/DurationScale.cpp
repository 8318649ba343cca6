/*
 * Converts durations between source and output time by an integer ratio. The checking constructor
 * is for scales made in code, while decoding goes through unchecked and keeps the units it reads.
 */
#include "RenderTypes/DurationScale.h"

#include "RenderTypes/ProgrammingError.h"

namespace vlm {

DurationScale::DurationScale(int32_t source, int32_t destination) : sourceUnits(source), destinationUnits(destination) {
    // The members are already initialised here, so description() can report the rejected units,
    // for example "0->3".
    if (source < 1 || destination < 1)
        programmingError("DurationScale units must be at least 1, got " + description());
}

// Starts from the default 1->1 and overwrites both units, which bypasses the constructor's check.
DurationScale DurationScale::unchecked(int32_t source, int32_t destination) {
    DurationScale s;
    s.sourceUnits = source;
    s.destinationUnits = destination;
    return s;
}

std::string DurationScale::description() const {
    return std::to_string(sourceUnits) + "->" + std::to_string(destinationUnits);
}

// At 1->3, 2 s of source become 6 s of output; sourceDuration swaps the two units and turns 6 s
// back into 2 s.
MediaTime DurationScale::destinationDuration(const MediaTime& source) const {
    return source.multiplyByRatio(destinationUnits, sourceUnits);
}

MediaTime DurationScale::sourceDuration(const MediaTime& destination) const {
    return destination.multiplyByRatio(sourceUnits, destinationUnits);
}

void to_json(nlohmann::json& j, const DurationScale& v) {
    j = nlohmann::json::object();
    j["sourceUnits"] = v.sourceUnits;
    j["destinationUnits"] = v.destinationUnits;
}

void from_json(const nlohmann::json& j, DurationScale& v) {
    json::requireObject(j, "DurationScale");
    v = DurationScale::unchecked(json::required(j, "sourceUnits", json::toInt32),
                                 json::required(j, "destinationUnits", json::toInt32));
}

} // namespace vlm
