// Exports one video file to a new file while an image processor works on every frame (optionally only on the
// frames inside a time range): the file's picture decoded to BT.709 4:2:0, processed on its planes, encoded
// at the render format's size and compression at 30 frames a second with the file's sound as AAC. The
// portrait conversion is its user. The export runs on the calling thread; cancel() may come from any thread
// and leaves no file. An export ends with a file at the output path or with an error, never with neither.
#pragma once

#include "ImageProcessing/ImageProcessorProtocol.h"
#include "Platform/Media/MediaTime.h"
#include "RenderTypes/Resolution.h"
#include "TYHelpers/Cancellation.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vlm {

class ImageProcessorExporter {
public:
    ImageProcessorExporter(std::filesystem::path source, std::shared_ptr<const ImageProcessorProtocol> processor,
                           std::optional<MediaTimeRange> processableRange, RenderFormat renderFormat);

    // Throws CompressionSettingsMissing (VGA, small) before anything is written, MediaError for a source that
    // cannot be read, MovieWriter::Fail, CancellationError (cancel() or `token`), or
    // RendererFail::outputRenderNotCreated when the writer finished but no file is there.
    void exportTo(const std::filesystem::path& output, const std::function<void(float)>& progress,
                  CancellationToken token = {});
    void cancel();

    // The stall watchdog's label for an export to `output`: the file name and " colour".
    static std::string watchdogLabel(const std::filesystem::path& output);

private:
    std::filesystem::path m_source;
    std::shared_ptr<const ImageProcessorProtocol> m_processor;
    std::optional<MediaTimeRange> m_range;
    RenderFormat m_format;
    CancellationSource m_cancel;
};

} // namespace vlm
