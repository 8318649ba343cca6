/*
 * Works out a review tab's state from the analyse and render steps and keeps the matching player
 * in place. A step's signal leads to a fresh look at the state; when it differs from the last one,
 * the players are rebuilt. Both kinds of player arrive later, the preview from a coroutine and the
 * movie after a check on a worker queue, so each answer carries the generation it was asked in and
 * is dropped if that has moved on. Player signals in turn drive the key-point overview. Every
 * change of players ends in a new players id, which tells the views to read them again.
 */
#include "Velmora/Features/Review/RenderViewerVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/SerialQueue.h"
#include "TYHelpers/ShownText.h"
#include "VLMHelpers/Defaults.h"
#include "DZInfo/DZInfoManager.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/Review/ComposedPreviewPlayer.h"
#include "Velmora/Features/Review/MediaFilePlayer.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Pipeline/RenderStep.h"

#include <QPointer>
#include <QUuid>

namespace vlm {

namespace {

// Reading a movie's index waits on the disk: never on the main thread.
SerialQueue& fileCheckQueue() {
    // All tabs share this queue, so their checks run one at a time in the order they were asked
    // for.
    static SerialQueue queue("ReviewFileChecks");
    return queue;
}

} // namespace

RenderViewerServices RenderViewerServices::live() {
    RenderViewerServices services;
    // A project without a pipeline has no render step: make() then gives no tab, and an existing
    // tab becomes unavailable.
    services.renderStep = [](const Project& project, const RenderType& type) -> ProcessStep* {
        if (const auto pipeline = ProjectPipeline::of(project))
            return pipeline->renderStep(type).get();
        return nullptr;
    };
    services.playable = [](const std::filesystem::path& file) {
        // With an error code a file that can't be examined counts as not regular instead of
        // throwing on the worker, and the movie check is reached for regular files alone.
        std::error_code ec;
        return std::filesystem::is_regular_file(file, ec) && Project::isCompleteMovie(file);
    };
    services.makePlayer = [](const std::filesystem::path& file) -> std::unique_ptr<ReviewPlayer> {
        return std::make_unique<MediaFilePlayer>(file);
    };
    services.composePreview = &vlm::composePreview;
    services.makeComposedPlayer =
        [](std::shared_ptr<const PreviewComposition> preview) -> std::unique_ptr<ReviewPlayer> {
        return std::make_unique<ComposedPreviewPlayer>(std::move(preview));
    };
    return services;
}

RenderViewerServicesKey::Value RenderViewerServicesKey::liveValue() {
    return std::make_shared<const RenderViewerServices>(RenderViewerServices::live());
}

std::unique_ptr<RenderViewerVM> RenderViewerVM::make(ProjectRef project, RenderType type,
                                                     RenderViewerServices services) {
    // The constructor already calls state(), which calls the renderStep service, so that service
    // has to be there before anything is built.
    if (!project || !project->analyseStep() || !services.renderStep || !services.renderStep(*project, type))
        return nullptr;
    return std::unique_ptr<RenderViewerVM>(new RenderViewerVM(std::move(project), type, std::move(services)));
}

RenderViewerVM::RenderViewerVM(ProjectRef project, RenderType type, RenderViewerServices services)
    : m_project(std::move(project)), m_type(type), m_services(std::move(services)) {
    m_playersId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_renderFormat = RenderFormat{Dependencies::get<DZInfoProviderKey>()->info().uploadResolution,
                                  m_type.kind == RenderKind::insta};
    // Sets the state later changes are compared with. No player is made here: the first
    // updatePlayers() call does that.
    m_lastState = state();
    watchSteps();
    // A restart may put new steps in place: watch those.
    connect(m_project.get(), &Project::renderStepObservableChanged, this, [this] {
        // The watches are renewed first, so that a change in the new steps is followed from here
        // on.
        watchSteps();
        stateMayHaveChanged();
    });
    connect(m_project.get(), &Project::renderedInfoChanged, this, [this] {
        emit musicTitleChanged();
        emit stateChanged();
    });
    // A render's failure reaches the jump's problems after each try.
    connect(m_project.get(), &Project::projectErrorsChanged, this, &RenderViewerVM::stateChanged);
}

RenderViewerVM::~RenderViewerVM() {
    // The seeker refers to the player: it goes first.
    m_seeker.reset();
}

ProcessStep* RenderViewerVM::renderStep() const { return m_services.renderStep(*m_project, m_type); }

void RenderViewerVM::watchSteps() {
    // Without this a second call would leave the replaced steps connected and connect the
    // remaining ones twice.
    for (auto& c : m_stepWatches)
        disconnect(c);
    m_stepWatches.clear();
    // Any step that announces its status as "statusChanged()" is followed (the pipeline's do).
    for (auto* step : {static_cast<ProcessStep*>(m_project->analyseStep()), renderStep()})
        if (auto* object = dynamic_cast<QObject*>(step))
            m_stepWatches.push_back(connect(object, SIGNAL(statusChanged()), this, SLOT(stepStatusChanged())));
}

void RenderViewerVM::stepStatusChanged() { stateMayHaveChanged(); }

QString reviewHeadline(const RenderType& type) {
    if (type.source != RenderSource::both)
        return QString::fromStdString(type.headline("combo"));
    // The shared headline puts the combo name after the title; the review names the combo first.
    auto base = QString::fromStdString(type.headline(""));
    // An empty combo name can leave the separator at the end: "Main - " loses its last three
    // characters and becomes "combo - Main".
    if (base.endsWith(QStringLiteral(" - ")))
        base.chop(3);
    return QStringLiteral("combo - ") + base;
}

QString RenderViewerVM::title() const { return reviewHeadline(m_type); }

RenderViewerVM::State RenderViewerVM::state() const {
    const auto* render = renderStep();
    // No preview of a movie that will not come: its render gave up, or its type left the jump.
    if (!render || render->status().kind() == StepStatus::Case::failed)
        return State::unavailable;
    // Asked before the analyse step, so a finished render stays "rendered" even while the clips
    // are being analysed again.
    if (render->status() == StepStatus::done())
        return State::rendered;
    const auto* analyse = m_project->analyseStep();
    if (analyse && analyse->status() == StepStatus::done())
        return State::previewing;
    return State::analysing;
}

QString RenderViewerVM::stateName() const {
    switch (state()) {
    case State::analysing: return QStringLiteral("analysing");
    case State::previewing: return QStringLiteral("previewing");
    case State::rendered: return QStringLiteral("rendered");
    case State::unavailable: return QStringLiteral("unavailable");
    }
    return {};
}

bool RenderViewerVM::hasKeyPoints() const {
    const auto& info = m_project->renderedInfo();
    const auto now = state();
    return info && info->videoSources && (now == State::previewing || now == State::rendered);
}

QString RenderViewerVM::musicTitle() const {
    const auto& info = m_project->renderedInfo();
    if (!info)
        return {};
    const auto music = info->musicAllocations.allocation(m_type);
    // The catalogue's title, as a project saved before titles were bounded may still hold it.
    return music ? QString::fromStdString(text::shownText(music->title, "Music title")) : QString();
}

bool RenderViewerVM::withoutMusic() const {
    const auto& info = m_project->renderedInfo();
    return info && state() == State::rendered && info->madeWithoutMusic(m_type);
}

QString RenderViewerVM::failure() const {
    const auto text = RenderStep::failureOf(m_project->projectErrors(), m_type);
    return text ? QString::fromStdString(*text) : QString();
}

// Gives the place where the movie belongs without looking at the disk; whether it can be played is
// settled by the check in updatePlayers().
std::optional<std::filesystem::path> RenderViewerVM::renderedFile() const {
    if (!m_project->renderedInfo())
        return std::nullopt;
    const auto folder = m_project->rendersFolder();
    if (!folder)
        return std::nullopt;
    return *folder / (m_type.id() + ".mp4");
}

QString RenderViewerVM::renderedFileText() const {
    const auto file = renderedFile();
    return file ? QString::fromStdString(file->string()) : QString();
}

void RenderViewerVM::stateMayHaveChanged() {
    const auto now = state();
    // A step may announce many statuses within one state, and rebuilding for each would interrupt
    // the player on screen.
    if (now == m_lastState)
        return;
    m_lastState = now;
    emit stateChanged();
    updatePlayers();
}

void RenderViewerVM::updatePlayers() {
    if (m_retired)
        return;
    // From here on, answers still on their way for an earlier rebuild no longer match and are
    // dropped.
    ++m_generation;
    m_checkingFile = false;
    switch (state()) {
    case State::analysing:
    case State::unavailable:
        // A place kept from an earlier preview must not be handed to a movie rendered later.
        m_resumeAt.reset();
        setComposedPlayer(nullptr, false);
        setRenderedPlayer(nullptr);
        renewPlayersId();
        return;
    case State::previewing:
        m_resumeAt.reset();
        // The task is not awaited here: it puts its player in place itself when the composition is
        // ready. Until then a composed player already there stays.
        setUpComposedPlayer(m_generation);
        setRenderedPlayer(nullptr);
        renewPlayersId();
        return;
    case State::rendered:
        break;
    }
    // Read before setComposedPlayer() pauses the preview, or it would look paused each time. A
    // preview playing at 12.3 s leaves {12300, true}. If a rebuild comes while the check is still
    // running, there is no composed player any more and the pair kept earlier remains.
    if (m_composedPlayer)
        m_resumeAt = std::pair{m_composedPlayer->position(), m_composedPlayer->playing()};
    setComposedPlayer(nullptr, false);
    const auto file = renderedFile();
    if (!file) {
        setRenderedPlayer(nullptr);
        renewPlayersId();
        return;
    }
    // Set before the players id is renewed, since that signal is also what makes the views read
    // this flag.
    m_checkingFile = true;
    setRenderedPlayer(nullptr);
    renewPlayersId();
    QPointer<RenderViewerVM> self(this);
    // The job takes copies of the file and the check, so the worker does not touch the tab. The
    // weak pointer tells it whether the tab still wants the answer; the tab itself is looked at
    // back on the main thread.
    fileCheckQueue().async([self, file = *file, playable = m_services.playable, generation = m_generation,
                            wanted = std::weak_ptr<const bool>(m_fileChecksWanted)] {
        if (wanted.expired())
            return;
        const bool ok = playable(file);
        postToMain([self, file, ok, generation] {
            // The generation covers rebuilds and retirement; the state is read afresh as well,
            // because a step may have changed since the last rebuild.
            if (!self || generation != self->m_generation || self->state() != State::rendered)
                return;
            self->m_checkingFile = false;
            std::unique_ptr<ReviewPlayer> player;
            if (ok)
                player = self->m_services.makePlayer(file);
            if (player) {
                player->setVolume(Defaults::reviewPlayerVolume.read());
                player->setMuted(Defaults::reviewPlayerMuted.read());
                self->followPlayer(player.get());
                // The preview that was on screen hands over its place and pace (within 0.1 s).
                if (const auto resume = std::exchange(self->m_resumeAt, std::nullopt)) {
                    // The player is not the shown one yet, so followPlayer()'s handlers ignore
                    // signals sent during this hand-over. With {12300, true} it is paused, sent to
                    // 12300 ms and then played; with false it stays paused there.
                    player->pause();
                    player->seek(resume->first, 100, 100);
                    if (resume->second)
                        player->play();
                }
            }
            // For a file that failed the check this is null: the tab then has no player and is no
            // longer checking.
            self->setRenderedPlayer(std::move(player));
            self->renewPlayersId();
        });
    });
}

QCoro::Task<void> RenderViewerVM::setUpComposedPlayer(std::uint64_t generation) {
    QPointer<RenderViewerVM> self(this);
    if (!m_services.composePreview || !m_services.makeComposedPlayer)
        co_return;
    std::shared_ptr<const PreviewComposition> preview;
    // Taken back after the wait whether composing worked or threw, and before an outdated answer
    // is dropped, so the count covers those too.
    ++m_previewsComposing;
    try {
        auto composing = m_services.composePreview(m_project, m_type, previewFormat(m_renderFormat));
        preview = co_await std::move(composing);
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Failed to prepare renderer in Viewer: ") + e.what());
    }
    // The tab may have been deleted during the wait, so no member may be touched before this test.
    if (!self)
        co_return;
    --m_previewsComposing;
    // A preview made for an earlier state or appearance never replaces a newer one.
    if (generation != m_generation || state() != State::previewing)
        co_return;
    // A failed composition and one without video sources both arrive here as null and leave the
    // current composed player as it was.
    std::unique_ptr<ReviewPlayer> player = preview ? m_services.makeComposedPlayer(preview) : nullptr;
    if (!player) {
        VLM_LOGE("Can't setup composed player");
        co_return;
    }
    player->setVolume(Defaults::reviewPlayerVolume.read());
    player->setMuted(Defaults::reviewPlayerMuted.read());
    followPlayer(player.get());
    const auto& info = m_project->renderedInfo();
    setComposedPlayer(std::move(player), info && info->videoSources && usesTolerantSeeking(*info->videoSources));
    renewPlayersId();
}

// Both handlers compare the sender with the shown player, so one that was replaced and waits for
// deletion can't change the overview. Starting or stopping passes no position, which makes
// playerTimeChanged() look at the players themselves.
void RenderViewerVM::followPlayer(ReviewPlayer* player) {
    QPointer<RenderViewerVM> self(this);
    connect(player, &ReviewPlayer::positionChanged, this, [self, player] {
        if (self && self->player() == player)
            self->playerTimeChanged(player->position());
    });
    connect(player, &ReviewPlayer::playingChanged, this, [self, player] {
        if (self && self->player() == player)
            self->playerTimeChanged(std::nullopt);
    });
}

void RenderViewerVM::setComposedPlayer(std::unique_ptr<ReviewPlayer> player, bool tolerantSeeking) {
    if (m_composedPlayer)
        m_composedPlayer->pause();
    // Two owners can't hold the same player, so in practice this is null replacing null. The
    // callers announce the change, not this method.
    if (player.get() == m_composedPlayer.get())
        return;
    // The seeker refers to the old player and has to go before that player is given up.
    m_seeker.reset();
    if (auto* old = m_composedPlayer.release())
        old->deleteLater();
    m_composedPlayer = std::move(player);
    if (m_composedPlayer)
        m_seeker = std::make_unique<ScrubbingSeeker>(*m_composedPlayer, tolerantSeeking);
}

void RenderViewerVM::playPause() {
    auto* shown = player();
    if (!shown)
        return;
    // Pausing goes straight to the player, while starting the preview goes through its seeker, as
    // its seeks do.
    if (shown->playing())
        shown->pause();
    else if (shown == m_composedPlayer.get() && m_seeker)
        m_seeker->play();
    else
        shown->play();
}

void RenderViewerVM::seekPlayer(qint64 positionMs) {
    auto* shown = player();
    if (!shown)
        return;
    if (shown == m_composedPlayer.get() && m_seeker)
        m_seeker->seek(positionMs, 0, 0);
    else
        shown->seekTo(positionMs);
}

void RenderViewerVM::setRenderedPlayer(std::unique_ptr<ReviewPlayer> player) {
    if (m_renderedPlayer)
        m_renderedPlayer->pause();
    if (player.get() == m_renderedPlayer.get())
        return;
    // The view may still hold the old player in this turn: it goes on the next one.
    if (auto* old = m_renderedPlayer.release())
        old->deleteLater();
    m_renderedPlayer = std::move(player);
}

void RenderViewerVM::retire() {
    if (m_retired)
        return;
    // There is no way back: updatePlayers() returns at once from now on. The new generation drops
    // answers under way, and letting go of the token below makes queued checks skip their work.
    m_retired = true;
    ++m_generation;
    m_fileChecksWanted.reset();
    m_checkingFile = false;
    for (auto& c : m_stepWatches)
        disconnect(c);
    m_stepWatches.clear();
    disconnect(m_project.get(), nullptr, this, nullptr);
    // The players are paused but kept, since a view may still hold them; they go with the tab.
    for (auto* shown : {m_composedPlayer.get(), m_renderedPlayer.get()})
        if (shown)
            shown->pause();
}

void RenderViewerVM::waitForFileChecks() {
    // The queue is serial, so an empty job finishes after all those queued before it. Answers they
    // posted to the main thread may still be waiting there.
    fileCheckQueue().sync([] {});
}

void RenderViewerVM::renewPlayersId() {
    m_playersId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    emit playersChanged();
}

void RenderViewerVM::setShowKeyPointOverview(bool show) {
    if (show == m_showKeyPointOverview)
        return;
    m_showKeyPointOverview = show;
    emit showKeyPointOverviewChanged();
}

// A position other than 0 hides the overview at once. For 0 or no position both players are asked:
// standing at 0 with rate 0 shows it, while rate 1 at 0, or a pause at 4000 ms, hides it. With no
// player at all it is shown.
void RenderViewerVM::playerTimeChanged(std::optional<qint64> positionMs) {
    if (positionMs && *positionMs != 0) {
        setShowKeyPointOverview(false);
        return;
    }
    for (auto* shown : {m_composedPlayer.get(), m_renderedPlayer.get()})
        if (shown && (shown->rate() != 0 || shown->position() != 0)) {
            setShowKeyPointOverview(false);
            return;
        }
    setShowKeyPointOverview(true);
}

void RenderViewerVM::saveVolumeSettings() {
    // Without a player there is nothing to save, and the stored settings stay as they are.
    auto* shown = player();
    if (!shown)
        return;
    Defaults::reviewPlayerVolume.write(shown->volume());
    Defaults::reviewPlayerMuted.write(shown->muted());
}

} // namespace vlm
