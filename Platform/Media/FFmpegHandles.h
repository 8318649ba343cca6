// Owning handles for the FFmpeg objects the media layer uses, one alias per kind, and the few helpers every
// reader needs (error text, opening a file, opening a decoder). Nothing outside Platform/Media and the test
// fixture writer includes FFmpeg headers; everything else talks to the layer's own types.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace vlm::ff {

struct CloseInput {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// An output context also owns the file it writes (closed before the context is freed).
struct FreeOutput {
    void operator()(AVFormatContext* context) const;
};
struct FreeCodecContext {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeSws {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct FreeSwr {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using FormatContext = std::unique_ptr<AVFormatContext, CloseInput>;
using OutputContext = std::unique_ptr<AVFormatContext, FreeOutput>;
using CodecContext = std::unique_ptr<AVCodecContext, FreeCodecContext>;
using Frame = std::unique_ptr<AVFrame, FreeFrame>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;
using ScaleContext = std::unique_ptr<SwsContext, FreeSws>;
using ResampleContext = std::unique_ptr<SwrContext, FreeSwr>;

Frame makeFrame();
Packet makePacket();

// av_strerror's text for an AVERROR code.
std::string errorText(int code);

// openInput's error for a name that is no regular file (a FIFO, a device, a folder): never opened for reading.
inline constexpr int notRegularFile = FFERRTAG('N', 'R', 'E', 'G');

// Routes FFmpeg's own log lines to our log at debug level (once per process); keeps damaged-file tests quiet.
void installLogBridge();

// A bound on what an input reads, for files whose size nothing bounds: checked before every read of the file (the
// caller's interrupt still counts), the first read once `most` bytes have been read is interrupted (AVERROR_EXIT)
// with `reached` set. It must outlive the input it bounds.
struct ReadLimit {
    std::int64_t most = 0;
    bool reached = false;
    // Set by openInput.
    const AVFormatContext* input = nullptr;
    const AVIOInterruptCB* chained = nullptr;
};

// Opens and probes a file. Returns the AVERROR code through `error` and an empty handle on failure. Only a
// regular file is read: the name is opened without blocking and what was opened is checked, so a FIFO or
// device (also one renamed over the file after a check) fails with notRegularFile instead of holding the
// thread in open().
// `interrupt` (may be null) is installed before any I/O, so a reader can be cancelled while opening.
// Without `probeStreams` only the container's header is read (no frames are decoded). `limit` (may be null) bounds
// what the input reads, while it is open.
FormatContext openInput(const std::string& path, int& error, const AVIOInterruptCB* interrupt = nullptr,
                        bool probeStreams = true, ReadLimit* limit = nullptr);

// A decoder for the stream, opened with frame threads; empty with `error` set when the codec is missing or
// refuses to open. `strict` makes the decoder report bitstream damage instead of concealing it.
// `threads`: 0 lets FFmpeg use every core.
CodecContext openDecoder(const AVStream* stream, int& error, bool strict = false, int threads = 0);

// The four-character code of a stream's sample entry ("avc1", "gpmd"); empty when the file names none.
std::string fourCC(uint32_t tag);

} // namespace vlm::ff
