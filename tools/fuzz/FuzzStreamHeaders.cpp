// The stream header reader on arbitrary bytes. The first byte says what the rest is: an avcC record (its first
// sequence parameter set read as the H.264 decoder's format and delay; the bytes also read as a parameter set
// of their own), an hvcC record (the picture order count bits the frame grabber takes from it), or an MP4/MOV
// file's header, opened without the stream probe and completed from the header as the media readers open files.
#include "Platform/Media/StreamHeaders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Codec {
    AVCodecParameters* par = avcodec_parameters_alloc();
    ~Codec() { avcodec_parameters_free(&par); }
};

void readRecord(AVCodecID id, const uint8_t* data, size_t size) {
    Codec codec;
    codec.par->codec_id = id;
    codec.par->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec.par->extradata)
        return;
    std::memcpy(codec.par->extradata, data, size);
    codec.par->extradata_size = static_cast<int>(size);
    if (id == AV_CODEC_ID_H264) {
        const auto sequence = vlm::media::readAvcSequence(vlm::media::firstSequenceParameterSet(codec.par));
        if (sequence && (sequence->chromaFormat < 0 || sequence->chromaFormat > 3 || sequence->bitDepth < 8 ||
                         sequence->bitDepth > 14 || (sequence->reorderFrames && *sequence->reorderFrames > 16)))
            std::abort(); // a value outside the syntax's bounds came through
        (void)vlm::media::readAvcSequence(std::vector<uint8_t>(data, data + size));
    } else {
        const int bits = vlm::media::hevcOrderCountBits(codec.par);
        if (bits != 0 && (bits < 4 || bits > 16))
            std::abort();
    }
}

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

int readMemory(void* opaque, uint8_t* buffer, int wanted) {
    auto* m = static_cast<Memory*>(opaque);
    const size_t n = std::min(static_cast<size_t>(wanted), m->size - m->at);
    if (n == 0)
        return AVERROR_EOF;
    std::memcpy(buffer, m->data + m->at, n);
    m->at += n;
    return static_cast<int>(n);
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(opaque);
    if (whence == AVSEEK_SIZE)
        return static_cast<int64_t>(m->size);
    const int64_t base = (whence & 3) == SEEK_CUR ? static_cast<int64_t>(m->at)
                         : (whence & 3) == SEEK_END ? static_cast<int64_t>(m->size)
                                                    : 0;
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(m->size))
        return AVERROR(EINVAL);
    m->at = static_cast<size_t>(to);
    return to;
}

void completeHeader(const uint8_t* data, size_t size) {
    Memory memory{data, size};
    constexpr int bufferSize = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io = avio_alloc_context(buffer, bufferSize, 0, &memory, readMemory, nullptr, seekMemory);
    if (!io) {
        av_free(buffer);
        return;
    }
    AVFormatContext* input = avformat_alloc_context();
    input->pb = io;
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&input, nullptr, av_find_input_format("mp4"), nullptr) == 0) {
        vlm::media::completeFromHeader(input);
        avformat_close_input(&input);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
    case 0: readRecord(AV_CODEC_ID_H264, data + 1, size - 1); break;
    case 1: readRecord(AV_CODEC_ID_HEVC, data + 1, size - 1); break;
    default: completeHeader(data + 1, size - 1); break;
    }
    return 0;
}
