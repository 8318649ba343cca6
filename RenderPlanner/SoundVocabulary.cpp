/*
 * Turns the sound enums into names, volumes and JSON, and strategies and hints back from JSON. Two
 * tables pair strategies and hints with their texts; the name lookup and the decoder walk the same
 * table, so what is written can be read back. Levels have no table and no JSON here, only one
 * switch for the name and one for the volume. Nothing is kept between calls, and JSON of the wrong
 * shape ends in a DecodeError.
 */
#include "RenderPlanner/SoundVocabulary.h"

#include "RenderTypes/ModelJSON.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace vlm {
namespace {

// A new strategy needs a row here and a larger array size: without a row its name comes back empty
// and its JSON key is not recognised.
constexpr std::array<std::pair<SoundStrategy, std::string_view>, 9> kStrategies{{
    {SoundStrategy::justMusic, "justMusic"},
    {SoundStrategy::justSource, "justSource"},
    {SoundStrategy::sourceWithLowMusic, "sourceWithLowMusic"},
    {SoundStrategy::exitInterview, "exitInterview"},
    {SoundStrategy::introClip, "introClip"},
    {SoundStrategy::handcamFreefall, "handcamFreefall"},
    {SoundStrategy::handcamFreefallPlusAmbient, "handcamFreefallPlusAmbient"},
    {SoundStrategy::videographerFreefall, "videographerFreefall"},
    {SoundStrategy::videographerFreefallPlusAmbient, "videographerFreefallPlusAmbient"},
}};

constexpr std::array<std::pair<SoundHint, std::string_view>, 4> kHints{{
    {SoundHint::noAudioRampOverEnd, "noAudioRampOverEnd"},
    {SoundHint::preSlowmo, "preSlowmo"},
    {SoundHint::slowmo, "slowmo"},
    {SoundHint::postSlowmo, "postSlowmo"},
}};

template <typename E, std::size_t N>
std::string nameIn(const std::array<std::pair<E, std::string_view>, N>& table, E v) {
    for (const auto& [value, text] : table)
        if (value == v)
            return std::string(text);
    return {};
}

// The one case whose name is a key of the object; other keys are not counted.
template <typename E, std::size_t N>
E decodeSingleKey(const nlohmann::json& j, const std::array<std::pair<E, std::string_view>, N>& table) {
    if (!j.is_object())
        throw DecodeError("", "Expected to decode Dictionary<String, Any> but found " + std::string(j.type_name()) +
                          " instead.");
    std::optional<E> found;
    int count = 0;
    const nlohmann::json* value = nullptr;
    for (const auto& [e, text] : table) {
        const auto it = j.find(std::string(text));
        if (it != j.end()) {
            ++count;
            found = e;
            value = &*it;
        }
    }
    // No known key and several known keys both fail: {} counts 0, {"justMusic": {}, "introClip":
    // {}} counts 2. {"justMusic": {}, "other": 1} counts 1 and decodes.
    if (count != 1)
        throw DecodeError("", "Invalid number of keys found, expected one.");
    // A count of 1 means the loop has set `value`, so the pointer can be followed here.
    if (!value->is_object())
        throw DecodeError("", "Expected to decode Dictionary<String, Any> but found " + std::string(value->type_name()) +
                          " instead.");
    return *found;
}

} // namespace

std::string soundStrategy::name(SoundStrategy s) { return nameIn(kStrategies, s); }

// Applying it twice changes nothing more, as the three results fall to the default themselves. A
// new music-only strategy would pass through unchanged until it gets its own case.
SoundStrategy soundStrategy::withClipSound(SoundStrategy s) {
    switch (s) {
    case SoundStrategy::justMusic: return SoundStrategy::sourceWithLowMusic;
    case SoundStrategy::handcamFreefall: return SoundStrategy::handcamFreefallPlusAmbient;
    case SoundStrategy::videographerFreefall: return SoundStrategy::videographerFreefallPlusAmbient;
    default: return s;
    }
}
std::string soundHint::name(SoundHint h) { return nameIn(kHints, h); }

std::string soundLevel::name(SoundLevel l) {
    switch (l) {
    case SoundLevel::none: return "none";
    case SoundLevel::musicVeryLow: return "musicVeryLow";
    case SoundLevel::musicLow: return "musicLow";
    case SoundLevel::musicMedium: return "musicMedium";
    case SoundLevel::musicFull: return "musicFull";
    case SoundLevel::musicHigh: return "musicHigh";
    case SoundLevel::customerFull: return "customerFull";
    case SoundLevel::customerHigh: return "customerHigh";
    }
    return {};
}

// customerHigh lies above 1.0 and boosts the recording, so 1.0 is not the upper limit of the
// result.
float soundLevel::volume(SoundLevel l) {
    switch (l) {
    case SoundLevel::none: return 0.0f;
    case SoundLevel::musicVeryLow: return 0.04f;
    case SoundLevel::musicLow: return 0.09f;
    case SoundLevel::musicMedium: return 0.2f;
    case SoundLevel::musicFull: return 0.3f;
    case SoundLevel::musicHigh: return 0.5f;
    case SoundLevel::customerFull: return 1.0f;
    case SoundLevel::customerHigh: return 1.2f;
    }
    return 0.0f;
}

// The inner braces are a key and its value, which nlohmann reads as an object with one member, not
// as an array.
void to_json(nlohmann::json& j, SoundStrategy v) { j = {{soundStrategy::name(v), nlohmann::json::object()}}; }
void from_json(const nlohmann::json& j, SoundStrategy& v) { v = decodeSingleKey(j, kStrategies); }
void to_json(nlohmann::json& j, SoundHint v) { j = {{soundHint::name(v), nlohmann::json::object()}}; }
void from_json(const nlohmann::json& j, SoundHint& v) { v = decodeSingleKey(j, kHints); }

} // namespace vlm
