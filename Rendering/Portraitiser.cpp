/*
 * Converts one landscape file by checking its size and passing the work to ImageProcessorExporter.
 * portraitise() clears the output path, lets findResolution() match the input's picture size
 * against the known list, and runs the export on the calling thread with a PortraitProcessor for
 * every frame. An input that matches nothing therefore ends before an exporter exists.
 */
#include "Rendering/Portraitiser.h"

#include "ImageProcessing/PortraitProcessor.h"
#include "Platform/Log/Log.h"
#include "Platform/Media/MediaAsset.h"
#include "Rendering/ImageProcessorExporter.h"
#include "Rendering/RendererFail.h"

#include <array>

namespace vlm {

namespace fs = std::filesystem;

Portraitiser::Fail::Fail(Case c)
    : std::runtime_error(c == Case::noResolution ? "Portraitiser.Fail.noResolution"
                                                 : "Portraitiser.Fail.unableToGetTrackDimensions"),
      m_case(c) {}

Portraitiser::Portraitiser(fs::path input, fs::path output) : m_input(std::move(input)), m_output(std::move(output)) {}

Resolution Portraitiser::findResolution() const {
    const MediaAsset asset = MediaAsset::load(m_input);
    const auto track = asset.firstTrack(MediaType::video);
    if (!track)
        throw RendererFail(RendererFail::Case::noVideoTrackForAsset);
    if (!track->naturalSize)
        throw Fail(Fail::Case::unableToGetTrackDimensions);
    constexpr std::array all{Resolution::_4k, Resolution::_2_7k, Resolution::_1080p,
                             Resolution::_720p, Resolution::vga, Resolution::small};
    for (Resolution r : all) {
        const CGSize size = resolution::landscapeSize(r);
        if (size.width == track->naturalSize->width && size.height == track->naturalSize->height)
            return r;
    }
    VLM_LOGE("Portraitser unable to get resolution for " + m_input.string());
    throw Fail(Fail::Case::noResolution);
}

void Portraitiser::portraitise(CancellationToken token) {
    // symlink_status looks at the link itself, so a link whose target is gone is found and removed
    // too. Clearing comes before the size check, so an input that is refused leaves no older movie
    // here either.
    if (fs::exists(fs::symlink_status(m_output)))
        fs::remove_all(m_output);
    const Resolution resolution = findResolution();
    ImageProcessorExporter exporter(m_input, std::make_shared<PortraitProcessor>(), std::nullopt,
                                    RenderFormat{resolution, true});
    exporter.exportTo(m_output, [](float) {}, token);
}

} // namespace vlm
