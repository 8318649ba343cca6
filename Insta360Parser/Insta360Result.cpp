/*
 * Turns a file or an open stream into one result: the trailer is located first, then its metadata
 * record, and on a full parse also the movie duration and the motion samples. The path entry
 * points share a helper that opens and closes the file around the stream parser. An unreadable
 * file or a missing trailer ends with an error code and no output; later failures to read or
 * decode a record leave the defaults.
 */
#include "Insta360Parser/Insta360Result.h"

#include "Insta360Parser/Insta360Trailer.h"

namespace vlm {

namespace {

Insta360Result failure(Insta360ErrorCode code) {
    Insta360Result r;
    r.errorCode = code;
    return r;
}

Insta360Result parseFile(const std::filesystem::path& url, bool full) {
    std::error_code ec;
    // A directory can be opened with fopen on POSIX systems, so it is ruled out here and reported
    // as unreadable rather than as lacking a trailer.
    if (!std::filesystem::is_regular_file(url, ec) || ec)
        return failure(Insta360ErrorCode::fileNotReadable);
    std::FILE* file = std::fopen(url.c_str(), "rb");
    if (!file)
        return failure(Insta360ErrorCode::fileNotReadable);
    Insta360Result result = parseInsta360Stream(file, full);
    std::fclose(file);
    return result;
}

} // namespace

Insta360Result parseInsta360Stream(std::FILE* file, bool full) {
    Insta360Trailer trailer;
    try {
        trailer = Insta360Trailer::read(file);
    } catch (...) {
        return failure(Insta360ErrorCode::noInsta360Trailer);
    }
    Insta360Output out;
    std::optional<ExtraMetadata> metadata;
    try {
        if (const auto bytes = trailer.payload(1))
            metadata = ExtraMetadata::fromProtobuf(*bytes);
    } catch (const Insta360Trailer::Failure&) {
    }
    if (metadata) {
        // An empty camera type keeps the default device name.
        if (metadata->cameraType && !metadata->cameraType->empty())
            out.deviceName = *metadata->cameraType;
        out.serialNumber = metadata->serialNumber;
        out.firmwareVersion = metadata->firmwareVersion;
    }
    if (full) {
        out.duration = insta360MovieDuration(file);
        std::vector<GyroRecord::Sample> samples;
        try {
            if (const auto bytes = trailer.payload(3))
                samples = GyroRecord::samples(*bytes, metadata ? metadata->accelRangeG : std::nullopt,
                                              metadata ? metadata->gyroRangeDegreesPerSecond : std::nullopt);
        } catch (const Insta360Trailer::Failure&) {
        }
        if (!samples.empty()) {
            double origin = samples.front().time;
            if (metadata && metadata->firstFrameTimestampMicros) {
                const double first = double(*metadata->firstFrameTimestampMicros) / 1'000'000.0;
                // A first-frame time outside the recorded span is ignored and times count from the
                // first sample. Inside it, with samples from 1.000 s and a first frame at 1.0045
                // s, the sample at 1.005 s becomes 0.0005 s and those before the frame are dropped
                // below.
                if (samples.front().time <= first && first <= samples.back().time)
                    origin = first;
            }
            out.accl.reserve(samples.size());
            out.gyro.reserve(samples.size());
            for (const auto& s : samples) {
                const double t = s.time - origin;
                if (t < 0)
                    continue;
                out.accl.push_back({t, s.accelX, s.accelY, s.accelZ});
                out.gyro.push_back({t, s.gyroX, s.gyroY, s.gyroZ});
            }
        }
    }
    Insta360Result result;
    result.output = std::move(out);
    return result;
}

Insta360Result parseInsta360File(const std::filesystem::path& url) { return parseFile(url, true); }
Insta360Result parseInsta360Metadata(const std::filesystem::path& url) { return parseFile(url, false); }
Insta360Result parseInsta360FilePath(const std::string& path) { return parseFile(path, true); }
Insta360Result parseInsta360MetadataPath(const std::string& path) { return parseFile(path, false); }

} // namespace vlm
