// The key-point overview laid over a render tab: for the exit, opening and landing of the jump (and, with two
// cameras, the exit of the second camera first) a strip of frames at fixed offsets around the moment, the
// nearest ones large, and an "Adjust" action that opens the clip in the editor. It only reads the clips.
// Pictures come from KeyPointImages, which serves only the clip files of the overview on screen. Main thread.
#pragma once

#include "RenderTypes/InterestType.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <QObject>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace vlm {

struct KeyPointRow {
    ClipRef clip; // none: no suitable clip
    InterestType type;
};

struct KeyPointFrame {
    int index;
    std::optional<double> seconds; // none: outside the clip (drawn transparent)
    bool large;
    QString caption;
};

// The rows, in order: [second camera's exit,] exit, opening, landing of the first camera.
std::vector<KeyPointRow> keyPointRows(const VideoSources& sources);
// The frames of a strip around a moment at `location` seconds in a clip of `duration` seconds.
std::vector<KeyPointFrame> keyPointFrames(InterestType type, double location, double duration);
// The hint for the row under the pointer (none: no row).
QString keyPointHint(std::optional<InterestType> hovered);
// "Exit", "Opening" or "Landing".
QString interestTypeTitle(InterestType type);

class KeyPointOverviewVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int hoverType READ hoverType WRITE setHoverType NOTIFY hoverTypeChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY hoverTypeChanged)

public:
    using ShowClip = std::function<void(const ClipRef&)>;
    KeyPointOverviewVM(VideoSourcesRef sources, ShowClip showClip, QObject* parent = nullptr);
    ~KeyPointOverviewVM() override;

    // One map per row: hasClip, noClipText, portrait, orientation (0 up, 1 down, 2 left, 3 right) and frames
    // (index, present, large, caption, source: the picture's address).
    QVariantList rows() const;
    int hoverType() const { return m_hover ? static_cast<int>(*m_hover) : -1; }
    void setHoverType(int type);
    QString hint() const { return keyPointHint(m_hover); }
    // "Adjust" of a row: the editor opens on its clip.
    Q_INVOKABLE void adjust(int row);
    const VideoSourcesRef& sources() const { return m_sources; }
    // The same render generation with its clips taken anew (a clip whose file came back before its movie was
    // made): the rows read those.
    void setSources(VideoSourcesRef sources);

signals:
    void rowsChanged();
    void hoverTypeChanged();

private:
    void watch();

    VideoSourcesRef m_sources;
    ShowClip m_showClip;
    std::optional<InterestType> m_hover;
    std::vector<QMetaObject::Connection> m_watches;
};

} // namespace vlm
