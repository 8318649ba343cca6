/*
 * Drives the editing of one jump. Signals of the project, its sources and its clips become sidebar
 * and problem updates; the views' calls come in as row indexes and are resolved to sources and
 * clips. An edit first asks refuseWhenLocked, then changes the model and, where needed, recomputes
 * the problems, restarts processing and asks for a save. Longer work runs in coroutines that hold
 * the project, so it can end after this object is gone; a QPointer or m_alive tells them whether
 * the object may still be touched.
 */
#include "Velmora/Features/Editor/ProjectEditorVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/PathContainment.h"
#include "TYHelpers/RegularFile.h"
#include "TYHelpers/SerialQueue.h"
#include "TYHelpers/ShownText.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMHelpers/FilePath.h"
#include "VLMAPI/Endpoints.h"
#include "Velmora/Features/Editor/CameraRecommendation.h"
#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Features/Editor/ProblemList.h"
#include "Velmora/Features/Editor/Retire.h"
#include "Velmora/Models/Clip/CameraFileOrder.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/Importer.h"

#include <QPointer>
#include <QQmlEngine>

#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace vlm {

namespace fs = std::filesystem;

namespace {

// Whole seconds of a duration, the fraction dropped (0 for one that is not a finite number).
long long wholeSeconds(const MediaTime& duration) {
    // Converting infinity or NaN to an integer is undefined, hence the test. 12.9 gives 12.
    const double seconds = duration.toSeconds();
    return std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
}

// The symbol of a clip type, or the image of the four types drawn with their own.
QString typeIcon(ClipType type) {
    const auto symbol = clipType::symbol(type);
    return QString::fromStdString(symbol ? *symbol : clipType::customSymbol(type));
}

// A clip without a report does not count as corrupt, nor does one whose report lists no regions.
bool corrupt(const Clip& clip) {
    const auto& report = clip.integrityReport();
    return report && (!report->videoRegions.empty() || !report->audioRegions.empty());
}

CameraType opposite(CameraType type) {
    return type == CameraType::handcam ? CameraType::videographer : CameraType::handcam;
}

} // namespace

ProjectEditorVM::ProjectEditorVM(ProjectRef project, QObject* parent) : QObject(parent), m_project(std::move(project)) {
    connect(m_project.get(), &Project::approvedChanged, this, &ProjectEditorVM::lockedChanged);
    // The rows carry what the lock allows (duplicate, reorder, remove), so they are rebuilt with
    // it.
    connect(m_project.get(), &Project::approvedChanged, this, &ProjectEditorVM::sidebarChanged);
    connect(m_project.get(), &Project::videoSourcesChanged, this, [this] { observeSources(); });
    connect(m_project.get(), &Project::projectErrorsChanged, this, &ProjectEditorVM::problemsChanged);
    connect(m_project.get(), &Project::manuallyExcludeFromTVChanged, this, &ProjectEditorVM::tvChanged);
    connect(m_project.get(), &Project::bookingChanged, this, &ProjectEditorVM::tvChanged);
    connect(m_project.get(), &Project::renderedInfoChanged, this, &ProjectEditorVM::refreshNeedsRender);
    // What changes the sidebar may also change whether the last render still fits, so the flag is
    // checked again after each sidebarChanged.
    connect(this, &ProjectEditorVM::sidebarChanged, this, &ProjectEditorVM::refreshNeedsRender);
    // Read before observeSources, whose sidebarChanged already runs refreshNeedsRender: that
    // compares with this value and signals only a real change.
    m_needsRender = m_project->sourcesChangedSinceRender();
    observeSources();
    // A file gone since the jump was loaded says so in its row at once, not at the next Re-Generate.
    checkClipFiles(allClips());
}

void ProjectEditorVM::refreshNeedsRender() {
    const bool needs = m_project->sourcesChangedSinceRender();
    if (needs == m_needsRender)
        return;
    m_needsRender = needs;
    emit needsRenderChanged();
}

ProjectEditorVM::~ProjectEditorVM() {
    *m_alive = false;
    // Taken out of the unique_ptr, which would delete it at once: the picker may still be inside a
    // call of its own, and deleteLater waits for the event loop.
    if (m_addFilePicker)
        m_addFilePicker.release()->deleteLater();
}

// Drops the old connections and makes them anew for the sources and clips of now, so it can run on
// every change of the lists without a signal arriving twice. Sources and clips added later are
// reached because sourcesChanged and clipsChanged lead back here. It ends with sidebarChanged even
// when there are no sources, as the rows may have gone.
void ProjectEditorVM::observeSources() {
    for (const auto& c : m_sourceConnections)
        disconnect(c);
    m_sourceConnections.clear();
    if (const auto& sources = m_project->videoSources()) {
        // The slot disconnects the very connection it was called through; Qt keeps the functor
        // alive until the call returns.
        m_sourceConnections.push_back(
            connect(sources.get(), &VideoSources::sourcesChanged, this, [this] { observeSources(); }));
        for (const auto& source : sources->sources()) {
            // A clip added (Add File, Duplicate) is followed as those there from the start.
            m_sourceConnections.push_back(
                connect(source.get(), &VideoMediaSource::clipsChanged, this, [this] { observeSources(); }));
            for (auto signal : {&VideoMediaSource::cameraTypeChanged, &VideoMediaSource::primaryChanged,
                                &VideoMediaSource::didReorderClipsChanged})
                m_sourceConnections.push_back(connect(source.get(), signal, this, &ProjectEditorVM::sidebarChanged));
            for (const auto& clip : source->clips())
                for (auto signal : {&Clip::typeChanged, &Clip::missingChanged, &Clip::censorRangesChanged,
                                    &Clip::integrityReportChanged})
                    m_sourceConnections.push_back(connect(clip.get(), signal, this, &ProjectEditorVM::sidebarChanged));
        }
    }
    emit sidebarChanged();
}

// MARK: - Display

