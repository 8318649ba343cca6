/*
 * Codes Music and MusicSource to JSON and back, the source nesting its track under "music". Each
 * reader fills a local object and assigns it last, so a failed read leaves the caller's value
 * unchanged. A bad track inside a source is reported with its full path, such as "music.file:
 * missing member".
 */
#include "RenderTypes/Music.h"

namespace vlm {

std::string Music::debugDescription() const {
    return "Music: " + file + ", length:" + json::shortestDouble(length.toSeconds()) +
           ", creschendo:" + json::shortestDouble(creschendo.toSeconds());
}

void to_json(nlohmann::json& j, const Music& v) {
    j = nlohmann::json::object();
    j["file"] = v.file;
    j["slug"] = v.slug;
    j["title"] = v.title;
    j["creschendo"] = v.creschendo;
    j["length"] = v.length;
}

void from_json(const nlohmann::json& j, Music& v) {
    json::requireObject(j, "Music");
    Music out;
    out.file = json::required(j, "file", json::toString);
    // The fallback covers only a missing or null member; a number here still throws. Once read,
    // "na" is an ordinary value and is written back as such.
    out.slug = json::optional(j, "slug", json::toString).value_or("na");
    out.title = json::optional(j, "title", json::toString).value_or("na");
    out.creschendo = json::required(j, "creschendo", json::get<MediaTime>);
    out.length = json::required(j, "length", json::get<MediaTime>);
    v = out;
}

void to_json(nlohmann::json& j, const MusicSource& v) {
    j = nlohmann::json::object();
    j["music"] = v.music;
    j["sourceRange"] = v.sourceRange;
    j["url"] = json::url(v.url);
}

void from_json(const nlohmann::json& j, MusicSource& v) {
    json::requireObject(j, "MusicSource");
    MusicSource out;
    out.music = json::required(j, "music", json::get<Music>);
    out.sourceRange = json::required(j, "sourceRange", json::get<MediaTimeRange>);
    out.url = json::required(j, "url", json::toUrl);
    v = out;
}

} // namespace vlm
