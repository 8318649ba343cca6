/*
 * Writes a clip time as a JSON object and reads it back field by field.
 */
#include "Velmora/Models/Project/ClipTime.h"

#include "RenderTypes/ModelJSON.h"

namespace vlm {

void to_json(nlohmann::json& j, const ClipTime& v) {
    j = {{"cameraType", v.cameraType}, {"index", v.index}, {"seconds", json::number(v.seconds, "seconds")}};
}

void from_json(const nlohmann::json& j, ClipTime& v) {
    json::requireObject(j, "ClipTime");
    // Fields are assigned in turn, so a failure at seconds leaves v with its new camera and index.
    v.cameraType = json::required(j, "cameraType", json::toEnum<StillsCameraType>);
    v.index = json::required(j, "index", json::toInt32);
    v.seconds = json::required(j, "seconds", json::toDouble);
}

} // namespace vlm
