// How libswscale should read a decoded frame's colours: its YCbCr matrix and range, from the frame's tags.
// Internal to Platform/Media (the frame grabber keeps its own copy until it moves onto this one).
#pragma once

#include "Platform/Media/FFmpegHandles.h"

namespace vlm::media {

// Full-range ("JPEG") frames, by tag or by pixel format.
bool isFullRange(const AVFrame* frame);
// The SWS_CS_* matrix of the frame; unlabelled pictures of 720 lines or more count as BT.709.
int swsColorspace(const AVFrame* frame);
// Sets the scaler to read `frame`'s colours and write BT.709 limited range (or full-range RGB).
void setColourConversion(SwsContext* scaler, const AVFrame* frame, bool toRgb = false);

} // namespace vlm::media
