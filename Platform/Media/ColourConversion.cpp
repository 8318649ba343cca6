#include "Platform/Media/ColourConversion.h"

namespace vlm::media {

bool isFullRange(const AVFrame* frame) {
    switch (static_cast<AVPixelFormat>(frame->format)) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_RGB24:
    case AV_PIX_FMT_BGR24:
        return true;
    default:
        return frame->color_range == AVCOL_RANGE_JPEG;
    }
}

int swsColorspace(const AVFrame* frame) {
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_UNSPECIFIED:
        return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    default:
        return SWS_CS_ITU601;
    }
}

void setColourConversion(SwsContext* scaler, const AVFrame* frame, bool toRgb) {
    sws_setColorspaceDetails(scaler, sws_getCoefficients(swsColorspace(frame)), isFullRange(frame) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_ITU709), toRgb ? 1 : 0, 0, 1 << 16, 1 << 16);
}

} // namespace vlm::media
