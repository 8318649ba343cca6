#include "GoProParser/GpParser.h"

#include "GoProParser/KlvReader.h"
#include "GoProParser/TelemetryTrack.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vlm {

namespace {

std::optional<std::string> stringOfEarlierItem(const KlvCursor& cursor, uint32_t key) {
    KlvCursor copy = cursor;
    if (KlvFindEarlier(&copy, key, KlvTolerant) != KlvOk)
        return std::nullopt;
    const uint32_t raw = KlvRawDataSize(&copy);
    if (klv::outerType(&copy) != 'c' || klv::outerRepeat(&copy) == 0 || klv::outerStructSize(&copy) == 0 || raw == 0)
        return std::nullopt;
    const size_t n = std::min<size_t>({size_t(klv::outerRepeat(&copy)) * klv::outerStructSize(&copy), raw,
                                       klv::boundedDataBytes(&copy)});
    std::string text(reinterpret_cast<const char*>(KlvRawData(&copy)), n);
    if (!isValidUtf8(text))
        return std::nullopt;
    return text;
}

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

std::vector<std::string> elementNames(const KlvCursor& cursor) {
    const auto stnm = stringOfEarlierItem(cursor, KlvKeyOf("STNM"));
    if (!stnm)
        return {};
    for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
        const size_t first = stnm->find(open);
        const size_t last = stnm->rfind(close);
        if (first != std::string::npos && last != std::string::npos && last > first + 1)
            return splitNames(stnm->substr(first + 1, last - first - 1));
    }
    return {};
}

