// The Edit column of one jump: the clip on display with its clip editor, and every jump-level edit (camera type,
// source removal, primary source, clip types, re-sort, generate, resets, duplicates). Jump-level edits
// re-validate the jump and restart its processing from the step they invalidate; every edit that changes the
// project asks for a throttled save. An approved jump is locked: edits are refused with `lockedSentence`.
// Made by the main window at every switch to Edit; main thread only.
#pragma once

#include "Velmora/Features/Editor/EditPlayer.h"
#include "Velmora/Features/Editor/SidebarLayout.h"
#include "Velmora/Features/Editor/TrimmerVM.h"
#include "Velmora/Features/Imports/ImportPickerSheet.h"
#include "Velmora/Models/Project/EditItemToShow.h"
#include "Velmora/Models/Project/Project.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class ClipEditorVM;

class ProjectEditorVM : public QObject, public ClipDuplicateHandler {
    Q_OBJECT
    Q_PROPERTY(vlm::ClipEditorVM* clipEditor READ clipEditorObject NOTIFY clipEditorChanged)
    Q_PROPERTY(QVariantList sidebarRows READ sidebarRows NOTIFY sidebarChanged)
    Q_PROPERTY(QVariantList sidebarSources READ sidebarSources NOTIFY sidebarChanged)
    Q_PROPERTY(double rowSpacing READ rowSpacing CONSTANT)
    Q_PROPERTY(double minListWidth READ minListWidth CONSTANT)
    Q_PROPERTY(double idealListWidth READ idealListWidth CONSTANT)
    Q_PROPERTY(double maxListWidth READ maxListWidth CONSTANT)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(bool hasMultipleSources READ hasMultipleSources NOTIFY sidebarChanged)
    Q_PROPERTY(bool canResort READ canResort NOTIFY sidebarChanged)
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)
    Q_PROPERTY(QString projectName READ projectName CONSTANT)
    Q_PROPERTY(QVariantList problems READ problems NOTIFY problemsChanged)
    Q_PROPERTY(bool excludeFromTV READ excludeFromTV WRITE setExcludeFromTV NOTIFY tvChanged)
    Q_PROPERTY(bool tvAllowed READ tvAllowed NOTIFY tvChanged)
    Q_PROPERTY(QString tvTip READ tvTip NOTIFY tvChanged)
    Q_PROPERTY(vlm::ImportPickerSheet* addFilePicker READ addFilePicker NOTIFY addFilePickerChanged)
    Q_PROPERTY(QVariantMap cameraInfo READ cameraInfoRows NOTIFY cameraInfoChanged)
    Q_PROPERTY(QString fullResetQuestion READ fullResetQuestion NOTIFY fullResetConfirmationNeeded)
    Q_PROPERTY(bool needsRender READ needsRender NOTIFY needsRenderChanged)

