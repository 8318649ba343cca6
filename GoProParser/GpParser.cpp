/*
 * Turns the telemetry track of a video file into timed samples for four streams, with the names,
 * units and GPS details that apply to ranges of those samples. parseFileAtPath loads payloads in
 * batches and passes them one at a time to parseOnePayload, which finds the streams, has their
 * values scaled straight into the output and extends the range lists. One ParseState lives through
 * a whole file and remembers what the last entries were made from, so repeated descriptions cost
 * little. Because the output grows in place, a mark is taken before each payload; after a failure
 * the output goes back to it and the remembered keys are dropped. describe and logResult turn a
 * finished result into text.
 */
#include "GoProParser/GpParser.h"

#include "GoProParser/KlvReader.h"
#include "GoProParser/TelemetryTrack.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

namespace vlm {

namespace {

// The text of an item the stream states before its samples (see KlvStickyItems), or nothing.
std::optional<std::string> stringOfItem(const KlvCursor* item) {
    if (!item)
        return std::nullopt;
    const uint32_t raw = KlvRawDataSize(item);
    if (klv::outerType(item) != 'c' || klv::outerRepeat(item) == 0 || klv::outerStructSize(item) == 0 || raw == 0)
        return std::nullopt;
    // The smallest of the stated length, the raw size and the bytes really within bounds wins, so
    // a header that states too much cannot make the copy run past the data.
    const size_t n = std::min<size_t>({size_t(klv::outerRepeat(item)) * klv::outerStructSize(item), raw,
                                       klv::boundedDataBytes(item)});
    std::string text(reinterpret_cast<const char*>(KlvRawData(item)), n);
    // Text that is not valid UTF-8 is dropped as a whole, not repaired, so callers treat it like a
    // missing item.
    if (!isValidUtf8(text))
        return std::nullopt;
    return text;
}

// Cuts at a comma followed by a space: "a, b" gives "a" and "b", while "a,b" stays one name. The
// rest after the last separator is pushed even when empty, so the result has at least one entry.
std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t sep = text.find(", ", start);
        if (sep == std::string::npos) {
            names.push_back(text.substr(start));
            return names;
        }
        names.push_back(text.substr(start, sep - start));
        start = sep + 2;
    }
}

// Takes the names from the bracketed part of the stnm text: "Sensor (up/down, right/left)" gives
// "up/down" and "right/left". No text or no filled brackets gives an empty list.
std::vector<std::string> elementNames(const KlvStickyItems& sticky) {
    const auto stnm = stringOfItem(sticky.item(KlvStickyItems::stnm));
    if (!stnm)
        return {};
    // Round brackets are tried before square ones, and the span runs from the first opening to the
    // last closing bracket, so brackets nested inside stay part of the names.
    for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
        const size_t first = stnm->find(open);
        const size_t last = stnm->rfind(close);
        // With "()" last equals first + 1, so empty brackets are refused here and do not become a
        // single empty name.
        if (first != std::string::npos && last != std::string::npos && last > first + 1)
            return splitNames(stnm->substr(first + 1, last - first - 1));
    }
    return {};
}

// "SIUN", else "UNIT".
const KlvCursor* unitItem(const KlvStickyItems& sticky) {
    const KlvCursor* item = sticky.item(KlvStickyItems::siun);
    return item ? item : sticky.item(KlvStickyItems::unit);
}

// Reads the item as a row of fixed-width fields, one unit in each, and turns them into UTF-8. One
// byte it does not know empties the whole list, so a caller never gets units shifted against their
// elements.
std::vector<std::string> unitNames(const KlvStickyItems& sticky) {
    const KlvCursor* item = unitItem(sticky);
    if (!item)
        return {};
    const uint32_t s = klv::outerStructSize(item);
    const uint32_t r = klv::outerRepeat(item);
    const size_t have = klv::boundedDataBytes(item);
    const uint8_t* data = KlvRawData(item);
    if (s == 0 || !data || have == 0)
        return {};
    // Counts whole fields that are really there. With r = 3, s = 4 and have = 10, min(12, 10) / 4
    // gives 2, so the cut-off third field is not read.
    const size_t count = std::min<size_t>(std::min<size_t>(size_t(r) * s, have) / s, r);
    std::vector<std::string> units;
    for (size_t i = 0; i < count; ++i) {
        std::string unit;
        for (size_t k = 0; k < s; ++k) {
            // A zero byte ends a unit shorter than its field. The bytes B0, B2, B3 and B5 are the
            // Latin-1 codes of the four signs below; copied as single bytes they would not be
            // valid UTF-8, so the sign itself is appended.
            const uint8_t ch = data[i * s + k];
            if (ch == 0)
                break;
            if (ch >= 0x20 && ch <= 0x7E)
                unit += char(ch);
            else if (ch == 0xB0)
                unit += "°";
            else if (ch == 0xB2)
                unit += "²";
            else if (ch == 0xB3)
                unit += "³";
            else if (ch == 0xB5)
                unit += "µ";
            else
                return {};
        }
        units.push_back(std::move(unit));
    }
    return units;
}

