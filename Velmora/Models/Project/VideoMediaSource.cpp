/*
 * Keeps one camera's clips in order, with its camera type, QR information and primary flag.
 * Whichever way a source is built or its clips replaced, clipsDidChange follows, which recounts
 * the canopy clips and links each clip back to this source. Stored sources are read in two ways
 * that follow the same key rules: fromJson builds from a JSON tree and throws, while readRecord
 * fills a plain Record from a simdjson element, or returns nothing, and fromRecord builds the
 * source from it. findQRInfo settles the camera type, by QR card if possible and otherwise by
 * analysis.
 */
#include "Velmora/Models/Project/VideoMediaSource.h"

#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/FastJSON.h"
#include "Velmora/Models/Clip/CameraFileOrder.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"
#include "Velmora/Models/Clip/ElementReading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace vlm {

VideoMediaSource::VideoMediaSource(CameraType cameraType, ClipList clips)
    : m_id(QUuid::createUuid()), m_cameraType(cameraType), m_clips(std::move(clips)) {}

// Works only once a shared_ptr owns the source. That is why the factories call clipsDidChange
// after construction and the constructor does not. The weak pointer keeps the hand-over to the
// clips from adding an owner.
std::weak_ptr<VideoSourceInfoProvider> VideoMediaSource::weakSelf() {
    return std::static_pointer_cast<VideoSourceInfoProvider>(shared_from_this());
}

std::shared_ptr<VideoMediaSource> VideoMediaSource::make(CameraType cameraType, ClipList clips) {
    auto source = std::shared_ptr<VideoMediaSource>(new VideoMediaSource(cameraType, std::move(clips)));
    source->clipsDidChange();
    // Uses only codes the files already hold and loads none; the first in clip order that parses
    // wins.
    for (const auto& clip : source->m_clips) {
        const auto& state = clip->file()->qrState();
        if (state.kind != ImportFile::QrState::Kind::qr)
            continue;
        if (auto info = QRInfo::fromCode(state.text)) {
            source->m_qrInfo = info;
            break;
        }
    }
    return source;
}

// The clips are copied one by one, so editing the copy's list leaves the other source alone. The
// id and primary flag carry over; QR and camera information start empty.
std::shared_ptr<VideoMediaSource> VideoMediaSource::makeCopy(const VideoMediaSource& other) {
    ClipList clips;
    for (const auto& clip : other.m_clips)
        clips.push_back(Clip::makeCopy(*clip));
    auto source = std::shared_ptr<VideoMediaSource>(new VideoMediaSource(other.m_cameraType, std::move(clips)));
    source->m_id = other.m_id;
    source->m_primary = other.m_primary;
    source->clipsDidChange();
    return source;
}

nlohmann::json VideoMediaSource::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["cameraType"] = json::text(m_cameraType);
    nlohmann::json clips = nlohmann::json::array();
    for (const auto& clip : m_clips)
        clips.push_back(clip->toJson());
    j["clips"] = std::move(clips);
    j["cameraInfo"] = m_cameraInfo ? nlohmann::json(*m_cameraInfo) : nlohmann::json(nullptr);
    j["qrInfo"] = m_qrInfo ? nlohmann::json(*m_qrInfo) : nlohmann::json(nullptr);
    j["primary"] = m_primary;
    return j;
}

std::shared_ptr<VideoMediaSource> VideoMediaSource::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "VideoMediaSource");
    auto clips = json::required(j, "clips", [](const nlohmann::json& v) { return json::array(v, Clip::fromJson); });
    const auto cameraType = json::required(j, "cameraType", json::toEnum<CameraType>);
    // The key must be there; null means no information.
    json::member(j, "cameraInfo");
    const auto cameraInfo = json::optional(j, "cameraInfo", json::get<CameraInfo>);
    const auto qrInfo = json::optional(j, "qrInfo", json::get<QRInfo>);
    auto primary = json::optional(j, "primary", json::toBool);
    // Without "primary" the flag is the opposite of "onlyFreefall": true there gives false here,
    // and with neither key the source is primary. toJson writes only "primary".
    if (!primary)
        primary = !json::optional(j, "onlyFreefall", json::toBool).value_or(false);

    auto source = std::shared_ptr<VideoMediaSource>(new VideoMediaSource(cameraType, std::move(clips)));
    source->m_cameraInfo = cameraInfo;
    source->m_qrInfo = qrInfo;
    source->m_primary = *primary;
    // Needed after reading too, since the canopy count and the clips' link to their source are not
    // stored.
    source->clipsDidChange();
    return source;
}

