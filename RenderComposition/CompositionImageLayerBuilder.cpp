/*
 * Builds the tree of still images and animations that lies over the video: a watermark during the
 * footage, an end card over the closing part and the product logo at the very end. build reads the
 * composition's duration, so the footage must already be inserted; it derives each part's time
 * range from that and appends the layers to the parent in that order. Frames are in output pixels
 * with y counted up from the bottom edge, and sizes are mostly fractions of the frame, so one
 * layout serves different resolutions.
 */
#include "RenderComposition/CompositionImageLayerBuilder.h"

#include "ImageProcessing/PhotoOverlay.h"
#include "RenderComposition/CompositionResources.h"
#include "RenderTypes/DropzoneDisplayDetails.h"
#include "RenderTypes/RenderConstants.h"

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {

OverlayAnimation animation(double from, double to, double begin, double duration) {
    return {from, to, begin, duration};
}

// Spacing and shadow scale with the font size, so text that makeTextBlock shrinks keeps its look:
// size 40 gives line spacing 14 and shadow offsets of 1.2.
TextStyle textStyle(double size, FontWeight weight) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.colour = cv::Scalar(0, 0, 0, 255);
    s.lineSpacing = 0.35 * size;
    s.shadowOpacity = 0.4;
    s.shadowRadius = 0.04 * size;
    s.shadowOffsetX = 0.03 * size;
    s.shadowOffsetY = 0.03 * size; // Core Animation's (0.03, -0.03) with y up: down and right
    return s;
}

std::string joined(const std::vector<std::string>& lines, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i ? separator : "") + lines[i];
    return out;
}

} // namespace

CompositionImageLayerBuilder::CompositionImageLayerBuilder(const MediaComposition& composition, CGSize frameSize,
                                                           bool portrait, bool showLogoWatermarkOnEdit,
                                                           MediaTime vlmLogoDuration, OverlayLayer parentLayer)
    : m_composition(composition), m_frameSize(frameSize), m_portrait(portrait),
      m_showLogoWatermarkOnEdit(showLogoWatermarkOnEdit), m_vlmLogoDuration(vlmLogoDuration),
      m_parent(std::move(parentLayer)) {}

// Layers are appended to the stored parent and a copy is returned, so a second call on the same
// builder would add them all again.
OverlayLayer CompositionImageLayerBuilder::build(const RenderPlan& plan) {
    const MediaTime D = m_composition.duration();
    const MediaTime O = plan.closingLength();
    const MediaTime I = plan.preRenderedIntroLength();
    // The closing part is counted back from the end: with 60 s in total and 8 s of closing, the
    // outro is 52 s to 60 s and the watermark ends at 52 s.
    const MediaTimeRange outro = MediaTimeRange::make(D - O, O);
    const auto& details = plan.dropzoneDisplayDetails();

    if (m_showLogoWatermarkOnEdit && details) {
        if (const auto logo = details->logoImage(LogoSize::preferSmall))
            addLogoWatermark(Image::fromQImage(*logo), MediaTimeRange::fromTo(I, D - O));
    }
    if (plan.hasEndCard()) {
        std::optional<Image> outroLogo;
        std::optional<std::string> phone, url;
        std::vector<std::string> lines;
        if (details) {
            if (const auto image = details->outroLogoImage())
                outroLogo = Image::fromQImage(*image);
            phone = details->phoneNumber();
            // The encoded form serves both as a printed line and as the content of the QR code, so
            // the two agree.
            if (details->url())
                url = details->url()->toString(QUrl::FullyEncoded).toStdString();
            if (url)
                lines.push_back(*url);
            if (details->contactEmail())
                lines.push_back(*details->contactEmail());
        }
        // Without dropzone details the card is still added, as a plain white one.
        addEndCard(outroLogo, phone, lines, url, cv::Scalar(255, 255, 255), outro);
    }
    addProductLogo(MediaTimeRange::make(D - m_vlmLogoDuration, m_vlmLogoDuration));
    return m_parent;
}

