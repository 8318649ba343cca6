#include "GoProParser/TelemetryTrack.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vlm {

namespace {

uint32_t fourcc(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

constexpr uint32_t code(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

bool validTypeByte(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

uint64_t addClamped(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Reads up to size bytes at offset and returns how many arrived (fewer at the end of the file or on an error);
// pread on a file descriptor, or seek and read on a stream without one.
size_t readUpTo(std::FILE* file, int fd, uint64_t offset, uint8_t* out, size_t size) {
    if (offset > uint64_t(std::numeric_limits<off_t>::max()))
        return 0;
    if (fd < 0)
        return fseeko(file, off_t(offset), SEEK_SET) == 0 ? std::fread(out, 1, size, file) : 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, out + done, size - done, off_t(offset + done));
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        done += size_t(got);
    }
    return done;
}

bool readAt(std::FILE* file, int fd, uint64_t offset, uint8_t* out, size_t size) {
    return readUpTo(file, fd, offset, out, size) == size;
}

// The box walk. Every failure returns false; the caller then closes the source.
class Walker {
public:
    Walker(TelemetryTrackSource& s, uint32_t handler, uint32_t format) : m_s(s), m_handler(handler), m_format(format) {}

    bool walk();

private:
    enum class Step { Continue, Stop, Fail };

    // Reads exactly n bytes at the current position; a short read is a failure. Small reads are served from
    // the window, so the box tree costs a few system calls instead of a seek and a read per field.
    bool read(uint8_t* out, size_t n) {
        const uint64_t at = m_s.position;
        if (at < m_windowStart || at - m_windowStart + n > m_windowBytes) {
            if (n >= kWindowBytes) {
                if (!readAt(m_s.file, m_fd, at, out, n))
                    return false;
                m_s.position += n;
                return true;
            }
            fillWindow(at);
            if (at - m_windowStart + n > m_windowBytes)
                return false;
        }
        std::memcpy(out, m_window + (at - m_windowStart), n);
        m_s.position += n;
        return true;
    }
    // Loads the window from at (fewer bytes at the end of the file).
    void fillWindow(uint64_t at) {
        const uint64_t bytes = std::min<uint64_t>(sizeof m_window, m_s.fileSize - std::min(at, m_s.fileSize));
        m_windowStart = at;
        m_windowBytes = readUpTo(m_s.file, m_fd, at, m_window, size_t(bytes));
    }
    // read() that also counts the bytes into the box's content read so far.
    bool read(uint8_t* out, size_t n, uint64_t& used) {
        if (!read(out, n))
            return false;
        used += n;
        return true;
    }
    // The version/flags word and the entry count that open a sample table box.
    bool readEntryCount(uint32_t& count, uint64_t& used) {
        uint8_t b[8];
        if (!read(b, 8, used))
            return false;
        count = be32(b + 4);
        return true;
    }
    bool readU32(uint32_t& v) {
        uint8_t b[4];
        if (!read(b, 4))
            return false;
        v = be32(b);
        return true;
    }
    // Skips n bytes; past the end of the file the position becomes the file size without moving.
    bool skip(uint64_t n) {
        if (n == 0)
            return true;
        if (n > m_s.fileSize - std::min(m_s.position, m_s.fileSize)) {
            m_s.position = m_s.fileSize;
            return true;
        }
        m_s.position += n;
        return true;
    }

    void consume(uint64_t amount, int fromLevel);
    Step leaf(uint32_t type, uint64_t size);
    bool readStts(uint64_t size, uint64_t& used);
    bool readStsz(uint64_t size, uint64_t& used);
    bool readStsc(uint64_t size, uint64_t& used);
    bool readStco(uint64_t size, uint64_t& used);
    bool readCo64(uint64_t size, uint64_t& used);
    bool readEdts(uint64_t size, uint64_t& used);
    bool expandOffsets(const std::vector<uint64_t>& chunks);
    bool readOffsets(uint32_t count, size_t width, bool expand, uint64_t& used);

    // The window of the file the box headers and small tables are read from. It lives on the stack: a block
    // taken from the heap and given back per file can make the allocator return memory to the system and
    // fault it in again for the next file.
    static constexpr uint64_t kWindowBytes = 16 * 1024;

    TelemetryTrackSource& m_s;
    int m_fd = fileno(m_s.file);
    uint8_t m_window[kWindowBytes];
    uint64_t m_windowStart = 0;
    uint64_t m_windowBytes = 0;
    uint32_t m_handler;
    uint32_t m_format;
    uint32_t m_currentHandler = 0;
    uint64_t m_nest[21] = {};
    int m_level = 0;
};

void Walker::consume(uint64_t amount, int fromLevel) {
    for (int l = fromLevel; l >= 1; --l) {
        if (m_nest[l] == 0)
            break;
        m_nest[l] = m_nest[l] > amount ? m_nest[l] - amount : 0;
        if (m_nest[l] <= 8)
            m_nest[l] = 0;
    }
    while (m_level > 0 && m_nest[m_level] == 0)
        --m_level;
}

bool Walker::walk() {
    int boxCounter = 0;
    uint64_t bound = std::numeric_limits<uint64_t>::max();
    bool first = true;
    while (m_s.position < m_s.fileSize && m_s.position < bound) {
        uint8_t header[8];
        if (!read(header, 8))
            break; // fewer than 8 bytes left: the end of the walk, not a fault
        uint64_t size = be32(header);
        const uint32_t type = be32(header + 4);
        if (first && type != code("ftyp"))
            return false;
        first = false;
        if (header[4] != 0xA9) {
            for (int i = 4; i < 8; ++i)
                if (!validTypeByte(header[i]))
                    return false;
        }
        if (size == 1) {
            uint8_t big[8];
            if (!read(big, 8))
                return false;
            const uint64_t total = be64(big);
            if (total < 16)
                return false;
            size = total - 8;
        }
        if (size < 8 || size - 8 > m_s.fileSize - m_s.position)
            return false;
        if (m_level >= 19 || (m_level > 0 && size > m_nest[m_level]))
            break;
        const int boxLevel = m_level + 1;
        m_nest[boxLevel] = size;

        if (type == code("moov") || type == code("mdat")) {
            if (++boxCounter >= 2)
                bound = m_s.position + (size - 8);
        }
        const bool container = type == code("moov") || type == code("trak") || type == code("mdia") ||
                               type == code("minf") || type == code("dinf") || type == code("stbl") ||
                               type == code("gmin") || type == code("alis");
        if (container) {
            if (type == code("trak") && m_s.trackIndex + 1 <= 15)
                ++m_s.trackIndex;
            consume(8, boxLevel);
            if (m_nest[boxLevel] != 0)
                m_level = boxLevel;
            continue;
        }
        const Step step = leaf(type, size);
        if (step == Step::Fail)
            return false;
        consume(size, boxLevel);
        if (step == Step::Stop)
            break;
    }
    if (!m_s.hasSampleSizes || !m_s.hasSampleOffsets)
        return false;
    // Every payload index must have both a size and an offset.
    if (m_s.sampleSizes.size() != m_s.sampleCount || m_s.sampleOffsets.size() < m_s.sampleCount)
        return false;
    m_s.payloadCount = m_s.sampleCount;
    return true;
}

Walker::Step Walker::leaf(uint32_t type, uint64_t size) {
    uint64_t used = 0; // bytes of the box's content read so far
    const uint64_t content = size - 8;
    const bool metadataTrack = m_currentHandler == m_handler;
    auto fields = [&](size_t n, uint8_t* out) -> bool {
        if (used + n > content)
            return false;
        if (!read(out, n))
            return false;
        used += n;
        return true;
    };

    if (type == code("mvhd")) {
        uint8_t b[20];
        if (!fields(20, b))
            return Step::Fail;
        m_s.movieTimeScale = be32(b + 12);
    } else if (type == code("mdhd")) {
        uint8_t b[24];
        if (!fields(24, b))
            return Step::Fail;
        m_s.trackTimeScale = be32(b + 12);
        m_s.trackDuration = be32(b + 16);
        if (m_s.trackTimeScale == 0 || m_s.trackDuration == 0)
            return Step::Fail;
    } else if (type == code("hdlr")) {
        uint8_t b[12];
        if (!fields(12, b))
            return Step::Fail;
        const uint32_t handler = be32(b + 8);
        if (handler != code("url ") && handler != code("alis"))
            m_currentHandler = handler;
    } else if (type == code("edts")) {
        if (!readEdts(size, used))
            return Step::Fail;
    } else if (type == code("stsd") && metadataTrack) {
        uint8_t b[16];
        if (content >= 16) {
            if (!fields(16, b))
                return Step::Fail;
            if (be32(b + 12) != m_format)
                m_currentHandler = 0;
        }
    } else if (metadataTrack && type == code("stts")) {
        if (!readStts(size, used))
            return Step::Fail;
    } else if (metadataTrack && type == code("stsz")) {
        if (!readStsz(size, used))
            return Step::Fail;
    } else if (metadataTrack && type == code("stsc")) {
        if (!readStsc(size, used))
            return Step::Fail;
    } else if (metadataTrack && type == code("stco")) {
        if (!readStco(size, used))
            return Step::Fail;
    } else if (metadataTrack && type == code("co64")) {
        if (!readCo64(size, used))
            return Step::Fail;
    }
    if (!skip(content - used))
        return Step::Fail;
    return Step::Continue;
}

bool Walker::readStts(uint64_t size, uint64_t& used) {
    if (size < 16)
        return true; // too small to hold its header: skipped
    uint32_t count;
    if (!readEntryCount(count, used))
        return false;
    // The entries must lie inside the box.
    if (size / 8 < count || 16 + uint64_t(count) * 8 > size)
        return true;
    m_s.metadataTimeScale = m_s.trackTimeScale;
    if (m_s.metadataTimeScale == 0)
        return false;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t e[8];
        if (!read(e, 8, used))
            return false;
        const uint32_t n = be32(e), d = be32(e + 4);
        m_s.duration += double(n) * double(d) / m_s.metadataTimeScale;
        total += n;
        if ((n >= 2 || count == 1 || m_s.payloadDuration == 0) && total > 0)
            m_s.payloadDuration = m_s.duration * m_s.metadataTimeScale / double(total);
    }
    return true;
}

bool Walker::readStsz(uint64_t size, uint64_t& used) {
    if (size < 20)
        return true;
    uint8_t b[12];
    if (!read(b, 12, used))
        return false;
    const uint32_t fixed = be32(b + 4);
    const uint32_t count = be32(b + 8);
    if (!(size >= 4 * uint64_t(count) + 20 || (size == 20 && fixed != 0)))
        return true;
    m_s.sampleSizes.clear();
    m_s.hasSampleSizes = false;
    if (count == 0 || count > kTelemetryTableLimit)
        return false;
    m_s.sampleCount = count;
    if (fixed != 0) {
        m_s.sampleSizes.assign(count, fixed);
    } else {
        std::vector<uint8_t> raw(size_t(count) * 4);
        if (!read(raw.data(), raw.size(), used))
            return false;
        m_s.sampleSizes.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            m_s.sampleSizes[i] = be32(raw.data() + 4 * size_t(i));
    }
    m_s.hasSampleSizes = true;
    return true;
}

bool Walker::readStsc(uint64_t size, uint64_t& used) {
    if (size < 16)
        return true;
    uint32_t count;
    if (!readEntryCount(count, used))
        return false;
    if (size / 12 < count)
        return true;
    m_s.chunkMapCount = count;
    m_s.chunkMap.clear();
    // The entries must lie inside the box, beyond what "size above 12 per entry" promises.
    if (count == 0 || size <= 12 * uint64_t(count) || 16 + 12 * uint64_t(count) > size) {
        m_s.chunkMapCount = 0;
        return false;
    }
    std::vector<uint8_t> raw(size_t(count) * 12);
    if (!read(raw.data(), raw.size(), used))
        return false;
    m_s.chunkMap.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = raw.data() + 12 * size_t(i);
        m_s.chunkMap[i] = {be32(e), be32(e + 4), be32(e + 8)};
    }
    return true;
}

// Every entry of the chunk map counts: writers that interleave tracks (FFmpeg among them) change the
// number of payloads per chunk along the file, and taking the first entry for all would point into the
// other tracks' data.
bool Walker::expandOffsets(const std::vector<uint64_t>& chunks) {
    if (chunks.empty() || m_s.chunkMap.empty() || m_s.sampleSizes.size() < m_s.sampleCount)
        return false;
    std::vector<uint64_t> offsets(m_s.sampleCount);
    uint32_t k = 0;
    const auto& map = m_s.chunkMap;
    for (size_t i = 0; i < map.size() && k < m_s.sampleCount; ++i) {
        const uint64_t first = map[i].firstChunk;
        if (first == 0)
            return false;
        uint64_t last = i + 1 < map.size() ? uint64_t(map[i + 1].firstChunk) : chunks.size() + 1;
        last = std::min<uint64_t>(last == 0 ? 0 : last - 1, chunks.size());
        for (uint64_t chunk = first; chunk <= last && k < m_s.sampleCount; ++chunk) {
            uint64_t offset = chunks[chunk - 1];
            for (uint32_t j = 0; j < map[i].samplesPerChunk && k < m_s.sampleCount; ++j) {
                offsets[k] = offset;
                offset = addClamped(offset, m_s.sampleSizes[k]);
                ++k;
            }
        }
    }
    // Payloads the map leaves without a chunk follow the one before them.
    if (k == 0)
        offsets[k++] = chunks[0];
    for (; k < m_s.sampleCount; ++k)
        offsets[k] = addClamped(offsets[k - 1], m_s.sampleSizes[k - 1]);
    m_s.sampleOffsets = std::move(offsets);
    m_s.hasSampleOffsets = true;
    m_s.chunkMap.clear();
    m_s.chunkMapCount = 0;
    return true;
}

bool Walker::readStco(uint64_t size, uint64_t& used) {
    if (size < 16)
        return true;
    uint32_t c;
    if (!readEntryCount(c, used))
        return false;
    if ((size - 16) / 4 < c)
        return true;
    m_s.chunkCount = c;
    m_s.sampleOffsets.clear();
    m_s.hasSampleOffsets = false;
    if (c == 0 || c > kTelemetryTableLimit || size <= 4 * uint64_t(c))
        return false;
    const bool expand = !m_s.chunkMap.empty() && m_s.sampleCount != 0 && c != m_s.sampleCount;
    if (!expand && (m_s.sampleCount == 0 || !m_s.hasSampleSizes))
        return false;
    return readOffsets(c, 4, expand, used);
}

bool Walker::readCo64(uint64_t size, uint64_t& used) {
    if (size < 16)
        return true;
    uint32_t c;
    if (!readEntryCount(c, used))
        return false;
    if (c == 0)
        return false;
    if (c > kTelemetryTableLimit || (size - 16) / 8 < c)
        return true;
    m_s.chunkCount = c;
    m_s.sampleOffsets.clear();
    m_s.hasSampleOffsets = false;
    const bool expand = !m_s.chunkMap.empty() && c != m_s.sampleCount;
    if (expand && (m_s.sampleCount == 0 || !m_s.hasSampleSizes || size <= 8 * uint64_t(c)))
        return false;
    if (!expand && (m_s.sampleCount == 0 || !m_s.hasSampleSizes || size <= 8 * uint64_t(c)))
        return true; // skipped, no offset table
    return readOffsets(c, 8, expand, used);
}

// The chunk offset table of stco (width 4) or co64 (width 8); expanded to payload offsets when the chunk
// map says chunks hold more than one payload.
bool Walker::readOffsets(uint32_t count, size_t width, bool expand, uint64_t& used) {
    std::vector<uint8_t> raw(size_t(count) * width);
    if (!read(raw.data(), raw.size(), used))
        return false;
    std::vector<uint64_t> chunks(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = raw.data() + width * size_t(i);
        chunks[i] = width == 8 ? be64(e) : be32(e);
    }
    if (expand)
        return expandOffsets(chunks);
    m_s.sampleOffsets = std::move(chunks);
    m_s.hasSampleOffsets = true;
    return true;
}

bool Walker::readEdts(uint64_t size, uint64_t& used) {
    const uint64_t content = size - 8;
    if (content < 16)
        return true;
    uint8_t b[16];
    if (!read(b, 16, used))
        return false;
    if (be32(b + 4) != code("elst") || be32(b + 8) != 0)
        return true;
    const uint32_t e = be32(b + 12);
    const bool fits = 16 + 12 * uint64_t(e) <= content;
    const uint32_t index = std::min<uint32_t>(m_s.trackIndex, 15);
    if (size / 12 >= e && m_s.trackTimeScale != 0 && fits) {
        int64_t offset = m_s.trackEditOffsets[index];
        for (uint32_t i = 0; i < e; ++i) {
            uint8_t entry[12];
            if (!read(entry, 12, used))
                return false;
            const uint32_t segment = be32(entry), mediaTime = be32(entry + 4);
            if (mediaTime == 0xFFFFFFFFu)
                offset += segment;
            else if (i == 0)
                offset -= int64_t(double(m_s.movieTimeScale) * (double(mediaTime) / m_s.trackTimeScale));
            offset = std::clamp<int64_t>(offset, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max());
        }
        m_s.trackEditOffsets[index] = int32_t(offset);
        if (m_currentHandler == m_handler)
            m_s.metadataEditOffset = m_s.trackEditOffsets[index];
    }
    return true;
}

} // namespace