public:
    static constexpr const char* lockedSentence = "This jump is approved. Unlock it before editing.";

    explicit ProjectEditorVM(ProjectRef project, QObject* parent = nullptr);
    ~ProjectEditorVM() override;

    const ProjectRef& project() const { return m_project; }
    const ClipRef& displayedClip() const { return m_displayedClip; }
    // Stores the clip and looks at its file again; a clip with another id gets a new clip editor one main-loop
    // turn later.
    void setDisplayedClip(ClipRef clip);
    ClipEditorVM* clipEditor() const { return m_clipEditor.get(); }
    // What each new clip editor's player and trimmer are made with (tests record them).
    void setPlayerFactory(std::function<std::shared_ptr<EditPlayer>()> make) { m_makePlayer = std::move(make); }
    void setFrameSource(TrimmerVM::FrameSource frames) { m_frames = std::move(frames); }
    void setPickerFrames(TrimmerVM::PickerFrameFactory frames) { m_pickerFrames = std::move(frames); }
    ClipEditorVM* clipEditorObject() const { return m_clipEditor.get(); }

    // The first freefall clip, else the first intro interview, else the first clip that is neither QR code nor
    // skip; queued, and nothing once a clip is on display.
    Q_INVOKABLE void selectDefaultClip();
    bool showClip(ClipType type);
    // Shows project.requestedItemToShow, then clears it.
    Q_INVOKABLE void showRequestedItem();
    bool hasMultipleSources() const;
    bool locked() const { return m_project->approved(); }
    QString refusal() const { return m_refusal; }

    // Jump-level edits; false (and `refusal` set) when the jump is locked.
    bool cameraTypeChanged(CameraType type, const VideoMediaSourceRef& source);
    bool remove(const VideoMediaSourceRef& source);
    bool switchPrimarySource();
    QCoro::Task<bool> setType(ClipType type, ClipRef clip);
    bool resortClips();
    bool generate();
    bool resetClips();
    QCoro::Task<bool> fullReset();
    QCoro::Task<ClipRef> duplicate(ClipRef clip, ClipDuplicateType kind) override;
    void remove(const ClipRef& clip) override;

    // Whether the jump is locked, and if so says why in `refusal`.
    bool refuseWhenLocked();
    // A throttled save, once the project has finished initialising.
    void requestSave();
    // Every clip of the jump, source by source.
    ClipList allClips() const;

    // The sidebar for the views: a row per source ({kind: "source", source, title, cameraType, primary,
    // canSwitchPrimary (the first of several), canRemove (any but the first)}) followed by a row per clip
    // ({kind: "clip", source, clip, title, baseName, seconds (whole seconds, the fraction dropped), type, typeIcon,
    // selected, missing, corrupt, censored, canDuplicate, canReorder (unlocked, no clip of the source still being
    // analysed), canRemove (a clip made by Duplicate or Add File)}).
    QVariantList sidebarRows() const;
    // The same rows as one list per source: the source's row with its clips' rows under "clips".
    QVariantList sidebarSources() const;
    // The heights of `count` source lists in a visible height (the first list twice the others' share).
    Q_INVOKABLE QVariantList listHeights(int count, double visibleHeight) const;
    static double rowSpacing();
    static double minListWidth();
    static double idealListWidth();
    static double maxListWidth();
    bool canResort() const;
    Q_INVOKABLE void selectClip(int source, int clip);
    Q_INVOKABLE void setSourceCameraType(int source, int cameraType);
    Q_INVOKABLE void removeSource(int source);
    Q_INVOKABLE void switchPrimary() { switchPrimarySource(); }
    Q_INVOKABLE void resort() { resortClips(); }
    Q_INVOKABLE void regenerate() { generate(); }
    Q_INVOKABLE void resetJump() { resetClips(); }
    // The Project menu's "Full Reset": a jump that is approved, uploaded or carries changes made by hand asks
    // first (fullResetConfirmationNeeded, with `fullResetQuestion`); `confirmed` resets it anyway, taking the
    // approval back.
    Q_INVOKABLE void startFullReset(bool confirmed = false);
    bool fullResetNeedsConfirmation() const;
    // What a full reset throws away of the staff's work, e.g. "2 trims, 1 moved interest point, the clip order";
    // empty when nothing was changed by hand.
    QString manualChanges() const;
    // The one question asked before a full reset, naming what is lost.
    QString fullResetQuestion() const;
    // Whether the footage changed since the last render ("Generate & Review" then regenerates first).
    Q_INVOKABLE bool sourcesChangedSinceRender() const { return m_project->sourcesChangedSinceRender(); }
    // The same, followed through the edits (trims, types, moves) and renders, for the bottom button's label.
    bool needsRender() const { return m_needsRender; }
    // Takes back the approval, which unlocks the jump.
    Q_INVOKABLE void unlock() { m_project->setApproved(false); }
    Q_INVOKABLE void clearRefusal();
    QString projectName() const { return m_project->qmlName(); }

    // The camera of the displayed clip's own file ({model, display, below, advice, alertMessage}), read when the
    // clip is displayed; empty until read and when no clip is displayed. A source's clips may come from several
    // cameras (the QR card, an added file), so the source's first clip does not speak for them.
    QVariantMap cameraInfoRows() const;
    // The jump's problems as the clip editor lists them: {message, severity (0 serious, 1 warning, 2 notice),
    // action (the control's title, empty for none)}.
    QVariantList problems() const;
    // The control of problem `row`: the booking sheet, the clip of an item, or the help link.
    Q_INVOKABLE void runProblemAction(int row);
    // An interest point shows the freefall (exit, opening) or landing clip; a clip type its first clip.
    void showItem(const EditItemToShow& item);
    // The clip at row `from` takes row `to` (the row it was dropped on); the rows between close up.
    Q_INVOKABLE void moveClip(int source, int from, int to);
    Q_INVOKABLE void removeClip(int source, int clip);
    Q_INVOKABLE void duplicateClip(int source, int clip);

    // The jump's own exclusion from the TV display. A booking that forbids the display ("tvAllowed" false)
    // leaves the switch off limits; an approved jump may still be kept off the TV.
    bool excludeFromTV() const { return m_project->manuallyExcludeFromTV(); }
    void setExcludeFromTV(bool exclude);
    bool tvAllowed() const;
    QString tvTip() const;
    Q_INVOKABLE void toggleExcludeFromTV() { setExcludeFromTV(!excludeFromTV()); }

    // "Show in File Manager" of a clip row, after its warning: logs the file and asks for it to be shown.
    Q_INVOKABLE void showClipSource(int source, int clip);

    // "Add File" of a source. Files outside the imports are copied into the jump's import folder as a card's
    // are (hashed, then analysed); files of earlier imports, and files whose bytes the jump's import folder holds
    // under their name (another jump of the card), are taken as they are. A file whose name is already part of
    // the jump is refused by name (in `refusal`); what cannot be added is named there with why (not a regular
    // file, other bytes under that name in the folder, a failed copy, no clip made of it), and the import folder
    // is left as it was. The jump is saved; nothing is re-validated or restarted. False when anything was refused.
    QCoro::Task<bool> addFiles(VideoMediaSourceRef source, std::vector<std::filesystem::path> paths);
    Q_INVOKABLE void addFilesFromDisk(int source, const QList<QUrl>& urls);
    // The picker of earlier imports for "Add File" of that source; its Select adds the files picked.
    Q_INVOKABLE void openAddFilePicker(int source);
    Q_INVOKABLE void closeAddFilePicker();
    ImportPickerSheet* addFilePicker() const { return m_addFilePicker.get(); }