// orin and orio take no part, so a change in them alone does not open a new entry. The axis order
// does not depend on this, as extendAccl gets both texts from the payload's own items.
bool sameInfo(const GpParserPayloadInfo& a, const GpParserPayloadInfo& b) {
    return a.deviceName == b.deviceName && a.elementNames == b.elementNames && a.unitNames == b.unitNames;
}

bool sameExtra(const GpParserGps5ExtraInfo& a, const GpParserGps5ExtraInfo& b) {
    return a.gpsf == b.gpsf && a.gpsp == b.gpsp && a.gpsu == b.gpsu;
}

// Records that the next n samples are described by info. Equal neighbours share one entry;
// otherwise the new range starts where the last one ended, which keeps the ranges in order and
// without gaps. Two differing payloads of 200 and 198 samples give {0, 200} and {200, 198}. This
// holds as long as n matches the samples just appended.
template <class Info, class Same>
void mergeInfo(std::vector<Info>& infos, Info info, uint64_t n, Same same) {
    if (infos.empty()) {
        info.sampleIndexRange = {0, n};
        infos.push_back(std::move(info));
        return;
    }
    Info& last = infos.back();
    if (same(last, info)) {
        last.sampleIndexRange.length += n;
        return;
    }
    info.sampleIndexRange = {last.sampleIndexRange.location + last.sampleIndexRange.length, n};
    infos.push_back(std::move(info));
}

// Each field is filled only if its item has the expected type, width and enough bytes in bounds;
// otherwise it stays empty and the other fields are still read.
GpParserGps5ExtraInfo gps5Extra(const KlvStickyItems& sticky) {
    GpParserGps5ExtraInfo info;
    if (const KlvCursor* c = sticky.item(KlvStickyItems::gpsf);
        c && klv::outerType(c) == 'L' && klv::outerStructSize(c) == 4 && klv::boundedDataBytes(c) >= 4) {
        const uint8_t* p = KlvRawData(c);
        // The number is stored with its high byte first, so it is put together by shifts, whatever
        // the byte order of the machine: 00 00 00 03 gives 3.
        info.gpsf = int64_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    }
    if (const KlvCursor* c = sticky.item(KlvStickyItems::gpsp);
        c && klv::outerType(c) == 'S' && klv::outerStructSize(c) == 2 && klv::boundedDataBytes(c) >= 2) {
        const uint8_t* p = KlvRawData(c);
        info.gpsp = int64_t((uint32_t(p[0]) << 8) | p[1]);
    }
    if (const KlvCursor* c = sticky.item(KlvStickyItems::gpsu);
        c && klv::outerType(c) == 'U' && klv::outerStructSize(c) == 16 && klv::boundedDataBytes(c) >= 16) {
        // The field is exactly 16 characters with no terminator to rely on, hence the explicit
        // length.
        std::string text(reinterpret_cast<const char*>(KlvRawData(c)), 16);
        if (isValidUtf8(text))
            info.gpsu = text;
    }
    return info;
}

// What an item's text is made of: whether it is there, its header and sizes, and its bytes. Two payloads whose
// items append the same key describe their samples alike, so the second only extends the first one's range.
void appendItemKey(std::string& key, const KlvCursor* item) {
    // A missing item adds a 0 byte and a present one starts with a 1 byte, so the two cannot look
    // alike in the key.
    if (!item) {
        key += '\0';
        return;
    }
    // The last number is the count of data bytes that follow. With the lengths in the key, the end
    // of one item cannot be mistaken for the start of the next when several are appended. The
    // numbers are in machine order, which is fine for a key that lives only in memory.
    const uint32_t header[5] = {klv::outerType(item), klv::outerStructSize(item), klv::outerRepeat(item),
                                KlvRawDataSize(item), uint32_t(klv::boundedDataBytes(item))};
    key += '\1';
    key.append(reinterpret_cast<const char*>(header), sizeof header);
    if (const uint8_t* data = KlvRawData(item))
        key.append(reinterpret_cast<const char*>(data), header[4]);
}

// Per stream, across the payloads of one parse: the keys its last payload info and GPS extra were made from.
struct StreamCache {
    bool infoValid = false, extraValid = false;
    std::string infoKey;
    std::string extraKey;
};

// Working state for a run of payloads. key and scratch are buffers kept between uses to save
// allocations; key serves both the payload infos and the GPS extras, so one must have copied it
// into its cache before the other starts to build.
struct ParseState {
    StreamCache accl, cori, gps5, grav;
    std::string key;
    std::vector<double> scratch;
    // Needed after a roll-back: a cached key may then describe an entry that has just been
    // removed, and a next payload with the same key would wrongly extend whichever entry is now
    // last.
    void invalidate() {
        for (StreamCache* c : {&accl, &cori, &gps5, &grav})
            c->infoValid = c->extraValid = false;
    }
};

// Makes the stream on first use, so a slot stays empty as long as no payload brings samples for
// it.
template <class Sample>
GpParserStream<Sample>& streamOf(std::optional<GpParserStream<Sample>>& slot) {
    if (!slot)
        slot.emplace();
    return *slot;
}

