/*
 * Holds the clip data a render needs, codes it and the calculated steps to JSON and back, and
 * makes a clip's asset on first request. Optional values are written only when set, and read back
 * as absent otherwise. The asset is not part of the JSON, so a decoded clip makes its own from the
 * stored URL.
 */
#include "RenderTypes/RenderClip.h"

#include "RenderTypes/Clipish.h"

#include <atomic>

namespace vlm {

void to_json(nlohmann::json& j, const FocusPoint& v) {
    j = nlohmann::json::object();
    j["destinationTime"] = v.destinationTime;
    j["center"] = json::number(v.center, "center");
}

void from_json(const nlohmann::json& j, FocusPoint& v) {
    json::requireObject(j, "FocusPoint");
    FocusPoint out;
    out.destinationTime = json::required(j, "destinationTime", json::get<MediaTime>);
    out.center = json::required(j, "center", json::toDouble);
    v = out;
}

// Takes the clip's values at this moment and keeps no reference to it. The path becomes a file
// URL, which asset() later turns back into a path.
RenderClip::RenderClip(const Clipish& clip, std::optional<std::vector<FocusPoint>> focusPoints,
                       std::optional<FocusPoint> fadeEndFocusPoint)
    : RenderClip(QUrl::fromLocalFile(QString::fromStdString(clip.path().string())), clip.type(), clip.duration(),
                 clip.orientation(), clip.trackPreferredOrientation(), std::move(focusPoints),
                 std::move(fadeEndFocusPoint)) {}

RenderClip::RenderClip(QUrl url, ClipType type, MediaTime duration, std::optional<Orientation> orientation,
                       std::optional<Orientation> trackPreferredOrientation,
                       std::optional<std::vector<FocusPoint>> focusPoints, std::optional<FocusPoint> fadeEndFocusPoint)
    : m_url(std::move(url)), m_type(type), m_duration(duration), m_orientation(orientation),
      m_trackPreferredOrientation(trackPreferredOrientation), m_focusPoints(std::move(focusPoints)),
      m_fadeEndFocusPoint(std::move(fadeEndFocusPoint)) {}

nlohmann::json RenderClip::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["url"] = json::url(m_url);
    j["type"] = m_type;
    j["duration"] = m_duration;
    if (m_orientation)
        j["orientation"] = *m_orientation;
    if (m_trackPreferredOrientation)
        j["trackPreferredOrientation"] = *m_trackPreferredOrientation;
    // An empty list is written as [] and so stays distinct from no list at all.
    if (m_focusPoints)
        j["focusPoints"] = *m_focusPoints;
    if (m_fadeEndFocusPoint)
        j["fadeEndFocusPoint"] = *m_fadeEndFocusPoint;
    return j;
}

std::shared_ptr<RenderClip> RenderClip::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "RenderClip");
    // The order in which arguments are evaluated is unspecified, so with several bad members any
    // of them may be the one reported. A bad center in the third focus point reads as
    // "focusPoints[2].center: ...".
    return std::make_shared<RenderClip>(
        json::required(j, "url", json::toUrl), json::required(j, "type", json::get<ClipType>),
        json::required(j, "duration", json::get<MediaTime>), json::optional(j, "orientation", json::get<Orientation>),
        json::optional(j, "trackPreferredOrientation", json::get<Orientation>),
        json::optional(j, "focusPoints", [](const nlohmann::json& a) { return json::array(a, json::get<FocusPoint>); }),
        json::optional(j, "fadeEndFocusPoint", json::get<FocusPoint>));
}

void to_json(nlohmann::json& j, const CalculatedVideoStep& v) {
    j = nlohmann::json::object();
    // clip is dereferenced, so a step must hold one before it is written.
    j["clip"] = v.clip->toJson();
    j["sourceRange"] = v.sourceRange;
    j["destinationMainRange"] = v.destinationMainRange;
    if (v.destinationFadeRange)
        j["destinationFadeRange"] = *v.destinationFadeRange;
    j["isSlowmo"] = v.isSlowmo;
    j["slowMoFactor"] = v.slowMoFactor;
    j["needsSourceAudio"] = v.needsSourceAudio;
    if (v.audioGroup)
        j["audioGroup"] = json::uuid(*v.audioGroup);
}

void from_json(const nlohmann::json& j, CalculatedVideoStep& v) {
    json::requireObject(j, "CalculatedVideoStep");
    CalculatedVideoStep out;
    // Each step read gets a RenderClip of its own, even if several steps shared one when they were
    // written; their assets are then separate too.
    out.clip = json::required(j, "clip", RenderClip::fromJson);
    out.sourceRange = json::required(j, "sourceRange", json::get<MediaTimeRange>);
    out.destinationMainRange = json::required(j, "destinationMainRange", json::get<MediaTimeRange>);
    out.destinationFadeRange = json::optional(j, "destinationFadeRange", json::get<MediaTimeRange>);
    out.isSlowmo = json::required(j, "isSlowmo", json::toBool);
    out.slowMoFactor = json::required(j, "slowMoFactor", json::get<DurationScale>);
    out.needsSourceAudio = json::required(j, "needsSourceAudio", json::toBool);
    out.audioGroup = json::optional(j, "audioGroup", json::toUuid);
    v = out;
}

// Makes the asset on the first call and returns the stored one afterwards, without a lock. Threads
// may call this at the same time, so m_asset is touched only through the atomic functions, here
// and in setAsset.
std::shared_ptr<ClipAsset> RenderClip::asset() const {
    auto current = std::atomic_load(&m_asset);
    if (current)
        return current;
    // Made before the exchange, so two threads may each build one; the loser's is dropped.
    auto made = std::make_shared<ClipAsset>(std::filesystem::path(m_url.toLocalFile().toStdString()));
    // The first of two racing reads wins; both return its asset.
    if (std::atomic_compare_exchange_strong(&m_asset, &current, made))
        return made;
    // The failed exchange has loaded the stored pointer into current, be it another reader's asset
    // or one given to setAsset meanwhile.
    return current;
}

// Replaces whatever is stored; callers that already hold the earlier asset keep it. After a null,
// the next asset() call makes a new one from the URL.
void RenderClip::setAsset(std::shared_ptr<ClipAsset> asset) { std::atomic_store(&m_asset, std::move(asset)); }

} // namespace vlm
