/*
 * Turns a parser result into the application's value types, directly or straight after parsing a
 * file. If there is output, it is converted and the numeric error code is ignored; otherwise the
 * code alone is translated. Accelerometer, orientation and gravity vectors pass through unchanged
 * in type, while GPS samples are rebuilt one by one to attach their per-range extras.
 */
#include "GoProParser/GpResult.h"

#include "GoProParser/GpParser.h"

#include <algorithm>

namespace vlm {

namespace {

// Parser codes start at 1 and the enum at 0: code 5 becomes value 4, corruptData. Code 0 or one
// above 6 gives nullopt.
std::optional<GpErrorCode> errorOf(const GpParserResult& result) {
    if (result.errorCode >= 1 && result.errorCode <= 6)
        return GpErrorCode(result.errorCode - 1);
    return std::nullopt;
}

// The samples of a stream, moved out of a stream passed as an rvalue.
template <class Stream>
auto samplesOf(Stream&& stream) -> std::optional<std::decay_t<decltype(stream->samples)>> {
    if (!stream)
        return std::nullopt;
    return (*std::forward<Stream>(stream)).samples;
}

// The parser reads "GPSU" only as 16 characters; anything else would not be a GPS time.
std::optional<GpGpsuText> gpsuOf(const std::optional<std::string>& text) {
    GpGpsuText out;
    if (!text || text->size() != out.chars.size())
        return std::nullopt;
    std::copy(text->begin(), text->end(), out.chars.begin());
    return out;
}

std::optional<std::vector<GpGps5Sample>> gps5Of(const std::optional<GpParserStream<GpParserGps5Sample>>& stream) {
    if (!stream)
        return std::nullopt;
    std::vector<GpGps5Sample> out;
    out.reserve(stream->samples.size());
    // The extras come per range, in sample order: one walk along both.
    const auto& extras = stream->gps5ExtraInfos;
    size_t next = 0;
    for (size_t i = 0; i < stream->samples.size(); ++i) {
        const auto& s = stream->samples[i];
        GpGps5Sample g{s.time, s.latitude, s.longitude, s.altitude, s.speed2d, s.speed3d, std::nullopt, std::nullopt, std::nullopt};
        // Ranges are half-open and must be sorted, as next never goes back. With ranges 0+18 and
        // 18+18, sample 18 leaves the first because 0 + 18 <= 18. Empty ranges are passed over
        // too.
        while (next < extras.size() && extras[next].sampleIndexRange.location + extras[next].sampleIndexRange.length <= i)
            ++next;
        // A sample in a gap before the next range keeps its extras empty.
        if (next < extras.size() && extras[next].sampleIndexRange.location <= i) {
            const GpParserGps5ExtraInfo& extra = extras[next];
            g.gpsf = extra.gpsf;
            if (extra.gpsp)
                g.gpsp = double(*extra.gpsp);
            g.gpsu = gpsuOf(extra.gpsu);
        }
        out.push_back(g);
    }
    return out;
}

template <class Result>
GpResult convert(Result&& result) {
    GpResult out;
    if (!result.output) {
        out.errorCode = errorOf(result);
        return out;
    }
    auto&& o = *std::forward<Result>(result).output;
    GpOutput v;
    v.deviceName = o.deviceName();
    v.duration = o.duration;
    // Each forward of o gives up a different member, so repeating it is sound.
    v.accl = samplesOf(std::forward<decltype(o)>(o).accl);
    v.cori = samplesOf(std::forward<decltype(o)>(o).cori);
    v.gps5 = gps5Of(o.gps5);
    v.grav = samplesOf(std::forward<decltype(o)>(o).grav);
    out.output = std::move(v);
    return out;
}

} // namespace

GpResult toGpResult(const GpParserResult& result) { return convert(result); }

// The named parameter is an lvalue; without std::move the sample vectors would be copied.
GpResult toGpResult(GpParserResult&& result) { return convert(std::move(result)); }

GpResult parseGoProFile(const std::filesystem::path& url) { return toGpResult(GpParser::parseFileAtURL(url)); }

GpResult parseGoProFilePath(const std::string& path) { return toGpResult(GpParser::parseFileAtPath(path.c_str())); }

} // namespace vlm