void ProjectEditorVM::setDisplayedClip(ClipRef clip) {
    const ClipRef old = m_displayedClip;
    // Two comparisons are at work: equals decides whether the views are told, and further down the
    // id alone decides whether camera info and editor are made anew.
    const bool equal = (!old && !clip) || (old && clip && old->equals(*clip));
    m_displayedClip = clip;
    if (!equal) {
        emit displayedClipChanged();
        emit sidebarChanged();
    }
    if (!clip && m_cameraInfo) {
        m_cameraInfo.reset();
        emit cameraInfoChanged();
    }
    if (!clip)
        return;
    // Gone while the editor was open: the row and the player say it as the clip is shown (its row clicked
    // again too); back, they no longer do.
    checkClipFiles({clip});
    // The same clip chosen again: its file has been checked above, but the editor and its player
    // are kept as they are.
    if (old && old->id() == clip->id())
        return;
    readCameraInfo(clip);
    // Built a turn later, so that a burst of selections ends with the last one.
    QTimer::singleShot(0, this, [this, clip] {
        // If clips A, B and C are selected in one turn, three timers fire; the first two find C
        // displayed and return, so one editor is built, for C. If the displayed clip was dropped
        // meanwhile, none is built.
        if (m_displayedClip != clip)
            return;
        auto editor = std::make_unique<ClipEditorVM>(this, clip);
        // The player factory and the frame sources go in before loadPlayer, so that the player is
        // loaded with them in place. Those not set leave the editor with its own.
        if (m_makePlayer)
            editor->setPlayerFactory(m_makePlayer);
        if (m_frames)
            editor->setFrameSource(m_frames);
        if (m_pickerFrames)
            editor->setPickerFrames(m_pickerFrames);
        editor->loadPlayer();
        // The views go from the old editor straight to the new one: had the old gone first, they would
        // rebuild for no editor in between, and Qt 6.4's layouts keep reading the rows they dropped.
        auto old = std::exchange(m_clipEditor, std::move(editor));
        emit clipEditorChanged();
        retire(std::move(old));
    });
}

ClipList ProjectEditorVM::allClips() const {
    const auto& sources = m_project->videoSources();
    return sources ? sources->allClips() : ClipList();
}

ClipRef ProjectEditorVM::firstOfType(ClipType type) const {
    for (const auto& clip : allClips())
        if (clip->type() == type)
            return clip;
    return nullptr;
}

void ProjectEditorVM::selectDefaultClip() {
    if (m_displayedClip)
        return;
    // Chosen a turn later and tested twice: a clip shown in between, by showRequestedItem for
    // instance, wins over the default.
    QTimer::singleShot(0, this, [this] {
        if (m_displayedClip)
            return;
        // Freefall comes first, then the intro interview, then the first clip that is neither a QR
        // code nor to be skipped. For QR code, skip, landing the landing is shown; with the first
        // two alone nothing is.
        ClipRef choice = firstOfType(ClipType::freefall);
        if (!choice)
            choice = firstOfType(ClipType::introInterview);
        if (!choice)
            for (const auto& clip : allClips())
                if (clip->type() != ClipType::qrCode && clip->type() != ClipType::skip) {
                    choice = clip;
                    break;
                }
        if (choice)
            setDisplayedClip(choice);
    });
}

// Shows the first clip of the type, in the order of allClips. A request for the landing falls back
// to a clip that holds landing and interview together. Returns false, with the display unchanged,
// when there is no such clip.
bool ProjectEditorVM::showClip(ClipType type) {
    ClipRef clip = firstOfType(type);
    if (!clip && type == ClipType::landing)
        clip = firstOfType(ClipType::landingAndInterview);
    if (!clip)
        return false;
    setDisplayedClip(clip);
    return true;
}

void ProjectEditorVM::showRequestedItem() {
    const auto requested = m_project->requestedItemToShow();
    if (!requested)
        return;
    showItem(*requested);
    // Cleared whether or not a clip was found, so that one request is not carried out a second
    // time.
    m_project->setRequestedItemToShow(std::nullopt);
}

// An interest point leads to the clip it belongs to: landing to the landing clip, any other point,
// such as exit, to the freefall clip.
void ProjectEditorVM::showItem(const EditItemToShow& item) {
    if (const auto* point = std::get_if<InterestType>(&item.item))
        showClip(*point == InterestType::landing ? ClipType::landing : ClipType::freefall);
    else if (const auto* type = std::get_if<ClipType>(&item.item))
        showClip(*type);
    else if (const auto* clip = std::get_if<ClipRef>(&item.item))
        setDisplayedClip(*clip);
}

QVariantMap ProjectEditorVM::cameraInfoRows() const {
    return m_displayedClip && m_cameraInfo ? cameraRecommendation::rows(*m_cameraInfo) : QVariantMap();
}

void ProjectEditorVM::readCameraInfo(const ClipRef& clip) {
    // The old clip's info goes before the reading starts, so it does not stand beside the new clip
    // meanwhile.
    if (m_cameraInfo) {
        m_cameraInfo.reset();
        emit cameraInfoChanged();
    }
    // This lambda and the other coroutine lambdas below take parameters and capture nothing:
    // parameters are kept in the coroutine's frame, whereas captures would end with the lambda
    // object at the end of the statement, while the coroutine is still waiting.
    [](QPointer<ProjectEditorVM> self, ClipRef clip) -> QCoro::Task<void> {
        auto reading = VideoMediaSource::readCameraInfo(clip->path());
        CameraInfo info = co_await std::move(reading);
        // The reading may end after another clip was selected or the editor closed. If a second
        // clip is chosen before the first is read, the first answer finds another id and is
        // dropped.
        if (!self || !self->m_displayedClip || self->m_displayedClip->id() != clip->id())
            co_return;
        self->m_cameraInfo = std::move(info);
        emit self->cameraInfoChanged();
    }(this, clip);
}

QVariantList ProjectEditorVM::problems() const {
    // Built with the same place and flag as in runProblemAction, so that row 2 of this list is row
    // 2 there; the two must change together.
    return problemListModel(problemRows(m_project->projectErrors(), ProblemListPlace::edit, true));
}

