// One jump: its camera sources, booking, review and upload state, current render generation and processing
// pipeline. Lives in "projects2/<ID>/project2.json" and rewrites that file itself, at most once per half
// second, after a change. Observable; main thread only; shared by pointer (make, fromJson, from, loadAll).
#pragma once

#include "RenderTypes/ImageRenderConfig.h"
#include "RenderTypes/RenderPlan.h"
#include "RenderTypes/RenderType.h"
#include "TYHelpers/AsyncSemaphore.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/RegularFile.h"
#include "TYHelpers/WeakTimer.h"
#include "VLMAPI/Booking.h"
#include "Velmora/Models/Project/RenderedInfo.h"
#include "Velmora/Models/Components/QRInfo.h"
#include "Velmora/Models/Project/EditItemToShow.h"
#include "Velmora/Models/Project/ProjectError.h"
#include "Velmora/Models/Project/ProjectListState.h"
#include "Velmora/Models/Project/ProjectProcessor.h"
#include "Velmora/Models/Project/SourceTypes.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <coroutine>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class Project;
using ProjectRef = std::shared_ptr<Project>;

// The result of the upload step's check of the rendered movies.
enum class RenderedVideosStatus { notReady = 0, tooShort = 1, tooLarge = 2, ok = 3 };

// What a still photo must offer to become the thumbnail of a render type.
struct ThumbnailCriteria {
    enum class ClipKind : std::uint8_t { any = 0, freefall = 1, canopy = 2, exitWindow = 3 };
    ClipKind clip = ClipKind::any;
    bool centered = false;
    bool needsFace = false;
    std::optional<CameraType> camera;
    bool operator==(const ThumbnailCriteria&) const = default;
};

class Project : public QObject, public std::enable_shared_from_this<Project> {
    Q_OBJECT
    Q_PROPERTY(QString name READ qmlName NOTIFY nameChanged)
    Q_PROPERTY(bool approved READ approved WRITE setApproved NOTIFY approvedChanged)
    Q_PROPERTY(bool favourite READ favourite WRITE setFavourite NOTIFY favouriteChanged)
    Q_PROPERTY(bool manuallyExcludeFromTV READ manuallyExcludeFromTV WRITE setManuallyExcludeFromTV NOTIFY
                   manuallyExcludeFromTVChanged)
    Q_PROPERTY(bool deleted READ deleted NOTIFY deletedChanged)
    Q_PROPERTY(int listState READ listStateValue NOTIFY listStateChanged)

public:
    using Date = std::chrono::system_clock::time_point;

    class Fail : public std::runtime_error {
    public:
        enum class Case { incompatibleVersion };
        explicit Fail(Case c) : std::runtime_error("Incompatible project version"), m_case(c) {}
        Case kind() const { return m_case; }

    private:
        Case m_case;
    };

    static constexpr const char* didDeleteProject = "didDeleteProject";
    static constexpr const char* fileName = "project2.json";
    static constexpr auto saveThrottle = std::chrono::milliseconds(500);
    // Far above any real project (a few hundred KB); a larger "project2.json" is not read.
    static constexpr std::size_t maxFileBytes = 64 * 1024 * 1024;

    // A new project from an import or a merge; at least one source must be given (else the process stops
    // with "Project must have video or stills"). Not saved until the first save request.
    static ProjectRef make(VideoSourcesRef videoSources, std::shared_ptr<StillsSourceManager> stillsSources,
                           std::optional<std::string> importName, std::optional<Booking> booking);
    // Reads the record; throws DecodingError (any malformed key) or Fail (a version other than 2).
    static ProjectRef fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;
    // The file's bytes: pretty, sorted keys, slashes unescaped.
    std::string encoded() const;

    // The project of a folder's "project2.json", or none (a damaged file, or one that is not a regular file of
    // at most maxFileBytes, is logged and left alone).
    static ProjectRef from(const std::filesystem::path& folder);
    // Every readable project of the projects folder, oldest first; of two folders holding one id, only the
    // one named after it (else the first listed) is loaded.
    // `progress` (folders done, folders in all) is called on the main thread before each project is made.
    // The files are read and parsed on the other CPUs meanwhile (and here, rather than waiting for one).
    using LoadProgress = std::function<void(std::size_t, std::size_t)>;
    static std::vector<ProjectRef> loadAll(const LoadProgress& progress = {});
    // Members of a project file the load takes without making their JSON values: the video sources read into
    // a record, the rendered information as compact JSON text.
    struct TakenMembers {
        std::optional<VideoSources::Record> videoSources;
        std::optional<std::string> renderedInfo, initialRenderedInfo;
    };
    // The folders listed and their files read (loadAll reads them on every CPU while projects are made).
    struct ReadFolders {
        struct Read;
        std::vector<std::filesystem::path> entries;
        std::vector<Read> reads;
        ReadFolders();
        ReadFolders(ReadFolders&&) noexcept;
        ReadFolders& operator=(ReadFolders&&) noexcept;
        ~ReadFolders();
    };
    static std::filesystem::path projectFolder(const QUuid& id);

