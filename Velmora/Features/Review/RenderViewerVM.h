// One render tab of the Review column: what it shows for the jump's steps (nothing while the clips are
// analysed, the preview while the render is not done, the rendered movie once it is, nothing once the render
// has failed for good or its type was withdrawn: that movie will not come), the rendered movie's player, the
// key-point overview flag (shown only while playback stands at the start), the tab's title and music, and the
// player volume kept for the next player. Players are made through the injected services; a file check runs
// off the main thread and a result that arrives after the tab moved on is dropped (generation number). A tab
// the column replaced is retired first: it stops following the jump, and its checks not yet run never run.
// Main thread only.
#pragma once

#include "RenderTypes/RenderType.h"
#include "Velmora/Features/Review/PreviewComposition.h"
#include "Velmora/Features/Review/ReviewPlayer.h"
#include "Velmora/Features/Review/ScrubbingSeeker.h"
#include "Velmora/Models/Project/Project.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

namespace vlm {

struct RenderViewerServices {
    // The render step of a type, or null.
    std::function<ProcessStep*(const Project&, const RenderType&)> renderStep;
    // Whether a file can be played whole; called on a worker thread.
    std::function<bool(const std::filesystem::path&)> playable;
    std::function<std::unique_ptr<ReviewPlayer>(const std::filesystem::path&)> makePlayer;
    // The composed preview: its composition (planned and built off the main thread), then its player.
    std::function<QCoro::Task<std::shared_ptr<const PreviewComposition>>(ProjectRef, RenderType, RenderFormat)>
        composePreview;
    std::function<std::unique_ptr<ReviewPlayer>(std::shared_ptr<const PreviewComposition>)> makeComposedPlayer;

    // The pipeline's steps, the render step's completeness rule, Qt Multimedia and the composed preview.
    static RenderViewerServices live();
};

// The services the application's render tabs use; tests put steps and players of their own in place.
struct RenderViewerServicesKey {
    using Value = std::shared_ptr<const RenderViewerServices>;
    static Value liveValue();
    static Value previewValue() { return liveValue(); }
    static Value testValue() { return liveValue(); }
};

// A render type's title in the review: "combo - " before the headline of a render of both cameras.
QString reviewHeadline(const RenderType& type);

class RenderViewerVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int state READ stateValue NOTIFY stateChanged)
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString playersId READ playersId NOTIFY playersChanged)
    Q_PROPERTY(vlm::ReviewPlayer* renderedPlayer READ renderedPlayer NOTIFY playersChanged)
    Q_PROPERTY(vlm::ReviewPlayer* composedPlayer READ composedPlayer NOTIFY playersChanged)
    // The player on screen: the rendered movie's, else the composed preview's.
    Q_PROPERTY(vlm::ReviewPlayer* player READ player NOTIFY playersChanged)
    Q_PROPERTY(bool checkingFile READ checkingFile NOTIFY playersChanged)
    Q_PROPERTY(bool showKeyPointOverview READ showKeyPointOverview NOTIFY showKeyPointOverviewChanged)
    Q_PROPERTY(bool hasKeyPoints READ hasKeyPoints NOTIFY stateChanged)
    Q_PROPERTY(QString musicTitle READ musicTitle NOTIFY musicTitleChanged)
    // The rendered movie was made without music (there was none to play): the clips' own sound plays instead.
    Q_PROPERTY(bool withoutMusic READ withoutMusic NOTIFY stateChanged)
    Q_PROPERTY(QString renderedFile READ renderedFileText NOTIFY playersChanged)
    // Why this tab's render failed, as the jump's problems say it ("Main - could not be made again: ..."); empty
    // when it has not. Shown over an unavailable movie, and under a kept one.
    Q_PROPERTY(QString failure READ failure NOTIFY stateChanged)