void ProjectEditorVM::runProblemAction(int index) {
    // In the editor a control without an item does nothing.
    vlm::runProblemAction(problemRows(m_project->projectErrors(), ProblemListPlace::edit, true), index,
                          {[this] { emit bookingSheetRequested(); },
                           [this](const std::optional<EditItemToShow>& item) {
                               if (item)
                                   showItem(*item);
                           },
                           [this](const QUrl& url) { emit linkRequested(url); }});
}

bool ProjectEditorVM::hasMultipleSources() const {
    const auto& sources = m_project->videoSources();
    return sources && sources->sources().size() > 1;
}

// MARK: - Shared steps of an edit

bool ProjectEditorVM::refuseWhenLocked() {
    // True tells the caller to stop. Every attempt is logged, but the views get a signal only when
    // the sentence was not already set.
    if (!locked())
        return false;
    VLM_LOGW("ProjectEditor: edit of approved project " + m_project->name() + " refused");
    if (m_refusal != lockedSentence) {
        m_refusal = lockedSentence;
        emit refusalChanged();
    }
    return true;
}

// An empty sentence takes an earlier refusal away, as addFiles does when it has nothing to report.
void ProjectEditorVM::setRefusal(const QString& sentence) {
    if (m_refusal == sentence)
        return;
    m_refusal = sentence;
    emit refusalChanged();
}

void ProjectEditorVM::clearRefusal() {
    if (m_refusal.isEmpty())
        return;
    m_refusal.clear();
    emit refusalChanged();
}

void ProjectEditorVM::requestSave() {
    // Every edit of the clip editor passes here.
    refreshNeedsRender();
    if (m_project->didInit())
        m_project->requestSave();
}

void ProjectEditorVM::revalidate() { m_project->recomputeProblems(); }

void ProjectEditorVM::checkClipFiles(ClipList clips) {
    // Holds the project, not the editor: the column may close before the files are looked at.
    [](ProjectRef project, ClipList clips) -> QCoro::Task<void> {
        auto checking = Clip::checkFiles(std::move(clips));
        // The problems are recomputed only when checkFiles returns true, so a check without a
        // result of that kind leaves the lists alone.
        if (co_await std::move(checking))
            project->recomputeProblems();
    }(m_project, std::move(clips));
}

void ProjectEditorVM::restart(ProcessStepType from, const char* reason) {
    // Holds the project, not the editor: the restart goes on when the column closes.
    [](ProjectRef project, ProcessStepType from, std::string reason) -> QCoro::Task<void> {
        // The reason was copied into a std::string parameter, so the waiting coroutine does not
        // depend on the caller's pointer.
        auto restarting = project->restartProcessing(from, std::move(reason));
        co_await std::move(restarting);
    }(m_project, from, reason);
}

// MARK: - Jump-level edits

bool ProjectEditorVM::cameraTypeChanged(CameraType type, const VideoMediaSourceRef& source) {
    if (refuseWhenLocked())
        return false;
    if (const auto& sources = m_project->videoSources()) {
        if (source && source->cameraType() != type)
            source->setCameraType(type);
        // Every source but the given one takes the opposite type. With two sources, making the
        // videographer's the handcam turns the other into the videographer's, so they do not end
        // with the same type.
        for (const auto& other : sources->sources())
            if (other != source && other->cameraType() != opposite(type))
                other->setCameraType(opposite(type));
    }
    // Recomputed before the restart, so that the problem lists follow the edit at once and do not
    // wait for the analysis.
    revalidate();
    restart(ProcessStepType::analyse, "manual: camera type changed");
    requestSave();
    return true;
}

bool ProjectEditorVM::remove(const VideoMediaSourceRef& source) {
    if (refuseWhenLocked())
        return false;
    if (const auto& sources = m_project->videoSources()) {
        sources->remove(source);
        // Edits of a clip that left with its source would be lost.
        if (m_displayedClip && source) {
            // The source has left the list by now and is read through the caller's reference. The
            // caller must hold its own, as removeSource does, and not pass the element of the list
            // that is being removed.
            const auto& clips = source->clips();
            if (std::any_of(clips.begin(), clips.end(), [&](const ClipRef& c) { return c->id() == m_displayedClip->id(); }))
                dropDisplayedClip();
        }
    }
    revalidate();
    restart(ProcessStepType::analyse, "manual: source removed");
    requestSave();
    return true;
}

void ProjectEditorVM::dropDisplayedClip() {
    // Clip, info and editor are all cleared before the first signal, so a view that asks during
    // any of them finds none of the three. An editor still waiting for its turn in
    // setDisplayedClip sees that its clip is no longer displayed and is not built. The old editor
    // lives on in a local until the views have been told, and is then retired.
    m_displayedClip = nullptr;
    m_cameraInfo.reset();
    auto old = std::move(m_clipEditor);
    emit displayedClipChanged();
    emit clipEditorChanged();
    retire(std::move(old));
    emit cameraInfoChanged();
    emit sidebarChanged();
}

bool ProjectEditorVM::switchPrimarySource() {
    if (refuseWhenLocked())
        return false;
    const auto& sources = m_project->videoSources();
    if (!sources)
        return true;
    VideoMediaSourceRef next;
    // The first source that is not primary takes over, so with two sources each call swaps them.
    for (const auto& source : sources->sources())
        if (!source->primary()) {
            next = source;
            break;
        }
    // With no other source there is nothing to switch to. That counts as done: true, without a
    // restart or a save.
    if (!next)
        return true;
    // Records that the choice was made by hand: manualChanges names it as something to lose, and
    // resetClips and fullReset take it back.
    sources->setManuallySetPrimary(true);
    for (const auto& source : sources->sources())
        source->setPrimary(source == next);
    // The new primary moves to the front. sidebarRows and removeSource go by place: the first
    // source offers the switch and cannot be removed.
    sources->sortPrimaryFirst();
    revalidate();
    restart(ProcessStepType::analyse, "manual: primary source switched");
    requestSave();
    return true;
}