std::vector<std::string> unitNames(const KlvCursor& cursor) {
    KlvCursor copy = cursor;
    if (KlvFindEarlier(&copy, KlvKeyOf("SIUN"), KlvTolerant) != KlvOk) {
        copy = cursor;
        if (KlvFindEarlier(&copy, KlvKeyOf("UNIT"), KlvTolerant) != KlvOk)
            return {};
    }
    const uint32_t s = klv::outerStructSize(&copy);
    const uint32_t r = klv::outerRepeat(&copy);
    const size_t have = klv::boundedDataBytes(&copy);
    const uint8_t* data = KlvRawData(&copy);
    if (s == 0 || !data || have == 0)
        return {};
    const size_t count = std::min<size_t>(std::min<size_t>(size_t(r) * s, have) / s, r);
    std::vector<std::string> units;
    for (size_t i = 0; i < count; ++i) {
        std::string unit;
        for (size_t k = 0; k < s; ++k) {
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

bool sameInfo(const GpParserPayloadInfo& a, const GpParserPayloadInfo& b) {
    return a.deviceName == b.deviceName && a.elementNames == b.elementNames && a.unitNames == b.unitNames;
}

bool sameExtra(const GpParserGps5ExtraInfo& a, const GpParserGps5ExtraInfo& b) {
    return a.gpsf == b.gpsf && a.gpsp == b.gpsp && a.gpsu == b.gpsu;
}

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

GpParserGps5ExtraInfo gps5Extra(const KlvCursor& cursor) {
    GpParserGps5ExtraInfo info;
    KlvCursor copy = cursor;
    if (KlvFindEarlier(&copy, KlvKeyOf("GPSF"), KlvTolerant) == KlvOk && klv::outerType(&copy) == 'L' &&
        klv::outerStructSize(&copy) == 4 && klv::boundedDataBytes(&copy) >= 4) {
        const uint8_t* p = KlvRawData(&copy);
        info.gpsf = int64_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    }
    copy = cursor;
    if (KlvFindEarlier(&copy, KlvKeyOf("GPSP"), KlvTolerant) == KlvOk && klv::outerType(&copy) == 'S' &&
        klv::outerStructSize(&copy) == 2 && klv::boundedDataBytes(&copy) >= 2) {
        const uint8_t* p = KlvRawData(&copy);
        info.gpsp = int64_t((uint32_t(p[0]) << 8) | p[1]);
    }
    copy = cursor;
    if (KlvFindEarlier(&copy, KlvKeyOf("GPSU"), KlvTolerant) == KlvOk && klv::outerType(&copy) == 'U' &&
        klv::outerStructSize(&copy) == 16 && klv::boundedDataBytes(&copy) >= 16) {
        std::string text(reinterpret_cast<const char*>(KlvRawData(&copy)), 16);
        if (isValidUtf8(text))
            info.gpsu = text;
    }
    return info;
}

template <class Sample>
GpParserStream<Sample>& streamOf(std::optional<GpParserStream<Sample>>& slot) {
    if (!slot)
        slot.emplace();
    return *slot;
}

void extendAccl(std::vector<GpParserAcclSample>& samples, size_t first, const GpParserPayloadInfo& info,
                const std::vector<GpParserPayloadInfo>& infos) {
    int scheme[3] = {1, 2, 3};
    if (info.orio)
        GpParser::makeAcclInterpretationSchemeFromOriString(scheme, *info.orio);
    else if (info.orin)
        GpParser::makeAcclInterpretationSchemeFromOriString(scheme, *info.orin);
    else if (!infos.empty())
        GpParser::makeAcclInterpretationSchemeFromElementNames(scheme, infos.back().elementNames);
    for (size_t k = first; k < samples.size(); ++k) {
        const double v[3] = {samples[k].x, samples[k].y, samples[k].z};
        double out[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < 3; ++i) {
            const int c = scheme[i];
            if (c >= 1 && c <= 3)
                out[c - 1] = v[i];
            else if (c >= -3 && c <= -1)
                out[-c - 1] = -v[i];
        }
        samples[k].x = out[0];
        samples[k].y = out[1];
        samples[k].z = out[2];
    }
}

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

std::string sampleText(const GpParserAcclSample& s) {
    return fmt::format("time: {:f}, x: {:f}, y: {:f}, z: {:f}", s.time, s.x, s.y, s.z);
}
std::string sampleText(const GpParserCoriSample& s) {
    return fmt::format("time: {:f}, a: {:f}, b: {:f}, c: {:f}, d: {:f}", s.time, s.a, s.b, s.c, s.d);
}
std::string sampleText(const GpParserGps5Sample& s) {
    return fmt::format("time: {:f}, lat: {:f}, lon: {:f}, alt: {:f}, 2D speed: {:f}, 3D speed: {:f}, gpsf: {}, "
                       "gpsp: {}, gpsu: {}",
                       s.time, s.latitude, s.longitude, s.altitude, s.speed2d, s.speed3d, orNil(s.gpsf), orNil(s.gpsp),
                       orNil(s.gpsu));
}
std::string sampleText(const GpParserGravSample& s) {
    return fmt::format("time: {:f}, v1: {:f}, v2: {:f}, v3: {:f}", s.time, s.v1, s.v2, s.v3);
}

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
        out.line(3, fmt::format("[{}] {}\n", i, sampleText(stream->samples[i])));
}

// Where a payload's parse started, so a payload that fails part-way leaves nothing behind.
struct StreamMark {
    bool present = false;
    size_t samples = 0, infos = 0, extras = 0;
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
    if (!m.present) {
        s.reset();
        return;
    }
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

struct TrackCloser {
    void operator()(TelemetryTrackSource* s) const { TelemetryTrackClose(s); }
};

} // namespace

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

uint32_t GpParser::parsePayload(KlvCursor& cursor, const uint32_t* words, uint32_t size, double start, double end,
                                GpParserOutput& output, std::vector<std::string>& deviceNames) {
    if (KlvCursorInit(&cursor, words, size) != KlvOk)
        return GpParserErrorOther;
    uint32_t result;
    while ((result = KlvFindNext(&cursor, KlvKeyOf("STRM"), KlvRecurse | KlvTolerant)) == KlvOk) {
        if (KlvSeekToSamples(&cursor) != KlvOk)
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

        std::optional<std::string> itemName;
        char name[32];
        if (KlvDeviceName(&cursor, name, sizeof name) == KlvOk && isValidUtf8(name)) {
            itemName = std::string(name);
            if (std::find(deviceNames.begin(), deviceNames.end(), *itemName) == deviceNames.end())
                deviceNames.push_back(*itemName);
        }
        const uint32_t e = KlvElementsInStruct(&cursor);
        if (e != wanted)
            continue;

        // Read the scaled values of every sample.
        if (uint64_t(e) * n >= 536870912u)
            return GpParserErrorOther;
        std::vector<double> values(size_t(e) * n);
        if (KlvReadScaled(&cursor, values.data(), values.size() * sizeof(double), 0, n, 'd') != KlvOk)
            return GpParserErrorOther;
        const double step = std::max(end - start, 0.0) / n;

        GpParserPayloadInfo info;
        info.deviceName = itemName;
        if (key == KlvKeyOf("ACCL")) {
            info.orin = stringOfEarlierItem(cursor, KlvKeyOf("ORIN"));
            info.orio = stringOfEarlierItem(cursor, KlvKeyOf("ORIO"));
        }
        info.elementNames = elementNames(cursor);
        info.unitNames = unitNames(cursor);

        auto append = [&](auto& slot, auto make) {
            auto& stream = streamOf(slot);
            const size_t first = stream.samples.size();
            for (uint32_t k = 0; k < n; ++k)
                stream.samples.push_back(make(start + k * step, values.data() + size_t(k) * e));
            mergeInfo(stream.payloadInfos, info, n, sameInfo);
            return first;
        };
        if (key == KlvKeyOf("ACCL")) {
            const size_t first = append(output.accl, [](double t, const double* v) {
                return GpParserAcclSample{t, v[0], v[1], v[2]};
            });
            extendAccl(output.accl->samples, first, info, output.accl->payloadInfos);
        } else if (key == KlvKeyOf("GRAV")) {
            append(output.grav, [](double t, const double* v) { return GpParserGravSample{t, v[0], v[1], v[2]}; });
        } else if (key == KlvKeyOf("CORI")) {
            append(output.cori,
                   [](double t, const double* v) { return GpParserCoriSample{t, v[0], v[1], v[2], v[3]}; });
        } else {
            const size_t first = append(output.gps5, [](double t, const double* v) {
                GpParserGps5Sample s;
                s.time = t;
                s.latitude = v[0];
                s.longitude = v[1];
                s.altitude = v[2];
                s.speed2d = v[3];
                s.speed3d = v[4];
                return s;
            });
            auto& stream = *output.gps5;
            mergeInfo(stream.gps5ExtraInfos, gps5Extra(cursor), n, sameExtra);
            const auto& last = stream.gps5ExtraInfos.back();
            for (size_t k = first; k < stream.samples.size(); ++k) {
                stream.samples[k].gpsf = last.gpsf;
                stream.samples[k].gpsp = last.gpsp;
                stream.samples[k].gpsu = last.gpsu;
            }
        }
    }
    if (result != KlvErrBufferEnd)
        return GpParserErrorOther;
    KlvCursorReset(&cursor);
    return GpParserErrorNone;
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
    if (!(duration >= 0.001f)) {
        result.errorCode = GpParserErrorZeroDuration;
        return result;
    }
    output.duration = duration;
    PayloadBuffer* buffer = nullptr;
    struct BufferFree {
        PayloadBuffer*& b;
        ~BufferFree() { PayloadBufferFree(nullptr, b); }
    } freeBuffer{buffer};
    // A damaged payload costs only its own samples: it is rolled back, logged and skipped. Only a file whose
    // every payload is damaged fails, with the first payload's error.
    const uint32_t count = TelemetryTrackPayloadCount(source.get());
    uint32_t firstError = GpParserErrorNone;
    uint32_t parsed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const OutputMark mark = markOf(output, deviceNames);
        const uint32_t size = TelemetryTrackPayloadSize(source.get(), i);
        buffer = PayloadBufferReserve(source.get(), buffer, size);
        const uint32_t* words = buffer ? TelemetryTrackReadPayload(source.get(), buffer, i) : nullptr;
        double start = 0, end = 0;
        uint32_t code = GpParserErrorNone;
        if (!words)
            code = GpParserErrorMissingPayload;
        else if (TelemetryTrackPayloadTime(source.get(), i, &start, &end) != 0)
            code = GpParserErrorOther;
        else
            code = parsePayload(cursor, words, size, start, end, output, deviceNames);
        if (code == GpParserErrorNone) {
            ++parsed;
            continue;
        }
        rollBack(output, deviceNames, mark);
        VLM_LOGW(fmt::format("GoPro telemetry: skipped payload {} of {} ({})", i + 1, count, errorName(code)));
        if (firstError == GpParserErrorNone)
            firstError = code;
    }
    if (parsed == 0 && firstError != GpParserErrorNone) {
        result.errorCode = firstError;
        return result;
    }
    output.deviceNames = std::move(deviceNames);
    result.output = std::move(output);
    return result;
}

GpParserResult GpParser::parseFileAtURL(const std::filesystem::path& url) {
    if (url.empty()) {
        GpParserResult result;
        result.errorCode = GpParserErrorInvalidFileOrNoGpmfData;
        return result;
    }
    return parseFileAtPath(url.c_str());
}

const char* GpParser::errorName(uint32_t code) {
    static const char* const names[] = {"None",           "InvalidFileOrNoGpmfData", "ZeroDuration", "MissingPayload",
                                        "UnknownGpmfType", "CorruptData",            "Other"};
    return code <= 6 ? names[code] : "";
}

std::string GpParser::describe(const GpParserResult& result) {
    std::string text;
    Indent out{text};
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

void GpParser::logResult(const GpParserResult* result) {
    if (!result)
        return;
    const std::string text = describe(*result);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        VLM_LOGI(text.substr(start, nl - start));
}

} // namespace vlm