signals:
    void clipEditorChanged();
    void displayedClipChanged();
    void sidebarChanged();
    void lockedChanged();
    void refusalChanged();
    void problemsChanged();
    void bookingSheetRequested();
    void linkRequested(const QUrl& url);
    void fullResetConfirmationNeeded();
    void tvChanged();
    void addFilePickerChanged();
    void revealRequested(const QString& path);
    // An Add File has ended (what it added is in the sidebar, what it refused in `refusal`).
    void filesAdded();
    void cameraInfoChanged();
    void needsRenderChanged();

private:
    // No clip on display any more (it left the jump), nor its editor.
    void dropDisplayedClip();
    void refreshNeedsRender();
    void revalidate();
    // Looks at the clips' files (Clip::checkFiles); a clip marked missing or back re-validates the jump.
    void checkClipFiles(ClipList clips);
    void restart(ProcessStepType from, const char* reason);
    void observeSources();
    VideoMediaSourceRef sourceAt(int index) const;
    ClipRef clipAt(int source, int clip) const;
    ClipRef firstOfType(ClipType type) const;
    void setRefusal(const QString& sentence);

    ProjectRef m_project;
    ClipRef m_displayedClip;
    std::unique_ptr<ClipEditorVM> m_clipEditor;
    QString m_refusal;
    std::function<std::shared_ptr<EditPlayer>()> m_makePlayer;
    std::optional<CameraInfo> m_cameraInfo; // of the displayed clip's file
    void readCameraInfo(const ClipRef& clip);
    TrimmerVM::FrameSource m_frames;
    TrimmerVM::PickerFrameFactory m_pickerFrames;
    std::vector<QMetaObject::Connection> m_sourceConnections;
    std::unique_ptr<ImportPickerSheet> m_addFilePicker;
    bool m_needsRender = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vlm