public:
    enum class State { analysing = 0, previewing = 1, rendered = 2, unavailable = 3 };

    // None when the project has no analyse step or no render step of the type: the type gets no tab.
    static std::unique_ptr<RenderViewerVM> make(ProjectRef project, RenderType type, RenderViewerServices services);
    ~RenderViewerVM() override;

    const ProjectRef& project() const { return m_project; }
    const RenderType& type() const { return m_type; }
    QString title() const;
    State state() const;
    int stateValue() const { return static_cast<int>(state()); }
    QString stateName() const;
    QString playersId() const { return m_playersId; }
    ReviewPlayer* renderedPlayer() const { return m_renderedPlayer.get(); }
    ReviewPlayer* composedPlayer() const { return m_composedPlayer.get(); }
    ReviewPlayer* player() const { return m_renderedPlayer ? m_renderedPlayer.get() : m_composedPlayer.get(); }
    // Previews asked for whose answer has not come back yet (an answer for an earlier state is dropped).
    int previewsComposing() const { return m_previewsComposing; }
    // The composed preview's seeks go through the scrubbing rule; none without a composed player.
    const ScrubbingSeeker* composedSeeker() const { return m_seeker.get(); }
    // The upload resolution, upright for an insta render.
    RenderFormat renderFormat() const { return m_renderFormat; }
    bool checkingFile() const { return m_checkingFile; }
    bool showKeyPointOverview() const { return m_showKeyPointOverview; }
    // The rendered information has video sources and the clips are analysed.
    bool hasKeyPoints() const;
    QString musicTitle() const;
    bool withoutMusic() const;
    QString failure() const;
    // "<renders folder>/<type id>.mp4", or none without rendered information.
    std::optional<std::filesystem::path> renderedFile() const;
    QString renderedFileText() const;

    // Rebuilds the players for the current state; the pane calls it when it appears, the model when the state
    // changes.
    Q_INVOKABLE void updatePlayers();
    // Shows the overview only while the player stands still at its start.
    void playerTimeChanged(std::optional<qint64> positionMs);
    // Keeps the shown player's volume and mute for the next player of any tab; the pane calls it when it goes.
    Q_INVOKABLE void saveVolumeSettings();
    // The column replaced the tab, which the views may still read in this turn: it follows the jump no more,
    // pauses its players, drops the answers on their way and skips its file checks not yet begun.
    void retire();
    bool retired() const { return m_retired; }
    // Returns once every file check queued so far (of any tab) has run or been skipped.
    static void waitForFileChecks();
    // The view's play button and time line.
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void seekPlayer(qint64 positionMs);

signals:
    void stateChanged();
    void playersChanged();
    void showKeyPointOverviewChanged();
    void musicTitleChanged();

private slots:
    void stepStatusChanged();

private:
    RenderViewerVM(ProjectRef project, RenderType type, RenderViewerServices services);
    // Steps are looked up at every read: the pipeline rebuilds its render steps when the render types change.
    ProcessStep* renderStep() const;
    void watchSteps();
    void stateMayHaveChanged();
    void setRenderedPlayer(std::unique_ptr<ReviewPlayer> player);
    void setComposedPlayer(std::unique_ptr<ReviewPlayer> player, bool tolerantSeeking);
    void followPlayer(ReviewPlayer* player);
    QCoro::Task<void> setUpComposedPlayer(std::uint64_t generation);
    void renewPlayersId();
    void setShowKeyPointOverview(bool show);

    ProjectRef m_project;
    RenderType m_type;
    RenderViewerServices m_services;
    std::vector<QMetaObject::Connection> m_stepWatches;
    State m_lastState;
    std::unique_ptr<ReviewPlayer> m_renderedPlayer;
    std::unique_ptr<ReviewPlayer> m_composedPlayer;
    std::unique_ptr<ScrubbingSeeker> m_seeker;
    RenderFormat m_renderFormat;
    // Where the preview stood when the render arrived: the rendered movie goes on from there.
    std::optional<std::pair<qint64, bool>> m_resumeAt;
    QString m_playersId;
    bool m_showKeyPointOverview = true;
    bool m_checkingFile = false;
    int m_previewsComposing = 0;
    // Each rebuild counts up; a file check answers only for its own rebuild.
    std::uint64_t m_generation = 0;
    // Held while the tab wants its file checks: a queued check whose tab has gone or retired is skipped.
    std::shared_ptr<const bool> m_fileChecksWanted = std::make_shared<const bool>(true);
    bool m_retired = false;
};

} // namespace vlm