QCoro::Task<bool> ProjectEditorVM::setType(ClipType type, ClipRef clip) {
    if (refuseWhenLocked())
        co_return false;
    // This object may be gone after the first wait, so the project is held in a local. The last
    // steps are those of revalidate and requestSave written out on that local, because both
    // methods go through the object.
    auto project = m_project;
    if (const auto sources = project->videoSources()) {
        for (const auto& source : sources->sources()) {
            auto setting = source->setType(type, clip);
            co_await std::move(setting);
        }
    }
    project->recomputeProblems();
    if (project->didInit())
        project->requestSave();
    co_return true;
}

bool ProjectEditorVM::resortClips() {
    if (refuseWhenLocked())
        return false;
    if (const auto& sources = m_project->videoSources())
        for (const auto& source : sources->sources())
            source->sortClipsByFileName();
    // The order problem the move raised goes with it.
    revalidate();
    requestSave();
    return true;
}

bool ProjectEditorVM::generate() {
    if (refuseWhenLocked())
        return false;
    revalidate();
    // Nothing of the jump itself was edited here, so no save is asked for, unlike in the edits
    // around it.
    restart(ProcessStepType::photos, "manual: generate");
    return true;
}

bool ProjectEditorVM::resetClips() {
    if (refuseWhenLocked())
        return false;
    if (const auto& sources = m_project->videoSources())
        sources->setManuallySetPrimary(false);
    // The loop clears the censor ranges, the listen setting and the integrity report. It leaves
    // types, trims and the clip order as they are.
    for (const auto& clip : allClips()) {
        clip->setCensorRanges({});
        clip->setListenToCustomer(std::nullopt);
        clip->setIntegrityReport(std::nullopt);
        // Read in the background: the coroutine's own reference keeps the clip alive, and the
        // restart below does not wait for the orientation.
        [](ClipRef clip) -> QCoro::Task<void> {
            auto reading = clip->refreshOrientation();
            co_await std::move(reading);
        }(clip);
    }
    revalidate();
    restart(ProcessStepType::analyse, "manual: reset clips");
    requestSave();
    return true;
}

QCoro::Task<bool> ProjectEditorVM::fullReset() {
    if (refuseWhenLocked())
        co_return false;
    // Held in a local for the same reason as in setType: after a wait the object itself is not
    // used again.
    auto project = m_project;
    if (const auto sources = project->videoSources()) {
        sources->setManuallySetPrimary(false);
        // The clips are put in file name order first, then the types are reset, and only when that
        // has ended is the analysis loaded, so each step works on the result of the one before.
        for (const auto& source : sources->sources())
            source->sortClipsByFileName();
        auto resetting = sources->resetClipTypes();
        co_await std::move(resetting);
        auto loading = sources->loadAnalysis();
        co_await std::move(loading);
    }
    project->recomputeProblems();
    // Started on the project and not through the restart method, as this object may be gone by
    // now. It is not awaited: the caller gets its answer without waiting for the processing to
    // end.
    [](ProjectRef project) -> QCoro::Task<void> {
        auto restarting = project->restartProcessing(ProcessStepType::findBooking, "manual: full reset");
        co_await std::move(restarting);
    }(project);
    if (project->didInit())
        project->requestSave();
    co_return true;
}

bool ProjectEditorVM::fullResetNeedsConfirmation() const {
    // Any one of the three is enough, so an upload that has started but not finished asks for
    // confirmation too.
    return m_project->approved() || m_project->uploadStartedAt() || m_project->uploadFinishedAt();
}

// Names what a full reset would lose, as a list for the user. An empty string means nothing was
// set by hand, and startFullReset takes it as leave to go on without asking.
QString ProjectEditorVM::manualChanges() const {
    const auto sources = m_project->videoSources();
    if (!sources)
        return {};
    int trims = 0, types = 0, points = 0, ranges = 0;
    for (const auto& clip : sources->allClips()) {
        // Trims are floating point seconds, so they are compared with a margin: 2.0000001 against
        // 2 is no change, 2.01 against 2 is one. A clip trimmed at both ends counts once.
        constexpr double same = 1e-6;
        if (std::abs(clip->leftTrimSeconds() - clip->aiLeftTrimSeconds()) > same ||
            std::abs(clip->rightTrimSeconds() - clip->aiRightTrimSeconds()) > same)
            ++trims;
        types += clip->typeSetByHand();
        for (const auto& point : clip->interestPoints())
            points += point->manualLocationSeconds().has_value();
        // Counts the ranges and not the clips: a clip with three of them adds 3.
        ranges += int(clip->censorRanges().size());
    }
    const auto& all = sources->sources();
    const bool order = std::any_of(all.begin(), all.end(), [](const auto& s) { return s->didReorderClips(); });
    QStringList lost;
    // Zero adds nothing to the list. One trim and two censor ranges give "1 trim, 2 censor
    // ranges".
    const auto count = [&](int n, const char* one, const char* many) {
        if (n > 0)
            lost << QString::number(n) + " " + (n == 1 ? one : many);
    };
    count(trims, "trim", "trims");
    count(types, "clip type", "clip types");
    count(points, "moved interest point", "moved interest points");
    count(ranges, "censor range", "censor ranges");
    if (order)
        lost << QStringLiteral("the clip order");
    if (sources->manuallySetPrimary())
        lost << QStringLiteral("the chosen primary camera");
    return lost.join(", ");
}

QString ProjectEditorVM::fullResetQuestion() const {
    // The first two sentences are there only when they apply; the last one always is. A jump
    // neither approved nor uploaded, with one trim, gets the second, ending in "set by hand: 1
    // trim.", and the last.
    QString question;
    if (fullResetNeedsConfirmation())
        question = QStringLiteral("This jump is approved or uploaded: a full reset takes the approval back. ");
    const QString lost = manualChanges();
    if (!lost.isEmpty())
        question += QStringLiteral("A full reset throws away what was set by hand: ") + lost + ". ";
    return question + QStringLiteral("Every clip's type is chosen again and the videos are rendered again.");
}