void CompositionImageLayerBuilder::addLogoWatermark(const Image& image, const MediaTimeRange& range) {
    if (image.isNull())
        return;
    const double maxDimension = m_portrait ? RenderConstants::logoMaxDimensionPercent * 1.5
                                           : RenderConstants::logoMaxDimensionPercent;
    OverlayLayer layer;
    layer.frame = PhotoOverlay::watermarkRect(m_frameSize, image.size(), RenderConstants::logoPaddingPercent,
                                              maxDimension);
    layer.contents = image.mat();
    layer.shadow = OverlayShadow{cv::Scalar(0, 0, 0), 0.2, 1, 0, 1};
    layer.opacity = 0;
    // Both fades lie inside the range: for 5 s to 52 s the logo fades in from 5 s to 6 s and out
    // from 51 s to 52 s.
    layer.opacityAnimations = {animation(0, 1, range.start.toSeconds(), 1),
                               animation(1, 0, range.end().toSeconds() - 1, 1)};
    m_parent.sublayers.push_back(std::move(layer));
}

double CompositionImageLayerBuilder::widestLineWidth(const std::vector<std::string>& lines, double fontSize,
                                                     FontWeight weight) {
    double widest = 0;
    for (const auto& line : lines)
        widest = std::max(widest, textWidth(line, fontSize, weight));
    return widest;
}

// Fits the lines into maxWidth in three stages: all on one line at full size, then one below the
// other at full size, then stacked in a smaller font. With no lines the block has no layer, which
// addEndCard takes as absent.
CompositionImageLayerBuilder::TextBlock CompositionImageLayerBuilder::makeTextBlock(
    const std::vector<std::string>& lines, const std::string& separator, double fontSize, FontWeight weight,
    double maxWidth) {
    TextBlock block;
    if (lines.empty())
        return block;
    std::vector<std::string> chosen;
    double size = fontSize;
    const std::vector<std::string> oneLine{joined(lines, separator)};
    if (widestLineWidth(oneLine, fontSize, weight) <= maxWidth) {
        chosen = oneLine;
    } else {
        chosen = lines;
        if (widestLineWidth(lines, fontSize, weight) > maxWidth) {
            // Half the requested size is the limit. From 76.8 the sizes tried are 76.8, 75.8 and
            // so on down to 38.8; the next, 37.8, ends the loop.
            const double floor = fontSize / 2;
            bool fits = false;
            while (size > floor) {
                if (widestLineWidth(lines, size, weight) <= maxWidth) {
                    fits = true;
                    break;
                }
                size -= 1;
            }
            // The loop can step below the limit, as 37.8 does against 38.4, so the size is set
            // back to it. The text may still be wider than maxWidth then.
            if (!fits)
                size = floor;
        }
    }
    const TextStyle style = textStyle(size, weight);
    block.height = textBlockHeight(chosen, style, maxWidth);
    block.width = maxWidth;
    block.fontSize = size;
    block.lines = chosen;
    OverlayLayer layer;
    layer.contents = drawTextBlock(chosen, style, static_cast<int>(std::lround(maxWidth)),
                                   static_cast<int>(block.height))
                         .mat();
    // The bitmap has whole-pixel sides while the frame set in addEndCard is fractional, so their
    // proportions can differ slightly.
    layer.contentsFitAspect = false;
    block.layer = std::move(layer);
    return block;
}

