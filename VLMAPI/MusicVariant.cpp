#include "VLMAPI/MusicVariant.h"

#include "VLMHelpers/PhotoHelpers.h"

namespace vlm {

std::vector<double> MusicVariant::crescendoSeconds() const {
    std::vector<double> out;
    out.reserve(crescendosMs.size());
    for (auto ms : crescendosMs)
        out.push_back(static_cast<double>(ms) / 1000.0);
    return out;
}

std::optional<std::string> MusicVariant::fileKey() const {
    if (!checksum)
        return std::nullopt;
    return safeFilename(*checksum);
}

MusicVariant MusicVariant::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "MusicVariant");
    MusicVariant v;
    v.id = r.required<std::int64_t>("id");
    v.slug = r.required<std::string>("slug");
    v.name = r.shownText("name");
    v.title = r.shownText("title");
    v.author = r.optionalShownText("author");
    v.durationMs = r.required<std::int64_t>("durationMs");
    v.crescendosMs = r.required<std::vector<std::int64_t>>("crescendosMs");
    v.downloadUrl = r.optional<std::string>("downloadUrl");
    v.checksum = r.optional<std::string>("checksum");
    v.missingSince = r.optional<Date>("missingSince");
    return v;
}

nlohmann::json MusicVariant::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("id", id);
    w.set("slug", slug);
    w.set("name", name);
    w.set("title", title);
    w.setOptional("author", author);
    w.set("durationMs", durationMs);
    w.set("crescendosMs", crescendosMs);
    w.setOptional("downloadUrl", downloadUrl);
    w.setOptional("checksum", checksum);
    w.setDate("missingSince", missingSince);
    return w.take();
}

MusicTracksResponse MusicTracksResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<std::vector<MusicVariant>>("musicTracks")};
}

nlohmann::json MusicTracksResponse::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("musicTracks", encodeList(musicTracks, coding));
    return w.take();
}

} // namespace vlm
