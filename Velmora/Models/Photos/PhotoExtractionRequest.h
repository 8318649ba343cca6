// One photo to cut out of a video clip: chosen by the selection, extracted by the extractor and listed in the
// photos folder's "photos.json". Value; any thread.
#pragma once

#include "Velmora/Models/Photos/PhotoFilename.h"

#include <QUuid>

#include <nlohmann/json_fwd.hpp>

namespace vlm {

struct PhotoExtractionRequest : ProvidesPhotoFilename {
    QUuid clipID;

    bool operator==(const PhotoExtractionRequest&) const = default;
};

// {"cameraType", "centered", "clipID", "clipIndex", "clipType", "faceQuality", "featured", "merchStore",
// "requestedSeconds"}; every key required when decoding (DecodeError otherwise).
void to_json(nlohmann::json& j, const PhotoExtractionRequest& v);
void from_json(const nlohmann::json& j, PhotoExtractionRequest& v);

} // namespace vlm
