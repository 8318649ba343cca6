/*
 * Turns a decoded frame's colour tags into libswscale settings and supplies the pooled 4:2:0
 * pictures that output is drawn into. makeScaler builds a context from the frame's size and
 * format, then hands it to setColourConversion, which gets the matrix from swsColorspace and the
 * range from isFullRange. On the output side, writableOutputFrame keeps a frame's picture while it
 * fits and nobody shares it, and otherwise takes one from PictureBuffers, whose pool serves one
 * size at a time.
 */
#include "Platform/Media/ColourConversion.h"

#include "TYHelpers/Processors.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace vlm::media {

bool isFullRange(const AVFrame* frame) {
    switch (static_cast<AVPixelFormat>(frame->format)) {
    // These formats settle the answer whatever color_range says; another format, such as YUV420P,
    // counts as limited unless tagged JPEG.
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
        // Only the height counts: an untagged 1280x720 picture gets BT.709, an untagged 720x576
        // one BT.601.
        return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    default:
        return SWS_CS_ITU601;
    }
}

void setColourConversion(SwsContext* scaler, const AVFrame* frame, bool toRgb) {
    // The last three values are brightness, contrast and saturation in 16.16 fixed point: 0, 1.0
    // and 1.0 change nothing.
    sws_setColorspaceDetails(scaler, sws_getCoefficients(swsColorspace(frame)), isFullRange(frame) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_ITU709), toRgb ? 1 : 0, 0, 1 << 16, 1 << 16);
}

// An empty handle means allocation or initialisation failed, so callers must test the result.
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
    // Has to be set before sws_init_context, which reads it; with 12 usable CPUs and `threads` 0
    // it is 8.
    av_opt_set_int(c, "threads", threads > 0 ? threads : std::min(usableCpus(), 8), 0);
    if (sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    const AVPixFmtDescriptor* target = av_pix_fmt_desc_get(to);
    setColourConversion(c, from, target && (target->flags & AV_PIX_FMT_FLAG_RGB));
    return scaler;
}

PictureBuffers::~PictureBuffers() { av_buffer_pool_uninit(&m_pool); }

// The caller sets format, width and height. buf[0] is overwritten without a release, so a frame
// still holding a buffer would leak it.
void PictureBuffers::attach(AVFrame* frame, int width, int height) {
    // Rows of a multiple of 128 bytes (64 for the chroma planes) and some lines and bytes to spare, as
    // av_frame_get_buffer pads, for SIMD that reads or writes a little past the picture.
    const int paddedWidth = FFALIGN(width, 128), paddedHeight = FFALIGN(height, 32);
    if (!m_pool || width != m_width || height != m_height) {
        av_buffer_pool_uninit(&m_pool); // buffers still held are freed when they come back
        // 1920x1080 is padded to 1920x1088, which gives 3133440 bytes; the pool adds 256 to that.
        const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, paddedWidth, paddedHeight, 1);
        if (size < 0)
            throw std::invalid_argument("no picture buffer of " + std::to_string(width) + "x" + std::to_string(height));
        m_pool = av_buffer_pool_init(static_cast<size_t>(size) + 256, nullptr);
        if (!m_pool)
            throw std::bad_alloc();
        // Recorded only once the pool exists: after a throw above, m_pool is null and the next
        // call builds it anew.
        m_width = width;
        m_height = height;
    }
    AVBufferRef* buffer = av_buffer_pool_get(m_pool);
    if (!buffer)
        throw std::bad_alloc();
    frame->buf[0] = buffer;
    if (av_image_fill_arrays(frame->data, frame->linesize, buffer->data, AV_PIX_FMT_YUV420P, paddedWidth,
                             paddedHeight, 1) < 0)
        throw std::bad_alloc();
    frame->extended_data = frame->data;
}

AVFrame* writableOutputFrame(ff::Frame& frame, PictureBuffers& buffers, int width, int height) {
    if (!frame)
        frame = ff::makeFrame();
    if (!frame->buf[0] || frame->width != width || frame->height != height || !av_frame_is_writable(frame.get())) {
        av_frame_unref(frame.get());
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        buffers.attach(frame.get(), width, height);
    }
    // av_frame_unref resets these tags, so they are written on every call.
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    return frame.get();
}

void fillBlack(AVFrame* frame) {
    // AVFrame keeps its line sizes as int, while av_image_fill_black takes four of ptrdiff_t.
    const ptrdiff_t lines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};
    av_image_fill_black(frame->data, lines, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, frame->width, frame->height);
}

} // namespace vlm::media
