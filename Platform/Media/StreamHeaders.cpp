/*
 * Reads H.264 and HEVC sequence parameter sets out of a track's extradata, and from them fills in
 * the stream fields of an MP4-family input that would otherwise need a probe of its packets. A raw
 * parameter set is cut out of the configuration record, stripped of its escape bytes and walked
 * bit by bit with BitReader, whose failure flag stays set, so a parser can read on and check it
 * once at the end. completeFromHeader picks the H.264 or HEVC route per video track and writes to
 * the input after every track has passed. The syntax has no field offsets, so each skipped field
 * must be consumed at its exact length, or everything after it is misread.
 */
#include "Platform/Media/StreamHeaders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string_view>

namespace vlm::media {

// Takes bits from the highest of each byte down: position 10 is byte 1, shifted right by 5. Past
// the end it sets the failure flag and gives 0 without moving, so a 0 alone doesn't tell a read
// value from a failed one.
uint32_t BitReader::bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (position >= data.size() * 8) {
            failed = true;
            return 0;
        }
        v = (v << 1) | ((data[position / 8] >> (7 - position % 8)) & 1);
        ++position;
    }
    return v;
}

// Counts zeros up to the first 1, then reads that many bits more: 00101 has two zeros, so the
// value is 3 + 1 = 4. A failed read also looks like a zero bit, which is why the loop tests the
// flag each time round; a 32nd zero fails too, as the value would no longer fit 32 bits.
uint32_t BitReader::golomb() {
    int zeros = 0;
    while (!failed && bits(1) == 0)
        if (++zeros > 31)
            failed = true;
    if (failed)
        return 0;
    // At most 2^32 - 2 with 31 zeros.
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + bits(zeros));
}

// Gives 0 on any failure, also one from an earlier read, so a caller may use the result as a loop
// count or an enum before it checks the flag.
uint32_t BitReader::golomb(uint32_t most) {
    const uint32_t value = golomb();
    if (value > most)
        failed = true;
    return failed ? 0 : value;
}

// Codes 1, 2, 3, 4 give 1, -1, 2, -2. The 64-bit type keeps code + 1 from overflowing at the
// largest code.
int64_t BitReader::signedGolomb() {
    const int64_t code = golomb();
    return code % 2 ? (code + 1) / 2 : -(code / 2);
}

int64_t BitReader::signedGolomb(int64_t least, int64_t most) {
    const int64_t value = signedGolomb();
    if (value < least || value > most)
        failed = true;
    return failed ? 0 : value;
}

// Drops the 3 that an encoder puts after two zero bytes to keep start codes out of the payload: 00
// 00 03 01 becomes 00 00 01. The test looks at the source bytes, not the output, and starts two
// bytes past the header so that header bytes never count as those zeros.
std::vector<uint8_t> rbspOf(const uint8_t* nal, size_t size, size_t headerBytes) {
    std::vector<uint8_t> rbsp;
    rbsp.reserve(size);
    for (size_t i = headerBytes; i < size; ++i) {
        if (i >= headerBytes + 2 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0)
            continue;
        rbsp.push_back(nal[i]);
    }
    return rbsp;
}

// The set comes back with its NAL header and escape bytes still in place; empty means the record
// holds none, is cut short or belongs to another codec. A negative extradata size counts as 0, so
// the length checks then stop any read of the pointer.
std::vector<uint8_t> firstSequenceParameterSet(const AVCodecParameters* codec) {
    const uint8_t* extra = codec->extradata;
    const size_t size = codec->extradata_size > 0 ? static_cast<size_t>(codec->extradata_size) : 0;
    // An avcC record of version 1: the low five bits of byte 5 count the sequence sets, bytes 6
    // and 7 hold the first one's length, and its data starts at byte 8. With 00 19 there the set
    // has 25 bytes and the record needs at least 33.
    if (codec->codec_id == AV_CODEC_ID_H264 && size >= 8 && extra[0] == 1 && (extra[5] & 0x1f) > 0) {
        const size_t length = (static_cast<size_t>(extra[6]) << 8) | extra[7];
        if (8 + length <= size && length > 0)
            return {extra + 8, extra + 8 + length};
        return {};
    }
    if (codec->codec_id != AV_CODEC_ID_HEVC || size < 23 || extra[0] != 1)
        return {};
    // In hvcC the arrays follow a 23-byte head whose last byte counts them. Each has a type byte
    // and a two-byte count, then units that each carry a two-byte length.
    size_t at = 23;
    for (int array = 0, arrays = extra[22]; array < arrays && at + 3 <= size; ++array) {
        const int type = extra[at] & 0x3f;
        const int count = (extra[at + 1] << 8) | extra[at + 2];
        at += 3;
        for (int n = 0; n < count && at + 2 <= size; ++n) {
            const size_t length = (static_cast<size_t>(extra[at]) << 8) | extra[at + 1];
            at += 2;
            if (at + length > size)
                return {};
            // Type 33 is the HEVC sequence parameter set. Units of other types are stepped over by
            // their length, and one of 2 bytes or less would be nothing but its header.
            if (type == 33 && length > 2)
                return {extra + at, extra + at + length};
            at += length;
        }
    }
    return {};
}