    ~Project() override;

    // Record.
    const QUuid& id() const { return m_id; }
    int version() const { return 2; }
    Date created() const { return m_created; }
    const std::filesystem::path& projectPath() const { return m_projectPath; }
    bool didInit() const { return m_didInit; }

    const std::optional<std::string>& importName() const { return m_importName; }
    void setImportName(std::optional<std::string> v);
    const VideoSourcesRef& videoSources() const { return m_videoSources; }
    void setVideoSources(VideoSourcesRef v);
    const std::shared_ptr<StillsSourceManager>& stillsSources() const { return m_stillsSources; }
    void setStillsSources(std::shared_ptr<StillsSourceManager> v);
    bool integrityCheckStarted() const { return m_integrityCheckStarted; }
    // The media has been scanned in this run (the Clip Corruption window's check counts too).
    void markIntegrityCheckStarted();
    const std::optional<ImageRenderConfig>& overrideProcessingSettings() const { return m_overrideProcessingSettings; }
    void setOverrideProcessingSettings(std::optional<ImageRenderConfig> v);
    const std::optional<RenderedInfo>& renderedInfo() const { return m_renderedInfo.value(); }
    void setRenderedInfo(std::optional<RenderedInfo> v);
    const std::optional<RenderedInfo>& initialRenderedInfo() const { return m_initialRenderedInfo.value(); }
    void setInitialRenderedInfo(std::optional<RenderedInfo> v);
    const std::vector<ProjectError>& projectErrors() const { return m_projectErrors; }
    void setProjectErrors(std::vector<ProjectError> v);
    bool approved() const { return m_approved; }
    void setApproved(bool v);
    const std::optional<Date>& approvedAt() const { return m_approvedAt; }
    void setApprovedAt(std::optional<Date> v);
    bool favourite() const { return m_favourite; }
    void setFavourite(bool v);
    const std::optional<std::string>& favouriteComment() const { return m_favouriteComment; }
    void setFavouriteComment(std::optional<std::string> v);
    const std::optional<Date>& uploadStartedAt() const { return m_uploadStartedAt; }
    void setUploadStartedAt(std::optional<Date> v);
    const std::optional<Date>& uploadFinishedAt() const { return m_uploadFinishedAt; }
    void setUploadFinishedAt(std::optional<Date> v);
    const std::optional<Date>& processingFinishedAt() const { return m_processingFinishedAt; }
    void setProcessingFinishedAt(std::optional<Date> v);
    const std::optional<EditItemToShow>& requestedItemToShow() const { return m_requestedItemToShow; }
    void setRequestedItemToShow(std::optional<EditItemToShow> v);
    bool manuallyExcludeFromTV() const { return m_manuallyExcludeFromTV; }
    void setManuallyExcludeFromTV(bool v);
    ProjectProcessor& processor() const { return *m_processor; }
    bool deleted() const { return m_deleted; }
    const std::optional<std::int64_t>& filmerSelfieId() const { return m_filmerSelfieId; }
    void setFilmerSelfieId(std::optional<std::int64_t> v);
    const std::optional<std::int64_t>& filmerVideographerId() const { return m_filmerVideographerId; }
    void setFilmerVideographerId(std::optional<std::int64_t> v);
    const std::optional<QUuid>& jumpClaimId() const { return m_jumpClaimId; }
    void setJumpClaimId(std::optional<QUuid> v);
    bool didManuallyClearBooking() const { return m_didManuallyClearBooking; }
    void setDidManuallyClearBooking(bool v);
    const std::optional<Booking>& booking() const { return m_booking; }
    void setBooking(std::optional<Booking> v);

    // Folders of the current render generation: "renders/<UUID>" and "photos/<UUID>"; none without one.
    std::optional<std::filesystem::path> rendersFolder() const;
    std::optional<std::filesystem::path> photosFolder() const;

