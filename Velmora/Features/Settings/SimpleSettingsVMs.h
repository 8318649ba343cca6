// The view models of the Settings window's small tabs: Edge Cases, Edit and Video Server. Each reads its
// settings once when made and writes every assignment straight into the setting (also an unchanged value);
// properties notify only on a real change. Main thread.
#pragma once

#include "TYObserver/TYObserver.h"
#include "VLMHelpers/Defaults.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vlm {

class EdgeCasesVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool allowLargeImport READ allowLargeImport WRITE setAllowLargeImport NOTIFY allowLargeImportChanged)
    Q_PROPERTY(bool allowExtraTellTheStoryClips READ allowExtraTellTheStoryClips WRITE setAllowExtraTellTheStoryClips
                   NOTIFY allowExtraTellTheStoryClipsChanged)
    Q_PROPERTY(bool writePhotosAsAVIF READ writePhotosAsAVIF WRITE setWritePhotosAsAVIF NOTIFY writePhotosAsAVIFChanged)
    // Bound to the setting itself: follows a change made anywhere (the info column's "Enable Uploads").
    Q_PROPERTY(bool pauseUploads READ pauseUploads WRITE setPauseUploads NOTIFY pauseUploadsChanged)
    // The AVIF trial row is offered in debug builds only.
    Q_PROPERTY(bool showsAvifRow READ showsAvifRow CONSTANT)

public:
    explicit EdgeCasesVM(bool showsAvifRow, QObject* parent = nullptr);
    explicit EdgeCasesVM(QObject* parent = nullptr);

    bool allowLargeImport() const { return m_allowLargeImport; }
    bool allowExtraTellTheStoryClips() const { return m_allowExtraTellTheStoryClips; }
    bool writePhotosAsAVIF() const { return m_writePhotosAsAVIF; }
    bool pauseUploads() const { return Defaults::pauseUploads.read(); }
    bool showsAvifRow() const { return m_showsAvifRow; }
    void setAllowLargeImport(bool value);
    void setAllowExtraTellTheStoryClips(bool value);
    void setWritePhotosAsAVIF(bool value);
    void setPauseUploads(bool value) { Defaults::pauseUploads.write(value); }

signals:
    void allowLargeImportChanged();
    void allowExtraTellTheStoryClipsChanged();
    void writePhotosAsAVIFChanged();
    void pauseUploadsChanged();

private:
    bool m_showsAvifRow;
    bool m_allowLargeImport;
    bool m_allowExtraTellTheStoryClips;
    bool m_writePhotosAsAVIF;
};

// The Edit tab: this computer's short-freefall warning level, and the dropzone's edit settings read-only.
class EditSettingsVM : public QObject {
    Q_OBJECT
    // ShortFreefallLevel: regular (0), lower (1).
    Q_PROPERTY(int freefallWarningLevel READ freefallWarningLevel WRITE setFreefallWarningLevel NOTIFY
                   freefallWarningLevelChanged)
    Q_PROPERTY(QString uploadResolution READ uploadResolution NOTIFY dropzoneChanged)
    Q_PROPERTY(bool expectsSelfieLanding READ expectsSelfieLanding NOTIFY dropzoneChanged)
    Q_PROPERTY(bool usesSlowmo READ usesSlowmo NOTIFY dropzoneChanged)
    Q_PROPERTY(QString audioMixStyle READ audioMixStyle NOTIFY dropzoneChanged)
    // "These settings are not editable here!" and, on a second line, where the administrator adjusts them.
    Q_PROPERTY(QString managementNote READ managementNote CONSTANT)

public:
    explicit EditSettingsVM(QObject* parent = nullptr);

    int freefallWarningLevel() const { return int(m_level); }
    void setFreefallWarningLevel(int level);
    // The dropzone's values, read from the provider's current record at each call.
    QString uploadResolution() const;
    bool expectsSelfieLanding() const;
    bool usesSlowmo() const;
    QString audioMixStyle() const;
    QString managementUrl() const;
    QString managementNote() const;

signals:
    void freefallWarningLevelChanged();
    void dropzoneChanged();

private:
    ShortFreefallLevel m_level;
    std::shared_ptr<TYObserver> m_dropzoneObserver;
};

// The Video Server tab's switch: the setting "vidServerEnabled"; a change tells the local media server.
class VideoServerVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    // "Your administrator can configure settings and add posters at " and the linked title.
    Q_PROPERTY(QString linkNote READ linkNote CONSTANT)

public:
    static constexpr const char* serverActivationChanged = "VideoServerVM.serverActivationChanged";

    explicit VideoServerVM(QObject* parent = nullptr);

    bool enabled() const { return m_enabled; }
    // Writes the setting every time; posts serverActivationChanged only when the value changed.
    void setEnabled(bool enabled);
    // The web service's host and "/settings", leading to its dropzone management page.
    QString linkTitle() const;
    QString linkUrl() const;
    QString linkNote() const;

signals:
    void enabledChanged();

private:
    bool m_enabled;
};

} // namespace vlm
