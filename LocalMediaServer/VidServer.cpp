/*
 * Builds, compares and looks up the records of the local media API and converts a whole response
 * to and from JSON. Writing goes from toJson through jumpJson to renderTypeJson; reading goes from
 * fromJson through readJump to readRenderType, so a key changed on one side needs the same change
 * on the other. Reading takes the version texts first, and compareVersions decides whether the
 * rest is read at all. Required parts pass through member, which turns a missing key into an
 * exception that names it.
 */
#include "LocalMediaServer/VidServer.h"

#include "RenderTypes/ModelJSON.h"

#include <cctype>
#include <stdexcept>

namespace vlm {

int compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    // isdigit is undefined for negative values other than EOF and char may be signed, hence the
    // cast.
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            // Compare by value: drop leading zeros, then longer is larger, then lexically.
            auto na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // The last digit stays, so 000 becomes 0 rather than an empty run. The digits are
            // never converted to a number, so a run of any length cannot overflow.
            while (na.size() > 1 && na.front() == '0')
                na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0')
                nb.remove_prefix(1);
            if (na.size() != nb.size())
                return na.size() < nb.size() ? -1 : 1;
            if (const int c = na.compare(nb); c != 0)
                return c < 0 ? -1 : 1;
            // Runs of equal value may differ in length, as 01 and 1 do, so each index moves to the
            // end of its own run.
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // At least one text is used up here. The one with characters left is the larger: 3.1 against
    // 3.1.0 gives -1, as a missing part does not count as zero.
    if (i == a.size() && j == b.size())
        return 0;
    return i == a.size() ? -1 : 1;
}

// The first rule that fits wins, so an entitled kind that is not rendered yet is still generating.
// Entitlement looks at the kind alone; the source plays no part.
RenderDisplayInfo RenderDisplayInfo::derived(const RenderType& type, bool rendered,
                                             const std::vector<RenderKind>& entitled, TvPreviewDisplay previewDisplay) {
    if (!rendered)
        return {type, DisplayState::generating};
    if (std::find(entitled.begin(), entitled.end(), type.kind) != entitled.end())
        return {type, DisplayState::available};
    if (previewDisplay == TvPreviewDisplay::allEdits || type.kind == RenderKind::highlights)
        return {type, DisplayState::preview};
    return {type, DisplayState::locked};
}

// True for a jump without display entries, where anyRenderAvailable is false.
bool ServerJumpInfo::allRendersAvailable() const {
    return std::all_of(renderDisplayInfo.begin(), renderDisplayInfo.end(),
                       [](const auto& d) { return d.display == DisplayState::available; });
}

bool ServerJumpInfo::anyRenderAvailable() const {
    return std::any_of(renderDisplayInfo.begin(), renderDisplayInfo.end(),
                       [](const auto& d) { return d.display == DisplayState::available; });
}

std::optional<DisplayState> ServerJumpInfo::display(const RenderType& type) const {
    for (const auto& d : renderDisplayInfo)
        if (d.renderType == type)
            return d.display;
    return std::nullopt;
}

// Previews count as available here, as there is no preview state. Entitlement is tested before
// rendering, the reverse of RenderDisplayInfo::derived: an unrendered type that may not be watched
// is locked here but generating there. Each object also draws a new id, which the defaulted
// comparison includes, so two built from the same info differ.
RenderTypeAvailability::RenderTypeAvailability(const RenderTypeInfo& info, bool entitled, bool previewsAllEdits)
    : renderType(info.renderType) {
    if (entitled || previewsAllEdits || info.renderType.kind == RenderKind::highlights)
        availability = info.rendered ? Availability::available : Availability::generating;
    else
        availability = Availability::locked;
}

// version and minimumClientVersion keep their defaults from the class, so a response built here
// states this build's own versions.
JumpsResponse::JumpsResponse(std::vector<ServerJumpInfo> jumps_, std::vector<std::string> posters_,
                             std::optional<TVDropzoneInfo> tvInfo_, std::string vidServerId_)
    : vidServerId(std::move(vidServerId_)), tvInfo(std::move(tvInfo_)), jumps(std::move(jumps_)),
      posters(std::move(posters_)) {}

// The pointer leads into jumps: it is valid only while this response lives and the list is not
// changed. Null when no jump has the id.
const ServerJumpInfo* JumpsResponse::jump(const QUuid& id) const {
    for (const auto& j : jumps)
        if (j.uuid == id)
            return &j;
    return nullptr;
}

namespace {

using NJ = nlohmann::json;

std::string upperUuid(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }

double seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The cast truncates to the clock's tick. A double near today's dates steps by about a quarter of
// a microsecond, so a finer time does not survive toJson and fromJson exactly.
std::chrono::system_clock::time_point fromSeconds(double s) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(s)));
}

// Returns a reference into j, so j must outlive its use. A value of the wrong type is not noticed
// here; the caller's get throws nlohmann's own exception for that.
const NJ& member(const NJ& j, const char* key) {
    if (!j.is_object() || !j.contains(key))
        throw std::runtime_error(std::string("missing key \"") + key + "\"");
    return j.at(key);
}

// QUuid::fromString answers unreadable text with a null UUID instead of an error, so the text is
// checked first.
QUuid readUuid(const NJ& j) {
    const auto text = j.get<std::string>();
    if (!json::isUuidText(text))
        throw std::runtime_error("not a UUID: " + text);
    return QUuid::fromString(QString::fromStdString(text));
}

