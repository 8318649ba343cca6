/*
 * Holds the camera sources of one project and answers the questions that span them: all clips and
 * files, which renders are possible, and whether the cameras fit together. Edits to a clip are
 * passed to the source that holds it, found by clip id, while later changes to the source list
 * itself go through storeSources, which decides whether to signal. The order of the list matters,
 * because the front source supplies the first camera type and information; make puts the source
 * with the most clips in front, and sortPrimaryFirst the primary ones. The coroutines hold a
 * shared pointer to this object, so it outlives their waits.
 */
#include "Velmora/Models/Project/VideoSources.h"

#include "DZInfo/DZInfoManager.h"
#include "Platform/Log/Log.h"
#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Models/Clip/ClipWork.h"
#include "Velmora/Models/Clip/DownloadClipProviderKey.h"
#include "Velmora/Models/Clip/ElementReading.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace vlm {

namespace {

std::vector<RenderType> listOf(RenderSource source) {
    return {{RenderKind::main, source}, {RenderKind::highlights, source}, {RenderKind::insta, source},
            {RenderKind::freefall, source}};
}

// Order counts: the same two sources swapped are a different list, unless they equal each other.
// The pointer test spares comparing the contents of a source with itself.
bool sameSources(const VideoSources::SourceList& a, const VideoSources::SourceList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x == y || x->equals(*y); });
}

// A booking whose product is not the combination of both cameras.
bool lacksComboProduct(const std::optional<Booking>& booking) {
    // False without a booking or without a product, so such footage is treated as if the
    // combination were allowed.
    return booking && booking->product && !(booking->product->selfie && booking->product->videographer);
}

} // namespace

VideoSources::VideoSources()
    : m_dzInfoProvider(Dependencies::get<DZInfoProviderKey>()),
      m_downloadClipProvider(Dependencies::get<DownloadClipProviderKey>()) {}

// Returns null for no sources or more than two, so callers must check the result. Sources with
// equally many clips keep their given order; with 3 and 5 clips, the source with 5 comes first.
// The freefall lengths are matched here, which the copy and the two decoding paths do not do.
std::shared_ptr<VideoSources> VideoSources::make(SourceList sources) {
    if (sources.empty() || sources.size() > 2) {
        VLM_LOGE("Unexpected source count: " + std::to_string(sources.size()));
        return nullptr;
    }
    std::stable_sort(sources.begin(), sources.end(),
                     [](const auto& a, const auto& b) { return a->clips().size() > b->clips().size(); });
    auto result = std::shared_ptr<VideoSources>(new VideoSources());
    result->m_sources = std::move(sources);
    result->syncFreefallPoints(nullptr);
    return result;
}

// Copies each source in its present order, without sorting or matching freefalls again, so the
// copy mirrors the state it was taken from.
std::shared_ptr<VideoSources> VideoSources::makeCopy(const VideoSources& other) {
    auto result = std::shared_ptr<VideoSources>(new VideoSources());
    for (const auto& source : other.m_sources)
        result->m_sources.push_back(VideoMediaSource::makeCopy(*source));
    result->m_manuallySetPrimary = other.m_manuallySetPrimary;
    return result;
}

nlohmann::json VideoSources::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    nlohmann::json sources = nlohmann::json::array();
    for (const auto& source : m_sources)
        sources.push_back(source->toJson());
    j["sources"] = std::move(sources);
    j["manuallySetPrimary"] = m_manuallySetPrimary;
    return j;
}

std::shared_ptr<VideoSources> VideoSources::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "VideoSources");
    auto result = std::shared_ptr<VideoSources>(new VideoSources());
    // The number of sources is not checked here, unlike in make, so an empty list can result; the
    // methods that look at the front source test for that first.
    result->m_sources = json::required(j, "sources", [](const nlohmann::json& v) {
        return json::array(v, VideoMediaSource::fromJson);
    });
    result->m_manuallySetPrimary = json::optional(j, "manuallySetPrimary", json::toBool).value_or(false);
    return result;
}

std::optional<VideoSources::Record> VideoSources::readRecord(const simdjson::dom::element& e) {
    // The positions here are the indexes into m below: 0 must be present, while a missing 1 reads
    // as false, as in fromJson.
    static constexpr std::array<std::string_view, 2> keys{"sources", "manuallySetPrimary"};
    std::array<std::optional<element::Element>, 2> m;
    if (!element::members(e, keys, m) || !m[0])
        return std::nullopt;
    std::optional<bool> manuallySetPrimary;
    if (!element::optional(m[1], manuallySetPrimary, element::boolean))
        return std::nullopt;
    Record r{{}, manuallySetPrimary.value_or(false)};
    if (!element::every(*m[0], r.sources,
                        [](const element::Element& source) { return VideoMediaSource::readRecord(source); }))
        return std::nullopt;
    return r;
}

