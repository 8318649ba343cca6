/*
 * Locates the records at the end of a file and decodes the metadata and motion payloads. The fixed
 * tail gives the trailer size; the record list then comes from the index or, when that yields
 * nothing, from a backward walk. Payload bytes are loaded only on request through the stored
 * stream, which must still be open then. Both decoders work on bytes in memory, while the movie
 * duration is found separately by stepping through the MP4 boxes from the front.
 */
#include "Insta360Parser/Insta360Trailer.h"

#include "DJIParser/ProtoWire.h"

#include <sys/types.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace vlm {

namespace {

constexpr std::string_view kIdentifier = "8db42d694ccc418790edff439fe026bf";
// Checked before the buffer is allocated, because a record can declare a size of up to 4 GiB.
constexpr uint32_t kMaxPayload = 32u * 1024 * 1024;

// Each byte is widened before the shift, since a high top byte shifted by 24 as a plain int could
// reach the sign bit.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Reads exactly n bytes at offset; false on a failed seek or a short read.
bool readAt(std::FILE* f, uint64_t offset, void* out, size_t n) {
    if (offset > uint64_t(std::numeric_limits<off_t>::max()) || fseeko(f, off_t(offset), SEEK_SET) != 0)
        return false;
    // Zero bytes count as a full read, which lets an empty payload succeed.
    return std::fread(out, 1, n, f) == n;
}

std::optional<uint64_t> fileSize(std::FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0)
        return std::nullopt;
    const off_t size = ftello(f);
    if (size < 0)
        return std::nullopt;
    return uint64_t(size);
}

// F is the file size and T the trailer size; the caller has ensured 78 <= T <= F, so F - 78 cannot
// wrap. Each record has its 6-byte header after its payload: format, id, then a little-endian
// size. The index, if present, is the last record before the 72-byte tail and has id 0.
std::vector<Insta360Trailer::Record> recordsByIndex(std::FILE* f, uint64_t F, uint64_t T) {
    std::vector<Insta360Trailer::Record> records;
    uint8_t h[6];
    if (!readAt(f, F - 78, h, 6))
        return records;
    const uint32_t n = le32(h + 2);
    if (h[1] != 0 || n == 0 || n > 65536 || n > F - 78 || uint64_t(n) + 78 > T)
        return records;
    std::vector<uint8_t> index(n);
    if (!readAt(f, F - 78 - n, index.data(), n) || n < 10)
        return records;
    const uint64_t S = F - T;
    // An entry takes 10 bytes: id, format, payload size at 2 and payload offset at 6, counted from
    // the trailer's start. Leftover bytes that do not fill an entry are ignored.
    for (size_t off = 0; off + 10 <= n; off += 10) {
        const uint8_t* e = index.data() + off;
        const uint8_t id = e[0];
        if (id == 0)
            continue;
        const uint32_t size = le32(e + 2);
        const uint64_t payloadOffset = S + le32(e + 6);
        const uint64_t headerStart = payloadOffset + size;
        if (headerStart + 6 > F)
            continue;
        uint8_t rh[6];
        // Only an entry whose id and size are repeated by the header behind the payload is kept,
        // so one damaged entry does not spoil the others.
        if (!readAt(f, headerStart, rh, 6) || rh[1] != id || le32(rh + 2) != size)
            continue;
        records.push_back({id, e[1], payloadOffset, size});
    }
    return records;
}

// The variable a is the distance from the end of the file to the current header, starting at 72 +
// 6. If that record has 100 payload bytes, the next header lies 78 + 100 + 6 = 184 bytes from the
// end. Records come out nearest the end first, and those found before a bad size are kept.
std::vector<Insta360Trailer::Record> recordsByWalk(std::FILE* f, uint64_t F, uint64_t T) {
    std::vector<Insta360Trailer::Record> records;
    uint64_t a = 78;
    while (a < T && records.size() < 4096) {
        uint8_t h[6];
        if (!readAt(f, F - a, h, 6))
            break;
        const uint32_t n = le32(h + 2);
        if (a + n > T)
            break;
        records.push_back({h[1], h[0], F - a - n, n});
        a += uint64_t(n) + 6;
    }
    return records;
}

