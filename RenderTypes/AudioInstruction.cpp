/*
 * Builds volume instructions, finds the stretch of a list that is audible, and converts
 * instructions and the mix style to and from JSON. The kind of an instruction decides which of its
 * fields count, so the functions that read one branch on it first. Decoding goes back through the
 * two factories, so a decoded instruction has defaults in the fields of the other kind.
 */
#include "RenderTypes/AudioInstruction.h"

namespace vlm {

AudioInstruction AudioInstruction::fixed(float volume, MediaTime time) {
    AudioInstruction a;
    a.kind = Kind::fixed;
    a.volume = volume;
    a.time = time;
    return a;
}

AudioInstruction AudioInstruction::ramp(float fromVolume, float toVolume, MediaTimeRange timeRange) {
    AudioInstruction a;
    a.kind = Kind::ramp;
    a.fromVolume = fromVolume;
    a.toVolume = toVolume;
    a.timeRange = timeRange;
    return a;
}

bool AudioInstruction::isSilent() const {
    if (kind == Kind::fixed)
        return volume == 0;
    // One non-zero end is enough: a fade from 0 to 0.3 counts as audible from its very start.
    return fromVolume == 0 && toVolume == 0;
}

MediaTime AudioInstruction::start() const { return kind == Kind::fixed ? time : timeRange.start; }

MediaTime AudioInstruction::end() const { return kind == Kind::fixed ? time : timeRange.end(); }

// Silent entries between audible ones do not split the range. With silence at 0, a ramp from 0 to
// 0.3 over 2 to 4 s and a ramp from 0.3 to 0 over 50 to 53 s, the result is 2 to 53 s. The list is
// not sorted here, so callers must pass it in time order.
std::optional<MediaTimeRange> musicRange(const std::vector<AudioInstruction>& instructions) {
    const AudioInstruction* first = nullptr;
    const AudioInstruction* last = nullptr;
    for (const auto& i : instructions) {
        if (i.isSilent())
            continue;
        if (!first)
            first = &i;
        last = &i;
    }
    if (!first)
        return std::nullopt;
    // With a single audible fixed instruction both pointers are the same and the range has no
    // length.
    return MediaTimeRange::fromTo(first->start(), last->end());
}

void to_json(nlohmann::json& j, const AudioInstruction& v) {
    nlohmann::json payload = nlohmann::json::object();
    if (v.kind == AudioInstruction::Kind::fixed) {
        payload["volume"] = json::number(v.volume, "volume");
        payload["time"] = v.time;
        j = nlohmann::json{{"fixed", payload}};
    } else {
        payload["fromVolume"] = json::number(v.fromVolume, "fromVolume");
        payload["toVolume"] = json::number(v.toVolume, "toVolume");
        payload["timeRange"] = v.timeRange;
        j = nlohmann::json{{"ramp", payload}};
    }
}

void from_json(const nlohmann::json& j, AudioInstruction& v) {
    json::requireObject(j, "AudioInstruction");
    const bool hasFixed = j.contains("fixed");
    const bool hasRamp = j.contains("ramp");
    // Equal flags mean both keys or neither. Further keys beside the one found are not looked at.
    if (hasFixed == hasRamp)
        throw DecodeError({}, "Invalid number of keys found, expected one.");
    if (hasFixed) {
        // The assignment happens after the whole payload is decoded, so if a field throws, v keeps
        // its old value.
        v = json::at("fixed", [&] {
            const auto& p = j.at("fixed");
            json::requireObject(p, "fixed");
            return AudioInstruction::fixed(json::required(p, "volume", json::toFloat),
                                           json::required(p, "time", json::get<MediaTime>));
        });
    } else {
        v = json::at("ramp", [&] {
            const auto& p = j.at("ramp");
            json::requireObject(p, "ramp");
            return AudioInstruction::ramp(json::required(p, "fromVolume", json::toFloat),
                                          json::required(p, "toVolume", json::toFloat),
                                          json::required(p, "timeRange", json::get<MediaTimeRange>));
        });
    }
}

namespace audioMixStyle {

std::string description(AudioMixStyle s) {
    return s == AudioMixStyle::mostlyMusic ? "Default: mostly music" : "Environmental: mostly camera audio";
}

std::optional<AudioMixStyle> fromRawValue(std::string_view text) { return enumFromText<AudioMixStyle>(text); }

} // namespace audioMixStyle

void to_json(nlohmann::json& j, AudioMixStyle v) { j = json::text(v); }
void from_json(const nlohmann::json& j, AudioMixStyle& v) { v = json::toEnum<AudioMixStyle>(j); }

} // namespace vlm
