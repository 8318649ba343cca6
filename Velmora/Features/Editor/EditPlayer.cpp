#include "Velmora/Features/Editor/EditPlayer.h"

#include <cmath>

namespace vlm {

void EditPlayer::pauseAndShow(double seconds) {
    pause();
    if (!std::isfinite(seconds))
        return;
    seek(std::round(seconds * 120.0) / 120.0);
}

void SignalEditPlayer::reportPosition(double seconds) {
    if (!std::isfinite(seconds) || seconds == m_position)
        return;
    m_position = seconds;
    emit positionSecondsChanged(seconds);
}

} // namespace vlm