// Takes the record by value and moves each source's data out of it. Nothing is announced, as the
// object is still being built.
std::shared_ptr<VideoSources> VideoSources::fromRecord(Record r) {
    auto result = std::shared_ptr<VideoSources>(new VideoSources());
    result->m_sources.reserve(r.sources.size());
    for (auto& source : r.sources)
        result->m_sources.push_back(VideoMediaSource::fromRecord(std::move(source)));
    result->m_manuallySetPrimary = r.manuallySetPrimary;
    return result;
}

void VideoSources::setSources(SourceList v) { storeSources(std::move(v), false); }

void VideoSources::storeSources(SourceList v, bool alwaysAnnounce) {
    const bool changed = alwaysAnnounce || !sameSources(m_sources, v);
    // Assigned even when the lists compare equal, because equal content may still sit in different
    // source objects and callers expect theirs to be held. Only the signal depends on the
    // comparison.
    m_sources = std::move(v);
    if (changed)
        emit sourcesChanged();
}

void VideoSources::setManuallySetPrimary(bool v) {
    if (m_manuallySetPrimary == v)
        return;
    m_manuallySetPrimary = v;
    emit manuallySetPrimaryChanged();
}

// Leaves the manuallySetPrimary flag out of the comparison.
bool VideoSources::equals(const VideoSources& other) const { return sameSources(m_sources, other.m_sources); }

ClipList VideoSources::allClips() const {
    ClipList clips;
    for (const auto& source : m_sources)
        clips.insert(clips.end(), source->clips().begin(), source->clips().end());
    return clips;
}

ClipList VideoSources::clipsNeedingAnalysis() const {
    ClipList out;
    for (const auto& source : m_sources)
        for (const auto& clip : source->clips()) {
            const auto kind = clip->file()->analysisState().kind;
            if (kind == ImportFile::AnalysisState::Kind::undetermined || kind == ImportFile::AnalysisState::Kind::failed)
                out.push_back(clip);
        }
    return out;
}

// Fills in analyses from the provider's cache only; a file with no cached result keeps its state
// and is still reported by clipsNeedingAnalysis. The state is read right before each lookup, so
// one that was settled during an earlier wait is not looked up again.
QCoro::Task<void> VideoSources::loadAnalysis() {
    auto self = shared_from_this();
    const ClipList clips = allClips();
    const auto provider = Dependencies::get<AnalysisProviderKey>();
    for (const auto& clip : clips) {
        const auto kind = clip->file()->analysisState().kind;
        if (kind != ImportFile::AnalysisState::Kind::undetermined && kind != ImportFile::AnalysisState::Kind::failed)
            continue;
        ClipAnalysisRef cached = co_await provider->cachedAnalysisForVideo(clip->file()->path());
        if (cached)
            clip->file()->setAnalysisState(ImportFile::AnalysisState::loadedClip(std::move(cached)));
    }
}

void VideoSources::sortPrimaryFirst() {
    SourceList sorted = m_sources;
    // Stable, so sources with the same flag keep their relative order. If nothing moves,
    // setSources sends no signal.
    std::stable_partition(sorted.begin(), sorted.end(), [](const auto& s) { return s->primary(); });
    setSources(std::move(sorted));
}

std::map<CameraType, std::int64_t> VideoSources::qrFilmerIds() const {
    std::map<CameraType, std::int64_t> ids;
    const auto bookings = Dependencies::get<BookingsProviderKey>();
    for (const auto& source : m_sources) {
        const auto qr = source->qrInfo();
        // An id is used only if the bookings provider knows that filmer.
        if (!qr || !qr->filmerId || !bookings->filmer(*qr->filmerId))
            continue;
        // When two sources share a camera type, the later one in the list wins.
        ids[source->cameraType()] = *qr->filmerId;
    }
    return ids;
}

std::vector<ImportFileRef> VideoSources::importFiles() const {
    std::vector<ImportFileRef> files;
    for (const auto& source : m_sources)
        for (const auto& clip : source->clips())
            files.push_back(clip->file());
    return files;
}