void ProjectEditorVM::startFullReset(bool confirmed) {
    // An unconfirmed call with something to lose only raises the signal and changes nothing; the
    // reset then needs a second call with true. Without approval, upload or manual changes it
    // starts at once.
    if (!confirmed && (fullResetNeedsConfirmation() || !manualChanges().isEmpty())) {
        emit fullResetConfirmationNeeded();
        return;
    }
    // The approval must go before fullReset is called: that refuses a locked jump and would return
    // without resetting anything.
    if (m_project->approved()) {
        VLM_LOGI("ProjectEditor: full reset takes back the approval of " + m_project->name());
        m_project->setApproved(false);
    }
    [](ProjectEditorVM* self) -> QCoro::Task<void> {
        auto resetting = self->fullReset();
        co_await std::move(resetting);
    }(this);
}

QCoro::Task<ClipRef> ProjectEditorVM::duplicate(ClipRef clip, ClipDuplicateType kind) {
    if (!clip || refuseWhenLocked())
        co_return ClipRef{};
    const auto sources = m_project->videoSources();
    if (!sources)
        co_return ClipRef{};
    // Looked up by id among the clips of now, so a clip that has left the jump gives null and not
    // a copy.
    for (const auto& source : sources->sources()) {
        for (const auto& c : source->clips()) {
            if (c->id() != clip->id())
                continue;
            // After the wait only locals are used, and the function returns from inside the loops:
            // duplicating may have changed the list they walk, so they must not go on.
            auto project = m_project;
            auto duplicating = source->duplicate(c, kind);
            ClipRef made = co_await std::move(duplicating);
            if (made && project->didInit())
                project->requestSave();
            co_return made;
        }
    }
    co_return ClipRef{};
}

void ProjectEditorVM::remove(const ClipRef& clip) {
    if (!clip || refuseWhenLocked())
        return;
    const auto& sources = m_project->videoSources();
    if (!sources)
        return;
    for (const auto& source : sources->sources())
        for (const auto& c : source->clips())
            if (c->id() == clip->id()) {
                // Its editor would go on editing a clip the jump no longer has.
                const bool displayed = m_displayedClip && m_displayedClip->id() == clip->id();
                // This changes the list that the loop walks and that c refers into. What has to be
                // known of the clip is therefore asked before, and the function returns instead of
                // looping on.
                source->remove(c);
                if (displayed)
                    dropDisplayedClip();
                requestSave();
                return;
            }
}

// MARK: - Views

VideoMediaSourceRef ProjectEditorVM::sourceAt(int index) const {
    // The indexes come from rows drawn earlier, so one may no longer exist. sourceAt and clipAt
    // answer that with null, and their callers then do nothing.
    const auto& sources = m_project->videoSources();
    if (!sources || index < 0 || index >= int(sources->sources().size()))
        return nullptr;
    return sources->sources()[std::size_t(index)];
}

ClipRef ProjectEditorVM::clipAt(int source, int clip) const {
    const auto s = sourceAt(source);
    if (!s || clip < 0 || clip >= int(s->clips().size()))
        return nullptr;
    return s->clips()[std::size_t(clip)];
}

bool ProjectEditorVM::canResort() const {
    const auto& sources = m_project->videoSources();
    if (!sources)
        return false;
    return std::any_of(sources->sources().begin(), sources->sources().end(),
                       [](const VideoMediaSourceRef& s) { return s->didReorderClips(); });
}

QVariantList ProjectEditorVM::sidebarRows() const {
    // One flat list: a source's row, then its clips, then the next source. Two sources with two
    // clips and one give source 0, clip 0, clip 1, source 1, clip 0. The numbers are what the
    // views pass back to selectClip, moveClip and the like, so clips are counted within their
    // source and the order must stay that of the model.
    QVariantList rows;
    const auto& sources = m_project->videoSources();
    if (!sources)
        return rows;
    int s = 0;
    for (const auto& source : sources->sources()) {
        const bool handcam = source->cameraType() == CameraType::handcam;
        // canRemove states the rule that removeSource tests again; the two must change together.
        rows.push_back(QVariantMap{{"kind", "source"},
                                   {"source", s},
                                   {"title", handcam ? QStringLiteral("Handcam") : QStringLiteral("Videographer")},
                                   {"cameraType", int(source->cameraType())},
                                   {"primary", source->primary()},
                                   {"canSwitchPrimary", s == 0 && sources->sources().size() > 1},
                                   {"canRemove", s > 0}});
        // Clips still being analysed keep their places.
        const bool canReorder = !locked() && std::none_of(source->clips().begin(), source->clips().end(), [](const ClipRef& c) {
            // A single undetermined clip bars reordering in its whole source; the other sources
            // are judged by their own clips.
            return c->type() == ClipType::undetermined;
        });
        int c = 0;
        for (const auto& clip : source->clips()) {
            // A clip without a file still gets its row, with an empty title, as leaving it out
            // would shift the places of those after it.
            const std::string fileName = clip->file() ? text::shownText(clip->file()->fileName(), "Clip file name") : std::string();
            const auto kind = clip->duplicate();
            // canRemove names the same two kinds that removeClip tests before it removes anything.
            rows.push_back(QVariantMap{
                {"kind", "clip"},
                {"source", s},
                {"clip", c},
                {"title", QString::fromStdString(fileName)},
                {"baseName", QString::fromStdString(fs::path(fileName).stem().string())},
                {"seconds", wholeSeconds(clip->duration())},
                {"type", QString::fromStdString(clipType::displayName(clip->type()))},
                {"typeIcon", typeIcon(clip->type())},
                {"selected", m_displayedClip && m_displayedClip->id() == clip->id()},
                {"missing", clip->missing()},
                {"corrupt", corrupt(*clip)},
                {"censored", !clip->censorRanges().empty()},
                {"canDuplicate", !locked()},
                {"canReorder", canReorder},
                {"canRemove", !locked() && (kind == ClipDuplicateType::manual || kind == ClipDuplicateType::imported)}});
            ++c;
        }
        ++s;
    }
    return rows;
}

