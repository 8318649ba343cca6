/*
 * Builds clips from imported files and keeps their type, trims, interest points and missing mark
 * consistent with one another and with the file on disk. The factory make constructs a clip and
 * runs checkFileAndPrepare, which either looks at the file at once or hands the clip to the
 * innermost DeferredChecks scope for a later checkFiles pass. Both checkFile and checkFiles bring
 * what the clip worker found to takeFileFound, which marks the clip missing or restores it. A clip
 * that goes missing turns into a skip clip, while its former type, points and trims wait in
 * m_storedWhileMissing until the file returns or setType is called. Changes of type lead on to
 * syncInterestPoints and normalise, and normalise needs a live video source to do anything.
 * Coroutines that touch the clip after a suspension hold a shared pointer to it.
 */
#include "Velmora/Models/Clip/Clip.h"

#include "Platform/Log/Log.h"
#include "RenderTypes/RenderConstants.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Clip/ClipInterestTrimmer.h"
#include "Velmora/Models/Clip/ClipWork.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace vlm {

namespace {

// Into lo ... hi; a value that is not a number takes lo. Never asserts lo <= hi: a damaged record must not
// stop the process.
double clampInto(double v, double lo, double hi) {
    // Written as a negated comparison because a comparison with NaN is false: v < lo would let NaN
    // through.
    if (!(v >= lo))
        v = lo;
    // Tested after lo, so hi wins when the bounds are crossed: clampInto(1, 3, 2) becomes 3, then
    // 2.
    if (v > hi)
        v = hi;
    return v;
}

double crossFadeSeconds() { return RenderConstants::defaultCrossFade().toSeconds(); }

bool fileExists(const std::filesystem::path& path) {
    // With the error_code overload a failed query reads as "does not exist" instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The innermost live deferral scope, and the passes under way. Main thread only.
Clip::DeferredChecks* g_deferredChecks = nullptr;
int g_checkFilesRunning = 0;

} // namespace

// Scopes nest as a stack through m_outer, so they must end in the reverse order of their creation.
Clip::DeferredChecks::DeferredChecks() : m_outer(g_deferredChecks) { g_deferredChecks = this; }

// The task from checkFiles is not awaited: a QCoro task starts at the call and runs on after its
// handle is dropped, with the clips owned by the coroutine.
Clip::DeferredChecks::~DeferredChecks() {
    g_deferredChecks = m_outer;
    // Clips nobody took still get their checks.
    if (!m_clips.empty())
        Clip::checkFiles(std::move(m_clips));
}

// Leaves the list empty, so the destructor starts no second pass for these clips; running
// checkFiles on them is now up to the caller.
std::vector<std::shared_ptr<Clip>> Clip::DeferredChecks::take() { return std::exchange(m_clips, {}); }

int Clip::checkFilesRunning() { return g_checkFilesRunning; }

QCoro::Task<bool> Clip::checkFiles(std::vector<std::shared_ptr<Clip>> clips) {
    // Counted before the first suspension, so checkFilesRunning() includes the pass as soon as
    // checkFiles has been called.
    ++g_checkFilesRunning;
    // A destructor does the counting down, so the count is also right when an await throws.
    struct Done {
        ~Done() { --g_checkFilesRunning; }
    } done;
    // The clips' state is read here, before the worker starts. Entry i belongs to clips[i], and
    // the paths and looks that come back are matched by the same index.
    std::vector<clipWork::FileToLookAt> files;
    files.reserve(clips.size());
    for (const auto& clip : clips)
        files.push_back({clip->m_file, clip->ownFile(), clip->fileSeen()});
    auto look = clipWork::filesFound(std::move(files));
    auto [paths, looks] = co_await std::move(look);
    std::vector<std::shared_ptr<Clip>> probe;
    std::vector<std::string> probePaths;
    bool changed = false;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto& clip = clips[i];
        // The call stands to the left of ||. The other way round, the first changed clip would
        // short-circuit it and the clips after it would never take their result.
        changed = clip->takeFileFound(looks[i]) || changed;
        // What is under a missing clip's name (another movie, a link) is not asked for the clip's orientation.
        if (!clip->m_orientation && !clip->m_missing) {
            probe.push_back(clip);
            probePaths.push_back(std::move(paths[i]));
        }
    }
    // In batches, so that other clip work is not held up behind a long start-up pass.
    constexpr std::size_t batch = 32;
    // With 70 clips to probe the ranges are 0 to 31, 32 to 63 and 64 to 69; std::min cuts the last
    // one short.
    for (std::size_t at = 0; at < probe.size(); at += batch) {
        const std::size_t end = std::min(probe.size(), at + batch);
        // The move iterators empty this stretch of probePaths, which is not read again. The clips
        // themselves stay in probe for the results.
        auto read = clipWork::loadOrientations(
            {std::make_move_iterator(probePaths.begin() + at), std::make_move_iterator(probePaths.begin() + end)});
        const auto found = co_await std::move(read);
        for (std::size_t i = at; i < end; ++i) {
            // An orientation that could not be read leaves both of the clip's values as they were.
            if (auto o = toOrientation(found[i - at])) {
                probe[i]->setOrientation(*o);
                probe[i]->setTrackPreferredOrientation(*o);
            }
        }
    }
    // Orientations found above do not count as a change here; they are announced by the clips' own
    // signals.
    co_return changed;
}

