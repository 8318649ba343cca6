// Test-side builder of MP4 box trees, byte by byte, for the reader's limits and damaged tables.
#pragma once

#include "GoProParser/tests/GpmfTestWriter.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vlm::test::mp4 {

using gpmf::Bytes;
using gpmf::appendBe;

using bytes::box;

// The inner call picks the imported overload that takes one body of bytes, so this does not call
// itself.
inline Bytes box(const std::string& type, std::initializer_list<Bytes> children) {
    return box(type, gpmf::concat(children));
}

inline Bytes u32s(std::initializer_list<uint64_t> values) {
    Bytes out;
    for (auto v : values)
        appendBe(out, v, 4);
    return out;
}

// The body is 12 bytes and the header 8, so an mdat written after this starts at byte 20 and its
// content at 28; tests count on those numbers.
inline Bytes ftyp() { return box("ftyp", gpmf::concat({Bytes{'m', 'p', '4', '1'}, u32s({0}), Bytes{'m', 'p', '4', '1'}})); }
inline Bytes mvhd(uint32_t timescale, uint32_t duration) {
    Bytes p = u32s({0, 0, 0, timescale, duration});
    p.resize(100, 0);
    return box("mvhd", p);
}
inline Bytes mdhd(uint32_t timescale, uint32_t duration) { return box("mdhd", u32s({0, 0, 0, timescale, duration, 0})); }
// The handler type sits at byte 8, after version and flags and a reserved word. Exactly four
// characters are copied, without a terminator.
inline Bytes hdlr(const char* handler) {
    Bytes p = u32s({0, 0});
    p.insert(p.end(), handler, handler + 4);
    p.resize(24, 0);
    return box("hdlr", p);
}
inline Bytes stsd(const char* format) {
    Bytes p = u32s({0, 1, 16});
    p.insert(p.end(), format, format + 4);
    p.resize(p.size() + 8, 0);
    return box("stsd", p);
}
inline Bytes stts(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
    Bytes p = u32s({0, entries.size()});
    for (auto [n, d] : entries)
        appendBe(p, n, 4), appendBe(p, d, 4);
    return box("stts", p);
}
// The second zero is the common size; zero means that a size per payload follows.
inline Bytes stsz(const std::vector<uint32_t>& sizes) {
    Bytes p = u32s({0, 0, sizes.size()});
    for (auto s : sizes)
        appendBe(p, s, 4);
    return box("stsz", p);
}
// A nonzero common size needs no table, so millions of payloads cost only these 12 bytes.
inline Bytes stszFixed(uint32_t size, uint32_t count) { return box("stsz", u32s({0, size, count})); }
// An entry gives the first chunk it applies to, counted from 1, the payloads per chunk and the
// description index. It holds until the next entry's first chunk.
inline Bytes stsc(std::initializer_list<std::array<uint32_t, 3>> entries) {
    Bytes p = u32s({0, entries.size()});
    for (const auto& e : entries)
        for (auto v : e)
            appendBe(p, v, 4);
    return box("stsc", p);
}
inline Bytes stco(const std::vector<uint64_t>& offsets) {
    Bytes p = u32s({0, offsets.size()});
    for (auto o : offsets)
        appendBe(p, o, 4);
    return box("stco", p);
}
inline Bytes co64(const std::vector<uint64_t>& offsets) {
    Bytes p = u32s({0, offsets.size()});
    for (auto o : offsets)
        appendBe(p, o, 8);
    return box("co64", p);
}
// A media time of 0xFFFFFFFF is -1, an empty edit that only delays the track. 0x00010000 is a rate
// of 1.0 in 16.16 fixed point.
inline Bytes elst(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
    Bytes p = u32s({0, entries.size()});
    for (auto [segment, media] : entries) {
        appendBe(p, segment, 4);
        appendBe(p, media, 4);
        appendBe(p, 0x00010000, 4);
    }
    return box("edts", {box("elst", p)});
}

inline void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A GoPro-like file: ftyp, an mdat with the payloads, then a moov whose metadata track indexes them
// (one chunk per payload, each payload lasting `delta` of `timescale`). Extra boxes go into the stbl.
struct TrackSpec {
    std::vector<Bytes> payloads;
    uint32_t timescale = 1000;
    uint32_t delta = 1001;
    const char* handler = "meta";
    const char* format = "gpmd";
    std::vector<Bytes> editList; // "edts" boxes placed in the trak before its mdia
    uint32_t movieTimescale = 600;
};

inline Bytes goProFile(const TrackSpec& spec) {
    Bytes head = ftyp();
    Bytes mdatPayload;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sizes;
    for (const auto& p : spec.payloads) {
        // Offsets count from the start of the file: 8 is the mdat header, so payloads of 40 and 44
        // bytes land at 28 and 68. The moov comes after the mdat, so its size cannot shift them.
        offsets.push_back(head.size() + 8 + mdatPayload.size());
        sizes.push_back(uint32_t(p.size()));
        mdatPayload.insert(mdatPayload.end(), p.begin(), p.end());
    }
    Bytes file = gpmf::concat({head, box("mdat", mdatPayload)});
    const uint32_t count = uint32_t(spec.payloads.size());
    Bytes trakChildren = gpmf::concat(spec.editList);
    const Bytes stbl = box("stbl", {stsd(spec.format), stts({{count, spec.delta}}), stsc({{1, 1, 1}}), stsz(sizes),
                                    stco(offsets)});
    const Bytes mdia = box("mdia", {mdhd(spec.timescale, count * spec.delta), hdlr(spec.handler),
                                    box("minf", {box("dinf", {box("dref", u32s({0, 0}))}), stbl})});
    trakChildren = gpmf::concat({trakChildren, mdia});
    // Converts the duration into movie units, rounding down: 3 * 1001 * 600 / 1000 = 1801. A zero
    // track time scale, which a test uses, would otherwise divide by zero.
    const Bytes moov = box("moov", {mvhd(spec.movieTimescale, spec.timescale ? count * spec.delta * spec.movieTimescale / spec.timescale : 0),
                                    box("trak", trakChildren)});
    return gpmf::concat({file, moov});
}

} // namespace vlm::test::mp4