// Re-orders the new "ACCL" samples by the axis scheme of their payload: from its "ORIO", else its "ORIN", else
// the element names of the stream's last payload info.
void extendAccl(std::vector<GpAcclSample>& samples, size_t first, const std::optional<std::string>& orio,
                const std::optional<std::string>& orin, const std::vector<GpParserPayloadInfo>& infos) {
    // Starts as "no change". The scheme functions leave it alone when they cannot read their
    // input, so an unreadable orio ends in the samples' own order and does not fall through to
    // orin.
    int scheme[3] = {1, 2, 3};
    if (orio)
        GpParser::makeAcclInterpretationSchemeFromOriString(scheme, *orio);
    else if (orin)
        GpParser::makeAcclInterpretationSchemeFromOriString(scheme, *orin);
    else if (!infos.empty())
        GpParser::makeAcclInterpretationSchemeFromElementNames(scheme, infos.back().elementNames);
    if (scheme[0] == 1 && scheme[1] == 2 && scheme[2] == 3)
        return;
    // Output axis j takes input axis from[j], negated where negate[j]; the last entry naming j wins.
    int from[3] = {0, 1, 2};
    bool negate[3] = {false, false, false};
    // For example "zXY" gives the scheme {-3, 1, 2}: entry 0 sets from[2] = 0 with negate[2],
    // entry 1 sets from[0] = 1 and entry 2 sets from[1] = 2. The output is then x = v[1], y =
    // v[2], z = -v[0].
    for (int i = 0; i < 3; ++i) {
        const int c = scheme[i];
        if (c >= 1 && c <= 3) {
            from[c - 1] = i;
            negate[c - 1] = false;
        } else if (c >= -3 && c <= -1) {
            from[-c - 1] = i;
            negate[-c - 1] = true;
        }
    }
    // The loop below reads y and z as v[1] and v[2] from the address of x, which needs the three
    // doubles to lie side by side.
    static_assert(offsetof(GpAcclSample, y) == offsetof(GpAcclSample, x) + sizeof(double) &&
                  offsetof(GpAcclSample, z) == offsetof(GpAcclSample, x) + 2 * sizeof(double));
    // Starts at first because samples of earlier payloads are already in output order and would be
    // turned a second time.
    for (size_t k = first; k < samples.size(); ++k) {
        const double* v = &samples[k].x;
        // v points into the sample being changed, so all three results are worked out before the
        // first is stored; otherwise a swapped axis would read a value already overwritten.
        const double x = negate[0] ? -v[from[0]] : v[from[0]];
        const double y = negate[1] ? -v[from[1]] : v[from[1]];
        const double z = negate[2] ? -v[from[2]] : v[from[2]];
        samples[k].x = x;
        samples[k].y = y;
        samples[k].z = z;
    }
}

// The e scaled values of each of the n samples at out (whose doubles follow its time), straight into the
// samples; item layouts the strided reader does not take go through one buffer, as values come packed.
template <class Sample>
bool scaleInto(KlvCursor& cursor, const KlvStickyItems& sticky, Sample* out, uint32_t e, uint32_t n,
               std::vector<double>& scratch) {
    static_assert(std::is_standard_layout_v<Sample> && sizeof(Sample) % sizeof(double) == 0);
    constexpr size_t stride = sizeof(Sample) / sizeof(double);
    // Steps over the time, which appendStream fills in later. For a sample of a time and three
    // axes stride is 4, and the values of sample k start at double 4k + 1. The time must therefore
    // stay the first member of each sample type.
    double* values = reinterpret_cast<double*>(out) + 1;
    if (KlvReadScaledStrided(&cursor, &sticky, values, stride, n) == KlvOk)
        return true;
    // The slower way needs e values for each of the n samples next to each other, so the buffer
    // has no room for times.
    scratch.assign(size_t(e) * n, 0.0);
    if (KlvReadScaled(&cursor, scratch.data(), scratch.size() * sizeof(double), 0, n, 'd') != KlvOk)
        return false;
    // Spreads the packed values out: sample k's begin at k * e in the buffer and at k * stride in
    // the output. e must equal the number of values after the time, or the copy would run into the
    // next sample; parseOnePayload checks this beforehand.
    for (uint32_t k = 0; k < n; ++k)
        std::copy_n(scratch.data() + size_t(k) * e, e, values + size_t(k) * stride);
    return true;
}

