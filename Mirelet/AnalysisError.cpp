/*
 * Gives each failure case a fixed sentence and builds the exception text from it, alone or
 * followed by a colon and the detail.
 */
#include "Mirelet/AnalysisError.h"

namespace vlm {

AnalysisError::AnalysisError(Case c) : std::runtime_error(description(c)), m_case(c) {}

AnalysisError::AnalysisError(Case c, const std::string& detail)
    : std::runtime_error(description(c) + ": " + detail), m_case(c) {}

std::string AnalysisError::description(Case c) {
    switch (c) {
    case Case::unableToGetValidClipDuration:
        return "Unable to get valid clip duration";
    case Case::unableToGetThumbnails:
        return "Unable to get thumbnails";
    case Case::unableToLoadImage:
        return "Unable to load image";
    case Case::unableToAnalyseImage:
        return "Unable to analyse image";
    case Case::noFramesAnalysed:
        return "No frames were analysed";
    case Case::unableToWriteAnalysis:
        return "Unable to write the analysis";
    }
    // Reached only for a value outside the enumerators; the text is then empty, while code() still
    // follows the number.
    return {};
}

} // namespace vlm