QCoro::Task<void> VideoSources::markMissingClips() {
    auto self = shared_from_this();
    const SourceList sources = m_sources;
    for (const auto& source : sources)
        co_await source->markMissingClips();
}

QCoro::Task<ClipList> VideoSources::restoreClipsWhoseFilesAreBack() {
    auto self = shared_from_this();
    ClipList missing;
    ClipList present;
    std::vector<clipWork::FileToLookAt> seen;
    // Sorts the clips into missing ones and present ones whose file was seen before; a present
    // clip with no recorded identity has nothing to compare and joins neither list.
    for (const auto& clip : allClips()) {
        if (clip->missing())
            missing.push_back(clip);
        else if (auto identity = clip->fileSeen()) {
            present.push_back(clip);
            seen.push_back({clip->file(), std::nullopt, std::move(identity)});
        }
    }
    // Another file renamed over a present clip's since it was last seen is not planned into the movie; a file
    // simply gone is left to the render, which says so.
    if (!present.empty()) {
        auto looking = clipWork::filesFound(std::move(seen));
        const auto found = co_await std::move(looking);
        // present and seen were filled together, so look i belongs to clip i. The missing state is
        // tested again because it may have changed during the wait.
        for (std::size_t i = 0; i < present.size(); ++i)
            if (found.looks[i].state != clipWork::FileLook::State::gone && !present[i]->missing())
                present[i]->takeFileFound(found.looks[i]);
    }
    if (missing.empty())
        co_return ClipList{};
    // Clips already missing are not marked again: the check only finds those that are back.
    auto checking = Clip::checkFiles(missing);
    co_await std::move(checking);
    ClipList restored;
    for (const auto& clip : missing)
        if (!clip->missing())
            restored.push_back(clip);
    co_return restored;
}

QCoro::Task<void> VideoSources::refreshFileStates() {
    auto self = shared_from_this();
    // QCoro tasks start running when called, so every discard is under way before the first is
    // awaited.
    std::vector<QCoro::Task<void>> discards;
    for (const auto& file : importFiles())
        discards.push_back(file->discardAnalysis());
    for (auto& discard : discards)
        co_await std::move(discard);
}

QCoro::Task<void> VideoSources::resetClipTypes() {
    auto self = shared_from_this();
    const ClipList clips = allClips();
    for (const auto& clip : clips) {
        // The type is reset before the points are positioned, so they are placed for an
        // undetermined clip and not for the old type.
        clip->setType(ClipType::undetermined);
        clip->setTypeSetByHand(false);
        co_await clip->positionInterestPoints();
    }
}

void VideoSources::remove(const VideoMediaSourceRef& source) {
    SourceList next = m_sources;
    const auto found =
        std::find_if(next.begin(), next.end(), [&](const auto& s) { return s == source || s->equals(*source); });
    if (found != next.end())
        next.erase(found);
    // Announced even if no source matched.
    storeSources(std::move(next), true);
}

bool VideoSources::hasBothCameraTypes() const {
    const auto has = [&](CameraType t) {
        return std::any_of(m_sources.begin(), m_sources.end(), [t](const auto& s) { return s->cameraType() == t; });
    };
    return has(CameraType::handcam) && has(CameraType::videographer);
}

bool VideoSources::hasDuplicateCameraTypes() const {
    std::set<CameraType> types;
    for (const auto& s : m_sources)
        types.insert(s->cameraType());
    // A set keeps each type once, so two handcams give 1 type for 2 sources, which is true here.
    return types.size() < m_sources.size();
}

QCoro::Task<ClipRef> VideoSources::duplicate(ClipRef clip, ClipDuplicateType kind) {
    auto self = shared_from_this();
    for (const auto& source : m_sources) {
        const auto& clips = source->clips();
        if (std::any_of(clips.begin(), clips.end(), [&](const ClipRef& c) { return c->id() == clip->id(); })) {
            // A copy of the pointer, since source refers into m_sources and would dangle if the
            // list were replaced during the wait.
            auto holder = source;
            ClipRef copy = co_await holder->duplicate(clip, kind);
            co_return copy;
        }
    }
    co_return {};
}

void VideoSources::remove(const ClipRef& clip) {
    for (const auto& source : m_sources) {
        const auto& clips = source->clips();
        if (std::any_of(clips.begin(), clips.end(), [&](const ClipRef& c) { return c->id() == clip->id(); })) {
            source->remove(clip);
            return;
        }
    }
}