// Groups the flat rows into one map for each source, with its clips under "clips". The rows
// source, clip, clip, source give two maps, the first with two clips and the second with none.
QVariantList ProjectEditorVM::sidebarSources() const {
    QVariantList lists;
    QVariantMap list;
    QVariantList clips;
    // Puts the source gathered so far into the result. It runs at each source row and once after
    // the loop for the last source; at the first row the map is still empty and nothing is added.
    const auto close = [&] {
        if (list.isEmpty())
            return;
        list["clips"] = clips;
        lists.push_back(list);
    };
    for (const auto& row : sidebarRows()) {
        auto map = row.toMap();
        if (map["kind"] == QStringLiteral("source")) {
            close();
            list = std::move(map);
            clips.clear();
        } else {
            clips.push_back(std::move(map));
        }
    }
    close();
    return lists;
}

QVariantList ProjectEditorVM::listHeights(int count, double visibleHeight) const {
    QVariantList out;
    for (double h : sidebarLayout::listHeights(count, visibleHeight))
        out.push_back(h);
    return out;
}

double ProjectEditorVM::rowSpacing() { return sidebarLayout::rowSpacing; }
double ProjectEditorVM::minListWidth() { return sidebarLayout::minListWidth; }
double ProjectEditorVM::idealListWidth() { return sidebarLayout::idealListWidth; }
double ProjectEditorVM::maxListWidth() { return sidebarLayout::maxListWidth; }

void ProjectEditorVM::selectClip(int source, int clip) {
    // Showing a clip is no edit, so the lock is not asked and the clips of a locked jump can still
    // be looked at.
    if (auto c = clipAt(source, clip))
        setDisplayedClip(c);
}

void ProjectEditorVM::setSourceCameraType(int source, int cameraType) {
    auto s = sourceAt(source);
    // The number comes from a view: anything but the two known types is ignored before it is cast
    // to the enum.
    if (!s || (cameraType != int(CameraType::videographer) && cameraType != int(CameraType::handcam)))
        return;
    // Choosing the type the source has already must not get through, because cameraTypeChanged
    // restarts the analysis without looking for a difference.
    if (int(s->cameraType()) != cameraType)
        cameraTypeChanged(CameraType(cameraType), s);
}

void ProjectEditorVM::removeSource(int source) {
    // The first source is the jump's own: only the others can be removed.
    if (source < 1)
        return;
    if (auto s = sourceAt(source))
        remove(s);
}