// The payload info of a stream item, merged into the stream's list; a payload described like the one before
// (the same key) only extends the last info's range.
template <class Sample>
void addPayloadInfo(ParseState& state, StreamCache& cache, GpParserStream<Sample>& stream, const KlvStickyItems& sticky,
                    const char* itemName, bool accl, uint32_t n) {
    std::string& key = state.key;
    key.clear();
    // The name goes in with its closing zero, so its end is marked and it cannot run into the item
    // data that follows. A leading 1 or 0 tells a named device from an unnamed one.
    if (itemName) {
        key += '\1';
        key.append(itemName, std::strlen(itemName) + 1);
    } else {
        key += '\0';
    }
    // These are the items elementNames and unitNames read, with unitItem making the same choice in
    // both places, so equal keys mean equal names and units and the texts need not be parsed
    // again.
    appendItemKey(key, sticky.item(KlvStickyItems::stnm));
    appendItemKey(key, unitItem(sticky));
    if (cache.infoValid && !stream.payloadInfos.empty() && key == cache.infoKey) {
        stream.payloadInfos.back().sampleIndexRange.length += n;
        return;
    }
    GpParserPayloadInfo info;
    if (itemName)
        info.deviceName = std::string(itemName);
    if (accl) {
        info.orin = stringOfItem(sticky.item(KlvStickyItems::orin));
        info.orio = stringOfItem(sticky.item(KlvStickyItems::orio));
    }
    info.elementNames = elementNames(sticky);
    info.unitNames = unitNames(sticky);
    // A new key need not mean a new entry: items that differ in their bytes but yield the same
    // names still join the last range here.
    mergeInfo(stream.payloadInfos, std::move(info), n, sameInfo);
    // Copied and not moved, so that state.key keeps its memory for the next payload.
    cache.infoKey = key;
    cache.infoValid = true;
}

// Writes into a string owned by the caller, which must outlive it. line adds four spaces per level
// but no line break, so the text passed in has to bring its own.
struct Indent {
    std::string& text;
    void line(int level, const std::string& s) {
        for (int i = 0; i < level; ++i)
            text += "    ";
        text += s;
    }
};

std::string orNil(const std::optional<int64_t>& v) { return v ? std::to_string(*v) : "nil"; }
std::string orNil(const std::optional<std::string>& v) { return v ? *v : "nil"; }

void describeInfos(Indent& out, const std::vector<GpParserPayloadInfo>& infos) {
    out.line(2, "Payload infos:\n");
    for (size_t i = 0; i < infos.size(); ++i) {
        const auto& info = infos[i];
        out.line(3, fmt::format("[{}]:\n", i));
        if (info.deviceName)
            out.line(4, fmt::format("Device name: {}\n", *info.deviceName));
        if (info.orin)
            out.line(4, fmt::format("ORIN: {}\n", *info.orin));
        if (info.orio)
            out.line(4, fmt::format("ORIO: {}\n", *info.orio));
        out.line(4, "Elements:\n");
        for (size_t k = 0; k < info.elementNames.size(); ++k)
            out.line(5, fmt::format("[{}] {}\n", k, info.elementNames[k]));
        out.line(4, "Units:\n");
        for (size_t k = 0; k < info.unitNames.size(); ++k)
            out.line(5, fmt::format("[{}] {}\n", k, info.unitNames[k]));
        out.line(4, fmt::format("Sample index range: {{location: {}, length: {}}}\n", info.sampleIndexRange.location,
                                info.sampleIndexRange.length));
    }
}

// The overloads share one signature so that describeStream can call any of them. The stream and
// index matter just for GPS5, whose extras are kept per range and must be looked up for the
// sample.
std::string sampleText(const GpParserAcclSample& s, const GpParserStream<GpParserAcclSample>&, size_t) {
    return fmt::format("time: {:f}, x: {:f}, y: {:f}, z: {:f}", s.time, s.x, s.y, s.z);
}
std::string sampleText(const GpParserCoriSample& s, const GpParserStream<GpParserCoriSample>&, size_t) {
    return fmt::format("time: {:f}, a: {:f}, b: {:f}, c: {:f}, d: {:f}", s.time, s.a, s.b, s.c, s.d);
}
std::string sampleText(const GpParserGps5Sample& s, const GpParserStream<GpParserGps5Sample>& stream, size_t index) {
    // Stands in when no range covers the sample, so its three fields print as "nil".
    static const GpParserGps5ExtraInfo none;
    const GpParserGps5ExtraInfo* found = gps5ExtraOf(stream, index);
    const GpParserGps5ExtraInfo& extra = found ? *found : none;
    return fmt::format("time: {:f}, lat: {:f}, lon: {:f}, alt: {:f}, 2D speed: {:f}, 3D speed: {:f}, gpsf: {}, "
                       "gpsp: {}, gpsu: {}",
                       s.time, s.latitude, s.longitude, s.altitude, s.speed2d, s.speed3d, orNil(extra.gpsf),
                       orNil(extra.gpsp), orNil(extra.gpsu));
}
std::string sampleText(const GpParserGravSample& s, const GpParserStream<GpParserGravSample>&, size_t) {
    return fmt::format("time: {:f}, v1: {:f}, v2: {:f}, v3: {:f}", s.time, s.v1, s.v2, s.v3);
}