TelemetryTrackSource* TelemetryTrackOpenStream(std::FILE* file, uint64_t fileSize, const char* handlerType,
                                               const char* sampleFormat, bool takeOwnership) {
    if (!file || !handlerType || !sampleFormat || std::strlen(handlerType) < 4 || std::strlen(sampleFormat) < 4) {
        if (file && takeOwnership)
            std::fclose(file);
        return nullptr;
    }
    auto* source = new TelemetryTrackSource;
    source->file = file;
    source->ownsFile = takeOwnership;
    source->fileSize = fileSize;
    // A stream without a descriptor is read through seeks, so it must be able to seek.
    if (fileSize <= 63 || (fileno(file) < 0 && std::fseek(file, 0, SEEK_SET) != 0)) {
        TelemetryTrackClose(source);
        return nullptr;
    }
    Walker walker(*source, fourcc(handlerType), fourcc(sampleFormat));
    if (!walker.walk()) {
        TelemetryTrackClose(source);
        return nullptr;
    }
    return source;
}

TelemetryTrackSource* TelemetryTrackOpen(const char* path, const char* handlerType, const char* sampleFormat,
                                         uint32_t flags) {
    if (!path)
        return nullptr;
    std::FILE* file = std::fopen(path, (flags & 1) ? "rb+" : "rb");
    if (!file)
        return nullptr;
    // The size of what was opened, not a second look-up of the path.
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 63) {
        std::fclose(file);
        return nullptr;
    }
    return TelemetryTrackOpenStream(file, uint64_t(info.st_size), handlerType, sampleFormat, true);
}

