// Seeking while the user drags through the time line: with tolerant seeking on (large footage), seeks that
// follow each other within 0.3 s land on any nearby frame (unlimited tolerance), and 0.2 s after the last
// one of such a burst one exact seek to its time follows. Slow seeks, and every seek with tolerant seeking off,
// pass unchanged; play cancels a pending settle. Time from the injected clock. Main thread.
#pragma once

#include "TYHelpers/Clock.h"
#include "Velmora/Features/Review/ReviewPlayer.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <QPointer>

#include <limits>
#include <memory>

namespace vlm {

class ScrubbingSeeker {
public:
    static constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
    static constexpr auto burstGap = std::chrono::milliseconds(300);
    static constexpr auto settleDelay = std::chrono::milliseconds(200);

    ScrubbingSeeker(ReviewPlayer& player, bool usesTolerantSeeking);
    ~ScrubbingSeeker();

    bool usesTolerantSeeking() const { return m_tolerant; }
    void seek(qint64 positionMs, qint64 toleranceBeforeMs, qint64 toleranceAfterMs);
    void play();

private:
    QPointer<ReviewPlayer> m_player;
    bool m_tolerant;
    std::shared_ptr<Clock> m_clock;
    std::optional<Clock::Instant> m_lastSeekAt;
    std::shared_ptr<Clock::Timer> m_settle;
};

// Tolerant seeking is for footage above 2704 pixels on its longer side or 2028 on its shorter side; clips of
// unknown size count for nothing.
bool usesTolerantSeeking(const VideoSources& sources);

} // namespace vlm