std::optional<Orientation> toOrientation(std::optional<MediaOrientation> o) {
    if (!o)
        return std::nullopt;
    // There is no default case, so a compiler can warn about an enumerator added later; a value
    // outside the four falls through to none.
    switch (*o) {
    case MediaOrientation::up: return Orientation::up;
    case MediaOrientation::down: return Orientation::down;
    case MediaOrientation::left: return Orientation::left;
    case MediaOrientation::right: return Orientation::right;
    }
    return std::nullopt;
}

Clip::Clip(ImportFileRef file, MediaTime duration, std::optional<CGSize> resolution)
    : Clip(std::move(file), duration, resolution, QUuid::createUuid()) {}

Clip::Clip(ImportFileRef file, MediaTime duration, std::optional<CGSize> resolution, QUuid id)
    : m_duration(duration), m_resolution(resolution), m_id(id), m_file(std::move(file)) {}

Clip::~Clip() = default;

namespace {

// The movie's asset when a clip can be made of it, or none (logged).
QCoro::Task<std::optional<MediaAsset>> clipAsset(std::filesystem::path path) {
    // Declared outside the try block, so a failed load leaves it empty and the checks below deal
    // with both kinds of failure in one place.
    std::optional<MediaAsset> asset;
    std::string error;
    try {
        MediaAsset loaded = co_await clipWork::loadAsset(path);
        asset.emplace(std::move(loaded));
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Infinity is refused as well as NaN, since later trim arithmetic subtracts from the duration.
    if (asset && !std::isfinite(asset->duration().toSeconds()))
        error = "The duration is not a number";
    if (!asset || !error.empty()) {
        VLM_LOGE("Unable to load duration. " + error + " -  " + path.string());
        co_return std::nullopt;
    }
    co_return asset;
}

} // namespace

// Goes through the same clipAsset as createAsync, so the two apply one set of conditions.
QCoro::Task<bool> Clip::clipCanBeMadeOf(std::filesystem::path path) {
    auto loading = clipAsset(std::move(path));
    const auto asset = co_await std::move(loading);
    co_return asset.has_value();
}

QCoro::Task<std::shared_ptr<Clip>> Clip::createAsync(ImportFileRef file) {
    auto loading = clipAsset(file->path());
    auto asset = co_await std::move(loading);
    if (!asset)
        co_return {};
    std::optional<CGSize> resolution;
    // A movie without a video track still becomes a clip, with no resolution.
    if (auto track = asset->firstTrack(MediaType::video))
        resolution = track->naturalSize;
    co_return make(std::move(file), asset->duration(), resolution);
}

std::shared_ptr<Clip> Clip::make(ImportFileRef file, MediaTime duration, std::optional<CGSize> resolution) {
    // The constructor is private, out of reach of std::make_shared. The clip must be owned by a
    // shared_ptr before checkFileAndPrepare, which calls shared_from_this.
    auto clip = std::shared_ptr<Clip>(new Clip(std::move(file), duration, resolution));
    clip->checkFileAndPrepare();
    return clip;
}

std::shared_ptr<Clip> Clip::makeCopy(const Clip& other) {
    // Fields are filled directly, so no signals are sent, and checkFileAndPrepare is not run: the
    // copy neither looks at the disk nor has its points synced. The random id made by this
    // constructor is replaced on the next line.
    auto clip = std::shared_ptr<Clip>(new Clip(other.m_file, other.m_duration, other.m_resolution));
    clip->m_id = other.m_id;
    clip->m_type = other.m_type;
    clip->m_leftTrimSeconds = other.m_leftTrimSeconds;
    clip->m_rightTrimSeconds = other.m_rightTrimSeconds;
    clip->m_aiLeftTrimSeconds = other.m_aiLeftTrimSeconds;
    clip->m_aiRightTrimSeconds = other.m_aiRightTrimSeconds;
    clip->m_orientation = other.m_orientation;
    clip->m_trackPreferredOrientation = other.m_trackPreferredOrientation;
    clip->m_listenToCustomer = other.m_listenToCustomer;
    clip->m_typeSetByHand = other.m_typeSetByHand;
    clip->m_censorRanges = other.m_censorRanges;
    // Points can be moved, so the copy gets its own; moving one in the original must not alter the
    // snapshot.
    for (const auto& point : other.m_interestPoints)
        clip->m_interestPoints.push_back(point->copy());
    // The kept state goes along even though the missing mark does not. Its points are first shared
    // by the assignment, then replaced by copies.
    if (other.m_storedWhileMissing) {
        clip->m_storedWhileMissing = other.m_storedWhileMissing;
        for (auto& point : clip->m_storedWhileMissing->points)
            point = point->copy();
    }
    return clip;
}

std::filesystem::path Clip::path() const { return m_file->path(); }

MediaTimeRange Clip::trimmedRange() const {
    const double d = m_duration.toSeconds();
    // The second argument is a length, not an end: a 60 s clip trimmed by 5 on the left and 10 on
    // the right starts at 5 and lasts 45, ending at 50.
    return MediaTimeRange::seconds(m_leftTrimSeconds, d - m_rightTrimSeconds - m_leftTrimSeconds);
}

// The first point of the type wins. The result is the clip's own object, so moving it moves the
// clip's point.
std::shared_ptr<InterestPoint> Clip::interestPoint(InterestType type) const {
    for (const auto& p : m_interestPoints)
        if (p->interestType() == type)
            return p;
    return nullptr;
}

QCoro::Task<std::optional<MediaTime>> Clip::bestSelfie(MediaTimeRange searchRange) {
    // Keeps the clip alive while the analysis loads; m_file is used for the load and m_type is
    // read after it.
    auto self = shared_from_this();
    ClipAnalysisRef analysis = co_await m_file->loadClipAnalysis();
    if (!analysis)
        co_return std::nullopt;
    co_return Dependencies::get<ClipAnalysisQueriesKey>()->bestSelfie(*analysis, searchRange,
                                                                       m_type == ClipType::freefall);
}

QCoro::Task<std::optional<MediaTimeRange>> Clip::bestSelfieRange(MediaTimeRange searchRange, MediaTime duration,
                                                                 bool portrait) {
    auto self = shared_from_this();
    ClipAnalysisRef analysis = co_await m_file->loadClipAnalysis();
    if (!analysis)
        co_return std::nullopt;
    co_return Dependencies::get<ClipAnalysisQueriesKey>()->bestAverageSelfieRange(
        *analysis, searchRange, duration, portrait, clipType::isSkydiving(m_type));
}

QCoro::Task<std::vector<double>> Clip::nonGreatMoments() {
    auto self = shared_from_this();
    ClipAnalysisRef analysis = co_await m_file->loadClipAnalysis();
    // Without an analysis the answer is an empty list rather than an error.
    if (!analysis)
        co_return std::vector<double>{};
    co_return Dependencies::get<ClipAnalysisQueriesKey>()->nonGreatMoments(*analysis);
}

// --- Properties -----------------------------------------------------------------------------------------------

void Clip::setType(ClipType v) {
    // A type chosen while the file is gone replaces the one kept from before, not the points and trims kept
    // with it: the points the type expects are the clip's again (given its own type, it has its exit and
    // opening), as on a present clip.
    auto stored = std::exchange(m_storedWhileMissing, std::nullopt);
    // The kept state was taken out before this signal, so typeBeforeMissing() already answers none
    // to a listener. Choosing skip for a missing clip sends no typeChanged but still drops the
    // kept state, so a returning file leaves the clip at skip.
    if (m_type != v) {
        m_type = v;
        emit typeChanged();
    }
    if (stored) {
        // Kept points that the new type does not expect are dropped: a former freefall clip set to
        // landing loses exit and opening. The landing point is not added here; that takes
        // syncInterestPoints.
        setInterestPoints(pointsExpected(v, stored->points));
        setLeftTrimSeconds(stored->leftTrimSeconds);
        setRightTrimSeconds(stored->rightTrimSeconds);
    }
}

void Clip::setOrientation(std::optional<Orientation> v) {
    if (m_orientation == v)
        return;
    m_orientation = v;
    emit orientationChanged();
}

void Clip::setTrackPreferredOrientation(std::optional<Orientation> v) {
    if (m_trackPreferredOrientation == v)
        return;
    m_trackPreferredOrientation = v;
    emit trackPreferredOrientationChanged();
}

void Clip::setMissing(bool v) {
    if (m_missing == v)
        return;
    m_missing = v;
    emit missingChanged();
}

void Clip::setDuplicate(DuplicateType v) {
    if (m_duplicate == v)
        return;
    m_duplicate = v;
    emit duplicateChanged();
}

void Clip::setListenToCustomer(std::optional<bool> v) {
    if (m_listenToCustomer == v)
        return;
    m_listenToCustomer = v;
    emit listenToCustomerChanged();
}

void Clip::setIntegrityReport(std::optional<ClipIntegrityReport> v) {
    if (m_integrityReport == v)
        return;
    m_integrityReport = std::move(v);
    emit integrityReportChanged();
}

// The list is replaced even when its values are equal, so the clip holds the caller's range
// objects; the signal depends on the values alone.
void Clip::setCensorRanges(CensorRangeList v) {
    const bool changed = !sameCensorRanges(m_censorRanges, v);
    m_censorRanges = std::move(v);
    if (changed)
        emit censorRangesChanged();
}

void Clip::setId(const QUuid& v) {
    if (m_id == v)
        return;
    m_id = v;
    emit idChanged();
}

void Clip::setFile(ImportFileRef v) {
    // A null file on either side counts as a change, which also keeps sameFile from being called
    // through a null pointer.
    const bool changed = !m_file || !v || !m_file->sameFile(*v);
    m_file = std::move(v);
    if (changed)
        emit fileChanged();
}

void Clip::setLeftTrimSeconds(double v) {
    if (m_leftTrimSeconds == v)
        return;
    m_leftTrimSeconds = v;
    emit leftTrimSecondsChanged();
}

void Clip::setRightTrimSeconds(double v) {
    if (m_rightTrimSeconds == v)
        return;
    m_rightTrimSeconds = v;
    emit rightTrimSecondsChanged();
}

void Clip::setAiLeftTrimSeconds(double v) {
    if (m_aiLeftTrimSeconds == v)
        return;
    m_aiLeftTrimSeconds = v;
    emit aiLeftTrimSecondsChanged();
}

void Clip::setAiRightTrimSeconds(double v) {
    if (m_aiRightTrimSeconds == v)
        return;
    m_aiRightTrimSeconds = v;
    emit aiRightTrimSecondsChanged();
}

void Clip::setInterestPoints(InterestPointList v) {
    const bool changed = !sameInterestPoints(m_interestPoints, v);
    m_interestPoints = std::move(v);
    if (changed)
        emit interestPointsChanged();
}

CameraType Clip::sourceCameraType() const {
    if (auto source = m_source.lock())
        return source->cameraType();
    return CameraType::handcam;
}

// --- Behaviour ------------------------------------------------------------------------------------------------

void Clip::markFileMissing() {
    setMissing(true);
    // A skip clip has nothing to keep. A second call must not store again, or the kept type would
    // be overwritten by skip.
    if (m_type == ClipType::skip || m_storedWhileMissing)
        return;
    StoredWhileMissing stored{m_type, {}, m_leftTrimSeconds, m_rightTrimSeconds};
    // Copied, because the live points may be moved or dropped while the clip is missing.
    for (const auto& point : m_interestPoints)
        stored.points.push_back(point->copy());
    // Set directly: setType would take m_storedWhileMissing away. The state is stored before the
    // signal, so a listener can already ask typeBeforeMissing().
    m_type = ClipType::skip;
    m_storedWhileMissing = std::move(stored);
    emit typeChanged();
}

// Complements fileSeen(): this one answers for a missing clip, the other for a present one. The
// size is absent when the file has not been seen during this run.
std::optional<clipWork::OwnFile> Clip::ownFile() const {
    if (!m_missing)
        return std::nullopt;
    return clipWork::OwnFile{m_fileSeen ? std::optional(std::uint64_t(m_fileSeen->size)) : std::nullopt, m_duration,
                             m_refusedFile};
}

std::optional<FileIdentity> Clip::fileSeen() const {
    if (m_missing)
        return std::nullopt;
    return m_fileSeen;
}

std::optional<ClipType> Clip::typeBeforeMissing() const {
    if (!m_missing || !m_storedWhileMissing)
        return std::nullopt;
    return m_storedWhileMissing->type;
}

bool Clip::takeFileFound(const clipWork::FileLook& look) {
    using State = clipWork::FileLook::State;
    // Any state other than there, replaced included, counts as the clip's file being absent.
    const bool exists = look.state == State::there;
    // The last identity stays when the file goes, because ownFile() takes the expected size from
    // it.
    if (exists && look.identity)
        m_fileSeen = look.identity;
    const bool replaced = look.state == State::replaced;
    m_refusedFile = replaced ? look.identity : std::nullopt;
    const bool replacedChanged = replaced != m_fileReplaced;
    m_fileReplaced = replaced;
    // Logged when the state turns to replaced, not again at each look that finds the same.
    if (replacedChanged && replaced)
        VLM_LOGW(std::string(look.notAsImported ? "Clip file is not the one imported (another MD5)"
                                                : "Clip file replaced by another file") +
                 (m_missing ? ", the clip stays missing: " : ", the clip is missing: ") + path().string());
    // Equality would mean a disagreement: exists and missing, or neither. When they differ the
    // mark is already right, and the one thing that can have changed is the replaced flag.
    if (exists != m_missing)
        return replacedChanged;
    if (exists) {
        // The values first: whoever follows the mark finds the clip as it was.
        restoreStoredWhileMissing();
        setMissing(false);
    } else {
        // The type becomes skip first; syncing then drops the points, since skip expects none.
        markFileMissing();
        syncInterestPoints();
    }
    // Told last, when type, points, trims and mark agree.
    if (auto source = m_source.lock())
        source->clipMissingChanged();
    return true;
}

void Clip::checkFileAndPrepare() {
    // The list shares ownership, so the clip lives at least until its check. Syncing does not
    // wait, so the clip has its expected points right away.
    if (g_deferredChecks) {
        syncInterestPoints();
        g_deferredChecks->m_clips.push_back(shared_from_this());
        return;
    }
    if (const auto identity = regularFileIdentity(path()))
        m_fileSeen = identity;
    else if (!fileExists(path()))
        markFileMissing();
    // After the missing mark, because the points depend on the type that mark may have set.
    syncInterestPoints();
    if (!m_orientation) {
        // The clip is passed as a parameter, which is copied into the coroutine frame. A capture
        // would die with the temporary lambda at the first suspension. Nothing waits for the task;
        // the result arrives through the orientation signals.
        [](std::shared_ptr<Clip> self) -> QCoro::Task<void> { co_await self->refreshOrientation(); }(
            shared_from_this());
    }
}

std::vector<InterestType> Clip::expectedInterestTypes(ClipType type) {
    switch (type) {
    case ClipType::freefall: return {InterestType::exit, InterestType::opening};
    case ClipType::landing:
    case ClipType::landingAndInterview: return {InterestType::landing};
    default: return {};
    }
}

InterestPointList Clip::pointsExpected(ClipType type, const InterestPointList& points) {
    // The result shares the point objects with the input list and keeps its order, duplicates
    // included.
    const auto expected = expectedInterestTypes(type);
    InterestPointList kept;
    for (const auto& p : points)
        if (std::find(expected.begin(), expected.end(), p->interestType()) != expected.end())
            kept.push_back(p);
    return kept;
}

void Clip::syncInterestPoints() {
    const auto expected = expectedInterestTypes(m_type);
    InterestPointList points = pointsExpected(m_type, m_interestPoints);
    for (const auto type : expected) {
        const bool present = std::any_of(points.begin(), points.end(),
                                         [type](const auto& p) { return p->interestType() == type; });
        if (!present)
            points.push_back(std::make_shared<InterestPoint>(type));
    }
    setInterestPoints(std::move(points));
    // No point was moved, so this only limits the present trims and points. A clip fresh from make
    // has no source yet, and for it the call does nothing.
    normalise(nullptr, false);
}

void Clip::normalise(const std::shared_ptr<InterestPoint>& point, bool allowFullWidth) {
    const auto source = m_source.lock();
    // The paddings depend on the camera type, so trims stay untouched until a source is set.
    if (!source)
        return;
    const double d = m_duration.toSeconds();
    // A damaged record (no usable duration) keeps its trims rather than getting made-up ones.
    if (!std::isfinite(d) || d < 0)
        return;
    const CameraType camera = source->cameraType();
    const double crossFade = crossFadeSeconds();
    // The least right trim: 1.5 s for a handcam clip longer than 15 s, unless full width is
    // allowed; otherwise one cross-fade. The left trim's minimum, s, is one cross-fade in either
    // case.
    const double e = (!allowFullWidth && camera == CameraType::handcam && d > 15) ? 1.5 : crossFade;
    const double s = crossFade;
    double l = m_leftTrimSeconds;
    double r = m_rightTrimSeconds;

    if (point) {
        const double t = point->locationSeconds();
        // The placed point sets the left trim. An exit at 40 gives 33 for a videographer and 37
        // for other cameras; a landing at 40 gives 30. An opening can only pull the left trim
        // earlier, so the exit before it stays in the used part.
        switch (point->interestType()) {
        case InterestType::exit: l = t - (camera == CameraType::videographer ? 7.0 : 3.0); break;
        case InterestType::opening: l = std::min(t, l); break;
        case InterestType::landing: l = t - 10; break;
        }
        // With a padding the used part ends that long after the point: d = 60, t = 40 and a
        // padding of 5 give r = 15, an end at 45. Without one, the right trim only shrinks, just
        // enough to take in the point.
        if (auto padding = interestType::rightPaddingSeconds(point->interestType(), camera, m_type))
            r = d - t - *padding;
        else
            r = std::min(d - t, r);
        r = std::max(r, e);
    }

    if (m_type == ClipType::freefall) {
        const auto exit = interestPoint(InterestType::exit);
        const auto opening = interestPoint(InterestType::opening);
        // Keeps the opening at least 5 s after the exit: exit 20 and opening 22 move the opening
        // to 25. The clamp at the end of the method still has the last word.
        if (exit && opening)
            opening->setLocationSeconds(std::max(opening->locationSeconds(), exit->locationSeconds() + 5));
        else
            VLM_LOGE("Freefall should have opening and deploy");
    }

    l = std::max(l, s);
    l = clampInto(l, 0, d);
    // The minimum right trim is capped at half the duration, so a very short clip is not swallowed
    // by it.
    double h = std::min(d * 0.5, e);
    r = clampInto(r, h, d);
    // The right trim has priority and the left gives way, so that l + r never exceeds d. For a 20
    // s clip with l = 19 and r = 5, l becomes 15 and the used part shrinks to nothing at 15.
    l = clampInto(l, 0, d - r);
    h = std::min(d - l, h);
    r = clampInto(r, h, d - l);
    setLeftTrimSeconds(l);
    setRightTrimSeconds(r);

    // Runs over all points, not just the one placed, since new trims can leave others outside the
    // used part.
    for (const auto& p : m_interestPoints)
        p->setLocationSeconds(clampInto(p->locationSeconds(), l, d - r));
}

void Clip::rememberAutomaticTrims() {
    // A snapshot of the trims at this moment; later changes to the trims leave it alone.
    setAiLeftTrimSeconds(m_leftTrimSeconds);
    setAiRightTrimSeconds(m_rightTrimSeconds);
}

QCoro::Task<void> Clip::positionInterestPoints() {
    auto self = shared_from_this();
    // Cleared before the file is looked at, so the ranges are gone even when the clip turns out to
    // be still missing.
    setCensorRanges({});
    if (m_missing) {
        // A look that finds the file also restores the former type, which the trimmer then works
        // with. If the clip stays missing, it keeps its trims and points.
        auto looking = checkFile();
        co_await std::move(looking);
        if (m_missing)
            co_return;
    }
    // The load is awaited for its effect; its result is not used here. The trimmer is created
    // afterwards, with the source's camera as it is by then.
    co_await m_file->loadClipAnalysis();
    ClipInterestTrimmer trimmer(self, sourceCameraType());
    co_await trimmer.trim();
}

QCoro::Task<bool> Clip::checkFile() {
    auto self = shared_from_this();
    // Path and expectations are read before the suspension, while the result is applied to the
    // clip as it is on resumption.
    auto looking = clipWork::lookAt(path(), ownFile(), fileSeen());
    const auto look = co_await std::move(looking);
    co_return takeFileFound(look);
}

void Clip::restoreStoredWhileMissing() {
    // Nothing is kept when setType was called in the meantime, so the type chosen then survives
    // the file's return.
    if (!m_storedWhileMissing)
        return;
    // Taken out and reset before any signal, so listeners no longer see a kept state.
    auto stored = std::move(*m_storedWhileMissing);
    m_storedWhileMissing.reset();
    if (m_type != stored.type) {
        m_type = stored.type;
        emit typeChanged();
    }
    setInterestPoints(std::move(stored.points));
    setLeftTrimSeconds(stored.leftTrimSeconds);
    setRightTrimSeconds(stored.rightTrimSeconds);
    // Adds any expected point the kept list lacked and fits the trims to the current source.
    syncInterestPoints();
}

QCoro::Task<void> Clip::refreshOrientation() {
    auto self = shared_from_this();
    const auto filePath = path();
    const auto found = co_await clipWork::loadOrientation(filePath);
    if (auto o = toOrientation(found)) {
        setOrientation(*o);
        setTrackPreferredOrientation(*o);
    }
}

CensorRangeList Clip::addCensorRanges(const CensorRangeList& ranges) {
    const CensorRangeList before = m_censorRanges;
    CensorRangeList added;
    for (const auto& range : ranges) {
        // A range is dropped only if a single existing range contains it. With 10 to 20 present,
        // 12 to 18 is dropped and 15 to 25 is added whole, without merging. New ranges are
        // compared with those held on entry, not with one another.
        const bool covered = std::any_of(before.begin(), before.end(), [&](const auto& existing) {
            return existing->start() <= range->start() && existing->end() >= range->end();
        });
        if (!covered)
            added.push_back(range);
    }
    if (!added.empty()) {
        CensorRangeList next = m_censorRanges;
        next.insert(next.end(), added.begin(), added.end());
        // One call for the whole batch, so listeners get a single signal. The clip and the
        // returned list share the range objects.
        setCensorRanges(std::move(next));
    }
    return added;
}

bool Clip::equals(const Clip& o) const {
    // Two clips without a file are not equal, even to each other. The missing mark, duplicate
    // state, damage report and automatic trims do not take part.
    return m_id == o.m_id && m_type == o.m_type && m_file && o.m_file && m_file->sameFile(*o.m_file) &&
           m_orientation == o.m_orientation && m_leftTrimSeconds == o.m_leftTrimSeconds &&
           m_rightTrimSeconds == o.m_rightTrimSeconds && sameInterestPoints(m_interestPoints, o.m_interestPoints) &&
           m_listenToCustomer == o.m_listenToCustomer && sameCensorRanges(m_censorRanges, o.m_censorRanges);
}

bool sameClips(const ClipList& a, const ClipList& b) {
    // The four-iterator form returns false for lists of different length. The pointer test comes
    // first, so two nulls match and a clip matches itself without a comparison of its fields.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ClipRef& x, const ClipRef& y) { return x == y || (x && y && x->equals(*y)); });
}

bool sameInterestPoints(const InterestPointList& a, const InterestPointList& b) {
    // Order counts: the same points in another sequence are a difference, and setInterestPoints
    // then announces a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); });
}

bool sameCensorRanges(const CensorRangeList& a, const CensorRangeList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); });
}

} // namespace vlm
