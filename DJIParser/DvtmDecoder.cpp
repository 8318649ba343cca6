/*
 * Walks the nested protobuf fields of each sample by field number, without a schema. decode reads
 * one sample at a time into a buffer, takes names from its header and hands each frame's range to
 * decodeFrame. Field ranges are offsets into the whole sample, so every nested level is given the
 * same bytes. Damage inside a header or a sensor message costs only that part; damage elsewhere
 * throws and ends the whole decode.
 */
#include "DJIParser/DvtmDecoder.h"

#include <cstring>
#include <map>

namespace vlm::DvtmDecoder {

namespace {

// The 32-bit fields of a message whose range is exactly four bytes inside the sample, as floats by number.
std::map<int64_t, double> floatFields(std::span<const uint8_t> bytes, const std::vector<ProtoWire::Field>& fields) {
    std::map<int64_t, double> out;
    for (const auto& f : fields) {
        if (f.wireType != 5 || f.upper - f.lower != 4 || f.lower < 0 || uint64_t(f.upper) > bytes.size())
            continue;
        const uint8_t* p = bytes.data() + f.lower;
        // Protobuf stores the float low byte first, so building it by shifts works on any host: 00
        // 00 80 3F gives 0x3F800000, which is 1.0.
        const uint32_t bits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        float value;
        std::memcpy(&value, &bits, 4);
        // A repeated field number keeps its last value.
        out[f.number] = double(value);
    }
    return out;
}

std::string text(std::span<const uint8_t> bytes, const ProtoWire::Field& f) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + f.lower), size_t(f.upper - f.lower));
}

} // namespace

// `from` and `to` are offsets into `bytes`. Gives nullopt for a frame without a timestamp, and
// throws when the frame, its timestamp message or its list of sensors is malformed.
std::optional<Frame> decodeFrame(std::span<const uint8_t> bytes, int64_t from, int64_t to) {
    Frame frame;
    bool hasTimestamp = false;
    for (const auto& field : ProtoWire::fields(bytes, from, to)) {
        if (field.wireType != 2)
            continue;
        if (field.number == 1) {
            for (const auto& t : ProtoWire::fields(bytes, field.lower, field.upper))
                if (t.number == 2 && t.wireType == 0) {
                    frame.timestampMicros = int64_t(t.varint);
                    hasTimestamp = true;
                }
        } else if (field.number == 2) {
            for (const auto& sensor : ProtoWire::fields(bytes, field.lower, field.upper)) {
                if (sensor.wireType != 2)
                    continue;
                if (sensor.number == 9) {
                    // A later quaternion message replaces an earlier one even when it turns out
                    // incomplete, which leaves the frame without a quaternion.
                    frame.quat.reset();
                    // A malformed sensor message is dropped on its own: the frame keeps its
                    // timestamp and its other reading.
                    try {
                        const auto v = floatFields(bytes, ProtoWire::fields(bytes, sensor.lower, sensor.upper));
                        if (v.count(1) && v.count(2) && v.count(3) && v.count(4))
                            frame.quat = Quat{v.at(1), v.at(2), v.at(3), v.at(4)};
                    } catch (const ProtoWire::DecodeError&) {
                    }
                } else if (sensor.number == 10) {
                    try {
                        const auto v = floatFields(bytes, ProtoWire::fields(bytes, sensor.lower, sensor.upper));
                        // Fields 2, 3 and 4 become x, y and z. All three must be present, or any
                        // earlier reading stays.
                        if (v.count(2) && v.count(3) && v.count(4))
                            frame.accel = Accel{v.at(2), v.at(3), v.at(4)};
                    } catch (const ProtoWire::DecodeError&) {
                    }
                }
            }
        }
    }
    if (!hasTimestamp)
        return std::nullopt;
    return frame;
}

Decoded decode(const std::vector<std::pair<int64_t, int64_t>>& sampleRanges, const ByteSource& data) {
    Decoded out;
    out.frames.reserve(sampleRanges.size());
    // Reused for every sample. Frames and names are copied out of it, so nothing may keep a
    // pointer into it past one round of the loop.
    std::vector<uint8_t> sample;
    for (const auto& [lower, upper] : sampleRanges) {
        // Checked before the casts to unsigned: a negative length would otherwise become a huge
        // resize.
        if (lower < 0 || upper < lower || uint64_t(upper) > data.size())
            throw ProtoWire::DecodeError();
        sample.resize(size_t(upper - lower));
        if (!data.read(uint64_t(lower), sample.size(), sample.data()))
            throw ProtoWire::DecodeError();
        const std::span<const uint8_t> bytes(sample);
        for (const auto& field : ProtoWire::fields(bytes, 0, int64_t(bytes.size()))) {
            if (field.wireType != 2)
                continue;
            if (field.number == 3) {
                if (auto frame = decodeFrame(bytes, field.lower, field.upper))
                    out.frames.push_back(*frame);
            } else if (field.number == 1) {
                std::vector<ProtoWire::Field> header;
                try {
                    header = ProtoWire::fields(bytes, field.lower, field.upper);
                } catch (const ProtoWire::DecodeError&) {
                    // A malformed header loses only the names; the sample's frames are still
                    // decoded.
                    continue;
                }
                for (const auto& h : header) {
                    if (h.number != 1 || h.wireType != 2)
                        continue;
                    std::vector<ProtoWire::Field> descriptor;
                    try {
                        descriptor = ProtoWire::fields(bytes, h.lower, h.upper);
                    } catch (const ProtoWire::DecodeError&) {
                        continue;
                    }
                    for (const auto& d : descriptor) {
                        if (d.wireType != 2)
                            continue;
                        const auto value = bytes.subspan(size_t(d.lower), size_t(d.upper - d.lower));
                        // The first non-empty valid name is kept, so headers in later samples do
                        // not overwrite it. Text that is not UTF-8 is passed over, and a later
                        // header may still supply the name.
                        if (d.number == 1 && out.protoName.empty() && ProtoWire::isValidUtf8(value))
                            out.protoName = text(bytes, d);
                        else if (d.number == 10 && out.deviceName.empty() && ProtoWire::isValidUtf8(value))
                            out.deviceName = text(bytes, d);
                    }
                }
            }
        }
    }
    return out;
}

} // namespace vlm::DvtmDecoder
