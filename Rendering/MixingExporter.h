// Writes a render: builds the plan's composition, sets up an export session with the render format's encoder
// settings (H.264 per resolution, AAC-LC 48 kHz stereo 156 kb/s, BT.709, index in front), attaches the colour
// filter when there is an image processor, and runs the export under the progress, stall and cancel handling
// of SDExporter. Formats without compression settings (VGA, small) fail before anything is written.
#pragma once

#include "RenderComposition/Composition.h"
#include "Rendering/CIFrameFilter.h"
#include "Rendering/SDExporter.h"

#include <memory>
#include <string>

namespace vlm {

// The session for an asset and a render format, set up with the render's fixed settings. Throws
// CompressionSettingsMissing.
std::shared_ptr<SDAVAssetExportSession> makeExportSession(std::shared_ptr<const MediaComposition> asset,
                                                          const RenderFormat& renderFormat);

class MixingExporter : public SDExporter {
public:
    MixingExporter(std::shared_ptr<Composition> composition, FrameImageFilter imageFilter, std::string label);
    // The filter takes the compositor's 4:2:0 frames as they are. `filterKey` names what it does (the same key,
    // the same drawing), so renders that show the same frames finish each once; empty: it cannot say.
    MixingExporter(std::shared_ptr<Composition> composition, FramePlaneFilter planeFilter, std::string label,
                   std::string filterKey = {});
    ~MixingExporter() override;

    // Throws what building the composition throws, CompressionSettingsMissing, the file system's error for an
    // output folder that cannot be made, the session's error, or CancellationError.
    QCoro::Task<void> exportTo(std::filesystem::path output, ProgressHandler progress) override;

    const std::string& label() const { return m_label; }

private:
    std::shared_ptr<Composition> m_composition;
    FrameImageFilter m_imageFilter;
    FramePlaneFilter m_planeFilter;
    std::string m_label;
    std::string m_filterKey;
};

} // namespace vlm
