/*
 * Passes a player's reports on to one listener only when they change something, so a view may
 * report the same values again at no cost. Requests to show a time are put on a 1/120 s grid.
 */
#include "Velmora/Features/Editor/EditPlayer.h"

#include <cmath>

namespace vlm {

void EditPlayer::pauseAndShow(double seconds) {
    pause();
    if (!std::isfinite(seconds))
        return;
    // 1.004 s becomes 120.48, rounds to 120 and seeks to 1.0 s.
    seek(std::round(seconds * 120.0) / 120.0);
}

void EditPlayer::changed() {
    if (m_listener)
        m_listener();
}

void EditPlayer::reportState(ItemStatus status, double rate) {
    if (!std::isfinite(rate) || (status == m_status && rate == m_rate))
        return;
    m_status = status;
    m_rate = rate;
    changed();
}

void EditPlayer::reportTime(double seconds) {
    if (!std::isfinite(seconds) || seconds == m_time)
        return;
    m_time = seconds;
    // The new time is stored first, so a slot that reads currentTime() here already gets it.
    timeChanged(seconds);
    changed();
}

void EditPlayer::reportDuration(std::optional<double> seconds) {
    if (seconds && !(std::isfinite(*seconds) && *seconds > 0))
        seconds.reset();
    if (seconds == m_duration)
        return;
    m_duration = seconds;
    changed();
}

void SignalEditPlayer::reportPlayback(bool ready, bool failed, double rate) {
    reportState(failed ? ItemStatus::failed : ready ? ItemStatus::readyToPlay : ItemStatus::unknown, rate);
}

void SignalEditPlayer::reportItemDuration(double seconds) {
    reportDuration(seconds > 0 ? std::optional(seconds) : std::nullopt);
}

} // namespace vlm
