/*
 * Turns a clip's bytes into timed accelerometer and orientation samples. A path, a file and bytes
 * in memory all end up in parseDjiBytes, which has Mp4Reader find the metadata track and
 * DvtmDecoder decode its samples. It then shifts the timestamps to start at zero and scales
 * acceleration from g. What those two throw for bad data is caught here and becomes an error code.
 */
#include "DJIParser/DjiResult.h"

#include "DJIParser/DvtmDecoder.h"
#include "DJIParser/Mp4Reader.h"

#include "TYHelpers/RegularFile.h"

namespace vlm {

namespace {

constexpr double kStandardGravity = 9.80665;

DjiResult failure(DjiErrorCode::Kind kind, std::string protoName = {}) {
    DjiResult r;
    r.errorCode = DjiErrorCode{kind, std::move(protoName)};
    return r;
}

} // namespace

// parseDjiBytes uses the list only to choose the error when no frame decodes: an unlisted name
// does not stop a file whose frames decode.
const std::set<std::string>& supportedProtoNames() {
    static const std::set<std::string> names{"dvtm_ac203.proto", "dvtm_ac204.proto", "dvtm_ac206.proto",
                                             "dvtm_oq101.proto"};
    return names;
}

DjiResult parseDjiData(std::span<const uint8_t> data) { return parseDjiBytes(MemoryBytes(data)); }

DjiResult parseDjiBytes(const ByteSource& data) {
    std::optional<Mp4Reader> reader;
    try {
        reader.emplace(data);
    } catch (const Mp4Error&) {
        return failure(DjiErrorCode::notAnMp4);
    }
    const Mp4Reader::Track* track = reader->track("djmd");
    if (!track)
        return failure(DjiErrorCode::noDjiMetadataTrack);
    DvtmDecoder::Decoded decoded;
    try {
        decoded = DvtmDecoder::decode(track->sampleRanges, data);
    } catch (const ProtoWire::DecodeError&) {
        return failure(DjiErrorCode::corruptData);
    } catch (const std::bad_alloc&) {
        // Buffers are sized from the file's own tables, so running out of memory is put down to
        // the data.
        return failure(DjiErrorCode::corruptData);
    }
    if (decoded.frames.empty()) {
        if (supportedProtoNames().count(decoded.protoName))
            return failure(DjiErrorCode::corruptData);
        return failure(DjiErrorCode::unsupportedDevice, decoded.protoName);
    }
    DjiOutput out;
    out.deviceName = decoded.deviceName;
    out.protoName = decoded.protoName;
    // Timestamps 5,000,000 and 5,500,000 become 0 and 0.5 s. front() relies on the empty check
    // above.
    const double t0 = double(decoded.frames.front().timestampMicros);
    for (const auto& frame : decoded.frames) {
        const double time = (double(frame.timestampMicros) - t0) / 1'000'000.0;
        if (frame.accel)
            out.accl.push_back({time, frame.accel->x * kStandardGravity, frame.accel->y * kStandardGravity,
                                frame.accel->z * kStandardGravity});
        if (frame.quat)
            out.cori.push_back({time, frame.quat->w, frame.quat->x, frame.quat->y, frame.quat->z});
    }
    // Frames with timestamps but no readings count as an unsupported device, even under a listed
    // name.
    if (out.accl.empty() && out.cori.empty())
        return failure(DjiErrorCode::unsupportedDevice, decoded.protoName);
    // Without a duration in the movie header the last sample's time stands in; the check above
    // guarantees that one list has a sample.
    if (reader->duration())
        out.duration = *reader->duration();
    else if (!out.accl.empty())
        out.duration = out.accl.back().time;
    else
        out.duration = out.cori.back().time;
    DjiResult r;
    r.output = std::move(out);
    return r;
}

DjiResult parseDjiFile(const std::filesystem::path& url) {
    std::error_code error;
    auto file = openRegularFile(url, error);
    if (!file)
        return failure(DjiErrorCode::fileNotReadable);
    // The temporary FileBytes lives until parseDjiBytes returns, and the result keeps no pointer
    // into it.
    return parseDjiBytes(FileBytes(std::move(*file)));
}

DjiResult parseDjiFilePath(const std::string& path) { return parseDjiFile(std::filesystem::path(path)); }

} // namespace vlm
