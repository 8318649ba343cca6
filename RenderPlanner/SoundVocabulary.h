// The small values recipes, shots and audio instructions are written in: what a shot should sound like, how
// loud each layer is, and which camera a recipe step takes its clips from.
#pragma once

#include "RenderTypes/CameraType.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace vlm {

enum class SoundStrategy {
    justMusic,
    justSource,
    sourceWithLowMusic,
    exitInterview,
    introClip,
    handcamFreefall,
    handcamFreefallPlusAmbient,
    videographerFreefall,
    videographerFreefallPlusAmbient,
};

enum class SoundHint { noAudioRampOverEnd, preSlowmo, slowmo, postSlowmo };

enum class SoundLevel { none, musicVeryLow, musicLow, musicMedium, musicFull, musicHigh, customerFull, customerHigh };

namespace soundStrategy {
// The case name, as written in JSON and debug texts.
std::string name(SoundStrategy s);
// The strategy nearest to `s` that plays the clip's own sound where `s` plays the music alone: what a shot
// sounds like when there is no music to play. The others are returned as they are.
SoundStrategy withClipSound(SoundStrategy s);
} // namespace soundStrategy
namespace soundHint {
std::string name(SoundHint h);
} // namespace soundHint
namespace soundLevel {
std::string name(SoundLevel l);
// The volume of a layer playing at that level; 1.0 is the recorded level.
float volume(SoundLevel l);
} // namespace soundLevel

// {"justMusic": {}}: exactly one known key whose value is an object (its contents are ignored).
void to_json(nlohmann::json& j, SoundStrategy v);
void from_json(const nlohmann::json& j, SoundStrategy& v);
void to_json(nlohmann::json& j, SoundHint v);
void from_json(const nlohmann::json& j, SoundHint& v);

// Where a recipe step takes its clips from, in order of preference.
struct ClipSource {
    struct Candidate {
        enum class Kind { camera, primary, secondary };
        Kind kind = Kind::primary;
        CameraType camera = CameraType::videographer; // camera only

        static Candidate ofCamera(CameraType c) { return {Kind::camera, c}; }
        static Candidate primaryPerspective() { return {Kind::primary, CameraType::videographer}; }
        static Candidate secondaryPerspective() { return {Kind::secondary, CameraType::videographer}; }
    };
    std::vector<Candidate> candidates;
};

} // namespace vlm
