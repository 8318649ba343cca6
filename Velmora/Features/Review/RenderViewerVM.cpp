#include "Velmora/Features/Review/RenderViewerVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/SerialQueue.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/Review/MediaFilePlayer.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Pipeline/RenderStep.h"

#include <QPointer>
#include <QUuid>

namespace vlm {

namespace {

// Reading a movie's index waits on the disk: never on the main thread.
SerialQueue& fileCheckQueue() {
    static SerialQueue queue("ReviewFileChecks");
    return queue;
}

} // namespace

RenderViewerServices RenderViewerServices::live() {
    RenderViewerServices services;
    services.renderStep = [](const Project& project, const RenderType& type) -> ProcessStep* {
        if (const auto pipeline = ProjectPipeline::of(project))
            return pipeline->renderStep(type).get();
        return nullptr;
    };
    services.playable = [](const std::filesystem::path& file) {
        std::error_code ec;
        return std::filesystem::is_regular_file(file, ec) && Project::isCompleteMovie(file);
    };
    services.makePlayer = [](const std::filesystem::path& file) -> std::unique_ptr<ReviewPlayer> {
        return std::make_unique<MediaFilePlayer>(file);
    };
    return services;
}

RenderViewerServicesKey::Value RenderViewerServicesKey::liveValue() {
    return std::make_shared<const RenderViewerServices>(RenderViewerServices::live());
}

std::unique_ptr<RenderViewerVM> RenderViewerVM::make(ProjectRef project, RenderType type,
                                                     RenderViewerServices services) {
    if (!project || !project->analyseStep() || !services.renderStep || !services.renderStep(*project, type))
        return nullptr;
    return std::unique_ptr<RenderViewerVM>(new RenderViewerVM(std::move(project), type, std::move(services)));
}

RenderViewerVM::RenderViewerVM(ProjectRef project, RenderType type, RenderViewerServices services)
    : m_project(std::move(project)), m_type(type), m_services(std::move(services)) {
    m_playersId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_lastState = state();
    watchSteps();
    // A restart may put new steps in place: watch those.
    connect(m_project.get(), &Project::renderStepObservableChanged, this, [this] {
        watchSteps();
        stateMayHaveChanged();
    });
    connect(m_project.get(), &Project::renderedInfoChanged, this, [this] {
        emit musicTitleChanged();
        emit stateChanged();
    });
}

RenderViewerVM::~RenderViewerVM() = default;

ProcessStep* RenderViewerVM::renderStep() const { return m_services.renderStep(*m_project, m_type); }

void RenderViewerVM::watchSteps() {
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
    if (base.endsWith(QStringLiteral(" - ")))
        base.chop(3);
    return QStringLiteral("combo - ") + base;
}

QString RenderViewerVM::title() const { return reviewHeadline(m_type); }

RenderViewerVM::State RenderViewerVM::state() const {
    const auto* render = renderStep();
    if (render && render->status() == StepStatus::done())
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
    }
    return {};
}

bool RenderViewerVM::hasKeyPoints() const {
    const auto& info = m_project->renderedInfo();
    return info && info->videoSources && state() != State::analysing;
}

QString RenderViewerVM::musicTitle() const {
    const auto& info = m_project->renderedInfo();
    if (!info)
        return {};
    const auto music = info->musicAllocations.allocation(m_type);
    return music ? QString::fromStdString(music->title) : QString();
}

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
    if (now == m_lastState)
        return;
    m_lastState = now;
    emit stateChanged();
    updatePlayers();
}

void RenderViewerVM::updatePlayers() {
    ++m_generation;
    m_checkingFile = false;
    switch (state()) {
    case State::analysing:
    case State::previewing:
        setRenderedPlayer(nullptr);
        renewPlayersId();
        return;
    case State::rendered:
        break;
    }
    const auto file = renderedFile();
    if (!file) {
        setRenderedPlayer(nullptr);
        renewPlayersId();
        return;
    }
    m_checkingFile = true;
    setRenderedPlayer(nullptr);
    renewPlayersId();
    QPointer<RenderViewerVM> self(this);
    fileCheckQueue().async([self, file = *file, playable = m_services.playable, generation = m_generation] {
        const bool ok = playable(file);
        postToMain([self, file, ok, generation] {
            if (!self || generation != self->m_generation || self->state() != State::rendered)
                return;
            self->m_checkingFile = false;
            std::unique_ptr<ReviewPlayer> player;
            if (ok)
                player = self->m_services.makePlayer(file);
            if (player) {
                player->setVolume(Defaults::reviewPlayerVolume.read());
                player->setMuted(Defaults::reviewPlayerMuted.read());
                auto* raw = player.get();
                connect(raw, &ReviewPlayer::positionChanged, self, [self, raw] {
                    if (self && self->m_renderedPlayer.get() == raw)
                        self->playerTimeChanged(raw->position());
                });
                connect(raw, &ReviewPlayer::playingChanged, self, [self, raw] {
                    if (self && self->m_renderedPlayer.get() == raw)
                        self->playerTimeChanged(std::nullopt);
                });
            }
            self->setRenderedPlayer(std::move(player));
            self->renewPlayersId();
        });
    });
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

void RenderViewerVM::playerTimeChanged(std::optional<qint64> positionMs) {
    if (positionMs && *positionMs != 0) {
        setShowKeyPointOverview(false);
        return;
    }
    if (m_renderedPlayer && (m_renderedPlayer->rate() != 0 || m_renderedPlayer->position() != 0)) {
        setShowKeyPointOverview(false);
        return;
    }
    setShowKeyPointOverview(true);
}

void RenderViewerVM::saveVolumeSettings() {
    if (!m_renderedPlayer)
        return;
    Defaults::reviewPlayerVolume.write(m_renderedPlayer->volume());
    Defaults::reviewPlayerMuted.write(m_renderedPlayer->muted());
}

} // namespace vlm