    // Saving. Any component asks for a save with requestSave(); requests pass at most once per half second,
    // the first of each interval at once and the rest at the interval's end.
    void requestSave();
    // Writes "project2.json" now, whole (temporary file, flush, rename); nothing after deletion. Throws.
    void save();
    std::size_t saveCount() const { return m_saveCount; }
    // A save that fails keeps the change in memory, becomes the project's save problem and is tried again
    // on the clock (saveRetryFirst, doubling up to saveRetryLongest) until one succeeds, which clears it.
    static constexpr auto saveRetryFirst = std::chrono::seconds(2);
    static constexpr auto saveRetryLongest = std::chrono::seconds(30);
    // Posted (with the project) when its save problem appears, changes or goes.
    static constexpr const char* saveProblemChangedNotification = "ProjectSaveProblemChanged";
    // What staff read while the file lacks the project's changes: "Not saved: the disk is full", and what
    // waits for the save; none while the file holds them.
    std::optional<std::string> saveProblem() const;
    // Saves now unless the file holds every change; when that fails, waits for the retries until one
    // succeeds. False when the project was deleted, or `stillWanted` no longer held, before a save succeeded.
    QCoro::Task<bool> saveBeforeWork(std::function<bool()> stillWanted);
    // Approved, and the approval is on disk: the approved jump's work (its upload) may start.
    bool approvalSaved() const { return m_approved && !m_approvalAwaitsSave; }
    // Saves, at once, every live project with a change not yet on disk (a request waiting in its throttle, an
    // approval change). The application calls it when it quits.
    static void flushPendingSaves();

    // Derived state.
    // The customer's name, else the import name, else the creation time and the id's last four characters.
    std::string name() const;
    SourceTypes sourceTypes() const;
    std::optional<QRInfo> qrInfo() const;
    ProjectListState listState() const;
    bool isExcludedFromTV() const;
    // The claim id, made and saved at once on first use.
    QUuid ensureJumpClaimId();
    // Starts the clips' integrity scan once per run; later calls return at once.
    QCoro::Task<void> checkIntegrityIfNeeded();
    // Returns once the scan of this run has ended; at once when none is running.
    QCoro::Task<void> integrityCheckEnded();
    ProcessStep* analyseStep() const { return m_processor->firstStep(ProcessStepType::analyse); }
    ProcessStep* photosStep() const { return m_processor->firstStep(ProcessStepType::photos); }
    ProcessStep* uploadStep() const { return m_processor->firstStep(ProcessStepType::upload); }

    // Booking and approval.
    // Sets or clears the booking for the coordinator; a deleted project ignores it with a warning.
    void fromBookingCoordinatorSet(std::optional<Booking> booking);
    void approveAndResetUpload();
    void sendFavourite();
    void assignFilmersFromQRCodes();
    // The staff's choice of the filmer of a camera (none clears it). An approved jump is locked: the choice is
    // refused (false, logged) until the jump is unlocked.
    bool pickFilmer(CameraType camera, std::optional<std::int64_t> id);
    // The name of a filmer the jump names, as the filmers' list last gave it: what the picker shows while the
    // list cannot be had. Saved as "filmerNames" (the id's digits to the name) for the ids the jump holds.
    std::optional<std::string> filmerName(std::int64_t id) const;
    // Keeps the list's name of a filmer the jump names (the name of any other id is not kept).
    void noteFilmerName(std::int64_t id, const std::string& name);
    // Forgets the jump on the web service; the claim id stays when that fails, so it can be tried again. The
    // claim is kept in "pendingJumpRemovals" until its removal succeeds, and a booking set meanwhile gets a
    // claim of its own.
    QCoro::Task<void> destroyJump(std::optional<std::string> customerName);
    // Claims whose jump removal has not succeeded yet; tried again when the project is loaded.
    const std::vector<QUuid>& pendingJumpRemovals() const { return m_pendingJumpRemovals; }
    // Sets projectErrors from the project's validation.
    void recomputeProblems();

