// The clip on display in the Edit column: its player requests, trimmer strip, censor ranges, type, orientation
// and customer sound, and the damage notice of its integrity report. Edits go straight into the clip (a type
// change through the project editor, which re-validates the jump) and each asks for the project's throttled
// save; none restarts processing. Owned by the project editor; main thread only.
#pragma once

#include "Velmora/Features/Editor/CensorVM.h"
#include "Velmora/Features/Editor/EditPlayer.h"
#include "Velmora/Features/Editor/TrimmerVM.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantList>

#include <memory>

namespace vlm {

class ProjectEditorVM;

class ClipEditorVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName CONSTANT)
    Q_PROPERTY(QUrl fileUrl READ fileUrl CONSTANT)
    Q_PROPERTY(double durationSeconds READ durationSeconds CONSTANT)
    Q_PROPERTY(QStringList clipTypeNames READ clipTypeNames CONSTANT)
    Q_PROPERTY(int clipTypeIndex READ clipTypeIndex NOTIFY clipChanged)
    Q_PROPERTY(QStringList clipTypeSymbols READ clipTypeSymbols CONSTANT)
    Q_PROPERTY(QString clipTypeName READ clipTypeName NOTIFY clipChanged)
    Q_PROPERTY(QString clipTypeSymbol READ clipTypeSymbol NOTIFY clipChanged)
    Q_PROPERTY(bool clipTypeChoosable READ clipTypeChoosable NOTIFY clipChanged)
    Q_PROPERTY(bool clipTypeShown READ clipTypeShown NOTIFY clipChanged)
    Q_PROPERTY(bool trimFrameShown READ trimFrameShown NOTIFY clipChanged)
    Q_PROPERTY(bool censorOffered READ censorOffered NOTIFY clipChanged)
    Q_PROPERTY(int orientation READ orientationValue NOTIFY clipChanged)
    Q_PROPERTY(QString customerSound READ customerSound NOTIFY clipChanged)
    Q_PROPERTY(bool customerSoundShown READ customerSoundShown NOTIFY clipChanged)
    Q_PROPERTY(bool customerSoundAllowsOn READ customerSoundAllowsOn NOTIFY clipChanged)
    Q_PROPERTY(QVariantList censorRanges READ censorRangesValue NOTIFY censorRangesChanged)
    Q_PROPERTY(double leftTrimSeconds READ leftTrimSeconds NOTIFY clipChanged)
    Q_PROPERTY(double rightTrimSeconds READ rightTrimSeconds NOTIFY clipChanged)
    Q_PROPERTY(QString corruptionTitle READ corruptionTitle NOTIFY clipChanged)
    Q_PROPERTY(bool missing READ missing NOTIFY clipChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(vlm::TrimmerVM* trimmer READ trimmer NOTIFY trimmerChanged)
    Q_PROPERTY(vlm::SignalEditPlayer* player READ player NOTIFY trimmerChanged)
    Q_PROPERTY(float playerVolume READ playerVolume WRITE setPlayerVolume NOTIFY playerSettingsChanged)
    Q_PROPERTY(bool playerMuted READ playerMuted WRITE setPlayerMuted NOTIFY playerSettingsChanged)
    Q_PROPERTY(QString targetText READ targetText NOTIFY selectionChanged)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList interestPointDebugRows READ interestPointDebugRows NOTIFY interestPointsChanged)

