#include "Platform/Media/ColourConversion.h"

#include "TYHelpers/Processors.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}


#include <algorithm>
#include <new>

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

ff::ScaleContext makeScaler(const AVFrame* from, int width, int height, AVPixelFormat to, int flags, int threads) {
    ff::ScaleContext scaler(sws_alloc_context());
    if (!scaler)
        return scaler;
    SwsContext* c = scaler.get();
    av_opt_set_int(c, "srcw", from->width, 0);
    av_opt_set_int(c, "srch", from->height, 0);
    av_opt_set_int(c, "src_format", from->format, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_int(c, "dst_format", to, 0);
    av_opt_set_int(c, "sws_flags", flags, 0);
    av_opt_set_int(c, "threads", threads > 0 ? threads : std::min(usableCpus(), 8), 0);
    if (sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    const AVPixFmtDescriptor* target = av_pix_fmt_desc_get(to);
    setColourConversion(c, from, target && (target->flags & AV_PIX_FMT_FLAG_RGB));
    return scaler;
}

AVFrame* writableOutputFrame(ff::Frame& frame, int width, int height) {
    if (!frame)
        frame = ff::makeFrame();
    if (!frame->buf[0] || frame->width != width || frame->height != height) {
        av_frame_unref(frame.get());
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw std::bad_alloc();
    }
    if (av_frame_make_writable(frame.get()) < 0)
        throw std::bad_alloc();
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    return frame.get();
}

void fillBlack(AVFrame* frame) {
    const ptrdiff_t lines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};
    av_image_fill_black(frame->data, lines, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, frame->width, frame->height);
}

} // namespace vlm::media