// No layout marker is consulted, so this test decides whether a decoding made sense: at least two
// samples, finite values, strictly rising times and a mean interval from 50 microseconds to 1
// second. Single gaps may be longer than a second.
bool plausible(const std::vector<GyroRecord::Sample>& s) {
    if (s.size() < 2)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto& x = s[i];
        for (double v : {x.time, x.accelX, x.accelY, x.accelZ, x.gyroX, x.gyroY, x.gyroZ})
            if (!std::isfinite(v))
                return false;
        if (i > 0 && !(x.time > s[i - 1].time))
            return false;
    }
    const double mean = (s.back().time - s.front().time) / double(s.size() - 1);
    return mean >= 0.00005 && mean <= 1.0;
}

// The payload range of the first box of a type in [start, end), reading headers from the file.
std::optional<std::pair<uint64_t, uint64_t>> findBox(std::FILE* f, uint64_t start, uint64_t end, std::string_view type) {
    uint64_t pos = start;
    for (int count = 0; count < 1024 && end >= pos && end - pos >= 8; ++count) {
        uint8_t h[16];
        if (!readAt(f, pos, h, 8))
            return std::nullopt;
        uint64_t size = be32(h);
        uint64_t header = 8;
        // Size 1 announces a 64-bit size after the type, and size 0 a box that runs to the end of
        // the range.
        if (size == 1) {
            if (end - pos < 16 || !readAt(f, pos + 8, h + 8, 8))
                return std::nullopt;
            size = be64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < header || size > end - pos)
            return std::nullopt;
        if (std::string_view(reinterpret_cast<const char*>(h + 4), 4) == type)
            return std::pair{pos + header, pos + size};
        pos += size;
    }
    return std::nullopt;
}

} // namespace

std::optional<Insta360Trailer::TailFields> Insta360Trailer::readTail(const Tail& tail) {
    if (std::memcmp(tail.data() + 40, kIdentifier.data(), 32) != 0)
        return std::nullopt;
    return TailFields{le32(tail.data() + 32), le32(tail.data() + 36)};
}

Insta360Trailer Insta360Trailer::read(std::FILE* file) {
    const auto F = fileSize(file);
    Tail tail;
    if (!F || *F < tail.size() || !readAt(file, *F - tail.size(), tail.data(), tail.size()))
        throw Failure(TrailerError::noTrailer);
    const auto fields = readTail(tail);
    if (!fields)
        throw Failure(TrailerError::noTrailer);
    Insta360Trailer trailer;
    trailer.file = file;
    trailer.trailerSize = fields->trailerSize;
    trailer.version = fields->version;
    const uint64_t T = trailer.trailerSize;
    // A valid tail with an unusable size still counts as a trailer, only without records, so
    // callers get defaults instead of an error.
    if (T < 78 || T > *F)
        return trailer;
    trailer.records = recordsByIndex(file, *F, T);
    if (trailer.records.empty())
        trailer.records = recordsByWalk(file, *F, T);
    return trailer;
}

// Only the first match is tried: if it is too large or unreadable this throws, even when a later
// record has the same id.
std::optional<std::vector<uint8_t>> Insta360Trailer::payload(uint8_t id) const {
    for (const auto& r : records) {
        if (r.id != id)
            continue;
        if (r.payloadSize > kMaxPayload)
            throw Failure(TrailerError::corrupt);
        std::vector<uint8_t> bytes(r.payloadSize);
        if (!readAt(file, r.payloadOffset, bytes.data(), bytes.size()))
            throw Failure(TrailerError::corrupt);
        return bytes;
    }
    return std::nullopt;
}

