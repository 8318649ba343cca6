/*
 * Finds the tracks of an MP4 file and works out the byte range of each of their samples, without
 * reading the samples themselves. Construction does all the work: load walks the top-level boxes,
 * takes the duration from the movie header, and parseTrak combines each track's size, offset and
 * chunk tables into ranges. track() then looks a track up by its format code. A malformed box
 * header quietly ends the walk it is in, while a bad sample table throws Mp4Error and fails the
 * whole file.
 */
#include "DJIParser/Mp4Reader.h"

#include <algorithm>
#include <limits>
#include <new>

namespace vlm {

namespace {

// More samples than any real track holds (46 hours at 60 per second): a hostile table, not a clip.
constexpr size_t kMaxSamples = 10'000'000;

// One run of chunks holding the same number of samples. Chunks count from 1, and the run lasts
// until the chunk before the next entry's firstChunk.
struct StsEntry {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
};

// Gathered from the boxes of one sample table. They may come in any order, so nothing is combined
// until all have been visited.
struct SampleTable {
    std::optional<std::string> format;
    // Sizes as a table, or sizeCount copies of fixedSize (kept as a count: the count may be large).
    std::vector<int64_t> sizes;
    int64_t fixedSize = 0;
    uint64_t sizeCount = 0;
    std::vector<uint64_t> chunkOffsets;
    // A fixedSize of 0 means the sizes are in the table; `i` must be below sizeCount.
    int64_t sizeAt(size_t i) const { return fixedSize ? fixedSize : sizes[i]; }
    std::vector<StsEntry> entries;
};

} // namespace

// m_source is set from m_memory, so the class has to declare m_memory first. The bytes are not
// copied and must outlive the reader's construction.
Mp4Reader::Mp4Reader(std::span<const uint8_t> data)
    : m_memory(std::make_unique<MemoryBytes>(data)), m_source(m_memory.get()) {
    load();
}

Mp4Reader::Mp4Reader(const ByteSource& source) : m_source(&source) { load(); }

void Mp4Reader::load() {
    try {
        parseBoxes();
    } catch (const std::bad_alloc&) {
        throw Mp4Error();
    }
    if (!m_isMp4)
        throw Mp4Error();
}

// MP4 numbers are big-endian: 00 00 01 00 reads as 256. Gives nullopt where the four bytes are not
// all there.
std::optional<uint32_t> Mp4Reader::readUInt32(int64_t at) const {
    uint8_t p[4];
    if (at < 0 || !m_source->read(uint64_t(at), 4, p))
        return std::nullopt;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::optional<uint64_t> Mp4Reader::readUInt64(int64_t at) const {
    const auto hi = readUInt32(at);
    const auto lo = readUInt32(at + 4);
    if (!hi || !lo || at > std::numeric_limits<int64_t>::max() - 8)
        return std::nullopt;
    return (uint64_t(*hi) << 32) | *lo;
}

std::optional<std::string> Mp4Reader::readFourCC(int64_t at) const {
    uint8_t bytes[4];
    if (at < 0 || !m_source->read(uint64_t(at), 4, bytes))
        return std::nullopt;
    std::string s;
    for (const uint8_t c : bytes) {
        // ISO-8859-1: one character per byte.
        if (c < 0x80) {
            s += char(c);
        } else {
            // Bytes from 0x80 up take two bytes in UTF-8: 0xA9 becomes C2 A9. The string can
            // therefore be longer than four bytes.
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Calls `visit` with the type, content start and end of each box between `pos` and `end`. Boxes
// visited before a malformed one keep their effect. Each step moves on by at least 8 bytes, so the
// loop ends.
template <class F>
void Mp4Reader::walk(int64_t pos, int64_t end, F&& visit) const {
    for (;;) {
        if (end - pos < 8)
            return;
        const auto size = readUInt32(pos);
        const auto type = readFourCC(pos + 4);
        if (!size || !type)
            return;
        int64_t boxSize, content;
        // Size 0 means the box runs to the end of the enclosing range.
        if (*size == 0) {
            boxSize = end - pos;
            if (boxSize < 8)
                return;
            // Size 1 means the real size follows the type as 64 bits, making the header 16 bytes
            // long. A smaller size could not cover that header, and one of 2^63 or more does not
            // fit int64_t.
            content = pos + 8;
        } else if (*size == 1) {
            const auto big = readUInt64(pos + 8);
            if (!big || *big < 16 || *big >= (uint64_t(1) << 63))
                return;
            boxSize = int64_t(*big);
            content = pos + 16;
        } else {
            if (*size < 8)
                return;
            boxSize = *size;
            content = pos + 8;
        }
        // Compared as a difference, because pos + boxSize could overflow with a 64-bit size.
        if (end - pos < boxSize)
            return;
        visit(*type, content, pos + boxSize);
        pos += boxSize;
    }
}

void Mp4Reader::parseBoxes() {
    static const std::string_view known[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "moof"};
    walk(0, int64_t(m_source->size()), [this](const std::string& type, int64_t content, int64_t end) {
        // One known top-level type is enough to accept the file as an MP4.
        if (std::find(std::begin(known), std::end(known), type) != std::end(known))
            m_isMp4 = true;
        if (type != "moov")
            return;
        walk(content, end, [this](const std::string& child, int64_t c, int64_t e) {
            if (child == "mvhd")
                parseMvhd(c);
            else if (child == "trak")
                parseTrak(c, e);
        });
    });
}

// The top byte of the first word is the version. Version 1 has 64-bit times, which moves the time
// scale from offset 12 to 20 and the length from 16 to 24. A length of 90,000 at a scale of 30,000
// gives 3 s. A missing or zero scale leaves the duration unset.
void Mp4Reader::parseMvhd(int64_t c) {
    const auto head = readUInt32(c);
    if (!head)
        return;
    std::optional<uint32_t> scale;
    std::optional<double> length;
    if ((*head >> 24) == 1) {
        scale = readUInt32(c + 20);
        if (const auto d = readUInt64(c + 24))
            length = double(*d);
    } else {
        scale = readUInt32(c + 12);
        if (const auto d = readUInt32(c + 16))
            length = double(*d);
    }
    if (!scale || !length || *scale == 0)
        return;
    m_duration = *length / double(*scale);
}

void Mp4Reader::parseTrak(int64_t from, int64_t to) {
    // Only the place of the sample table is noted here; if there are several, the last one counts.
    std::optional<std::pair<int64_t, int64_t>> stbl;
    walk(from, to, [&](const std::string& type, int64_t c, int64_t e) {
        if (type != "mdia")
            return;
        walk(c, e, [&](const std::string& t2, int64_t c2, int64_t e2) {
            if (t2 != "minf")
                return;
            walk(c2, e2, [&](const std::string& t3, int64_t c3, int64_t e3) {
                if (t3 == "stbl")
                    stbl = std::pair{c3, e3};
            });
        });
    });
    if (!stbl)
        return;

    SampleTable t;
    const int64_t dataSize = int64_t(m_source->size());
    walk(stbl->first, stbl->second, [&](const std::string& type, int64_t c, int64_t e) {
        if (type == "stsd") {
            // Skips version, entry count and the first entry's size, 4 bytes each, to reach its
            // format code. Further entries are not looked at.
            t.format = readFourCC(c + 12);
        } else if (type == "stsz") {
            const auto defaultSize = readUInt32(c + 4);
            const auto count = readUInt32(c + 8);
            if (!defaultSize || !count)
                throw Mp4Error();
            // One size for all samples, so no table bounds the count. Samples of at least one byte
            // cannot outnumber the file's bytes: a count of 1,001 in a 1,000-byte file throws.
            if (*defaultSize != 0) {
                if (int64_t(*count) > dataSize)
                    throw Mp4Error();
                t.sizes.clear();
                t.fixedSize = *defaultSize;
                t.sizeCount = *count;
            } else {
                // The cap first: the table is sized from the count.
                if (*count > kMaxSamples || e - (c + 12) < 4 * int64_t(*count))
                    throw Mp4Error();
                std::vector<int64_t> sizes(*count);
                for (uint32_t i = 0; i < *count; ++i) {
                    const auto s = readUInt32(c + 12 + 4 * int64_t(i));
                    if (!s)
                        throw Mp4Error();
                    sizes[i] = *s;
                }
                t.sizes = std::move(sizes);
                t.fixedSize = 0;
                t.sizeCount = *count;
            }
        } else if (type == "stco" || type == "co64") {
            const auto count = readUInt32(c + 4);
            if (!count)
                throw Mp4Error();
            const int64_t width = type == "stco" ? 4 : 8;
            // No track places more samples than the cap, so it bounds the chunks too.
            if (*count > kMaxSamples || e - (c + 8) < width * int64_t(*count))
                throw Mp4Error();
            std::vector<uint64_t> offsets(*count);
            for (uint32_t i = 0; i < *count; ++i) {
                const int64_t at = c + 8 + width * int64_t(i);
                // An empty readUInt32 result stays empty when converted to the wider optional, so
                // one check serves both widths.
                const auto o = width == 4 ? std::optional<uint64_t>(readUInt32(at)) : readUInt64(at);
                // Offsets are handled as int64_t further down, so larger ones are refused here.
                if (!o || *o >= (uint64_t(1) << 63))
                    throw Mp4Error();
                offsets[i] = *o;
            }
            t.chunkOffsets = std::move(offsets);
        } else if (type == "stsc") {
            const auto count = readUInt32(c + 4);
            if (!count)
                throw Mp4Error();
            if (*count > kMaxSamples || e - (c + 8) < 12 * int64_t(*count))
                throw Mp4Error();
            t.entries.reserve(*count);
            for (uint32_t i = 0; i < *count; ++i) {
                // Each entry is 12 bytes; its third word is not read.
                const int64_t at = c + 8 + 12 * int64_t(i);
                const auto first = readUInt32(at);
                const auto perChunk = readUInt32(at + 4);
                if (!first || !perChunk)
                    throw Mp4Error();
                t.entries.push_back({*first, *perChunk});
            }
        }
    });
    // A track lacking one of the tables is left out without an error, and the other tracks still
    // count.
    if (!t.format || t.sizeCount == 0 || t.chunkOffsets.empty() || t.entries.empty())
        return;

    // Every entry is checked before any sample is placed, so a run that stops early for lack of sample
    // sizes still fails on a bad entry further on.
    const int64_t chunks = int64_t(t.chunkOffsets.size());
    std::vector<int64_t> lastChunks(t.entries.size());
    for (size_t i = 0; i < t.entries.size(); ++i) {
        const int64_t f = t.entries[i].firstChunk;
        // With 8 chunks and entries starting at 1 and 5, the runs end at chunks 4 and 8.
        const int64_t l = i + 1 < t.entries.size() ? int64_t(t.entries[i + 1].firstChunk) - 1 : chunks;
        if (f < 1 || l > chunks)
            throw Mp4Error();
        lastChunks[i] = l;
    }
    Track track;
    // A fixed-size count can be as large as the file's size in bytes, so the space reserved up
    // front is limited and the vector grows if needed.
    track.sampleRanges.reserve(size_t(std::min<uint64_t>(t.sizeCount, 1u << 20)));
    size_t sample = 0;
    // Samples lie back to back within a chunk. With chunks at 100 and 500, two samples each and
    // sizes 10, 20 and 30, the ranges are 100 to 110, 110 to 130 and 500 to 530. Placing stops
    // when either the sizes or the chunks run out.
    for (size_t i = 0; i < t.entries.size() && sample < t.sizeCount; ++i) {
        const int64_t f = t.entries[i].firstChunk;
        const int64_t n = t.entries[i].samplesPerChunk;
        if (n == 0)
            continue;
        // An entry whose successor does not start later still covers its own first chunk, hence
        // the max. That chunk may lie past the last one, which the check below skips.
        for (int64_t k = f; k <= std::max(f, lastChunks[i]) && sample < t.sizeCount; ++k) {
            if (k > chunks)
                continue;
            int64_t o = int64_t(t.chunkOffsets[size_t(k - 1)]);
            for (int64_t j = 0; j < n && sample < t.sizeCount; ++j) {
                const int64_t s = t.sizeAt(sample);
                // `o` is compared with dataSize first, so the subtraction cannot go negative.
                if (o < 0 || s < 0 || o > dataSize || dataSize - o < s)
                    throw Mp4Error();
                // The cap on the size table does not cover fixed-size samples, so it is applied
                // again while placing.
                if (track.sampleRanges.size() >= kMaxSamples)
                    throw Mp4Error();
                track.sampleRanges.emplace_back(o, o + s);
                o += s;
                ++sample;
            }
        }
    }
    m_tracks.emplace_back(*t.format, std::move(track));
}

// Gives the first track in file order with this format, or nullptr. The pointer leads into
// m_tracks, so it is good only while the reader lives.
const Mp4Reader::Track* Mp4Reader::track(std::string_view format) const {
    for (const auto& [f, t] : m_tracks)
        if (f == format)
            return &t;
    return nullptr;
}

} // namespace vlm