// Two or more sources give both, whatever their camera types are; only a single source is judged
// by its type.
std::optional<RenderSource> VideoSources::renderSource() const {
    if (m_sources.empty())
        return std::nullopt;
    if (m_sources.size() >= 2)
        return RenderSource::both;
    return m_sources.front()->cameraType() == CameraType::handcam ? RenderSource::selfie : RenderSource::videographer;
}

// Normally four types for the source at hand. Two cameras with a booking for a lesser product get
// eight when the upgrade is allowed: the four for both cameras first, then the four for the
// videographer.
std::vector<RenderType> VideoSources::renderTypes(const std::optional<Booking>& booking) const {
    const auto source = renderSource();
    if (!source)
        return {};
    auto types = listOf(*source);
    if (*source == RenderSource::both && lacksComboProduct(booking) && m_dzInfoProvider->info().allowsVipUpgrade) {
        const auto extra = listOf(RenderSource::videographer);
        types.insert(types.end(), extra.begin(), extra.end());
    }
    return types;
}

// Differs from renderTypes for two cameras without the combination product: just the four
// videographer types are returned, whether or not an upgrade is allowed.
std::vector<RenderType> VideoSources::availableRenderKinds(const std::optional<Booking>& booking) const {
    const auto source = renderSource();
    if (!source)
        return {};
    if (*source == RenderSource::both && lacksComboProduct(booking))
        return listOf(RenderSource::videographer);
    return listOf(*source);
}

std::optional<ProjectError> VideoSources::footageProblem() const {
    // all_of is true for an empty list, so having no sources also counts as having no clips. One
    // clip in one source is enough to pass.
    const bool noClips = std::all_of(m_sources.begin(), m_sources.end(), [](const auto& s) { return s->clips().empty(); });
    if (noClips)
        return ProjectError::plain(ProjectError::Case::noClips);
    return std::nullopt;
}

std::optional<CameraType> VideoSources::firstCameraType() const {
    if (m_sources.empty())
        return std::nullopt;
    return m_sources.front()->cameraType();
}

std::optional<CameraInfo> VideoSources::firstCameraInfo() const {
    if (m_sources.empty())
        return std::nullopt;
    return m_sources.front()->cameraInfo();
}

Perspectives VideoSources::perspectives() const {
    std::vector<Perspectives::Perspective> list;
    for (const auto& source : m_sources) {
        ClipishList clips(source->clips().begin(), source->clips().end());
        list.push_back({source->cameraType(), std::move(clips), source->primary()});
    }
    return Perspectives(std::move(list), m_downloadClipProvider);
}

// --- Freefall synchronisation -----------------------------------------------------------------------------------

void VideoSources::syncFreefallPoints(const ClipRef& preferring) {
    if (m_sources.size() < 2)
        return;
    const auto firstSource = [&](CameraType t) -> VideoMediaSourceRef {
        for (const auto& s : m_sources)
            if (s->cameraType() == t)
                return s;
        return nullptr;
    };
    const auto firstFreefall = [](const VideoMediaSourceRef& s) -> ClipRef {
        if (!s)
            return nullptr;
        for (const auto& c : s->clips())
            if (c->type() == ClipType::freefall)
                return c;
        return nullptr;
    };
    const ClipRef v = firstFreefall(firstSource(CameraType::videographer));
    const ClipRef h = firstFreefall(firstSource(CameraType::handcam));
    if (!v || !h) {
        VLM_LOGE("Can't find both freefalls to sync");
        return;
    }
    const auto a = v->freefallLength();
    const auto b = h->freefallLength();
    if (!a && !b) {
        VLM_LOGE("Neither freefall has a length");
        return;
    }
    // A missing length is filled from the other clip first, so a preferred freefall without a
    // length of its own still has one to pass on below.
    if (!a)
        v->setFreefallLength(*b);
    else if (!b)
        h->setFreefallLength(*a);

    // The preferred clip's length wins, the handcam's by default. With handcam 50 and videographer
    // 60, both end at 50; if the videographer clip is preferred, both end at 60. A preferred clip
    // that is neither of the two passes its length, if it has one, to both.
    const ClipRef q = preferring ? preferring : h;
    for (const ClipRef& c : {h, v}) {
        if (c == q || c->equals(*q))
            continue;
        if (const auto length = q->freefallLength())
            c->setFreefallLength(*length);
    }
}

} // namespace vlm