uint32_t TelemetryTrackPayloadCount(const TelemetryTrackSource* source) { return source ? source->payloadCount : 0; }

uint32_t TelemetryTrackPayloadSize(const TelemetryTrackSource* source, uint32_t index) {
    if (!source || !source->hasSampleSizes || index >= source->sampleCount || index >= source->sampleSizes.size())
        return 0;
    return source->sampleSizes[index] & ~3u;
}

PayloadBuffer* PayloadBufferReserve(TelemetryTrackSource* source, PayloadBuffer* buffer, uint32_t size) {
    // No payload is larger than its file: a size from a damaged table is refused before anything is allocated.
    if (source && size > source->fileSize) {
        delete buffer;
        return nullptr;
    }
    if (!buffer)
        buffer = new PayloadBuffer;
    if (buffer->capacity >= size && !buffer->words.empty())
        return buffer;
    try {
        const uint64_t capacity = uint64_t(size) + 256;
        buffer->words.assign(size_t((capacity + 3) / 4), 0);
        buffer->capacity = uint32_t(std::min<uint64_t>(capacity, std::numeric_limits<uint32_t>::max()));
    } catch (const std::bad_alloc&) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

uint32_t* TelemetryTrackReadPayload(TelemetryTrackSource* source, PayloadBuffer*& buffer, uint32_t index) {
    if (!source || !buffer || !source->file || index >= source->payloadCount ||
        index >= source->sampleOffsets.size() || index >= source->sampleSizes.size())
        return nullptr;
    const uint32_t size = source->sampleSizes[index];
    const uint64_t offset = source->sampleOffsets[index];
    if (size == 0 || offset > source->fileSize || size > source->fileSize - offset)
        return nullptr;
    buffer = PayloadBufferReserve(source, buffer, size);
    if (!buffer)
        return nullptr;
    if (offset > uint64_t(std::numeric_limits<off_t>::max()) || fseeko(source->file, off_t(offset), SEEK_SET) != 0)
        return nullptr;
    if (std::fread(buffer->bytes(), 1, size, source->file) != size)
        return nullptr; // a short read is a damaged or truncated file
    // Clear the tail so a payload whose size is not a whole number of words ends in padding.
    std::memset(buffer->bytes() + size, 0, buffer->words.size() * 4 - size);
    source->position = offset + size;
    return buffer->words.data();
}

void TelemetryPrefault(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // Small blocks come from memory the allocator has touched already: not worth a system call.
    if (bytes < 256 * 1024)
        return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (!data || last <= first)
        return;
    // Memory the allocator hands back again (a freed block of an earlier parse) is mapped already, and asking
    // for it again costs a page-table walk per page: populate only from the first page not yet there.
    uintptr_t from = last;
    unsigned char resident[1024];
    for (uintptr_t at = first; at < last && from == last;) {
        const size_t pages = std::min<size_t>(sizeof resident, (last - at) / page);
        if (mincore(reinterpret_cast<void*>(at), pages * page, resident) != 0) {
            from = at;
            break;
        }
        for (size_t k = 0; k < pages; ++k)
            if (!(resident[k] & 1)) {
                from = at + k * page;
                break;
            }
        at += pages * page;
    }
    if (from < last)
        madvise(reinterpret_cast<void*>(from), last - from, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

bool TelemetryTrackReadPayloads(TelemetryTrackSource* source, uint32_t first, uint32_t count,
                                TelemetryPayloads& payloads) {
    payloads.wordCount = 0;
    payloads.entries.clear();
    if (!source || !source->file || first > source->payloadCount || count > source->payloadCount - first)
        return false;
    // Only payloads inside the file are read; together they fit the file unless the tables overlap them.
    uint64_t totalWords = 0;
    std::vector<uint32_t> order;
    order.reserve(count);
    payloads.entries.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = first + k;
        auto& e = payloads.entries[k];
        if (i >= source->sampleOffsets.size() || i >= source->sampleSizes.size())
            continue;
        const uint32_t size = source->sampleSizes[i];
        const uint64_t offset = source->sampleOffsets[i];
        if (size == 0 || offset > source->fileSize || size > source->fileSize - offset)
            continue;
        e.word = totalWords;
        e.size = size & ~3u;
        totalWords += (uint64_t(size) + 3) / 4;
        if (totalWords * 4 > source->fileSize + 4 * uint64_t(k + 1)) {
            payloads.entries.clear();
            return false;
        }
        order.push_back(k);
    }
    // Not cleared: every payload is read over its words, and only its last word may keep padding.
    if (payloads.wordCapacity < totalWords) {
        payloads.words.reset(new (std::nothrow) uint32_t[totalWords]);
        payloads.wordCapacity = payloads.words ? size_t(totalWords) : 0;
        if (!payloads.words) {
            payloads.entries.clear();
            return false;
        }
        TelemetryPrefault(payloads.words.get(), payloads.wordCapacity * 4);
    }
    payloads.wordCount = size_t(totalWords);
    auto offsetOf = [&](uint32_t k) { return source->sampleOffsets[first + k]; };
    auto sizeOf = [&](uint32_t k) { return source->sampleSizes[first + k]; };
    for (const uint32_t k : order)
        payloads.words[payloads.entries[k].word + (sizeOf(k) - 1) / 4] = 0;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return offsetOf(a) < offsetOf(b); });
    const int fd = fileno(source->file);
    uint8_t* base = reinterpret_cast<uint8_t*>(payloads.words.get());
    // Runs of payloads in file order with gaps of at most kGap bytes are read in one preadv, the gaps into a
    // scratch buffer; anything else payload by payload.
    constexpr uint64_t kGap = 64 * 1024;
    constexpr size_t kMaxVectors = 1024;
    // The gaps' bytes are thrown away: one buffer, left uninitialized, takes them all.
    std::unique_ptr<uint8_t[]> gap;
    std::vector<iovec> vectors;
    size_t k = 0;
    while (k < order.size()) {
        const uint64_t runStart = offsetOf(order[k]);
        uint64_t runEnd = runStart;
        size_t last = k;
        vectors.clear();
        for (; last < order.size() && vectors.size() + 2 <= kMaxVectors && fd >= 0; ++last) {
            const uint32_t i = order[last];
            const uint64_t offset = offsetOf(i);
            if (offset < runEnd || offset - runEnd > kGap)
                break;
            if (offset > runEnd) {
                if (!gap)
                    gap.reset(new (std::nothrow) uint8_t[kGap]);
                if (!gap)
                    break; // no room for the gaps: this run payload by payload
                vectors.push_back({gap.get(), size_t(offset - runEnd)});
            }
            vectors.push_back({base + payloads.entries[i].word * 4, sizeOf(i)});
            runEnd = offset + sizeOf(i);
        }
        if (last > k + 1) {
            const ssize_t got = preadv(fd, vectors.data(), int(vectors.size()), off_t(runStart));
            if (got >= 0 && uint64_t(got) == runEnd - runStart) {
                for (size_t j = k; j < last; ++j)
                    payloads.entries[order[j]].read = true;
                k = last;
                continue;
            }
            // A short read: this run payload by payload, so only the damaged ones are lost.
        } else {
            last = k + 1;
        }
        for (; k < last; ++k) {
            const uint32_t i = order[k];
            payloads.entries[i].read = readAt(source->file, fd, offsetOf(i), base + payloads.entries[i].word * 4, sizeOf(i));
        }
    }
    return true;
}

int TelemetryTrackPayloadTime(const TelemetryTrackSource* source, uint32_t index, double* start, double* end) {
    if (!source || !source->hasSampleOffsets || source->payloadDuration == 0 || !start || !end ||
        source->metadataTimeScale == 0)
        return 1;
    const double edit =
        source->movieTimeScale ? double(source->metadataEditOffset) / double(source->movieTimeScale) : 0.0;
    const double ts = source->metadataTimeScale;
    *start = source->payloadDuration * double(index) / ts + edit;
    *end = std::min(source->payloadDuration * double(index + 1.0) / ts, source->duration) + edit;
    return 0;
}

float TelemetryTrackDuration(const TelemetryTrackSource* source) { return source ? float(source->duration) : 0.f; }

void PayloadBufferFree(TelemetryTrackSource*, PayloadBuffer* buffer) { delete buffer; }

void TelemetryTrackClose(TelemetryTrackSource* source) {
    if (!source)
        return;
    if (source->file && source->ownsFile)
        std::fclose(source->file);
    delete source;
}

} // namespace vlm
