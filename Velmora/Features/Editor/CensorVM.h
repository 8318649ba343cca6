// One censor range on the trimmer strip: drag steps of its edges and of its move handle (points on the
// thumbnail row) become seconds on the clip, and the player shows the dragged edge. The range object is the
// clip's own. Times outside the clip are clamped where they are used (placement, the player).
#pragma once

#include "RenderTypes/CensorRange.h"
#include "Velmora/Features/Editor/EditPlayer.h"

#include <memory>

namespace vlm {

class CensorVM {
public:
    CensorVM(std::shared_ptr<CensorRange> range, std::weak_ptr<EditPlayer> player, double width, double duration);

    const std::shared_ptr<CensorRange>& range() const { return m_range; }
    void adjustLeft(double dx);
    void adjustRight(double dx);
    // The whole range; nothing when it would leave the clip.
    void move(double dx);

    // The box's insets from the row's two ends, in points, within the row.
    double leadingInset() const;
    double trailingInset() const;

private:
    double seconds(double dx) const;
    void showEdge(double seconds) const;

    std::shared_ptr<CensorRange> m_range;
    std::weak_ptr<EditPlayer> m_player;
    double m_width;
    double m_duration;
};

} // namespace vlm
