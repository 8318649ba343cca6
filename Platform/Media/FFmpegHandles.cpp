/*
 * Opens FFmpeg inputs and decoders, hands out owned frames and packets, and turns FFmpeg's codes,
 * tags and log lines into text. openInput hooks its context before any I/O: openRegularOnly does
 * the file opening, and limitReached or the caller's own callback can interrupt reading.
 * openDecoder then works on a stream of such an input. Both report failure as a code in `error`
 * with an empty handle, whereas makeFrame and makePacket throw std::bad_alloc.
 */
#include "Platform/Media/FFmpegHandles.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/RegularFile.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace vlm::ff {

void FreeOutput::operator()(AVFormatContext* context) const {
    if (!context)
        return;
    // avformat_free_context does not close pb: without this the descriptor would leak and bytes
    // still buffered would be lost.
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
        avio_closep(&context->pb);
    avformat_free_context(context);
}

Frame makeFrame() {
    Frame frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

Packet makePacket() {
    Packet packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

std::string errorText(int code) {
    // Our own code, which av_strerror has no text for.
    if (code == notRegularFile)
        return "not a regular file";
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buffer, sizeof buffer) < 0)
        std::snprintf(buffer, sizeof buffer, "error %d", code);
    return buffer;
}

namespace {
void logBridge(void* avcl, int level, const char* format, va_list args) {
    // FFmpeg's levels grow with verbosity, so this drops warnings and everything chattier, and
    // keeps errors, fatal and panic.
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty())
        VLM_LOGD("ffmpeg: " + text);
}
} // namespace

void installLogBridge() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logBridge); });
}

namespace {
// The input's opening (FFmpeg's io_open): the name is opened as a regular file only, and FFmpeg reads what was
// checked through the descriptor's own name, whatever the file's name means by then.
int openRegularOnly(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
    // The hook serves inputs only, so a request to write is refused.
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    std::error_code error;
    const auto file = openRegularFile(url, error);
    if (!file)
        return error == notRegularFileError() ? notRegularFile : AVERROR(error.value());
    // Opening this name gives FFmpeg a descriptor of its own on the same file, so `file` may close
    // on return but must stay open until avio_open2 is done.
    const std::string opened = "file:/proc/self/fd/" + std::to_string(file->fd.get());
    return avio_open2(pb, opened.c_str(), flags, &context->interrupt_callback, options);
}
} // namespace

namespace {
int limitReached(void* opaque) {
    auto* limit = static_cast<ReadLimit*>(opaque);
    // The caller's interrupt is asked first, so a cancelled read does not set `reached`.
    if (limit->chained && limit->chained->callback && limit->chained->callback(limit->chained->opaque))
        return 1;
    // pb is still null while the file is being opened. The bound is checked between reads and can
    // be overshot by one: with `most` 100000 and reads of 32768 bytes, the fourth read starts at
    // 98304 and ends at 131072, and the next is interrupted.
    if (limit->input && limit->input->pb && limit->input->pb->bytes_read >= limit->most) {
        limit->reached = true;
        return 1;
    }
    return 0;
}
} // namespace

FormatContext openInput(const std::string& path, int& error, const AVIOInterruptCB* interrupt, bool probeStreams,
                        ReadLimit* limit) {
    installLogBridge();
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        error = AVERROR(ENOMEM);
        return {};
    }
    if (limit) {
        limit->input = raw;
        // Kept as a pointer, while the branch below copies the struct: with a limit, the caller's
        // callback struct must live as long as the input.
        limit->chained = interrupt;
        raw->interrupt_callback = {limitReached, limit};
    } else if (interrupt) {
        raw->interrupt_callback = *interrupt;
    }
    raw->io_open = openRegularOnly;
    // avformat_open_input frees the context itself when it fails.
    error = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (error < 0)
        return {};
    // From here the handle closes the input, also when probing fails.
    FormatContext context(raw);
    if (!probeStreams) {
        error = 0;
        return context;
    }
    error = avformat_find_stream_info(context.get(), nullptr);
    if (error < 0)
        return {};
    // Success may be any non-negative number; callers get 0.
    error = 0;
    return context;
}

CodecContext openDecoder(const AVStream* stream, int& error, bool strict, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        error = AVERROR_DECODER_NOT_FOUND;
        return {};
    }
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context) {
        error = AVERROR(ENOMEM);
        return {};
    }
    error = avcodec_parameters_to_context(context.get(), stream->codecpar);
    if (error < 0)
        return {};
    // The codec parameters carry no time base, so the decoder learns here what unit packet
    // timestamps are in.
    context->pkt_timebase = stream->time_base;
    context->thread_count = std::max(0, threads);
    // Frame threads as well in strict mode: camera files carry one slice per picture, so slice threads alone
    // decode on one core. A frame thread's failure still comes back in order, at the frame that failed.
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Added to the decoder's default flags; like the thread settings, they must be in place before
    // avcodec_open2.
    if (strict)
        context->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    error = avcodec_open2(context.get(), codec, nullptr);
    if (error < 0)
        return {};
    error = 0;
    return context;
}

std::string fourCC(uint32_t tag) {
    if (tag == 0)
        return {};
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        // The first character is in the lowest byte: 0x31637661 gives 61 76 63 31, "avc1".
        // Unprintable bytes become '?'.
        const char c = static_cast<char>((tag >> (8 * i)) & 0xff);
        text[i] = (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

} // namespace vlm::ff