public:
    static constexpr const char* damagedSectionsText = "The damaged sections have been censored out of the edits.";
    // How long a new censor range is at most, from the clip's start.
    static constexpr double newCensorLength = 5.0;

    ClipEditorVM(ProjectEditorVM* projectEditor, ClipRef clip);
    ~ClipEditorVM() override;

    const ClipRef& clip() const { return m_clip; }
    const QUuid& id() const { return m_id; }
    ProjectEditorVM* projectEditor() const;

    // A new player and trimmer, the trimmer's width carried over (every orientation change calls it).
    void loadPlayer();
    // Tests hand in recording players and frame sources.
    void setPlayerFactory(std::function<std::shared_ptr<EditPlayer>()> make) { m_makePlayer = std::move(make); }
    void setFrameSource(TrimmerVM::FrameSource frames) { m_frames = std::move(frames); }
    void setPickerFrames(TrimmerVM::PickerFrameFactory frames) { m_pickerFrames = std::move(frames); }
    const std::shared_ptr<EditPlayer>& editPlayer() const { return m_player; }

    TrimmerVM* trimmer() const { return m_trimmer.get(); }
    SignalEditPlayer* player() const { return dynamic_cast<SignalEditPlayer*>(m_player.get()); }
    float playerVolume() const { return m_volume; }
    void setPlayerVolume(float volume);
    bool playerMuted() const { return m_muted; }
    void setPlayerMuted(bool muted);
    // Volume and mute into the settings; the view calls it as it closes.
    Q_INVOKABLE void savePlayerSettings();

    QString fileName() const;
    QUrl fileUrl() const;
    double durationSeconds() const;
    // The type picker's segments: the selectable types' names and icons (a symbol, or the name of the type's
    // own picture), in order.
    static QStringList clipTypeNames();
    static QStringList clipTypeSymbols();
    static QString typeSymbol(ClipType type);
    // The segment of the clip's type; -1 for a type staff cannot choose (intro and outro videos, error, ...).
    int clipTypeIndex() const;
    // The label of the clip's type, whatever the type.
    QString clipTypeName() const { return QString::fromStdString(clipType::displayName(m_clip->type())); }
    QString clipTypeSymbol() const { return typeSymbol(m_clip->type()); }
    // A QR card clip keeps its type: it has no segments, and a chosen index changes nothing.
    bool clipTypeChoosable() const { return m_clip->type() != ClipType::qrCode; }
    // The trimmer strip's trim frame and censor ranges; a QR card clip has neither.
    bool trimFrameShown() const { return m_clip->type() != ClipType::qrCode; }
    // Censor only where the strip shows the range it adds.
    bool censorOffered() const { return trimFrameShown(); }
    // Hidden (its place kept) while the analysis has not typed the clip yet.
    bool clipTypeShown() const { return m_clip->type() != ClipType::undetermined; }
    int orientationValue() const { return int(m_clip->orientation().value_or(Orientation::up)); }
    // The clip's own sound in the render: "auto" (decided by the render), "on" or "off".
    QString customerSound() const;
    // Shown only for clip types with a sound control; "on" only where the control is full (not freefall).
    bool customerSoundShown() const { return clipType::audioControl(m_clip->type()).has_value(); }
    bool customerSoundAllowsOn() const { return clipType::audioControl(m_clip->type()) == AudioControlMode::full; }
    double leftTrimSeconds() const { return m_clip->leftTrimSeconds(); }
    double rightTrimSeconds() const { return m_clip->rightTrimSeconds(); }
    bool locked() const;
    // "Corrupt video", "Corrupt audio", "Corrupt video and audio", or empty for a clip without damage.
    QString corruptionTitle() const;
    // The clip's file has gone ("File is Missing!" over the player).
    bool missing() const { return m_clip->missing(); }

    // The length a clip of `type` should keep: none for types without one; a canopy clip 25 s when its source
    // has exactly one canopy clip, else (also without a source) 15 s.
    static std::optional<int> targetSeconds(ClipType type, std::optional<std::int64_t> canopyClipCount);
    // "Target: ~25s", or empty for a type without a target.
    QString targetText() const;
    // The kept length against the whole: "14.5 / 45 s"; the whole with one decimal under 3 s.
    static QString lengthText(double duration, double leftTrim, double rightTrim);
    QString lengthText() const;
    // The clip's points and trims placed anew (its censor ranges removed; a missing clip whose file is back is
    // found again). Nothing for a locked jump; processing is not restarted.
    QCoro::Task<void> resetClip();
    Q_INVOKABLE void startResetClip();

    // One row per interest point, exit, opening, landing (stable): {name, ai, accel, manual, final, active}, the
    // positions in the user's locale with at most two decimals ("—" when absent); `active` is the source in use
    // (0 AI, 1 accelerometer, 2 manual) when its position is present, else -1.
    QVariantList interestPointDebugRows() const;
    static QString debugPosition(std::optional<double> seconds);

    // A range from 0 to min(duration, 5 s), unless one with that start and end is there already or Censor is
    // not offered for the clip.
    Q_INVOKABLE bool addCensorRange();
    Q_INVOKABLE void removeCensorRange(int index);
    Q_INVOKABLE void adjustCensorStart(int index, double dx);
    Q_INVOKABLE void adjustCensorEnd(int index, double dx);
    Q_INVOKABLE void moveCensor(int index, double dx);
    // {start, end, leading, trailing} per range, the insets in points on the trimmer's row.
    QVariantList censorRangesValue() const;

    QCoro::Task<bool> setClipType(ClipType type);
    Q_INVOKABLE void setClipTypeIndex(int index);
    Q_INVOKABLE void setOrientationValue(int orientation);
    // The switch's click: auto -> on (where allowed, else off), on -> off, off -> auto. Allowed on an approved
    // jump too: the customer's sound is not locked with the edit.
    Q_INVOKABLE void cycleCustomerSound();
    Q_INVOKABLE void generate();

signals:
    void clipChanged();
    void censorRangesChanged();
    void lockedChanged();
    void trimmerChanged();
    void playerSettingsChanged();
    void selectionChanged();
    void interestPointsChanged();

private:
    bool refused();
    void saved();
    std::optional<CensorVM> censorAt(int index) const;

    // A retired editor may outlive the project's editor by a turn.
    QPointer<ProjectEditorVM> m_projectEditor;
    ClipRef m_clip;
    QUuid m_id = QUuid::createUuid();
    std::shared_ptr<EditPlayer> m_player;
    std::unique_ptr<TrimmerVM> m_trimmer;
    std::function<std::shared_ptr<EditPlayer>()> m_makePlayer;
    TrimmerVM::FrameSource m_frames = TrimmerVM::thumbnailerFrames();
    TrimmerVM::PickerFrameFactory m_pickerFrames = TrimmerVM::thumbnailerPickerFrames();
    float m_volume = 1.0f;
    bool m_muted = false;
    std::vector<QMetaObject::Connection> m_rangeConnections;
    std::vector<QMetaObject::Connection> m_pointConnections;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vlm
