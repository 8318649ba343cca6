/*
 * Turns a failure case into an exception whose text is "Renderer.Fail." plus the case's name, and
 * keeps the case itself for callers to test.
 */
#include "Rendering/RendererFail.h"

namespace vlm {

std::string RendererFail::caseName(Case c) {
    switch (c) {
    case Case::noVideoTrackForAsset: return "noVideoTrackForAsset";
    case Case::compositionNotPresent: return "compositionNotPresent";
    case Case::unableToCreateExportSession: return "unableToCreateExportSession";
    case Case::destinationDirectoryDoesntExist: return "destinationDirectoryDoesntExist";
    case Case::outputRenderNotCreated: return "outputRenderNotCreated";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "unknown";
}

RendererFail::RendererFail(Case c) : std::runtime_error("Renderer.Fail." + caseName(c)), m_case(c) {}

} // namespace vlm