void ProjectEditorVM::moveClip(int source, int from, int to) {
    // With clips A, B, C, moving 0 to 1 passes offset 2, before C, and gives B, A, C. Moving 2 to
    // 0 passes offset 0 and gives C, A, B.
    auto s = sourceAt(source);
    const int count = s ? int(s->clips().size()) : 0;
    // The lock is asked before the indexes, so a drag in a locked jump shows the refusal even when
    // the clip is dropped where it was.
    if (!s || refuseWhenLocked() || from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // The source inserts before an offset of the list as it was: a clip moved down goes after the row it
    // was dropped on.
    s->moveClips({from}, to > from ? to + 1 : to);
    // A clip out of its place can leave a type out of the main video: the problem lists must say so.
    revalidate();
    requestSave();
}

void ProjectEditorVM::removeClip(int source, int clip) {
    // Only a clip made here (Duplicate) or added by hand (Add File) can go; the import's own clips stay.
    auto c = clipAt(source, clip);
    // Tested here whatever the row offered, since the index may stand for another clip by the time
    // the call comes.
    if (c && (c->duplicate() == ClipDuplicateType::manual || c->duplicate() == ClipDuplicateType::imported))
        remove(c);
}

void ProjectEditorVM::duplicateClip(int source, int clip) {
    auto c = clipAt(source, clip);
    if (!c)
        return;
    // self is a plain pointer, so the shared flag, which the destructor sets to false, is read
    // after the wait and before self is used again. The copy is made and saved even when the
    // editor has closed; it is just not shown then.
    [](ProjectEditorVM* self, ClipRef clip, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        auto duplicating = self->duplicate(clip, ClipDuplicateType::manual);
        ClipRef made = co_await std::move(duplicating);
        if (made && *alive)
            self->setDisplayedClip(made);
    }(this, c, m_alive);
}

// MARK: - TV display

bool ProjectEditorVM::tvAllowed() const {
    const auto& booking = m_project->booking();
    // Only a booking can forbid the display; a jump without one is allowed.
    return !booking || booking->showPublicly;
}

QString ProjectEditorVM::tvTip() const {
    return tvAllowed() ? QStringLiteral("Control whether video is shown on AppleTV")
                       : QStringLiteral("This booking has been excluded by Reception");
}

void ProjectEditorVM::setExcludeFromTV(bool exclude) {
    // A booking that forbids the display has the last word, and the jump's own setting is then
    // left as it is.
    if (!tvAllowed() || exclude == excludeFromTV())
        return;
    VLM_LOGI(fmt::format("ProjectEditor: {} {} the TV display", m_project->name(), exclude ? "kept off" : "back on"));
    // The project saves itself; the media server's jump list reads it at each request.
    m_project->setManuallyExcludeFromTV(exclude);
}

// MARK: - Clip rows

void ProjectEditorVM::showClipSource(int source, int clip) {
    const auto c = clipAt(source, clip);
    if (!c || !c->file())
        return;
    const auto url = QUrl::fromLocalFile(QString::fromStdString(c->file()->path().string()));
    VLM_LOGI("Showing source file: " + url.toString().toStdString());
    emit revealRequested(QString::fromStdString(c->file()->path().string()));
}

// MARK: - Add File

namespace {

// Used in two places: by the probe before copying, and after adding, when the source made no clip
// of a file.
constexpr const char* noClipReason = "no clip could be made of it";

// The import folder of the source's clips, else of any clip of the jump.
std::optional<std::string> importFolderFor(const VideoMediaSource& source, const ClipList& all) {
    // The source's own clips come first, and the first clip with a file decides. When no clip has
    // a file the result is empty, and addFiles can then take only files that already lie in an
    // import folder.
    for (const auto* clips : {&source.clips(), &all})
        for (const auto& clip : *clips)
            if (clip->file())
                return clip->file()->folderName();
    return std::nullopt;
}

} // namespace

// Sorts the picked files into refused (the jump has a clip of that name), failed (with the reason)
// and ready, and gives the ready ones to the source in one call. The steps build on each other:
// names, a look at the files on a worker, the probe, the copying, the adding, and last a sentence
// about what was left out. Returns true only when nothing was refused or failed; files that are
// not movies are skipped and do not count.
QCoro::Task<bool> ProjectEditorVM::addFiles(VideoMediaSourceRef source, std::vector<fs::path> paths) {
    if (!source || refuseWhenLocked())
        co_return false;
    auto project = m_project;
    // What is needed of this object is taken before the first wait. After it the object is touched
    // only once alive has been read.
    auto alive = m_alive;
    const auto all = allClips();
    std::set<std::string> names;
    // Names are folded here and in picked alike, so both tests agree on what counts as the same
    // name.
    for (const auto& clip : all)
        if (clip->file())
            names.insert(Importer::foldedFileName(clip->file()->fileName()));
    const fs::path imports = importsFolder()->path();
    const auto folderName = importFolderFor(*source, all);

    std::vector<std::string> refused;
    std::vector<std::pair<std::string, std::string>> failed; // name, why
    std::vector<fs::path> candidates;
    std::map<std::string, fs::path> picked; // folded name -> the path picked under it
    for (const auto& path : paths) {
        const std::string name = path.filename().string();
        if (!isVideoFileType(path)) {
            VLM_LOGI("ProjectEditor: Add File skips " + name + " (not a movie)");
            continue;
        }
        if (names.count(Importer::foldedFileName(name))) {
            refused.push_back(name);
            continue;
        }
        // emplace leaves an existing entry alone, so at->second is the first path picked under the
        // name. a/X.MP4 picked twice gives one candidate and no complaint; a/X.MP4 and b/X.MP4
        // give the first as candidate and a failure for the second.
        if (const auto [at, fresh] = picked.emplace(Importer::foldedFileName(name), path); !fresh) {
            // The same file twice is taken once; two files of one name cannot both be in the folder.
            if (at->second != path)
                failed.emplace_back(name, "another picked file has that name");
            continue;
        }
        candidates.push_back(path);
    }

    // Off the main thread: what each picked file is (never waiting on a FIFO's open), and whether a file of that
    // name in the jump's import folder (of another jump of the card, or a clip once removed) has its bytes.
    enum class Found { missing, notRegular, imported, sameAsThere, otherBytesThere, toCopy, noFolder };
    SerialQueue worker("AddFileCheck");
    // The worker gets copies, so it shares nothing with the main thread. Every way through its
    // loop pushes exactly one entry, which keeps found in step with candidates; the switch below
    // reads both by the same index.
    auto checking = worker.run([candidates, imports, folderName] {
        std::vector<Found> found;
        for (const auto& path : candidates) {
            std::error_code error;
            if (!openRegularFile(path, error)) {
                found.push_back(error == notRegularFileError() ? Found::notRegular : Found::missing);
                continue;
            }
            // Taken as it is only when it lies exactly one folder below the imports: A/X.MP4
            // passes, A/B/X.MP4 does not, as ImportFile::make further down gets just one folder
            // name and a file name. Both sides are resolved first, so links and dots in the paths
            // do not spoil the comparison.
            if (isInsideFolder(path, imports) && fs::weakly_canonical(path.parent_path().parent_path(), error) ==
                                                     fs::weakly_canonical(imports, error)) {
                found.push_back(Found::imported); // hashed and analysed already: taken as it is
                continue;
            }
            if (!folderName) {
                found.push_back(Found::noFolder);
                continue;
            }
            const fs::path there = imports / *folderName / path.filename();
            // Looks at the entry itself and does not follow a link, so even a link that leads
            // nowhere counts as a taken name and is not chosen for copying.
            if (!fs::exists(fs::symlink_status(there, error))) {
                found.push_back(Found::toCopy);
                continue;
            }
            const auto a = FileCopier::md5OfFile(path);
            // The first hash is tested by itself because two hashes that could not be made would
            // compare equal, and the files would pass for the same.
            found.push_back(a && a == FileCopier::md5OfFile(there) ? Found::sameAsThere : Found::otherBytesThere);
        }
        return found;
    });
    const auto found = co_await std::move(checking);

    std::vector<ImportFileRef> ready;
    std::vector<fs::path> toCopy;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& path = candidates[i];
        const std::string name = path.filename().string();
        switch (found[i]) {
        case Found::missing: failed.emplace_back(name, "not found"); break;
        case Found::notRegular: failed.emplace_back(name, "not a regular file"); break;
        case Found::imported: ready.push_back(ImportFile::make(path.parent_path().filename().string(), name)); break;
        // folderName has a value here and in the copying below: without one the worker answers
        // noFolder before it gets to either result.
        case Found::sameAsThere: ready.push_back(ImportFile::make(*folderName, name)); break;
        case Found::otherBytesThere:
            failed.emplace_back(name, "the jump's import folder holds other bytes under that name");
            break;
        case Found::noFolder: failed.emplace_back(name, "the jump has no import folder"); break;
        case Found::toCopy: toCopy.push_back(path); break;
        }
    }

    // A file no clip can be made of is refused before it is copied: the import folder (served on the LAN,
    // backed up) never holds it.
    {
        // Only files about to be copied are probed. For those already in an import folder, the
        // check after the adding finds out whether a clip came of them.
        std::vector<fs::path> clips;
        for (const auto& path : toCopy) {
            auto probing = Clip::clipCanBeMadeOf(path);
            const bool makesClip = co_await std::move(probing);
            if (makesClip)
                clips.push_back(path);
            else
                failed.emplace_back(path.filename().string(), noClipReason);
        }
        toCopy = std::move(clips);
    }
    // The names this call has put into the folder. Only these may be taken out again when no clip
    // comes of them; a file that was there before stays.
    std::set<std::string> copiedNow;
    if (!toCopy.empty()) {
        auto folder = ImportFolder::makeExisting(*folderName);
        try {
            auto copying = folder->addCopies(toCopy);
            co_await std::move(copying);
        } catch (const std::exception& e) {
            // Logged and not passed on, because the loop below asks the folder what it holds.
            // Should just the first of three files have landed, that one is added and the other
            // two are reported.
            VLM_LOGE(fmt::format("ProjectEditor: Add File could not copy into {}: {}", *folderName, e.what()));
        }
        // The files that landed before a failure are added all the same.
        for (const auto& path : toCopy) {
            const auto name = path.filename().string();
            const auto landed = std::find_if(folder->files().begin(), folder->files().end(),
                                             [&](const ImportFileRef& f) { return f->fileName() == name; });
            if (landed != folder->files().end()) {
                ready.push_back(*landed);
                copiedNow.insert(name);
            } else
                failed.emplace_back(name, "could not be copied");
        }
    }

    if (!ready.empty()) {
        // New clips are found by place, which counts on the source putting them at the end: with 4
        // clips before and 6 after, those at 4 and 5 are new.
        const auto had = source->clips().size();
        auto adding = source->addFiles(ready);
        co_await std::move(adding);
        // A file that gives no clip (too short, damaged) is left out by the source; say so.
        std::set<std::string> made;
        for (std::size_t i = had; i < source->clips().size(); ++i)
            if (const auto& file = source->clips()[i]->file())
                made.insert(file->path().string());
        for (const auto& file : ready)
            if (!made.count(file->path().string())) {
                VLM_LOGI("ProjectEditor: Add File made no clip of " + file->path().string());
                failed.emplace_back(file->fileName(), noClipReason);
                // Its copy goes again: a refused file leaves the folder as it was.
                if (copiedNow.count(file->fileName()))
                    ImportFolder::makeExisting(file->folderName())->removeAddedCopy(file->fileName());
            }
        // Comes before the look at alive: the clips belong to the jump now and are saved even if
        // the editor has closed.
        if (made.size() && project->didInit())
            project->requestSave();
    }
    // The refusal and the signal belong to this object, so they are left out when it is gone; the
    // result is worked out the same way.
    if (!*alive)
        co_return refused.empty() && failed.empty();
    std::string refusedList;
    for (const auto& n : refused)
        refusedList += (refusedList.empty() ? "" : ", ") + n;
    std::string failedList;
    for (const auto& [n, why] : failed)
        failedList += (failedList.empty() ? "" : ", ") + n + " (" + why + ")";
    // With X already in the jump and Y missing this becomes "Already part of this jump: X. Could
    // not add: Y (not found)". With nothing to report it stays empty and clears an earlier
    // refusal.
    std::string sentence;
    if (!refused.empty())
        sentence = "Already part of this jump: " + refusedList;
    if (!failed.empty())
        sentence += (sentence.empty() ? "" : ". ") + std::string("Could not add: ") + failedList;
    setRefusal(QString::fromStdString(sentence));
    emit filesAdded();
    co_return refused.empty() && failed.empty();
}