// A stream that is absent prints nothing at all, not even its heading. The gps5 flag adds the list
// of extras, which exists in the stream type whatever its samples are.
template <class Sample>
void describeStream(Indent& out, const char* name, const std::optional<GpParserStream<Sample>>& stream, bool gps5) {
    if (!stream)
        return;
    out.line(1, fmt::format("{}:\n", name));
    describeInfos(out, stream->payloadInfos);
    if (gps5) {
        out.line(2, "GPS5 extra infos:\n");
        for (size_t i = 0; i < stream->gps5ExtraInfos.size(); ++i) {
            const auto& info = stream->gps5ExtraInfos[i];
            out.line(3, fmt::format("[{}]:\n", i));
            if (info.gpsf)
                out.line(4, fmt::format("GPSF: {}\n", *info.gpsf));
            if (info.gpsp)
                out.line(4, fmt::format("GPSP: {}\n", *info.gpsp));
            if (info.gpsu)
                out.line(4, fmt::format("GPSU: {}\n", *info.gpsu));
            out.line(4, fmt::format("Sample index range: {{location: {}, length: {}}}\n",
                                    info.sampleIndexRange.location, info.sampleIndexRange.length));
        }
    }
    out.line(2, "Samples:\n");
    for (size_t i = 0; i < stream->samples.size(); ++i)
        out.line(3, fmt::format("[{}] {}\n", i, sampleText(stream->samples[i], *stream, i)));
}

// Where a payload's parse started, so a payload that fails part-way leaves nothing behind.
struct StreamMark {
    bool present = false;
    size_t samples = 0, infos = 0, extras = 0;
    // Needed because merging lengthens the last entry in place, which list sizes alone do not
    // show. If that entry covers 400 samples and a failing payload adds 200, its length reads 600
    // and has to be set back to 400.
    uint64_t lastInfoLength = 0, lastExtraLength = 0;
};
struct OutputMark {
    size_t devices = 0;
    StreamMark accl, cori, gps5, grav;
};

template <class Sample>
StreamMark streamMark(const std::optional<GpParserStream<Sample>>& s) {
    StreamMark m;
    if (!s)
        return m;
    m.present = true;
    m.samples = s->samples.size();
    m.infos = s->payloadInfos.size();
    m.extras = s->gps5ExtraInfos.size();
    m.lastInfoLength = m.infos ? s->payloadInfos.back().sampleIndexRange.length : 0;
    m.lastExtraLength = m.extras ? s->gps5ExtraInfos.back().sampleIndexRange.length : 0;
    return m;
}

template <class Sample>
void rollBackStream(std::optional<GpParserStream<Sample>>& s, const StreamMark& m) {
    // The stream did not exist at the mark, so it goes entirely and does not remain as an empty
    // one.
    if (!m.present) {
        s.reset();
        return;
    }
    // Cutting back is enough, as a payload appends at the end and leaves older samples unchanged.
    // The lists must shrink before the lengths are restored, so that back() is again the entry
    // that was last at the mark; earlier entries are never extended.
    s->samples.resize(m.samples);
    s->payloadInfos.resize(m.infos);
    s->gps5ExtraInfos.resize(m.extras);
    if (m.infos)
        s->payloadInfos.back().sampleIndexRange.length = m.lastInfoLength;
    if (m.extras)
        s->gps5ExtraInfos.back().sampleIndexRange.length = m.lastExtraLength;
}

OutputMark markOf(const GpParserOutput& o, const std::vector<std::string>& deviceNames) {
    return {deviceNames.size(), streamMark(o.accl), streamMark(o.cori), streamMark(o.gps5), streamMark(o.grav)};
}

void rollBack(GpParserOutput& o, std::vector<std::string>& deviceNames, const OutputMark& m) {
    deviceNames.resize(m.devices);
    rollBackStream(o.accl, m.accl);
    rollBackStream(o.cori, m.cori);
    rollBackStream(o.gps5, m.gps5);
    rollBackStream(o.grav, m.grav);
}

// Lets the unique_ptr in parseFileAtPath close the track on each of its return paths.
struct TrackCloser {
    void operator()(TelemetryTrackSource* s) const { TelemetryTrackClose(s); }
};

} // namespace

// Capitals give a positive axis and small letters a negated one: "ZxY" becomes {3, -1, 2}. The
// result is built in next and copied at the end, so a wrong length or an unknown letter leaves the
// caller's scheme whole and not half changed.
void GpParser::makeAcclInterpretationSchemeFromOriString(int scheme[3], const std::string& text) {
    if (text.size() != 3)
        return;
    int next[3];
    for (int i = 0; i < 3; ++i) {
        switch (text[size_t(i)]) {
        case 'X': next[i] = 1; break;
        case 'Y': next[i] = 2; break;
        case 'Z': next[i] = 3; break;
        case 'x': next[i] = -1; break;
        case 'y': next[i] = -2; break;
        case 'z': next[i] = -3; break;
        default: return;
        }
    }
    std::copy(next, next + 3, scheme);
}

// Same contract as the text version, but names carry no sign, so axes are never negated.
// "up/down", "right/left", "forward/back" gives {3, 1, 2}. The match is exact, including case.
void GpParser::makeAcclInterpretationSchemeFromElementNames(int scheme[3], const std::vector<std::string>& names) {
    if (names.size() != 3)
        return;
    int next[3];
    for (int i = 0; i < 3; ++i) {
        const std::string& n = names[size_t(i)];
        if (n == "right/left")
            next[i] = 1;
        else if (n == "forward/back")
            next[i] = 2;
        else if (n == "up/down")
            next[i] = 3;
        else
            return;
    }
    std::copy(next, next + 3, scheme);
}