    // Renders and processing control.
    void startProcessingIfNeeded();
    QCoro::Task<void> restartProcessing(ProcessStepType from, std::string reason);
    std::optional<std::vector<RenderType>> renderTypes() const;
    // A render type whose edit came out empty for this footage is not offered again until the rendered
    // information is renewed (new footage or clip types).
    void withdrawRenderType(const RenderType& type);
    bool sourcesChangedSinceRender() const;
    QCoro::Task<RenderedInfo> fetchRenderedInfo(bool forceReset, std::string reason);
    // Clips whose file was missing when a render of this generation was planned (by id; a new generation
    // forgets them). While one of them stays missing its file is looked at every missingAtPlanCheck on the
    // clock; once one is back (and the jump is not approved) the movies are made again, from the photos, with it.
    void noteClipsMissingAtPlan(const ClipList& clips);
    const std::vector<QUuid>& clipsMissingAtPlan() const { return m_clipsMissingAtPlan; }
    static constexpr auto missingAtPlanCheck = std::chrono::seconds(5);
    // Clips a render of this generation gave back before it was planned: the generation's copy of the sources
    // takes them as they are, since the movie has them.
    void takeRestoredClipsIntoRenderedInfo(const ClipList& restored);
    void recordMusicAllocation(const RenderPlan& plan);
    // Marks the render type's movie of this generation as made without music, with the seconds of music it
    // needed when known, or clears the mark.
    void recordRenderedWithoutMusic(const RenderType& type, bool withoutMusic,
                                    std::optional<double> musicSeconds = std::nullopt);
    // A render asked of the render service, noted in the project's file before the service has it: the service
    // may finish it after the application has ended (quit, crash), and the next start then knows the movie it
    // finds for what it is. `withoutMusic` and `musicSeconds` as for recordRenderedWithoutMusic; the movie now
    // under the type's name is the one made before. Written at once (a failed write is logged and the render goes
    // on).
    void noteRenderUnderWay(const RenderType& type, bool withoutMusic, std::optional<double> musicSeconds);
    // The service has answered the render of `type` (made, or failed of its own) and writes nothing more under
    // its name: the note goes, what it made being the render step's to record. A note left by an earlier run is
    // settled at the start instead, by what is under the name: a whole movie other than the one made before is
    // the render's, recorded with or without music as noted.
    void renderUnderWayAnswered(const RenderType& type);
    // The types of this generation whose render is noted as under way.
    std::vector<RenderType> rendersUnderWay() const;
    // "Made without music: " and the headlines of this generation's movies made without it, in the order of
    // the jump's render types; none when every movie has its music.
    std::optional<std::string> withoutMusicLine() const;
    QCoro::Task<void> deleteOutdatedPhotoAndRenderDirectories();
    bool hasEnoughPhotos() const;
    RenderedVideosStatus renderedVideosCheck() const { return checkRenderedVideos(renderedVideoFiles()); }
    // The two halves of renderedVideosCheck, so that the files can be read off the main thread: the movie of
    // each render type in the current renders folder (none when there is no booking, no source or no folder),
    // and the check of those files (any thread).
    std::optional<std::vector<std::filesystem::path>> renderedVideoFiles() const;
    static RenderedVideosStatus checkRenderedVideos(const std::optional<std::vector<std::filesystem::path>>& movies);
    static ThumbnailCriteria thumbnailCriteria(const RenderType& renderType, bool manyRenders);
    // A render file that a player can open whole: its container reads to the end and it holds a video track. A
    // movie cut short (a render killed while writing in place) is not. Reads the file's index; any thread.
    static bool isCompleteMovie(const std::filesystem::path& movie);

    // Deletion: marks the project deleted, stops processing, removes its folder (throws when that fails),
    // posts "didDeleteProject" and, when asked, removes the jump on the web service.
    void deleteProject(bool destroyJump);

    // Same project.
    bool operator==(const Project& other) const { return m_id == other.m_id; }

    QString qmlName() const { return QString::fromStdString(name()); }
    int listStateValue() const { return static_cast<int>(listState()); }

signals:
    void importNameChanged();
    void videoSourcesChanged();
    void stillsSourcesChanged();
    void integrityCheckStartedChanged();
    void overrideProcessingSettingsChanged();
    void renderedInfoChanged();
    void initialRenderedInfoChanged();
    void projectErrorsChanged();
    void approvedChanged();
    void approvedAtChanged();
    void favouriteChanged();
    void favouriteCommentChanged();
    void uploadStartedAtChanged();
    void uploadFinishedAtChanged();
    void processingFinishedAtChanged();
    void requestedItemToShowChanged();
    void manuallyExcludeFromTVChanged();
    void deletedChanged();
    void filmerSelfieIdChanged();
    void filmerVideographerIdChanged();
    void jumpClaimIdChanged();
    void didManuallyClearBookingChanged();
    void bookingChanged();
    // Announced after a processing restart so that views redraw their render steps.
    void renderStepObservableChanged();
    // A processing step's status changed (its row and sections follow the road).
    void stepStatusChanged();
    // Derived values whose inputs changed.
    void nameChanged();
    void listStateChanged();
    void saveProblemChanged();

private:
    Project();
    // fromJson; with `movable` (the same document) the rendered information is moved out of it, not copied;
    // `taken` holds members the document no longer has.
    static ProjectRef decode(const nlohmann::json& json, nlohmann::json* movable, TakenMembers taken);
    // The projects of the folders in `read`, waiting with `ready(i)` until folder i is read.
    static std::vector<ProjectRef> makeAll(ReadFolders& read, const LoadProgress& progress,
                                           const std::function<void(std::size_t)>& ready);
    void finishInit();
    void setUpSaveObserver();
    void throttleWindowEnded();
    // Saves; a failure is logged and kept as the save problem, with a retry on the clock. True when saved.
    bool saveIfStillWanted();
    void setSaveFailure(std::optional<std::string> reason);
    void scheduleSaveRetry();
    // A save was tried, or what waits on one changed (the approval, deletion): the coroutines waiting in
    // saveBeforeWork look again, each on the next turn of the main loop.
    void wakeSaveWaiters();
    struct SaveStateChange;
    void saveRequestFromSetter();
    // Names are kept only for the filmers the jump names.
    void forgetOtherFilmerNames();
    void didSetBooking(const std::optional<Booking>& previousBooking);
    void approvalDidChange();
    QCoro::Task<void> approvalTask(bool approved);
    QCoro::Task<void> jumpUpdateTask(Booking booking);
    QCoro::Task<void> removeJump(QUuid claim, std::optional<std::string> customerName);
    bool removalPending(const std::optional<QUuid>& claim) const;
    void registerLive();
    void lookForClipsMissingAtPlan();
    template <class T, class Signal>
    bool assign(T& member, T value, Signal signal);

