#include "GoProParser/GpResult.h"

#include "GoProParser/GpParser.h"

namespace vlm {

namespace {

template <class Out, class In, class Convert>
std::optional<std::vector<Out>> convert(const std::optional<GpParserStream<In>>& stream, Convert f) {
    if (!stream)
        return std::nullopt;
    std::vector<Out> out;
    out.reserve(stream->samples.size());
    for (const auto& s : stream->samples)
        out.push_back(f(s));
    return out;
}

} // namespace

GpResult toGpResult(const GpParserResult& result) {
    GpResult out;
    if (!result.output) {
        if (result.errorCode >= 1 && result.errorCode <= 6)
            out.errorCode = GpErrorCode(result.errorCode - 1);
        return out;
    }
    const auto& o = *result.output;
    GpOutput v;
    v.deviceName = o.deviceName();
    v.duration = o.duration;
    v.accl = convert<GpAcclSample>(o.accl, [](const GpParserAcclSample& s) { return GpAcclSample{s.time, s.x, s.y, s.z}; });
    v.cori = convert<GpCoriSample>(o.cori,
                                   [](const GpParserCoriSample& s) { return GpCoriSample{s.time, s.a, s.b, s.c, s.d}; });
    v.gps5 = convert<GpGps5Sample>(o.gps5, [](const GpParserGps5Sample& s) {
        GpGps5Sample g{s.time, s.latitude, s.longitude, s.altitude, s.speed2d, s.speed3d, s.gpsf, std::nullopt, s.gpsu};
        if (s.gpsp)
            g.gpsp = double(*s.gpsp);
        return g;
    });
    v.grav = convert<GpGravSample>(o.grav,
                                   [](const GpParserGravSample& s) { return GpGravSample{s.time, s.v1, s.v2, s.v3}; });
    out.output = std::move(v);
    return out;
}

GpResult parseGoProFile(const std::filesystem::path& url) { return toGpResult(GpParser::parseFileAtURL(url)); }

GpResult parseGoProFilePath(const std::string& path) { return toGpResult(GpParser::parseFileAtPath(path.c_str())); }

} // namespace vlm