namespace {

// Adds n samples to a stream in a fixed order: room first, then the values through fill, then the
// times, then the payload info. The info comes last so that its ranges count only samples that
// were really read.
template <class Sample, class Fill>
uint32_t appendStream(ParseState& state, StreamCache& cache, std::optional<GpParserStream<Sample>>& slot,
                      const KlvStickyItems& sticky, const char* itemName, uint32_t n, double start, double step,
                      Fill fill) {
    auto& stream = streamOf(slot);
    const size_t first = stream.samples.size();
    stream.samples.resize(first + n);
    if (!fill(stream.samples.data() + first)) {
        // Drops the unfilled samples at once, though a stream newly made above remains until the
        // caller rolls back.
        stream.samples.resize(first);
        return GpParserErrorOther;
    }
    Sample* out = stream.samples.data() + first;
    // Times are spread evenly and stop one step before the payload's end: from 1.0 to 2.0 with n =
    // 4 they are 1.0, 1.25, 1.5 and 1.75, so the next payload can start at 2.0 without a double.
    for (uint32_t k = 0; k < n; ++k)
        out[k].time = start + k * step;
    addPayloadInfo(state, cache, stream, sticky, itemName, std::is_same_v<Sample, GpAcclSample>, n);
    return GpParserErrorNone;
}

// Appends one payload's known streams to output. Unknown, empty or oddly shaped streams are passed
// over, while a read error ends the payload at once. Streams added before the error stay in
// output, so the caller needs a mark to undo them.
uint32_t parseOnePayload(ParseState& state, KlvCursor& cursor, const uint32_t* words, uint32_t size, double start,
                         double end, GpParserOutput& output, std::vector<std::string>& deviceNames) {
    if (KlvCursorInit(&cursor, words, size) != KlvOk)
        return GpParserErrorOther;
    KlvStickyItems sticky;
    uint32_t result;
    while ((result = KlvFindNext(&cursor, KlvKeyOf("STRM"), KlvRecurse | KlvTolerant)) == KlvOk) {
        // A stream's stated items are gathered on the way to its samples (a stream that is not nested: after).
        const bool nested = klv::outerType(&cursor) == 0;
        if ((nested ? KlvSeekToSamples(&cursor, &sticky) : KlvSeekToSamples(&cursor)) != KlvOk)
            continue;
        const uint32_t n = KlvRepeat(&cursor);
        if (n == 0)
            continue;
        const uint32_t key = KlvKey(&cursor);
        uint32_t wanted;
        if (key == KlvKeyOf("ACCL") || key == KlvKeyOf("GRAV"))
            wanted = 3;
        else if (key == KlvKeyOf("CORI"))
            wanted = 4;
        else if (key == KlvKeyOf("GPS5"))
            wanted = 5;
        else
            continue;

        // A missing or unreadable name does not stop the samples; their info simply has no device
        // name. itemName points into name, which lasts for this turn of the loop, so
        // addPayloadInfo makes its own copy.
        const char* itemName = nullptr;
        char name[32];
        if (KlvDeviceName(&cursor, name, sizeof name) == KlvOk && isValidUtf8(std::string_view(name))) {
            itemName = name;
            if (std::find(deviceNames.begin(), deviceNames.end(), std::string_view(name)) == deviceNames.end())
                deviceNames.emplace_back(name);
        }
        const uint32_t e = KlvElementsInStruct(&cursor);
        // Protects the writes in scaleInto, which puts e values into each sample: a fourth value
        // for ACCL would land outside the three axes.
        if (e != wanted)
            continue;
        // The product is formed in 64 bits so that it cannot wrap before the comparison. A stream
        // this large fails the whole payload, not just itself.
        if (uint64_t(e) * n >= 536870912u)
            return GpParserErrorOther;
        if (!nested || !sticky.gathered)
            KlvGatherStickyItems(&cursor, &sticky);
        // An end before the start gives a step of 0, so all samples get the start time and none
        // runs backwards. n is known not to be 0 here.
        const double step = std::max(end - start, 0.0) / n;

        uint32_t code;
        if (key == KlvKeyOf("ACCL")) {
            // Must be read before appendStream grows the list, as it marks where this payload's
            // samples begin.
            const size_t first = output.accl ? output.accl->samples.size() : 0;
            code = appendStream(state, state.accl, output.accl, sticky, itemName, n, start, step,
                                [&](GpAcclSample* out) { return scaleInto(cursor, sticky, out, e, n, state.scratch); });
            // Runs after appendStream because the fallback to element names looks at the last
            // payload info, which by now covers this payload.
            if (code == GpParserErrorNone)
                extendAccl(output.accl->samples, first, stringOfItem(sticky.item(KlvStickyItems::orio)),
                           stringOfItem(sticky.item(KlvStickyItems::orin)), output.accl->payloadInfos);
        } else if (key == KlvKeyOf("GRAV")) {
            code = appendStream(state, state.grav, output.grav, sticky, itemName, n, start, step,
                                [&](GpGravSample* out) { return scaleInto(cursor, sticky, out, e, n, state.scratch); });
        } else if (key == KlvKeyOf("CORI")) {
            code = appendStream(state, state.cori, output.cori, sticky, itemName, n, start, step,
                                [&](GpCoriSample* out) { return scaleInto(cursor, sticky, out, e, n, state.scratch); });
        } else {
            code = appendStream(state, state.gps5, output.gps5, sticky, itemName, n, start, step,
                                [&](GpParserGps5Sample* out) { return scaleInto(cursor, sticky, out, e, n, state.scratch); });
            if (code == GpParserErrorNone) {
                // The extras stay per range: a run of payloads that state the same ones is one entry.
                auto& stream = *output.gps5;
                // The shared buffer is free again: addPayloadInfo has finished with its key,
                // either by matching it or by copying it to infoKey.
                std::string& extraKey = state.key;
                extraKey.clear();
                appendItemKey(extraKey, sticky.item(KlvStickyItems::gpsf));
                appendItemKey(extraKey, sticky.item(KlvStickyItems::gpsp));
                appendItemKey(extraKey, sticky.item(KlvStickyItems::gpsu));
                if (state.gps5.extraValid && !stream.gps5ExtraInfos.empty() && extraKey == state.gps5.extraKey) {
                    stream.gps5ExtraInfos.back().sampleIndexRange.length += n;
                } else {
                    mergeInfo(stream.gps5ExtraInfos, gps5Extra(sticky), n, sameExtra);
                    state.gps5.extraKey = extraKey;
                    state.gps5.extraValid = true;
                }
            }
        }
        if (code != GpParserErrorNone)
            return code;
    }
    // Reaching the end of the buffer is the one normal way out of the search; any other result
    // means the structure could not be followed to its end.
    if (result != KlvErrBufferEnd)
        return GpParserErrorOther;
    KlvCursorReset(&cursor);
    return GpParserErrorNone;
}

// After the first payload: room for as many samples again per payload, so the streams grow once. Bounded by
// what the file could hold, one byte per element.
void reserveStreams(GpParserOutput& output, uint32_t payloads, uint64_t fileSize) {
    auto reserve = [&](auto& slot, uint64_t elements) {
        if (!slot || slot->samples.empty())
            return;
        // The samples so far times the payloads, plus about an eighth and a little slack: 200
        // samples and 80 payloads give 16000 + 10 * 200 + 64 = 18064. It is a guess, not a limit,
        // and the streams can still grow beyond it.
        const uint64_t estimate = uint64_t(slot->samples.size()) * payloads + payloads / 8 * slot->samples.size() + 64;
        slot->samples.reserve(size_t(std::min(estimate, fileSize / elements + 1)));
        const size_t have = slot->samples.size();
        TelemetryPrefault(slot->samples.data() + have, (slot->samples.capacity() - have) * sizeof(slot->samples[0]));
    };
    reserve(output.accl, 3);
    reserve(output.grav, 3);
    reserve(output.cori, 4);
    reserve(output.gps5, 5);
}

} // namespace