void CompositionImageLayerBuilder::addEndCard(const std::optional<Image>& logo,
                                              const std::optional<std::string>& phoneNumber,
                                              const std::vector<std::string>& lines,
                                              const std::optional<std::string>& url, cv::Scalar backgroundColor,
                                              const MediaTimeRange& range) {
    // Reserves equal side margins for the QR code on the left and the product logo on the right.
    // For a landscape width of 1920, q is 192, m is 57.6, x is 288 and T is 1344: the code ends at
    // 249.6, the text runs from 288 to 1632, and the logo starts no further left than 1670.4.
    // addProductLogo repeats the 0.15, 0.10 and 0.03 factors, so change them together.
    const double q = (m_portrait ? 0.15 : 0.10) * W();
    const double m = 0.03 * W();
    const double x = 0.02 * W() + m + q;
    const double T = W() - 2 * x;
    const double start = range.start.toSeconds();
    const double outroLength = range.duration.toSeconds();

    OverlayLayer container;
    container.frame = CGRect(0, 0, W(), H());
    container.background = backgroundColor;
    container.opacity = 0;

    if (logo && !logo->isNull()) {
        const double A = H() - 0.32 * H();
        // Fits the logo into the upper 68 % of the frame by the tighter of two limits, enlarging a
        // small one. In 1920 by 1080, a 1000 by 500 logo gets min(1.32, 1.63), so it is about 1322
        // by 661.
        const double s = std::min(0.9 * A / logo->height(), 0.85 * W() / logo->width());
        OverlayLayer layer;
        layer.frame = CGRect((W() - s * logo->width()) / 2, 0.32 * H() + (A - s * logo->height()) / 2,
                             s * logo->width(), s * logo->height());
        layer.contents = logo->mat();
        // Growth ends 2 s before the card does, so an 8 s outro animates for 6 s; the max keeps an
        // outro under 2 s from giving a negative duration.
        layer.scaleAnimations = {animation(0.7, 1.0, start, std::max(outroLength - 2, 0.0))};
        container.sublayers.push_back(std::move(layer));
    }
    TextBlock phone, address;
    if (phoneNumber && !phoneNumber->empty())
        phone = makeTextBlock({*phoneNumber}, "", W() / 25, FontWeight::bold, T);
    if (!lines.empty())
        address = makeTextBlock(lines, "       ", W() / 35, FontWeight::regular, T);
    // An absent block counts as zero height and the gap applies just between two blocks, so a
    // single block is centred by the same formula.
    const double p = phone.layer ? phone.height : 0;
    const double u = address.layer ? address.height : 0;
    const double g = (phone.layer && address.layer) ? 0.03 * H() : 0;
    // Centres the text in the band from 6 % to 32 % of the height. With H 1080, p 60, u 40 and g
    // 32.4, top is 271.4; the phone number starts at y 211.4 and the address at 139, leaving 74.2
    // free above and below.
    const double top = 0.06 * H() + (0.26 * H() + p + g + u) / 2;
    const double wipe = std::min(outroLength, 2.0);
    if (phone.layer) {
        phone.layer->frame = CGRect(x, top - p, T, p);
        phone.layer->revealFraction = 0;
        phone.layer->revealAnimations = {animation(0, 1, start, wipe)};
        container.sublayers.push_back(std::move(*phone.layer));
    }
    if (address.layer) {
        address.layer->frame = CGRect(x, top - p - g - u, T, u);
        address.layer->revealFraction = 0;
        address.layer->revealAnimations = {animation(0, 1, start, wipe)};
        container.sublayers.push_back(std::move(*address.layer));
    }
    if (url) {
        if (const auto code = qrCodeImage(*url)) {
            OverlayLayer layer;
            layer.frame = CGRect(m, m, q, q);
            layer.contents = code->mat();
            // Nearest-neighbour scaling keeps the edges of the code's squares sharp when it is
            // enlarged; blending would blur them.
            layer.nearestMagnification = true;
            layer.opacity = 0;
            layer.opacityAnimations = {animation(0, 1, start, 1)};
            container.sublayers.push_back(std::move(layer));
        }
    }
    // The zero duration makes the card appear at once at the start of the outro, while its
    // contents run their own animations.
    container.opacityAnimations = {animation(0, 1, start, 0)};
    m_parent.sublayers.push_back(std::move(container));
}

void CompositionImageLayerBuilder::addProductLogo(const MediaTimeRange& range) {
    const Image& image = CompositionResources::productLogo();
    OverlayLayer container;
    container.frame = CGRect(0, 0, W(), H());
    container.opacity = 0;
    const double t = (m_portrait ? 0.15 : 0.10) * W();
    // Scales the image to fit a square of side t: at width 1920 in landscape, a 400 by 200 image
    // gets 0.48 and becomes 192 by 96, with its right edge 57.6 from the frame's edge.
    const double s = std::min(t / image.height(), t / image.width());
    const double m = 0.03 * W();
    OverlayLayer logo;
    logo.frame = CGRect(W() - m - s * image.width(), m, s * image.width(), s * image.height());
    logo.contents = image.mat();
    logo.shadow = OverlayShadow{cv::Scalar(170, 170, 170), 0.9, 5, 0, 0}; // a light grey glow
    container.sublayers.push_back(std::move(logo));
    container.opacityAnimations = {animation(0, 1, range.start.toSeconds(), 1)};
    m_parent.sublayers.push_back(std::move(container));
}

} // namespace vlm