namespace {

// Bounds of the H.264 sequence parameter fields the reader passes (the syntax's own ranges).
constexpr uint32_t maxAvcParameterSetId = 31;
constexpr uint32_t maxChromaFormat = 3;
// Depths are coded less 8, so 6 allows up to 14 bits.
constexpr uint32_t maxAvcBitDepthLess8 = 6;
constexpr int64_t minScalingStep = -128, maxScalingStep = 127;
constexpr uint32_t maxLog2CountLess4 = 12; // frame number and picture order count bits, less 4
constexpr uint32_t maxOrderCountType = 2;
constexpr uint32_t maxOrderCountCycle = 255;
constexpr uint32_t maxDpbFrames = 16;
constexpr uint32_t maxChromaLocation = 5;
constexpr uint32_t maxCpbCountLess1 = 31;
constexpr uint32_t maxRestrictionDenominator = 16;
constexpr uint32_t maxLog2MotionLength = 16;

// The number of codes in a list depends on their values, so it has to be decoded to be passed.
// Once next becomes 0 no further code is read: a first step of -8 gives (8 - 8 + 256) % 256 = 0,
// and the list ends after one code. Adding 256 keeps the remainder from going negative.
void skipScalingList(BitReader& r, int size) {
    int64_t last = 8, next = 8;
    for (int j = 0; j < size && !r.bad(); ++j) {
        if (next != 0)
            next = (last + r.signedGolomb(minScalingStep, maxScalingStep) + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// The count is coded less one, so the loop runs 1 to 32 times over two codes and a flag each. The
// fixed-length fields before and after it are passed whole.
void skipHypotheticalDecoder(BitReader& r) {
    const uint32_t counts = r.golomb(maxCpbCountLess1) + 1;
    r.skip(8);
    for (uint32_t i = 0; i < counts && !r.bad(); ++i) {
        r.golomb();
        r.golomb();
        r.skip(1);
    }
    r.skip(20);
}

// These profiles carry chroma format, bit depth and scaling lists right after the set's id. Taking
// a profile for the wrong kind shifts every later field.
bool hasChromaFields(uint32_t profile) {
    static constexpr std::array<uint32_t, 13> profiles{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}

} // namespace

// Gives nothing for a unit that isn't of type 7 (0x67 & 0x1f = 7), is too short or fails to parse.
// Range and reorder depth are assigned where the stream states them, so callers can tell "not
// stated" from a value.
std::optional<AvcSequence> readAvcSequence(const std::vector<uint8_t>& nal) {
    if (nal.size() < 4 || (nal[0] & 0x1f) != 7)
        return std::nullopt;
    BitReader r(rbspOf(nal.data(), nal.size(), 1));
    AvcSequence sequence;
    const uint32_t profile = r.bits(8);
    r.skip(16); // constraint flags, level
    r.golomb(maxAvcParameterSetId);
    if (hasChromaFields(profile)) {
        sequence.chromaFormat = static_cast<int>(r.golomb(maxChromaFormat));
        if (sequence.chromaFormat == 3)
            r.skip(1); // separate colour planes
        sequence.bitDepth = 8 + static_cast<int>(r.golomb(maxAvcBitDepthLess8));
        r.golomb(maxAvcBitDepthLess8); // chroma
        r.skip(1);                     // lossless bypass
        if (r.bits(1))
            for (int i = 0; i < (sequence.chromaFormat != 3 ? 8 : 12) && !r.bad(); ++i)
                if (r.bits(1))
                    skipScalingList(r, i < 6 ? 16 : 64);
    }
    r.golomb(maxLog2CountLess4); // frame number bits
    const uint32_t orderCountType = r.golomb(maxOrderCountType);
    if (orderCountType == 0) {
        r.golomb(maxLog2CountLess4);
    } else if (orderCountType == 1) {
        r.skip(1);
        r.signedGolomb(); // every code lies within the offsets' range
        r.signedGolomb();
        const uint32_t cycle = r.golomb(maxOrderCountCycle);
        for (uint32_t i = 0; i < cycle && !r.bad(); ++i)
            r.signedGolomb();
    }
    r.golomb(maxDpbFrames); // reference frames
    r.skip(1);              // gaps allowed
    r.golomb();
    r.golomb(); // width, height in macroblocks
    if (!r.bits(1))
        r.skip(1); // field coding: adaptive frame/field
    r.skip(1);     // direct 8x8 inference
    if (r.bits(1))
        for (int i = 0; i < 4; ++i)
            r.golomb(); // cropping
    if (r.bits(1)) {
        // The eight bits are read when the flag before them is set, and 255 means an explicit
        // ratio of two 16-bit numbers follows.
        if (r.bits(1) && r.bits(8) == 255)
            r.skip(32); // sample aspect ratio
        if (r.bits(1))
            r.skip(1); // overscan
        if (r.bits(1)) {
            r.skip(3); // video format
            sequence.fullRange = r.bits(1) == 1;
            if (r.bits(1))
                r.skip(24); // primaries, transfer, matrix
        }
        if (r.bits(1)) {
            r.golomb(maxChromaLocation);
            r.golomb(maxChromaLocation);
        }
        if (r.bits(1))
            r.skip(65); // timing
        const bool networkHrd = r.bits(1);
        if (networkHrd)
            skipHypotheticalDecoder(r);
        const bool codingHrd = r.bits(1);
        if (codingHrd)
            skipHypotheticalDecoder(r);
        if (networkHrd || codingHrd)
            r.skip(1); // low delay
        r.skip(1);     // picture structure
        if (r.bits(1)) {
            r.skip(1);
            r.golomb(maxRestrictionDenominator);
            r.golomb(maxRestrictionDenominator);
            r.golomb(maxLog2MotionLength);
            r.golomb(maxLog2MotionLength);
            const uint32_t reorder = r.golomb(maxDpbFrames);
            r.golomb(maxDpbFrames); // decoded frame buffering
            sequence.reorderFrames = static_cast<int>(reorder);
        }
    }
    // The one check for all reads above: a field out of range or a set that ends early discards
    // the whole result, also values read before the failure.
    if (r.bad())
        return std::nullopt;
    return sequence;
}

// Gives 4 to 16, or 0 when the track isn't HEVC or its parameter set can't be read.
int hevcOrderCountBits(const AVCodecParameters* codec) {
    // Bounds of the HEVC sequence parameter fields passed on the way.
    constexpr uint32_t maxSubLayersLess1 = 6;
    constexpr uint32_t maxHevcParameterSetId = 15;
    constexpr uint32_t maxHevcBitDepthLess8 = 8;
    if (codec->codec_id != AV_CODEC_ID_HEVC)
        return 0;
    const std::vector<uint8_t> nal = firstSequenceParameterSet(codec);
    if (nal.size() <= 2)
        return 0;
    BitReader r(rbspOf(nal.data(), nal.size(), 2));
    r.skip(4);
    const uint32_t subLayers = r.bits(3); // less one
    if (subLayers > maxSubLayersLess1)
        return 0;
    r.skip(1);
    r.skip(88 + 8); // general profile, tier and level
    // The flags of all sub-layers come before the first sub-layer's data, so they are kept for a
    // second pass.
    std::vector<std::pair<bool, bool>> present(subLayers);
    for (auto& [profile, level] : present) {
        profile = r.bits(1);
        level = r.bits(1);
    }
    // Padding fills the flags up to eight pairs: with 2 sub-layers, 4 flag bits and 12 padding
    // bits make 16. Without sub-layers there is none.
    if (subLayers > 0)
        r.skip(2 * (8 - static_cast<int>(subLayers)));
    for (const auto& [profile, level] : present)
        r.skip((profile ? 88 : 0) + (level ? 8 : 0));
    r.golomb(maxHevcParameterSetId);
    if (r.golomb(maxChromaFormat) == 3)
        r.skip(1); // separate colour planes
    r.golomb();
    r.golomb(); // width, height
    if (r.bits(1))
        for (int i = 0; i < 4; ++i)
            r.golomb(); // conformance window
    r.golomb(maxHevcBitDepthLess8);
    r.golomb(maxHevcBitDepthLess8);
    const uint32_t bits = r.golomb(maxLog2CountLess4) + 4;
    return r.bad() ? 0 : static_cast<int>(bits);
}

namespace {

struct VideoFormat {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int delay = 0;
};

// H.264: the decoder picks its pictures' format from the sequence parameters and the stream's range; without
// a bitstream restriction it guesses the reorder delay from the first frames, which only the probe sees.
std::optional<VideoFormat> avcFormat(const AVCodecParameters* par) {
    const auto sequence = readAvcSequence(firstSequenceParameterSet(par));
    if (!sequence || !sequence->reorderFrames || sequence->chromaFormat != 1)
        return std::nullopt;
    // The range stated in the bitstream wins over the container's, which counts when the set is
    // silent.
    const bool fullRange = sequence->fullRange.value_or(par->color_range == AVCOL_RANGE_JPEG);
    if (sequence->bitDepth == 8)
        return VideoFormat{fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P, *sequence->reorderFrames};
    if (sequence->bitDepth == 10)
        return VideoFormat{AV_PIX_FMT_YUV420P10LE, *sequence->reorderFrames};
    return std::nullopt;
}

// HEVC: the decoder reads the record's parameter sets when it opens and names the format and delay they give;
// one thread, nothing decoded.
std::optional<VideoFormat> hevcFormat(const AVCodecParameters* par) {
    if (firstSequenceParameterSet(par).empty())
        return std::nullopt;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec)
        return std::nullopt;
    // avcodec_free_context wants the address of a pointer, so the deleter passes that of its own
    // parameter. Every early return below frees the decoder this way.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(avcodec_alloc_context3(codec),
                                                                      [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0)
        return std::nullopt;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0 || decoder->pix_fmt == AV_PIX_FMT_NONE)
        return std::nullopt;
    return VideoFormat{decoder->pix_fmt, decoder->has_b_frames};
}

// Uses the index the demuxer has built, so no packet is read; an empty index gives AV_NOPTS_VALUE.
int64_t firstIndexedTimestamp(AVStream* stream) {
    const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
    return first ? first->timestamp : AV_NOPTS_VALUE;
}

} // namespace

// True means each track has what it needs; false leaves the input untouched, so the caller can
// still probe it. The name is searched rather than compared because libavformat's demuxer lists
// several names in one string.
bool completeFromHeader(AVFormatContext* input) {
    if (!input || !input->iformat || std::string_view(input->iformat->name).find("mp4") == std::string_view::npos)
        return false;
    struct Completion {
        AVStream* stream;
        int64_t start;
        std::optional<VideoFormat> video;
    };
    // Results are gathered here first, since a later track may still fail and a half-completed
    // input must not result.
    std::vector<Completion> completions;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        Completion completion{stream, stream->start_time, std::nullopt};
        // A track without a start of its own starts at its first sample, as the probe finds it.
        if (completion.start == AV_NOPTS_VALUE)
            completion.start = firstIndexedTimestamp(stream);
        const bool hasDuration = stream->duration != AV_NOPTS_VALUE && stream->duration > 0;
        // Cover art is stored as a video stream but has no frame rate or duration to demand, so it
        // falls through to the last branch.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (par->width <= 0 || par->height <= 0 || stream->avg_frame_rate.num <= 0 ||
                stream->avg_frame_rate.den <= 0 || !hasDuration || completion.start == AV_NOPTS_VALUE)
                return false;
            if (par->codec_id == AV_CODEC_ID_H264)
                completion.video = avcFormat(par);
            else if (par->codec_id == AV_CODEC_ID_HEVC)
                completion.video = hevcFormat(par);
            if (!completion.video)
                return false;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 ||
                !hasDuration || completion.start == AV_NOPTS_VALUE)
                return false;
        } else if (completion.start == AV_NOPTS_VALUE) {
            completion.start = 0; // a data track without samples
        }
        completions.push_back(completion);
    }
    int64_t start = std::numeric_limits<int64_t>::max();
    for (const auto& completion : completions) {
        completion.stream->start_time = completion.start;
        if (completion.video) {
            completion.stream->codecpar->format = completion.video->format;
            completion.stream->codecpar->video_delay = completion.video->delay;
        }
        // Tracks have different time bases, so starts are compared in microseconds: 3000 at
        // 1/90000 is 33333. The earliest becomes the input's start unless it has one.
        start = std::min(start, av_rescale_q(completion.start, completion.stream->time_base, AV_TIME_BASE_Q));
    }
    if (!completions.empty() && input->start_time == AV_NOPTS_VALUE)
        input->start_time = start;
    return true;
}

} // namespace vlm::media
