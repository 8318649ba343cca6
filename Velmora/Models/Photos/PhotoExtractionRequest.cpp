/*
 * Turns a photo request into a JSON object and back. nlohmann::json finds both functions by the
 * namespace of the type, so they must stay in this one, and it also uses them for whole vectors of
 * requests. Decoding requires each key that encoding writes, so a field added to one must be added
 * to the other.
 */
#include "Velmora/Models/Photos/PhotoExtractionRequest.h"

#include "RenderTypes/ModelJSON.h"

#include <nlohmann/json.hpp>

namespace vlm {

void to_json(nlohmann::json& j, const PhotoExtractionRequest& v) {
    j = nlohmann::json{{"clipID", json::uuid(v.clipID)},
                       {"clipType", v.clipType},
                       {"cameraType", v.cameraType},
                       {"requestedSeconds", v.requestedSeconds},
                       {"faceQuality", v.faceQuality},
                       {"featured", v.featured},
                       {"centered", v.centered},
                       {"merchStore", v.merchStore},
                       {"clipIndex", v.clipIndex}};
}

void from_json(const nlohmann::json& j, PhotoExtractionRequest& v) {
    json::requireObject(j, "PhotoExtractionRequest");
    // Decoded into a local first: if a key is missing or wrong, the exception leaves the caller's
    // value as it was.
    PhotoExtractionRequest out;
    out.clipID = json::required(j, "clipID", json::toUuid);
    out.clipType = json::required(j, "clipType", json::toEnum<ClipType>);
    out.cameraType = json::required(j, "cameraType", json::toEnum<StillsCameraType>);
    out.requestedSeconds = json::required(j, "requestedSeconds", json::toDouble);
    out.faceQuality = json::required(j, "faceQuality", json::toFloat);
    out.featured = json::required(j, "featured", json::toBool);
    out.centered = json::required(j, "centered", json::toBool);
    out.merchStore = json::required(j, "merchStore", json::toBool);
    out.clipIndex = json::required(j, "clipIndex", json::toInt64);
    v = std::move(out);
}

} // namespace vlm
