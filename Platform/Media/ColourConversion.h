// How libswscale should read a decoded frame's colours (its YCbCr matrix and range, from the frame's tags), and
// the BT.709 4:2:0 output pictures the compositor and the export sources draw into.
// Internal to Platform/Media.
#pragma once

#include "Platform/Media/FFmpegHandles.h"

namespace vlm::media {

// Full-range ("JPEG") frames, by tag or by pixel format.
bool isFullRange(const AVFrame* frame);
// The SWS_CS_* matrix of the frame; unlabelled pictures of 720 lines or more count as BT.709.
int swsColorspace(const AVFrame* frame);
// Sets the scaler to read `frame`'s colours and write BT.709 limited range (or full-range RGB).
void setColourConversion(SwsContext* scaler, const AVFrame* frame, bool toRgb = false);

// A scaler from `from`'s size, format and colours to the given ones, cutting each picture into slices that run
// on up to `threads` threads (0: as many as the process may use, at most 8); use it with sws_scale_frame.
ff::ScaleContext makeScaler(const AVFrame* from, int width, int height, AVPixelFormat to, int flags, int threads = 0);

// Buffers of 4:2:0 output pictures, handed out again once nothing holds them: a picture passed on by reference
// (to a read-ahead queue, to the encoder) costs neither a copy nor a fresh frame-sized allocation per frame.
class PictureBuffers {
public:
    PictureBuffers() = default;
    ~PictureBuffers();
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;

    // Gives the unreferenced `frame` a buffer for a YUV420P picture of the size (rows padded for SIMD).
    void attach(AVFrame* frame, int width, int height);

private:
    AVBufferPool* m_pool = nullptr;
    int m_width = 0, m_height = 0;
};

// `frame` as a writable BT.709 limited 4:2:0 picture of the size, its buffer from `buffers`. A buffer someone
// else still holds is swapped for another without copying it, so callers must draw the whole picture again.
AVFrame* writableOutputFrame(ff::Frame& frame, PictureBuffers& buffers, int width, int height);
// Black in limited range over the whole picture.
void fillBlack(AVFrame* frame);

} // namespace vlm::media
