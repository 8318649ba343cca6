#include "Velmora/Features/Editor/ProjectEditorVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/MainThread.h"
#include "VLMAPI/Endpoints.h"
#include "Velmora/Features/Editor/CameraRecommendation.h"
#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Features/Editor/ProblemList.h"
#include "Velmora/Models/Clip/CameraFileOrder.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <set>

namespace vlm {

namespace {

CameraType opposite(CameraType type) {
    return type == CameraType::handcam ? CameraType::videographer : CameraType::handcam;
}

} // namespace

ProjectEditorVM::ProjectEditorVM(ProjectRef project, QObject* parent) : QObject(parent), m_project(std::move(project)) {
    connect(m_project.get(), &Project::approvedChanged, this, &ProjectEditorVM::lockedChanged);
    connect(m_project.get(), &Project::approvedChanged, this, &ProjectEditorVM::sidebarChanged);
    connect(m_project.get(), &Project::videoSourcesChanged, this, [this] { observeSources(); });
    connect(m_project.get(), &Project::projectErrorsChanged, this, &ProjectEditorVM::problemsChanged);
    observeSources();
}

ProjectEditorVM::~ProjectEditorVM() { *m_alive = false; }

void ProjectEditorVM::observeSources() {
    for (const auto& c : m_sourceConnections)
        disconnect(c);
    m_sourceConnections.clear();
    if (const auto& sources = m_project->videoSources()) {
        m_sourceConnections.push_back(
            connect(sources.get(), &VideoSources::sourcesChanged, this, [this] { observeSources(); }));
        for (const auto& source : sources->sources()) {
            for (auto signal : {&VideoMediaSource::clipsChanged, &VideoMediaSource::cameraTypeChanged,
                                &VideoMediaSource::primaryChanged, &VideoMediaSource::didReorderClipsChanged})
                m_sourceConnections.push_back(connect(source.get(), signal, this, &ProjectEditorVM::sidebarChanged));
            for (const auto& clip : source->clips())
                for (auto signal : {&Clip::typeChanged, &Clip::missingChanged, &Clip::censorRangesChanged})
                    m_sourceConnections.push_back(connect(clip.get(), signal, this, &ProjectEditorVM::sidebarChanged));
        }
    }
    emit sidebarChanged();
}

// MARK: - Display

void ProjectEditorVM::setDisplayedClip(ClipRef clip) {
    const ClipRef old = m_displayedClip;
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
    if (!clip || (old && old->id() == clip->id()))
        return;
    readCameraInfo(clip);
    // Built a turn later, so that a burst of selections ends with the last one.
    QTimer::singleShot(0, this, [this, clip] {
        if (m_displayedClip != clip)
            return;
        auto editor = std::make_unique<ClipEditorVM>(this, clip);
        if (m_makePlayer)
            editor->setPlayerFactory(m_makePlayer);
        if (m_frames)
            editor->setFrameSource(m_frames);
        if (m_pickerFrames)
            editor->setPickerFrames(m_pickerFrames);
        editor->loadPlayer();
        m_clipEditor = std::move(editor);
        emit clipEditorChanged();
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
    QTimer::singleShot(0, this, [this] {
        if (m_displayedClip)
            return;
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
    m_project->setRequestedItemToShow(std::nullopt);
}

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
    if (m_cameraInfo) {
        m_cameraInfo.reset();
        emit cameraInfoChanged();
    }
    [](QPointer<ProjectEditorVM> self, ClipRef clip) -> QCoro::Task<void> {
        auto reading = VideoMediaSource::readCameraInfo(clip->path());
        CameraInfo info = co_await std::move(reading);
        if (!self || !self->m_displayedClip || self->m_displayedClip->id() != clip->id())
            co_return;
        self->m_cameraInfo = std::move(info);
        emit self->cameraInfoChanged();
    }(this, clip);
}

QVariantList ProjectEditorVM::problems() const {
    QVariantList list;
    for (const auto& row : problemRows(m_project->projectErrors(), ProblemListPlace::edit, true))
        list.push_back(QVariantMap{{"message", QString::fromStdString(row.error.message())},
                                   {"severity", int(row.error.severity())},
                                   {"action", QString::fromStdString(row.actionTitle)}});
    return list;
}

void ProjectEditorVM::runProblemAction(int index) {
    const auto rows = problemRows(m_project->projectErrors(), ProblemListPlace::edit, true);
    if (index < 0 || index >= int(rows.size()))
        return;
    const auto& row = rows[std::size_t(index)];
    switch (row.action) {
    case ProblemRow::Action::none: break;
    case ProblemRow::Action::selectBooking: emit bookingSheetRequested(); break;
    case ProblemRow::Action::showEdit:
        if (row.item)
            showItem(*row.item);
        break;
    case ProblemRow::Action::link: emit linkRequested(Endpoints::aspectRatioInfo()); break;
    }
}

bool ProjectEditorVM::hasMultipleSources() const {
    const auto& sources = m_project->videoSources();
    return sources && sources->sources().size() > 1;
}

// MARK: - Shared steps of an edit

bool ProjectEditorVM::refuseWhenLocked() {
    if (!locked())
        return false;
    VLM_LOGW("ProjectEditor: edit of approved project " + m_project->name() + " refused");
    if (m_refusal != lockedSentence) {
        m_refusal = lockedSentence;
        emit refusalChanged();
    }
    return true;
}

void ProjectEditorVM::clearRefusal() {
    if (m_refusal.isEmpty())
        return;
    m_refusal.clear();
    emit refusalChanged();
}

void ProjectEditorVM::requestSave() {
    if (m_project->didInit())
        m_project->requestSave();
}

void ProjectEditorVM::revalidate() { m_project->recomputeProblems(); }

void ProjectEditorVM::restart(ProcessStepType from, const char* reason) {
    // Holds the project, not the editor: the restart goes on when the column closes.
    [](ProjectRef project, ProcessStepType from, std::string reason) -> QCoro::Task<void> {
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
        for (const auto& other : sources->sources())
            if (other != source && other->cameraType() != opposite(type))
                other->setCameraType(opposite(type));
    }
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
            const auto& clips = source->clips();
            if (std::any_of(clips.begin(), clips.end(), [&](const ClipRef& c) { return c->id() == m_displayedClip->id(); })) {
                m_displayedClip = nullptr;
                m_clipEditor.reset();
                emit displayedClipChanged();
                emit clipEditorChanged();
                emit cameraInfoChanged();
            }
        }
    }
    revalidate();
    restart(ProcessStepType::analyse, "manual: source removed");
    requestSave();
    return true;
}

bool ProjectEditorVM::switchPrimarySource() {
    if (refuseWhenLocked())
        return false;
    const auto& sources = m_project->videoSources();
    if (!sources)
        return true;
    VideoMediaSourceRef next;
    for (const auto& source : sources->sources())
        if (!source->primary()) {
            next = source;
            break;
        }
    if (!next)
        return true;
    sources->setManuallySetPrimary(true);
    for (const auto& source : sources->sources())
        source->setPrimary(source == next);
    sources->sortPrimaryFirst();
    revalidate();
    restart(ProcessStepType::analyse, "manual: primary source switched");
    requestSave();
    return true;
}

QCoro::Task<bool> ProjectEditorVM::setType(ClipType type, ClipRef clip) {
    if (refuseWhenLocked())
        co_return false;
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
    requestSave();
    return true;
}

bool ProjectEditorVM::generate() {
    if (refuseWhenLocked())
        return false;
    revalidate();
    restart(ProcessStepType::photos, "manual: generate");
    return true;
}

bool ProjectEditorVM::resetClips() {
    if (refuseWhenLocked())
        return false;
    if (const auto& sources = m_project->videoSources())
        sources->setManuallySetPrimary(false);
    for (const auto& clip : allClips()) {
        clip->setCensorRanges({});
        clip->setListenToCustomer(std::nullopt);
        clip->setIntegrityReport(std::nullopt);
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
    auto project = m_project;
    if (const auto sources = project->videoSources()) {
        sources->setManuallySetPrimary(false);
        for (const auto& source : sources->sources())
            source->sortClipsByFileName();
        auto resetting = sources->resetClipTypes();
        co_await std::move(resetting);
        auto loading = sources->loadAnalysis();
        co_await std::move(loading);
    }
    project->recomputeProblems();
    [](ProjectRef project) -> QCoro::Task<void> {
        auto restarting = project->restartProcessing(ProcessStepType::findBooking, "manual: full reset");
        co_await std::move(restarting);
    }(project);
    if (project->didInit())
        project->requestSave();
    co_return true;
}

bool ProjectEditorVM::fullResetNeedsConfirmation() const {
    return m_project->approved() || m_project->uploadStartedAt() || m_project->uploadFinishedAt();
}

QString ProjectEditorVM::manualChanges() const {
    const auto sources = m_project->videoSources();
    if (!sources)
        return {};
    int trims = 0, points = 0, ranges = 0;
    for (const auto& clip : sources->allClips()) {
        constexpr double same = 1e-6;
        if (std::abs(clip->leftTrimSeconds() - clip->aiLeftTrimSeconds()) > same ||
            std::abs(clip->rightTrimSeconds() - clip->aiRightTrimSeconds()) > same)
            ++trims;
        for (const auto& point : clip->interestPoints())
            points += point->manualLocationSeconds().has_value();
        ranges += int(clip->censorRanges().size());
    }
    const auto& all = sources->sources();
    const bool order = std::any_of(all.begin(), all.end(), [](const auto& s) { return s->didReorderClips(); });
    QStringList lost;
    const auto count = [&](int n, const char* one, const char* many) {
        if (n > 0)
            lost << QString::number(n) + " " + (n == 1 ? one : many);
    };
    count(trims, "trim", "trims");
    count(points, "moved interest point", "moved interest points");
    count(ranges, "censor range", "censor ranges");
    if (order)
        lost << QStringLiteral("the clip order");
    if (sources->manuallySetPrimary())
        lost << QStringLiteral("the chosen primary camera");
    return lost.join(", ");
}

QString ProjectEditorVM::fullResetQuestion() const {
    QString question;
    if (fullResetNeedsConfirmation())
        question = QStringLiteral("This jump is approved or uploaded: a full reset takes the approval back. ");
    const QString lost = manualChanges();
    if (!lost.isEmpty())
        question += QStringLiteral("A full reset throws away what was set by hand: ") + lost + ". ";
    return question + QStringLiteral("Every clip's type is chosen again and the videos are rendered again.");
}

void ProjectEditorVM::startFullReset(bool confirmed) {
    if (!confirmed && (fullResetNeedsConfirmation() || !manualChanges().isEmpty())) {
        emit fullResetConfirmationNeeded();
        return;
    }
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
    for (const auto& source : sources->sources()) {
        for (const auto& c : source->clips()) {
            if (c->id() != clip->id())
                continue;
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
                source->remove(c);
                requestSave();
                return;
            }
}

// MARK: - Views

VideoMediaSourceRef ProjectEditorVM::sourceAt(int index) const {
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
    QVariantList rows;
    const auto& sources = m_project->videoSources();
    if (!sources)
        return rows;
    int s = 0;
    for (const auto& source : sources->sources()) {
        const bool handcam = source->cameraType() == CameraType::handcam;
        rows.push_back(QVariantMap{{"kind", "source"},
                                   {"source", s},
                                   {"title", handcam ? QStringLiteral("Handcam") : QStringLiteral("Videographer")},
                                   {"cameraType", int(source->cameraType())},
                                   {"primary", source->primary()}});
        int c = 0;
        for (const auto& clip : source->clips()) {
            rows.push_back(QVariantMap{
                {"kind", "clip"},
                {"source", s},
                {"clip", c},
                {"title", QString::fromStdString(clip->file() ? clip->file()->fileName() : std::string())},
                {"type", QString::fromStdString(clipType::displayName(clip->type()))},
                {"selected", m_displayedClip && m_displayedClip->id() == clip->id()},
                {"missing", clip->missing()},
                {"censored", !clip->censorRanges().empty()}});
            ++c;
        }
        ++s;
    }
    return rows;
}

void ProjectEditorVM::selectClip(int source, int clip) {
    if (auto c = clipAt(source, clip))
        setDisplayedClip(c);
}

void ProjectEditorVM::setSourceCameraType(int source, int cameraType) {
    auto s = sourceAt(source);
    if (!s || (cameraType != int(CameraType::videographer) && cameraType != int(CameraType::handcam)))
        return;
    if (int(s->cameraType()) != cameraType)
        cameraTypeChanged(CameraType(cameraType), s);
}

void ProjectEditorVM::removeSource(int source) {
    if (auto s = sourceAt(source))
        remove(s);
}

void ProjectEditorVM::moveClip(int source, int from, int to) {
    auto s = sourceAt(source);
    if (!s || refuseWhenLocked() || from < 0 || from >= int(s->clips().size()) || to < 0 ||
        to > int(s->clips().size()) || from == to)
        return;
    s->moveClips({from}, to);
    requestSave();
}

void ProjectEditorVM::removeClip(int source, int clip) {
    if (auto c = clipAt(source, clip))
        remove(c);
}

void ProjectEditorVM::duplicateClip(int source, int clip) {
    auto c = clipAt(source, clip);
    if (!c)
        return;
    [](ProjectEditorVM* self, ClipRef clip, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        auto duplicating = self->duplicate(clip, ClipDuplicateType::manual);
        ClipRef made = co_await std::move(duplicating);
        if (made && *alive)
            self->setDisplayedClip(made);
    }(this, c, m_alive);
}

} // namespace vlm