// Starts with a fresh state, so no keys carry over between calls; payloads with equal names still
// join through mergeInfo. Nothing is rolled back here, so after an error output and deviceNames
// may hold part of the payload.
uint32_t GpParser::parsePayload(KlvCursor& cursor, const uint32_t* words, uint32_t size, double start, double end,
                                GpParserOutput& output, std::vector<std::string>& deviceNames) {
    ParseState state;
    return parseOnePayload(state, cursor, words, size, start, end, output, deviceNames);
}

GpParserResult GpParser::parseFileAtPath(const char* path) {
    GpParserResult result;
    if (!path) {
        result.errorCode = GpParserErrorInvalidFileOrNoGpmfData;
        return result;
    }
    std::unique_ptr<TelemetryTrackSource, TrackCloser> source(TelemetryTrackOpen(path, "meta", "gpmd", 0));
    if (!source) {
        result.errorCode = GpParserErrorInvalidFileOrNoGpmfData;
        return result;
    }
    KlvCursor cursor;
    GpParserOutput output;
    std::vector<std::string> deviceNames;
    const float duration = TelemetryTrackDuration(source.get());
    // Written as a negated comparison so that a NaN duration is refused too; a plain "less than"
    // test would let it pass.
    if (!(duration >= 0.001f)) {
        result.errorCode = GpParserErrorZeroDuration;
        return result;
    }
    output.duration = duration;
    // Payloads are read in batches of about kBatchBytes into one reused buffer (nearby ones with one system
    // call each batch); one by one into the payload buffer when a batch's table entries overlap.
    constexpr uint64_t kBatchBytes = 256 * 1024;
    TelemetryPayloads batch;
    // The loaded batch covers payloads from batchFirst up to but not including batchEnd. Both
    // start at 0, so the first turn of the loop loads one.
    uint32_t batchFirst = 0, batchEnd = 0;
    bool together = false;
    PayloadBuffer* buffer = nullptr;
    // Holds a reference to the pointer, not a copy, because buffer is reassigned in the loop and
    // the last value is the one to free. It is declared after source and so runs before the track
    // is closed.
    struct BufferFree {
        PayloadBuffer*& b;
        ~BufferFree() { PayloadBufferFree(nullptr, b); }
    } freeBuffer{buffer};
    ParseState state;
    // A damaged payload costs only its own samples: it is rolled back, logged and skipped. Only a file whose
    // every payload is damaged fails, with the first payload's error.
    const uint32_t count = TelemetryTrackPayloadCount(source.get());
    uint32_t firstError = GpParserErrorNone;
    uint32_t parsed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const OutputMark mark = markOf(output, deviceNames);
        const uint32_t size = TelemetryTrackPayloadSize(source.get(), i);
        const uint32_t* words = nullptr;
        if (i == batchEnd) {
            uint64_t bytes = 0;
            batchFirst = i;
            // The do loop takes at least one payload, so one larger than kBatchBytes forms a batch
            // alone. With payloads of 100000 bytes, the sum is 200008 after two and a third would
            // make 300008, above 262144, so the batch holds two.
            do
                bytes += uint64_t(TelemetryTrackPayloadSize(source.get(), batchEnd++)) + 4;
            while (batchEnd < count && bytes + TelemetryTrackPayloadSize(source.get(), batchEnd) <= kBatchBytes);
            together = TelemetryTrackReadPayloads(source.get(), batchFirst, batchEnd - batchFirst, batch);
        }
        if (together) {
            // Entries count from the start of the batch. One that was not read leaves words null,
            // which costs that payload alone and not its batch.
            const auto& entry = batch.entries[i - batchFirst];
            if (entry.read)
                words = batch.words.get() + entry.word;
        } else {
            buffer = PayloadBufferReserve(source.get(), buffer, size);
            words = buffer ? TelemetryTrackReadPayload(source.get(), buffer, i) : nullptr;
        }
        double start = 0, end = 0;
        uint32_t code = GpParserErrorNone;
        if (!words)
            code = GpParserErrorMissingPayload;
        else if (TelemetryTrackPayloadTime(source.get(), i, &start, &end) != 0)
            code = GpParserErrorOther;
        else
            code = parseOnePayload(state, cursor, words, size, start, end, output, deviceNames);
        if (code == GpParserErrorNone) {
            // Done once, after the first payload that parses, when real sample counts are known.
            // count - i includes this payload, so those skipped before it are not reserved for. A
            // stream that first appears later grows as it goes.
            if (++parsed == 1)
                reserveStreams(output, count - i, source->fileSize);
            continue;
        }
        rollBack(output, deviceNames, mark);
        state.invalidate();
        VLM_LOGW(fmt::format("GoPro telemetry: skipped payload {} of {} ({})", i + 1, count, errorName(code)));
        if (firstError == GpParserErrorNone)
            firstError = code;
    }
    // A track with no payloads has no error either and returns an output without streams. If at
    // least one payload parsed, the failures show up only in the log.
    if (parsed == 0 && firstError != GpParserErrorNone) {
        result.errorCode = firstError;
        return result;
    }
    output.deviceNames = std::move(deviceNames);
    result.output = std::move(output);
    return result;
}

