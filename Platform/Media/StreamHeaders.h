// What an MP4/MOV file's header says of its streams, read without decoding anything: the sequence parameters
// in a track's sample description, and the completion of an opened input from its header alone. Internal to
// Platform/Media.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <optional>
#include <vector>

namespace vlm::media {

// Bits and Exp-Golomb numbers, most significant first; reading past the end, or a number past the bound its
// field has, marks the reader bad. Numbers are unsigned or wider than their codes, so reading never overflows.
class BitReader {
public:
    explicit BitReader(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    bool bad() const { return failed; }
    uint32_t bits(int n);
    void skip(int n) { bits(n); }
    uint32_t golomb();
    uint32_t golomb(uint32_t most);
    int64_t signedGolomb();
    int64_t signedGolomb(int64_t least, int64_t most);

private:
    std::vector<uint8_t> data;
    size_t position = 0;
    bool failed = false;
};

// A NAL unit's payload without its emulation prevention bytes, past its `headerBytes` of header.
std::vector<uint8_t> rbspOf(const uint8_t* nal, size_t size, size_t headerBytes);

// The first sequence parameter set of an avcC (H.264) or hvcC (HEVC) record, as a NAL unit; empty when the
// record holds none or is not of that form.
std::vector<uint8_t> firstSequenceParameterSet(const AVCodecParameters* codec);

// What the H.264 decoder takes from the sequence parameters to choose its pictures' format and their delay.
struct AvcSequence {
    int chromaFormat = 1; // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    int bitDepth = 8;     // luma
    std::optional<bool> fullRange;    // only when the parameters carry the video signal type
    std::optional<int> reorderFrames; // only when they carry the bitstream restriction
};

// Reads an H.264 sequence parameter set NAL unit; none when it is cut short, malformed or has a field outside
// the bounds of the syntax.
std::optional<AvcSequence> readAvcSequence(const std::vector<uint8_t>& nal);

// The bits of the low part of the picture order count, from the HEVC sequence parameters of an hvcC record; 0
// when the record cannot be read or a field it passes lies outside the bounds of the syntax.
int hevcOrderCountBits(const AVCodecParameters* codec);

// Completes an input opened without the stream probe from what its MP4/MOV header gives: each video track's
// picture format and reorder delay, each track's start. False (the input untouched) when the container is of
// another kind or its header lacks something the probe would find (a codec, a size, a frame rate, a duration,
// sequence parameters that name their reorder delay): the caller then probes.
bool completeFromHeader(AVFormatContext* input);

} // namespace vlm::media
