/*
 * Gives out the fixed render timings as references to objects built once, on first use, and kept
 * for the life of the process.
 */
#include "RenderTypes/RenderConstants.h"

namespace vlm::RenderConstants {

// The function-local static is built on the first call, and C++ makes that safe across threads.
// Callers in other files' static initialisers therefore never see an unbuilt time.
#define VLM_TIME_CONSTANT(fn, secs)                                                                            \
    const MediaTime& fn() {                                                                                       \
        static const MediaTime t = MediaTime::seconds(secs);                                                     \
        return t;                                                                                                 \
    }

VLM_TIME_CONSTANT(endTitleDuration, 10)
VLM_TIME_CONSTANT(slowMoSourceLength, 5)
VLM_TIME_CONSTANT(shortSlowMoSourceLength, 3)
VLM_TIME_CONSTANT(wowSlowMoSourceLength, 2)
VLM_TIME_CONSTANT(videographerOpeningCrossFade, 2)
VLM_TIME_CONSTANT(handcamOpeningCrossFade, 1)
VLM_TIME_CONSTANT(defaultCrossFade, 0.5)
VLM_TIME_CONSTANT(shortCrossFade, 0.3)
VLM_TIME_CONSTANT(freefallVideoFadeOut, 2)

#undef VLM_TIME_CONSTANT

DurationScale slowMoFactor() { return DurationScale::slowMo3x(); }

const RetimeProfile& slowMoRetimeProfile() {
    // Two 0.75 s ramps fill exactly 1.5 s, so a passage of that minimum length has no steady
    // stretch between them.
    static const RetimeProfile p = RetimeProfile::smoothRamp(DurationScale(1, 3), MediaTime::seconds(0.75),
                                                             MediaTime::seconds(1.5), 6, 120);
    return p;
}

} // namespace vlm::RenderConstants