namespace {

// A value of a type with its own JSON reading (camera and QR information: seldom there, small), through it.
template <class T> std::optional<T> throughJson(const element::Element& e) {
    // Turns the exception of the JSON reading into an empty result, because readRecord reports
    // failure by its return value.
    try {
        return json::fromElement(e).get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<VideoMediaSource::Record> VideoMediaSource::readRecord(const simdjson::dom::element& e) {
    // The places matter: m[0] to m[5] below stand for these keys in this order, so a new key must
    // go at the end or the indexes must follow.
    static constexpr std::array<std::string_view, 6> keys{"clips",  "cameraType", "cameraInfo",
                                                          "qrInfo", "primary",    "onlyFreefall"};
    std::array<std::optional<element::Element>, 6> m;
    // "cameraInfo" must be there, null or not.
    if (!element::members(e, keys, m) || !m[0] || !m[1] || !m[2])
        return std::nullopt;
    const auto cameraText = element::string(*m[1]);
    const auto cameraType = cameraText ? enumFromText<CameraType>(*cameraText) : std::nullopt;
    if (!cameraType)
        return std::nullopt;
    Record r{*cameraType, {}, {}, {}, true};
    std::optional<bool> primary, onlyFreefall;
    if (!element::optional(m[2], r.cameraInfo, throughJson<CameraInfo>) ||
        !element::optional(m[3], r.qrInfo, throughJson<QRInfo>) ||
        !element::optional(m[4], primary, element::boolean))
        return std::nullopt;
    // "onlyFreefall" is looked at only when "primary" gave no value, so beside a usable "primary"
    // its content cannot fail the record.
    if (!primary && !element::optional(m[5], onlyFreefall, element::boolean))
        return std::nullopt;
    r.primary = primary ? *primary : !onlyFreefall.value_or(false);
    // The clips are read last, so a record with a bad camera type or flag is rejected before the
    // work on its clips. One unreadable clip rejects the whole source.
    if (!element::every(*m[0], r.clips, [](const element::Element& clip) { return Clip::readRecord(clip); }))
        return std::nullopt;
    return r;
}

// Takes the record by value and moves its parts out, so a caller that no longer needs it should
// move it in.
std::shared_ptr<VideoMediaSource> VideoMediaSource::fromRecord(Record r) {
    ClipList clips;
    clips.reserve(r.clips.size());
    for (auto& clip : r.clips)
        clips.push_back(Clip::fromRecord(std::move(clip)));
    auto source = std::shared_ptr<VideoMediaSource>(new VideoMediaSource(r.cameraType, std::move(clips)));
    source->m_cameraInfo = std::move(r.cameraInfo);
    source->m_qrInfo = std::move(r.qrInfo);
    source->m_primary = r.primary;
    source->clipsDidChange();
    return source;
}

void VideoMediaSource::setCameraType(CameraType v) {
    if (m_cameraType == v)
        return;
    m_cameraType = v;
    emit cameraTypeChanged();
}

void VideoMediaSource::setCanopyClipCount(std::int64_t v) {
    if (m_canopyClipCount == v)
        return;
    m_canopyClipCount = v;
    emit canopyClipCountChanged();
}

void VideoMediaSource::setPrimary(bool v) {
    if (m_primary == v)
        return;
    m_primary = v;
    emit primaryChanged();
}

// Signals on every call, equal or not, unlike the setters above; setCameraInfo does the same.
void VideoMediaSource::setQrInfo(std::optional<QRInfo> v) {
    m_qrInfo = std::move(v);
    emit qrInfoChanged();
}

void VideoMediaSource::setClips(ClipList v) { storeClips(std::move(v), false); }

// The new list is stored even when it equals the old one; alwaysAnnounce only forces the signal.
void VideoMediaSource::storeClips(ClipList v, bool alwaysAnnounce) {
    const bool changed = alwaysAnnounce || !sameClips(m_clips, v);
    m_clips = std::move(v);
    // Sent before the recount, so a listener sees the new clips with the former canopy count;
    // canopyClipCountChanged follows if the number differs.
    if (changed)
        emit clipsChanged();
    // Runs for equal lists as well, since the clip objects may be new ones that do not know this
    // source yet.
    clipsDidChange();
}

void VideoMediaSource::setCameraInfo(std::optional<CameraInfo> v) {
    m_cameraInfo = std::move(v);
    emit cameraInfoChanged();
}

void VideoMediaSource::setDidReorderClips(bool v) {
    if (m_didReorderClips == v)
        return;
    m_didReorderClips = v;
    emit didReorderClipsChanged();
}

// Goes through the setter, so replacing clips without altering the number of canopy clips sends no
// signal.
void VideoMediaSource::recountCanopyClips() {
    setCanopyClipCount(std::count_if(m_clips.begin(), m_clips.end(),
                                     [](const ClipRef& c) { return c->type() == ClipType::canopy; }));
}

void VideoMediaSource::clipsDidChange() {
    recountCanopyClips();
    const auto self = weakSelf();
    for (const auto& clip : m_clips) {
        // Linked first, so the clip already has its source when it is normalised.
        clip->setVideoSourceInfoProvider(self);
        clip->normalise(nullptr, false);
    }
}

QCoro::Task<void> VideoMediaSource::findQRInfo() {
    auto self = shared_from_this();
    // A copy, because setClips may replace m_clips while a code is being loaded.
    const ClipList clips = m_clips;
    for (const auto& clip : clips) {
        const auto code = co_await clip->file()->loadQrCode(true);
        if (!code)
            continue;
        if (auto info = QRInfo::fromCode(*code)) {
            setQrInfo(info);
            break;
        }
    }
    // Tests the member and not the loop's result, so QR information known from before also decides
    // the camera type when this search finds none.
    if (m_qrInfo) {
        setCameraType(m_qrInfo->cameraType);
        co_return;
    }
    // Only without a card are the clips analysed; with no guess either, the type becomes handcam.
    const auto guess = co_await Dependencies::get<ClipAnalysisQueriesKey>()->probableCameraType(m_clips);
    setCameraType(guess.value_or(CameraType::handcam));
}

// The id, QR information and camera information are left out, so two sources can be equal with
// different ids.
bool VideoMediaSource::equals(const VideoMediaSource& other) const {
    return m_cameraType == other.m_cameraType && m_primary == other.m_primary && sameClips(m_clips, other.m_clips);
}

// Uses only what equals compares; a field added here alone would give equal sources different
// hashes. Multiplying before each id makes the clip order count.
std::size_t VideoMediaSource::hash() const {
    std::size_t h = std::hash<int>()(int(m_cameraType)) * 31 + (m_primary ? 1 : 0);
    for (const auto& clip : m_clips)
        h = h * 31 + qHash(clip->id());
    return h;
}

// The first match wins, by object or by content: with an equal clip at 0 and the very object at 2,
// the result is 0. The clip must not be null, as it is dereferenced for the content comparison.
std::optional<std::size_t> VideoMediaSource::indexOf(const ClipRef& clip) const {
    for (std::size_t i = 0; i < m_clips.size(); ++i)
        if (m_clips[i] == clip || m_clips[i]->equals(*clip))
            return i;
    return std::nullopt;
}

void VideoMediaSource::sortClipsByFileName() {
    ClipList sorted = sortedByFileName(m_clips);
    setClips(std::move(sorted));
    // Cleared last, because the clips are now in file-name order and no manual order remains.
    setDidReorderClips(false);
}

} // namespace vlm
