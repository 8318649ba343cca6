// A track of the local music library as the render model sees it, and the music chosen for one render (the
// track, the stretch of it that plays and the local file).
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/ModelJSON.h"

#include <QUrl>

#include <functional>
#include <string>

namespace vlm {

struct Music {
    std::string file;
    std::string slug;
    std::string title;
    MediaTime creschendo;
    MediaTime length;

    // "Music: track7.m4a, length:95.5, creschendo:30.0"
    std::string debugDescription() const;

    friend bool operator==(const Music& a, const Music& b) {
        return a.file == b.file && a.slug == b.slug && a.title == b.title && a.creschendo == b.creschendo &&
               a.length == b.length;
    }
};

// "slug" and "title" read as "na" when missing or null.
void to_json(nlohmann::json& j, const Music& v);
void from_json(const nlohmann::json& j, Music& v);

struct MusicSource {
    Music music;
    MediaTimeRange sourceRange;
    QUrl url;

    friend bool operator==(const MusicSource& a, const MusicSource& b) {
        return a.music == b.music && a.sourceRange == b.sourceRange && a.url == b.url;
    }
};

void to_json(nlohmann::json& j, const MusicSource& v);
void from_json(const nlohmann::json& j, MusicSource& v);

} // namespace vlm

template <>
struct std::hash<vlm::Music> {
    std::size_t operator()(const vlm::Music& m) const noexcept { return std::hash<std::string>()(m.file); }
};
