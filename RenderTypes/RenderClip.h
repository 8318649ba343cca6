// Plan clips and video steps: a self-contained description of a source file that the render service opens
// without the application's clip model, and one stretch of it placed on the output timeline.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/ClipAsset.h"
#include "RenderTypes/ClipType.h"
#include "RenderTypes/DurationScale.h"
#include "RenderTypes/Orientation.h"

#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class Clipish;

// Where the subject is, as a fraction of the picture's width, at a time on the output timeline.
struct FocusPoint {
    MediaTime destinationTime;
    double center = 0.5;
};

void to_json(nlohmann::json& j, const FocusPoint& v);
void from_json(const nlohmann::json& j, FocusPoint& v);

// Shared by reference between the steps that use one clip; immutable once made.
class RenderClip {
public:
    RenderClip(const Clipish& clip, std::optional<std::vector<FocusPoint>> focusPoints = std::nullopt,
               std::optional<FocusPoint> fadeEndFocusPoint = std::nullopt);
    RenderClip(QUrl url, ClipType type, MediaTime duration, std::optional<Orientation> orientation,
               std::optional<Orientation> trackPreferredOrientation,
               std::optional<std::vector<FocusPoint>> focusPoints, std::optional<FocusPoint> fadeEndFocusPoint);

    // A file URL ("file://" and the percent-encoded absolute path).
    const QUrl& url() const { return m_url; }
    ClipType type() const { return m_type; }
    const MediaTime& duration() const { return m_duration; }
    const std::optional<Orientation>& orientation() const { return m_orientation; }
    const std::optional<Orientation>& trackPreferredOrientation() const { return m_trackPreferredOrientation; }
    const std::optional<std::vector<FocusPoint>>& focusPoints() const { return m_focusPoints; }
    const std::optional<FocusPoint>& fadeEndFocusPoint() const { return m_fadeEndFocusPoint; }

    // Made on first read and kept (never encoded); the same object on every later read. Reading it does not
    // touch the file. The first read may come from several threads at once.
    std::shared_ptr<ClipAsset> asset() const;
    void setAsset(std::shared_ptr<ClipAsset> asset);

    nlohmann::json toJson() const;
    static std::shared_ptr<RenderClip> fromJson(const nlohmann::json& j);

private:
    mutable std::shared_ptr<ClipAsset> m_asset;
    QUrl m_url;
    ClipType m_type;
    MediaTime m_duration;
    std::optional<Orientation> m_orientation;
    std::optional<Orientation> m_trackPreferredOrientation;
    std::optional<std::vector<FocusPoint>> m_focusPoints;
    std::optional<FocusPoint> m_fadeEndFocusPoint;
};

struct CalculatedVideoStep {
    std::shared_ptr<RenderClip> clip;
    MediaTimeRange sourceRange;
    MediaTimeRange destinationMainRange;
    std::optional<MediaTimeRange> destinationFadeRange;
    bool isSlowmo = false;
    DurationScale slowMoFactor;
    bool needsSourceAudio = false;
    // Steps with the same group belong to one stretch of source sound.
    std::optional<QUuid> audioGroup;
};

// Each step writes its clip in full; a decoded step has its own clip instance.
void to_json(nlohmann::json& j, const CalculatedVideoStep& v);
void from_json(const nlohmann::json& j, CalculatedVideoStep& v);

} // namespace vlm
