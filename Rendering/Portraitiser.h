// One portrait conversion: a landscape video of one of the known sizes becomes the portrait video of the same
// resolution, every frame the whole landscape picture across the middle over a blurred, paler enlargement of
// itself (PortraitProcessor), 30 frames a second, H.264 and AAC. The render service runs one per request. A
// cancelled or failed conversion leaves nothing at the output path.
#pragma once

#include "RenderTypes/Resolution.h"
#include "TYHelpers/Cancellation.h"

#include <filesystem>
#include <stdexcept>

namespace vlm {

class Portraitiser {
public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { noResolution, unableToGetTrackDimensions };
        explicit Fail(Case c);
        Case failCase() const { return m_case; }

    private:
        Case m_case;
    };

    Portraitiser(std::filesystem::path input, std::filesystem::path output);

    // Empties the output path first (a file, a folder or a link there is removed; a failure to remove is
    // thrown as it is), then finds the resolution and exports. Throws Fail, RendererFail::noVideoTrackForAsset,
    // MediaError for an unreadable input, CompressionSettingsMissing for VGA and small inputs, the writer's
    // errors, or CancellationError when `token` is cancelled.
    void portraitise(CancellationToken token = {});
    // The resolution whose landscape size is exactly the input's stored picture size (the display matrix is
    // not looked at). Throws as portraitise() does; an unknown size logs "Portraitser unable to get resolution
    // for " with the input path.
    Resolution findResolution() const;

    const std::filesystem::path& input() const { return m_input; }
    const std::filesystem::path& output() const { return m_output; }

private:
    std::filesystem::path m_input;
    std::filesystem::path m_output;
};

} // namespace vlm
