// The editing questions a clip answers from its interest points and analysis.
#include "Velmora/Models/Clip/Clip.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"

#include <cmath>

namespace vlm {

QCoro::Task<double> Clip::focusCenter(MediaTime at) {
    // Keeps the clip alive while the coroutine waits for the analysis, even if the caller lets go
    // of it.
    auto self = shared_from_this();
    ClipAnalysisRef analysis = co_await m_file->loadClipAnalysis();
    if (analysis) {
        if (auto centre = Dependencies::get<ClipAnalysisQueriesKey>()->focusCenter(
                *analysis, clipType::isSkydiving(m_type), at))
            co_return *centre;
    }
    // Reached both without an analysis and when the analysis has no answer; the caller then gets
    // the middle, 0.5.
    VLM_LOGE("No Focus Info Available");
    co_return 0.5;
}

std::optional<double> Clip::freefallLength() const {
    if (m_type != ClipType::freefall)
        return std::nullopt;
    const auto exit = interestPoint(InterestType::exit);
    const auto opening = interestPoint(InterestType::opening);
    if (!exit || !opening) {
        VLM_LOGE("Can't set freefall length - don't have expected interest points");
        return std::nullopt;
    }
    // A point that could not be positioned holds a mere fallback location, so a length measured
    // from it would mean nothing.
    if (exit->unableToPosition() || opening->unableToPosition())
        return std::nullopt;
    // With the exit at 12.5 s and the opening at 68 s the length is 55.5 s.
    return opening->locationSeconds() - exit->locationSeconds();
}

void Clip::setFreefallLength(double seconds) {
    if (m_type != ClipType::freefall)
        return;
    const auto exit = interestPoint(InterestType::exit);
    const auto opening = interestPoint(InterestType::opening);
    // Only the exit must be positioned, since the opening gets its location here.
    if (!exit || !opening || exit->unableToPosition()) {
        VLM_LOGE("Can't set freefall length - don't have expected interest points");
        return;
    }
    // An opening past the end of the file would place the moment outside the footage: keep it in the clip.
    double location = exit->locationSeconds() + seconds;
    const double d = m_duration.toSeconds();
    // With the exit at 12 s, a length of 60 s and a clip of 65 s, the location 72 becomes 65. A
    // duration that is not finite sets no limit.
    if (std::isfinite(d) && location > d)
        location = d;
    opening->setManualLocationSeconds(location);
}

} // namespace vlm
