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

// `frame` as a writable BT.709 limited 4:2:0 picture of the size, allocated on first use. A buffer the encoder
// still holds is replaced by a fresh one, so callers must draw the whole picture again.
AVFrame* writableOutputFrame(ff::Frame& frame, int width, int height);
// Black in limited range over the whole picture.
void fillBlack(AVFrame* frame);

} // namespace vlm::media
