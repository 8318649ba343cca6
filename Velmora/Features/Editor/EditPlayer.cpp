#include "Velmora/Features/Editor/EditPlayer.h"

#include <cmath>

namespace vlm {

void EditPlayer::pauseAndShow(double seconds) {
    pause();
    if (!std::isfinite(seconds))
        return;
    seek(std::round(seconds * 120.0) / 120.0);
}

} // namespace vlm