std::optional<ExtraMetadata> ExtraMetadata::fromProtobuf(const std::vector<uint8_t>& bytes) {
    const std::span<const uint8_t> b(bytes);
    std::vector<ProtoWire::Field> fields;
    try {
        fields = ProtoWire::fields(b, 0, int64_t(b.size()));
    } catch (const ProtoWire::DecodeError&) {
        return std::nullopt;
    }
    ExtraMetadata m;
    auto text = [&](const ProtoWire::Field& f) -> std::optional<std::string> {
        if (f.lower < 0 || f.upper < f.lower || uint64_t(f.upper) > b.size())
            return std::nullopt;
        const auto value = b.subspan(size_t(f.lower), size_t(f.upper - f.lower));
        if (!ProtoWire::isValidUtf8(value))
            return std::nullopt;
        return std::string(value.begin(), value.end());
    };
    // The range may be stored as a varint, a double or a float. Zero, negative, infinite and NaN
    // values are refused; a zero range would scale every reading to zero.
    auto rangeValue = [&](const ProtoWire::Field& f) -> std::optional<double> {
        double v;
        if (f.wireType == 0) {
            v = double(f.varint);
        } else if (f.wireType == 1) {
            if (f.lower < 0 || uint64_t(f.upper) > b.size() || f.upper - f.lower != 8)
                return std::nullopt;
            const uint64_t bits = le64(b.data() + f.lower);
            std::memcpy(&v, &bits, 8);
        } else if (f.wireType == 5) {
            if (f.lower < 0 || uint64_t(f.upper) > b.size() || f.upper - f.lower != 4)
                return std::nullopt;
            const uint32_t bits = le32(b.data() + f.lower);
            float fl;
            std::memcpy(&fl, &bits, 4);
            v = fl;
        } else {
            return std::nullopt;
        }
        if (!(v > 0) || !std::isfinite(v))
            return std::nullopt;
        return v;
    };
    for (const auto& f : fields) {
        // With a repeated text field the last one wins, even if it is invalid and clears the
        // value; a bad range value leaves the earlier one.
        if (f.wireType == 2 && f.number == 1)
            m.serialNumber = text(f);
        else if (f.wireType == 2 && f.number == 2)
            m.cameraType = text(f);
        else if (f.wireType == 2 && f.number == 3)
            m.firmwareVersion = text(f);
        else if (f.wireType == 0 && f.number == 24)
            m.firstFrameTimestampMicros = f.varint;
        else if (f.wireType == 2 && f.number == 65) {
            std::vector<ProtoWire::Field> ranges;
            try {
                // Decoding the nested message against the whole buffer keeps its offsets relative
                // to b, which rangeValue relies on. If it fails, only the ranges are lost.
                ranges = ProtoWire::fields(b, f.lower, f.upper);
            } catch (const ProtoWire::DecodeError&) {
                continue;
            }
            for (const auto& r : ranges) {
                if (r.number == 1) {
                    if (auto v = rangeValue(r))
                        m.accelRangeG = v;
                } else if (r.number == 2) {
                    if (auto v = rangeValue(r))
                        m.gyroRangeDegreesPerSecond = v;
                }
            }
        }
    }
    return m;
}

