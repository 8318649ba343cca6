// Test-side writer of GPMF payloads: key-length-value items, nested items, and compressed items made by an
// encoder of our own from the published code table, so the decoder can be checked by a round trip.
#pragma once

#include "GoProParser/KlvReader.h"
#include "tests/support/ByteWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace vlm::test::gpmf {

using bytes::appendBe;
using bytes::Bytes;
using bytes::concat;

inline Bytes item(const char* key, char type, uint8_t structSize, uint16_t repeat, const Bytes& data) {
    Bytes out(key, key + 4);
    out.push_back(uint8_t(type));
    out.push_back(structSize);
    appendBe(out, repeat, 2);
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4)
        out.push_back(0);
    return out;
}

// A nested item; its repeat counts the children's bytes (structure size 4, as cameras write it).
inline Bytes nested(const char* key, const std::vector<Bytes>& children) {
    const Bytes body = concat(children);
    return item(key, 0, 4, uint16_t(body.size() / 4), body);
}

inline Bytes text(const char* key, const std::string& s) {
    return item(key, 'c', 1, uint16_t(s.size()), Bytes(s.begin(), s.end()));
}

// Integer values written big-endian; elementsPerSample values make one sample.
template <class T>
Bytes numbers(const char* key, char type, const std::vector<T>& values, int elementsPerSample = 1) {
    Bytes data;
    for (const T v : values) {
        uint64_t bits = 0;
        if constexpr (std::is_floating_point_v<T>) {
            const float f = float(v);
            uint32_t b;
            std::memcpy(&b, &f, 4);
            bits = b;
        } else {
            bits = uint64_t(int64_t(v));
        }
        appendBe(data, bits, int(KlvTypeSize(uint8_t(type))));
    }
    const int size = int(KlvTypeSize(uint8_t(type))) * elementsPerSample;
    return item(key, type, uint8_t(size), uint16_t(values.size() / size_t(elementsPerSample)), data);
}

// --- compression -------------------------------------------------------------------------------------------

class BitWriter {
public:
    void put(uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            m_current = uint16_t((m_current << 1) | ((bits >> i) & 1));
            if (++m_used == 16) {
                appendBe(m_out, m_current, 2);
                m_current = 0;
                m_used = 0;
            }
        }
    }
    // Pads to the next 16-bit word.
    void align() {
        if (m_used)
            put(0, 16 - m_used);
    }
    Bytes& bytes() { return m_out; }

private:
    Bytes m_out;
    uint16_t m_current = 0;
    int m_used = 0;
};

inline void putZeros(BitWriter& w, uint32_t zeros) {
    for (int z = 3; z >= 0; --z)
        while (zeros >= kKlvZeroRunLengths[z]) {
            w.put(kKlvZeroRunCodes[z].bits, kKlvZeroRunCodes[z].length);
            zeros -= kKlvZeroRunLengths[z];
        }
    for (; zeros > 0; --zeros)
        w.put(0, 1);
}

// A compressed item holding `repeat` samples of `structSize` bytes of type `type` (raw: big-endian samples).
inline Bytes compressed(const char* key, char type, uint8_t structSize, const Bytes& raw) {
    const uint32_t b = KlvTypeSize(uint8_t(type));
    const uint32_t repeat = uint32_t(raw.size() / structSize);
    const uint32_t channelBytes = b == 1 ? 1 : 2;
    const uint32_t channels = structSize / channelBytes;
    const uint32_t bits = channelBytes * 8;
    // Channel streams follow the first sample; positions count from the end of the inner header.
    Bytes body(raw.begin(), raw.begin() + structSize);
    for (uint32_t ch = 0; ch < channels; ++ch) {
        if (channelBytes == 1)
            body.push_back(1);
        else
            appendBe(body, 1, 2);
        if (body.size() % 2)
            body.push_back(0);
        auto valueAt = [&](uint32_t k) -> uint32_t {
            const uint8_t* p = raw.data() + size_t(k) * structSize + ch * channelBytes;
            return channelBytes == 1 ? p[0] : uint32_t((p[0] << 8) | p[1]);
        };
        BitWriter w;
        uint32_t zeros = 0;
        for (uint32_t k = 1; k < repeat; ++k) {
            int32_t d = int32_t(valueAt(k)) - int32_t(valueAt(k - 1));
            const int32_t half = 1 << (bits - 1);
            if (d >= half)
                d -= 2 * half;
            if (d < -half)
                d += 2 * half;
            if (d == 0) {
                ++zeros;
                continue;
            }
            putZeros(w, zeros);
            zeros = 0;
            const uint32_t magnitude = uint32_t(std::abs(d));
            if (magnitude <= 38) {
                w.put(kKlvDeltaCodes[magnitude - 1].bits, kKlvDeltaCodes[magnitude - 1].length);
                w.put(d < 0 ? 1 : 0, 1);
            } else {
                w.put(kKlvEscapeCode, 16);
                w.put(uint32_t(d) & ((1u << bits) - 1), int(bits));
            }
        }
        w.put(kKlvEndCode, 16);
        w.align();
        body.insert(body.end(), w.bytes().begin(), w.bytes().end());
    }
    Bytes payload;
    payload.push_back(uint8_t(type));
    payload.push_back(structSize);
    appendBe(payload, repeat, 2);
    payload.insert(payload.end(), body.begin(), body.end());
    return item(key, '#', 1, uint16_t(payload.size()), payload);
}

// One payload per second of a camera that holds still but for one forward roll: orientation ("CORI", 30
// samples a second, scale 32767) turning a full circle about the pitch axis from `turnStart` for `turnSeconds`,
// beside a steady 1 g accelerometer ("ACCL", 200 a second).
inline std::vector<Bytes> pitchTurnPayloads(int seconds, double turnStart, double turnSeconds) {
    std::vector<Bytes> payloads;
    for (int s = 0; s < seconds; ++s) {
        std::vector<int16_t> cori;
        for (int k = 0; k < 30; ++k) {
            const double t = s + k / 30.0;
            const double f = std::clamp((t - turnStart) / turnSeconds, 0.0, 1.0);
            const double half = f * 3.141592653589793; // half of the turned angle
            for (double c : {std::cos(half), 0.0, std::sin(half), 0.0})
                cori.push_back(int16_t(std::lround(c * 32767)));
        }
        std::vector<int16_t> accl;
        for (int k = 0; k < 200; ++k)
            accl.insert(accl.end(), {0, 0, 981});
        payloads.push_back(nested(
            "DEVC", {numbers<uint32_t>("DVID", 'L', {1}), text("DVNM", "HERO Test"),
                     nested("STRM", {text("STNM", "Accelerometer"), numbers<int16_t>("SCAL", 's', {100}),
                                     numbers<int16_t>("ACCL", 's', accl, 3)}),
                     nested("STRM", {text("STNM", "CameraOrientation"), numbers<int16_t>("SCAL", 's', {32767}),
                                     numbers<int16_t>("CORI", 's', cori, 4)})}));
    }
    return payloads;
}

// Word-aligned copy of a payload for the cursor.
inline std::vector<uint32_t> words(const Bytes& bytes) {
    std::vector<uint32_t> w((bytes.size() + 3) / 4 + 64, 0);
    std::memcpy(w.data(), bytes.data(), bytes.size());
    return w;
}

} // namespace vlm::test::gpmf
