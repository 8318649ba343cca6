// Volume instructions of a render's music and source sound: hold a volume from a moment on, or ramp between
// two volumes over a range. Times are on the rendered timeline.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/ModelJSON.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct AudioInstruction {
    enum class Kind { fixed, ramp };

    Kind kind = Kind::fixed;
    float volume = 0;     // fixed
    MediaTime time;       // fixed
    float fromVolume = 0; // ramp
    float toVolume = 0;   // ramp
    MediaTimeRange timeRange; // ramp

    static AudioInstruction fixed(float volume, MediaTime time);
    static AudioInstruction ramp(float fromVolume, float toVolume, MediaTimeRange timeRange);

    // Volume 0 (both volumes 0 for a ramp); a NaN volume is not silent.
    bool isSilent() const;
    MediaTime start() const;
    // A fixed instruction has no length: its end is its time.
    MediaTime end() const;
};

// From the start of the first audible instruction to the end of the last, in list order; absent when none is
// audible.
std::optional<MediaTimeRange> musicRange(const std::vector<AudioInstruction>& instructions);

// {"fixed": {"volume", "time"}} or {"ramp": {"fromVolume", "toVolume", "timeRange"}}.
void to_json(nlohmann::json& j, const AudioInstruction& v);
void from_json(const nlohmann::json& j, AudioInstruction& v);

enum class AudioMixStyle { mostlyMusic, environmental };

template <>
struct EnumTexts<AudioMixStyle> {
    static constexpr std::string_view name = "AudioMixStyle";
    static constexpr std::array<std::pair<AudioMixStyle, std::string_view>, 2> table{{
        {AudioMixStyle::mostlyMusic, "mostly_music"},
        {AudioMixStyle::environmental, "environmental"},
    }};
};

namespace audioMixStyle {
std::string description(AudioMixStyle s);
std::optional<AudioMixStyle> fromRawValue(std::string_view text);
} // namespace audioMixStyle

void to_json(nlohmann::json& j, AudioMixStyle v);
void from_json(const nlohmann::json& j, AudioMixStyle& v);

} // namespace vlm