// path.c_str() is plain char text on POSIX systems, which is what parseFileAtPath takes.
GpParserResult GpParser::parseFileAtURL(const std::filesystem::path& url) {
    if (url.empty()) {
        GpParserResult result;
        result.errorCode = GpParserErrorInvalidFileOrNoGpmfData;
        return result;
    }
    return parseFileAtPath(url.c_str());
}

// The code is the index into the table, so the names must stay in the order of the error values, 0
// to 6. A larger code gives an empty string, not null, and can be formatted as it is.
const char* GpParser::errorName(uint32_t code) {
    static const char* const names[] = {"None",           "InvalidFileOrNoGpmfData", "ZeroDuration", "MissingPayload",
                                        "UnknownGpmfType", "CorruptData",            "Other"};
    return code <= 6 ? names[code] : "";
}

std::string GpParser::describe(const GpParserResult& result) {
    std::string text;
    Indent out{text};
    // A result without output is described by its error alone.
    if (!result.output) {
        out.line(0, fmt::format("Error: {}\n", errorName(result.errorCode)));
        return text;
    }
    const auto& o = *result.output;
    out.line(0, "Output:\n");
    out.line(1, "Device names:\n");
    for (size_t i = 0; i < o.deviceNames.size(); ++i)
        out.line(2, fmt::format("[{}] {}\n", i, o.deviceNames[i]));
    out.line(1, fmt::format("Duration: {:f}\n", o.duration));
    describeStream(out, "ACCL", o.accl, false);
    describeStream(out, "CORI", o.cori, false);
    describeStream(out, "GPS5", o.gps5, true);
    describeStream(out, "GRAV", o.grav, false);
    return text;
}

// Logs the text line by line. Anything after the last line break would not be logged, which loses
// nothing because describe ends each of its lines with one.
void GpParser::logResult(const GpParserResult* result) {
    if (!result)
        return;
    const std::string text = describe(*result);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        VLM_LOGI(text.substr(start, nl - start));
}

} // namespace vlm