    std::shared_ptr<Clock> m_clock;
    bool m_didInit = false;
    std::optional<std::string> m_importName;
    VideoSourcesRef m_videoSources;
    std::shared_ptr<StillsSourceManager> m_stillsSources;
    bool m_integrityCheckStarted = false;
    std::shared_ptr<AsyncSemaphore> m_integrityScanEnd; // while the scan runs: signalled once when it ends
    std::optional<ImageRenderConfig> m_overrideProcessingSettings;
    LazyRenderedInfo m_renderedInfo;
    LazyRenderedInfo m_initialRenderedInfo;
    std::vector<RenderType> m_withdrawnRenderTypes;
    // Renders asked of the service and not yet settled ("rendersUnderWay" in the file).
    struct RenderUnderWay {
        QUuid generation;
        RenderType type;
        bool withoutMusic = false;
        std::optional<double> musicSeconds;
        std::optional<FileIdentity> movieBefore;
    };
    std::vector<RenderUnderWay> m_rendersUnderWay;
    void readRendersUnderWay(const nlohmann::json& notes);
    // Settles every note left by an earlier run (see renderUnderWayAnswered); whether there was one.
    bool settleRendersLeftUnderWay();
    std::vector<QUuid> m_clipsMissingAtPlan;
    std::shared_ptr<WeakTimer> m_missingAtPlanWatch;
    bool m_lookingForMissingAtPlan = false;
    std::vector<ProjectError> m_projectErrors;
    bool m_approved = false;
    std::optional<Date> m_approvedAt;
    bool m_favourite = false;
    std::optional<std::string> m_favouriteComment;
    std::optional<Date> m_uploadStartedAt;
    std::optional<Date> m_uploadFinishedAt;
    std::optional<Date> m_processingFinishedAt;
    std::optional<EditItemToShow> m_requestedItemToShow;
    bool m_manuallyExcludeFromTV = false;
    std::unique_ptr<ProjectProcessor> m_processor;
    bool m_deleted = false;
    QUuid m_id;
    Date m_created;
    std::optional<std::int64_t> m_filmerSelfieId;
    std::optional<std::int64_t> m_filmerVideographerId;
    std::map<std::int64_t, std::string> m_filmerNames;
    std::optional<QUuid> m_jumpClaimId;
    bool m_didManuallyClearBooking = false;
    std::optional<Booking> m_booking;
    std::filesystem::path m_projectPath;
    AsyncSemaphore m_lockRenderedInfo{1};

    // Save throttle: the open interval's timer and whether a request arrived during it.
    std::shared_ptr<Clock::Timer> m_saveTimer;
    bool m_saveObserverActive = false;
    bool m_throttleOpen = false;
    bool m_saveRequestedInWindow = false;
    std::size_t m_saveCount = 0;
    bool m_unsavedChange = false;
    // The last failed save's reason while no save has succeeded since; its retry and the next delay.
    std::optional<std::string> m_saveFailure;
    std::shared_ptr<Clock::Timer> m_saveRetryTimer;
    Clock::Duration m_saveRetryDelay = saveRetryFirst;
    // The approval is set but not yet on disk; each approval change counts, so a waiting approval task
    // knows when it was taken back (and given again) meanwhile.
    bool m_approvalAwaitsSave = false;
    std::uint64_t m_approvalChanges = 0;
    std::vector<std::coroutine_handle<>> m_saveWaiters;
    std::vector<QUuid> m_pendingJumpRemovals;
};

} // namespace vlm
