/*
 * With tolerant seeking on, sorts seeks by the time since the previous one: an isolated seek goes
 * straight to the player, while one in a burst goes there loosely and leaves a timer for the exact
 * one. Each seek cancels the timer before it, so at most one is pending.
 */
#include "Velmora/Features/Review/ScrubbingSeeker.h"

#include "TYHelpers/Dependencies.h"

#include <algorithm>

namespace vlm {

ScrubbingSeeker::ScrubbingSeeker(ReviewPlayer& player, bool usesTolerantSeeking)
    : m_player(&player), m_tolerant(usesTolerantSeeking), m_clock(Dependencies::get<ClockKey>()) {}

ScrubbingSeeker::~ScrubbingSeeker() {
    // The timer's callback captures this, so it must not outlive the seeker.
    if (m_settle)
        m_settle->cancel();
}

void ScrubbingSeeker::seek(qint64 positionMs, qint64 toleranceBeforeMs, qint64 toleranceAfterMs) {
    if (!m_player)
        return;
    if (!m_tolerant) {
        m_player->seek(positionMs, toleranceBeforeMs, toleranceAfterMs);
        return;
    }
    const auto now = m_clock->monotonicNow();
    // Measured from the previous seek, not from the start of the burst. Of seeks at 0, 250 and 600
    // ms only the second counts as a burst, since the third comes 350 ms after it.
    const bool burst = m_lastSeekAt && now - *m_lastSeekAt < burstGap;
    m_lastSeekAt = now;
    if (m_settle) {
        m_settle->cancel();
        m_settle.reset();
    }
    if (!burst) {
        m_player->seek(positionMs, toleranceBeforeMs, toleranceAfterMs);
        return;
    }
    QPointer<ReviewPlayer> player = m_player;
    m_settle = m_clock->schedule(settleDelay, [this, player, positionMs, toleranceBeforeMs, toleranceAfterMs] {
        m_settle.reset();
        if (player)
            player->seek(positionMs, toleranceBeforeMs, toleranceAfterMs);
    });
    m_player->seek(positionMs, unlimited, unlimited);
}

void ScrubbingSeeker::play() {
    if (m_settle) {
        m_settle->cancel();
        m_settle.reset();
    }
    if (m_player)
        m_player->play();
}

bool usesTolerantSeeking(const VideoSources& sources) {
    for (const auto& source : sources.sources())
        for (const auto& clip : source->clips()) {
            const auto size = clip->resolution();
            if (!size)
                continue;
            const double longer = std::max(size->width, size->height);
            const double shorter = std::min(size->width, size->height);
            // Both limits are exclusive: 2704x1520 stays exact, 3840x2160 is tolerant, and one
            // such clip is enough.
            if (longer > 2704 || shorter > 2028)
                return true;
        }
    return false;
}

} // namespace vlm
