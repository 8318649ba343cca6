/*
 * Turns drags in points into changes of a shared censor range: seconds() scales the step, the
 * range takes it, and showEdge() pauses the player there. The insets apply the scale in reverse. A
 * duration of zero makes steps and insets zero.
 */
#include "Velmora/Features/Editor/CensorVM.h"

#include <algorithm>
#include <cmath>

namespace vlm {

CensorVM::CensorVM(std::shared_ptr<CensorRange> range, std::weak_ptr<EditPlayer> player, double width, double duration)
    : m_range(std::move(range)), m_player(std::move(player)), m_width(width),
      m_duration(std::isfinite(duration) && duration > 0 ? duration : 0) {}

double CensorVM::seconds(double dx) const {
    if (m_width <= 0 || !std::isfinite(m_width) || !std::isfinite(dx))
        return 0;
    // 30 points on a 600-point row of a 20-second clip give 30 * 20 / 600 = 1 second.
    return dx * m_duration / m_width;
}

void CensorVM::showEdge(double seconds) const {
    if (auto player = m_player.lock())
        player->pauseAndShow(std::clamp(seconds, 0.0, m_duration));
}

void CensorVM::adjustLeft(double dx) {
    m_range->setStart(m_range->start() + seconds(dx));
    showEdge(m_range->start());
}

void CensorVM::adjustRight(double dx) {
    m_range->setEnd(m_range->end() + seconds(dx));
    showEdge(m_range->end());
}

void CensorVM::move(double dx) {
    const double d = seconds(dx);
    const double s = m_range->start() + d;
    const double e = m_range->end() + d;
    // A step past either end is dropped whole, not shortened, so the range keeps its length.
    if (s < 0 || e > m_duration)
        return;
    // End first when moving right, so that the range never passes through start > end on the way.
    if (d > 0) {
        m_range->setEnd(e);
        m_range->setStart(s);
    } else {
        m_range->setStart(s);
        m_range->setEnd(e);
    }
    showEdge(m_range->start());
}

double CensorVM::leadingInset() const {
    if (m_duration <= 0)
        return 0;
    return std::clamp(m_range->start(), 0.0, m_duration) * m_width / m_duration;
}

double CensorVM::trailingInset() const {
    if (m_duration <= 0)
        return 0;
    // A range ending at 15 of 20 seconds leaves 5 * 600 / 20 = 150 points on a 600-point row.
    return (m_duration - std::clamp(m_range->end(), 0.0, m_duration)) * m_width / m_duration;
}

} // namespace vlm