namespace {

// Samples of 20 bytes: time in microseconds, then six unsigned 16-bit readings with zero at 32768.
// The factor 0.000030517578125 is 1/32768, so a raw 33792 at a range of 16 g is 1024 * 16 / 32768
// = 0.5 g, or 4.903325 m/s².
std::vector<GyroRecord::Sample> compactSamples(const std::vector<uint8_t>& payload, double accelRangeG,
                                               double gyroRangeDegreesPerSecond) {
    std::vector<GyroRecord::Sample> out;
    out.reserve(payload.size() / 20);
    const double accelScale = accelRangeG * 0.000030517578125 * 9.80665;
    const double gyroScale = gyroRangeDegreesPerSecond * 0.000030517578125;
    for (size_t i = 0; i + 20 <= payload.size(); i += 20) {
        const uint8_t* p = payload.data() + i;
        GyroRecord::Sample s;
        s.time = double(le64(p)) / 1'000'000.0;
        s.accelX = (double(le16(p + 8)) - 32768) * accelScale;
        s.accelY = (double(le16(p + 10)) - 32768) * accelScale;
        s.accelZ = (double(le16(p + 12)) - 32768) * accelScale;
        s.gyroX = (double(le16(p + 14)) - 32768) * gyroScale;
        s.gyroY = (double(le16(p + 16)) - 32768) * gyroScale;
        s.gyroZ = (double(le16(p + 18)) - 32768) * gyroScale;
        out.push_back(s);
    }
    return out;
}

// Samples of 56 bytes: time in milliseconds, then six doubles. They need no ranges, as
// acceleration is taken as g and rotation as radians per second, converted here to m/s² and
// degrees per second.
std::vector<GyroRecord::Sample> fullSamples(const std::vector<uint8_t>& payload) {
    std::vector<GyroRecord::Sample> out;
    out.reserve(payload.size() / 56);
    auto f64 = [](const uint8_t* p) {
        const uint64_t bits = le64(p);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    };
    for (size_t i = 0; i + 56 <= payload.size(); i += 56) {
        const uint8_t* p = payload.data() + i;
        GyroRecord::Sample s;
        s.time = double(le64(p)) / 1000.0;
        s.accelX = f64(p + 8) * 9.80665;
        s.accelY = f64(p + 16) * 9.80665;
        s.accelZ = f64(p + 24) * 9.80665;
        s.gyroX = f64(p + 32) * 57.29577951308232;
        s.gyroY = f64(p + 40) * 57.29577951308232;
        s.gyroZ = f64(p + 48) * 57.29577951308232;
        out.push_back(s);
    }
    return out;
}

} // namespace

std::vector<GyroRecord::Sample> GyroRecord::samples(const std::vector<uint8_t>& payload, std::optional<double> accelRangeG,
                                                    std::optional<double> gyroRangeDegreesPerSecond) {
    // Exact multiples are tried before sizes with a remainder, and compact before full. A size
    // such as 280 divides by both 20 and 56, and then only the plausibility check tells them
    // apart. Without both ranges compact readings cannot be scaled, so that layout is skipped. An
    // empty result means no layout fitted.
    const size_t n = payload.size();
    const bool ranges = accelRangeG && gyroRangeDegreesPerSecond;
    if (ranges && n % 20 == 0)
        if (auto s = compactSamples(payload, *accelRangeG, *gyroRangeDegreesPerSecond); plausible(s))
            return s;
    if (n % 56 == 0)
        if (auto s = fullSamples(payload); plausible(s))
            return s;
    // Cameras (the One R among them) may leave a stray byte after the last whole sample: read the whole
    // samples rather than lose the recording, still only when they pass the plausibility check.
    if (ranges && n % 20 != 0)
        if (auto s = compactSamples(payload, *accelRangeG, *gyroRangeDegreesPerSecond); plausible(s))
            return s;
    if (n % 56 != 0)
        if (auto s = fullSamples(payload); plausible(s))
            return s;
    return {};
}

double insta360MovieDuration(std::FILE* file) {
    const auto F = fileSize(file);
    if (!F)
        return 0;
    const auto moov = findBox(file, 0, *F, "moov");
    if (!moov)
        return 0;
    const auto mvhd = findBox(file, moov->first, moov->second, "mvhd");
    if (!mvhd || mvhd->second - mvhd->first < 32)
        return 0;
    uint8_t p[32];
    if (!readAt(file, mvhd->first, p, 32))
        return 0;
    uint32_t scale;
    uint64_t length;
    bool allSet;
    // Version 1 stores its two leading times in 64 bits, which moves the timescale from byte 12 to
    // 20 and the duration from 16 to 24. A duration of all one bits means unknown.
    if (p[0] == 1) {
        scale = be32(p + 20);
        length = be64(p + 24);
        allSet = length == std::numeric_limits<uint64_t>::max();
    } else {
        scale = be32(p + 12);
        length = be32(p + 16);
        allSet = length == 0xFFFFFFFFu;
    }
    if (scale == 0 || allSet)
        return 0;
    const double seconds = double(length) / double(scale);
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 86400)
        return 0;
    return seconds;
}

} // namespace vlm