RenderType readRenderType(const NJ& j) {
    RenderType t;
    t.kind = json::toEnum<RenderKind>(member(j, "kind"));
    t.source = json::toEnum<RenderSource>(member(j, "source"));
    return t;
}

NJ renderTypeJson(const RenderType& t) {
    return NJ{{"kind", std::string(enumText(t.kind))}, {"source", std::string(enumText(t.source))}};
}

NJ jumpJson(const ServerJumpInfo& s) {
    NJ j = NJ::object();
    // An absent value leaves the key out, while false is written; readJump keeps the two apart.
    if (s.preliminary)
        j["preliminary"] = *s.preliminary;
    j["name"] = s.name;
    j["uuid"] = upperUuid(s.uuid);
    j["processingFinishedAt"] = seconds(s.processingFinishedAt);
    j["renderId"] = upperUuid(s.renderId);
    j["featuredPhotos"] = s.featuredPhotos;
    j["preview"] = s.preview;
    // Set before the loop so that a jump without renders still writes an empty array; readJump
    // throws when the key is missing.
    j["renderTypeInfo"] = NJ::array();
    for (const auto& r : s.renderTypeInfo)
        j["renderTypeInfo"].push_back({{"renderType", renderTypeJson(r.renderType)}, {"rendered", r.rendered}});
    j["renderDisplayInfo"] = NJ::array();
    for (const auto& r : s.renderDisplayInfo)
        j["renderDisplayInfo"].push_back(
            {{"renderType", renderTypeJson(r.renderType)}, {"display", std::string(enumText(r.display))}});
    return j;
}

ServerJumpInfo readJump(const NJ& j) {
    ServerJumpInfo s;
    // The field defaults to false, so an absent key has to be stored as nullopt explicitly.
    s.preliminary = j.contains("preliminary") ? std::optional<bool>(j.at("preliminary").get<bool>()) : std::nullopt;
    s.name = member(j, "name").get<std::string>();
    s.uuid = readUuid(member(j, "uuid"));
    s.processingFinishedAt = fromSeconds(member(j, "processingFinishedAt").get<double>());
    s.renderId = readUuid(member(j, "renderId"));
    s.featuredPhotos = member(j, "featuredPhotos").get<std::vector<std::string>>();
    s.preview = member(j, "preview").get<bool>();
    for (const auto& r : member(j, "renderTypeInfo"))
        s.renderTypeInfo.push_back({readRenderType(member(r, "renderType")), member(r, "rendered").get<bool>()});
    for (const auto& r : member(j, "renderDisplayInfo"))
        s.renderDisplayInfo.push_back(
            {readRenderType(member(r, "renderType")), json::toEnum<DisplayState>(member(r, "display"))});
    return s;
}

} // namespace

nlohmann::json JumpsResponse::toJson() const {
    NJ j = NJ::object();
    j["version"] = version;
    j["minimumClientVersion"] = minimumClientVersion;
    j["vidServerId"] = vidServerId;
    if (tvInfo) {
        NJ t{{"name", tvInfo->name},
               {"tvAutoplayVolume", tvInfo->tvAutoplayVolume},
               {"tvManualplayVolume", tvInfo->tvManualplayVolume}};
        if (tvInfo->customLandscapeOutroLength)
            t["customLandscapeOutroLength"] = *tvInfo->customLandscapeOutroLength;
        if (tvInfo->customPortraitOutroLength)
            t["customPortraitOutroLength"] = *tvInfo->customPortraitOutroLength;
        j["tvInfo"] = t;
    }
    j["jumps"] = NJ::array();
    for (const auto& s : jumps)
        j["jumps"].push_back(jumpJson(s));
    j["posters"] = posters;
    return j;
}

JumpsResponse JumpsResponse::fromJson(const nlohmann::json& j) {
    JumpsResponse r;
    r.version = member(j, "version").get<std::string>();
    // The lowest version stands in when the key is absent or not a string, so such a response
    // never makes this client outdated.
    r.minimumClientVersion = "0.0.0";
    if (j.contains("minimumClientVersion") && j.at("minimumClientVersion").is_string())
        r.minimumClientVersion = j.at("minimumClientVersion").get<std::string>();
    // Returns before the other keys are touched, as their layout may differ in an incompatible
    // version. With apiVersion 3.1.0, a version of 3.0.9 stops here, and so does a
    // minimumClientVersion of 3.2.0; version 4.0.0 with a minimum of 3.0.0 is read on.
    if (r.serverIsOutdated() || r.clientIsOutdated())
        return r;
    r.jumps.clear();
    for (const auto& s : member(j, "jumps"))
        r.jumps.push_back(readJump(s));
    r.posters = member(j, "posters").get<std::vector<std::string>>();
    // tvInfo may be absent, but once the key is there its name and both volumes are required; only
    // the two outro lengths stay optional.
    if (j.contains("tvInfo")) {
        const auto& t = j.at("tvInfo");
        TVDropzoneInfo info;
        info.name = member(t, "name").get<std::string>();
        info.tvAutoplayVolume = member(t, "tvAutoplayVolume").get<std::int64_t>();
        info.tvManualplayVolume = member(t, "tvManualplayVolume").get<std::int64_t>();
        if (t.contains("customLandscapeOutroLength"))
            info.customLandscapeOutroLength = t.at("customLandscapeOutroLength").get<double>();
        if (t.contains("customPortraitOutroLength"))
            info.customPortraitOutroLength = t.at("customPortraitOutroLength").get<double>();
        r.tvInfo = info;
    }
    r.vidServerId = member(j, "vidServerId").get<std::string>();
    return r;
}

} // namespace vlm