void ProjectEditorVM::addFilesFromDisk(int source, const QList<QUrl>& urls) {
    auto s = sourceAt(source);
    if (!s)
        return;
    // URLs that are not local files are dropped without a message.
    std::vector<fs::path> paths;
    for (const auto& url : urls)
        if (url.isLocalFile())
            paths.emplace_back(url.toLocalFile().toStdString());
    // self is needed only to make the call: addFiles runs up to its first wait at once and looks
    // after the object's lifetime from there.
    [](ProjectEditorVM* self, VideoMediaSourceRef source, std::vector<fs::path> paths) -> QCoro::Task<void> {
        auto adding = self->addFiles(std::move(source), std::move(paths));
        co_await std::move(adding);
    }(this, s, std::move(paths));
}

void ProjectEditorVM::openAddFilePicker(int source) {
    auto s = sourceAt(source);
    // One picker at a time: while one is open, a further request does nothing.
    if (!s || m_addFilePicker || refuseWhenLocked())
        return;
    // The picker's callback keeps neither the source nor the editor alive. If either is gone when
    // files are picked, the pick is ignored.
    std::weak_ptr<VideoMediaSource> weakSource = s;
    QPointer<ProjectEditorVM> self(this);
    m_addFilePicker = std::make_unique<ImportPickerSheet>(
        std::nullopt,
        [self, weakSource](std::vector<ImportFileRef> files) {
            auto source = weakSource.lock();
            if (!self || !source)
                return;
            std::vector<fs::path> paths;
            for (const auto& file : files)
                paths.push_back(file->path());
            [](ProjectEditorVM* editor, VideoMediaSourceRef source, std::vector<fs::path> paths) -> QCoro::Task<void> {
                auto adding = editor->addFiles(std::move(source), std::move(paths));
                co_await std::move(adding);
            }(self, source, std::move(paths));
        },
        Dependencies::get<BookingsProviderKey>());
    // The unique_ptr owns the picker; without this the QML engine could take ownership of it and
    // delete it a second time.
    QQmlEngine::setObjectOwnership(m_addFilePicker.get(), QQmlEngine::CppOwnership);
    connect(m_addFilePicker.get(), &ImportPickerSheet::closed, this, &ProjectEditorVM::closeAddFilePicker);
    emit addFilePickerChanged();
}

// The picker's own Select or close button may be the caller: it goes once the call has returned.
void ProjectEditorVM::closeAddFilePicker() {
    if (!m_addFilePicker)
        return;
    // release empties the member before the signal, so the views find no picker, while the object
    // itself lives until the event loop deletes it.
    m_addFilePicker.release()->deleteLater();
    emit addFilePickerChanged();
}

} // namespace vlm
