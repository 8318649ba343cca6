// The overlay drawn over every render: the dropzone's logo as a watermark while the footage plays, the end
// card (a white card with the outro logo, phone number, web address, e-mail and a QR code of the address) when
// the plan has no pre-rendered outro, and the product logo over the last seconds. Built as an overlay layer
// tree in composition time (frames with the origin at the lower left); the compositor draws it over each frame
// and the preview shows it over its player. One builder serves one build.
#pragma once

#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/TextDrawing.h"
#include "Platform/Media/MediaComposition.h"
#include "Platform/Media/VideoOverlay.h"
#include "RenderTypes/RenderPlan.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm {

class CompositionImageLayerBuilder {
public:
    // `parentLayer` is the root the overlays go into, normally empty with frame (0, 0, width, height).
    CompositionImageLayerBuilder(const MediaComposition& composition, CGSize frameSize, bool portrait,
                                 bool showLogoWatermarkOnEdit, MediaTime vlmLogoDuration, OverlayLayer parentLayer);

    // The root with, bottom to top, the watermark, the end card and the product logo. Never fails: missing
    // logos, texts or addresses leave their layers out.
    OverlayLayer build(const RenderPlan& plan);

    void addLogoWatermark(const Image& image, const MediaTimeRange& timeRange);
    void addEndCard(const std::optional<Image>& logo, const std::optional<std::string>& phoneNumber,
                    const std::vector<std::string>& lines, const std::optional<std::string>& url,
                    cv::Scalar backgroundColor, const MediaTimeRange& timeRange);
    void addProductLogo(const MediaTimeRange& timeRange);

    const OverlayLayer& parentLayer() const { return m_parent; }

    struct TextBlock {
        std::optional<OverlayLayer> layer; // its frame still to be placed; contents drawn at maxWidth x height
        double width = 0;                  // the block's width: always the maximum width
        double height = 0;                 // whole pixels
        double fontSize = 0;               // the size chosen
        std::vector<std::string> lines;    // the lines as set
    };
    // One line joined by the separator when it fits, else one item per line, else shrunk 1 point at a time
    // down to half the size; centred, black, line spacing 0.35 of the size, a soft shadow.
    static TextBlock makeTextBlock(const std::vector<std::string>& lines, const std::string& separator,
                                   double fontSize, FontWeight weight, double maxWidth);
    // The widest line, each set alone; 0 for none.
    static double widestLineWidth(const std::vector<std::string>& lines, double fontSize, FontWeight weight);

private:
    double W() const { return m_frameSize.width; }
    double H() const { return m_frameSize.height; }

    const MediaComposition& m_composition;
    CGSize m_frameSize;
    bool m_portrait;
    bool m_showLogoWatermarkOnEdit;
    MediaTime m_vlmLogoDuration;
    OverlayLayer m_parent;
};

} // namespace vlm
