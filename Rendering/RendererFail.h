// The render service's own failures, as the application sees them (domain "Corrabin", code 1), raised by the
// exporters and the portrait conversion.
#pragma once

#include <stdexcept>
#include <string>

namespace vlm {

class RendererFail : public std::runtime_error {
public:
    enum class Case {
        noVideoTrackForAsset,
        compositionNotPresent,
        unableToCreateExportSession,
        destinationDirectoryDoesntExist,
        outputRenderNotCreated, // the export ended without error but left no file
    };
    explicit RendererFail(Case c);
    Case failCase() const { return m_case; }
    static std::string caseName(Case c);

private:
    Case m_case;
};

} // namespace vlm
