// Walks the GPMF key-length-value items of one telemetry payload in place: validates item headers, descends
// into nested items, finds items by key and locates a stream's samples. The payload is untrusted: nothing is
// read outside the walkable words, and every search leaves the cursor where it was when it fails. A cursor
// never owns the payload and is cheap to copy (the searches save and restore it whole).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlm {

struct KlvDecodeTable;

enum KlvResult : uint32_t {
    KlvOk = 0,
    KlvErrArgument = 1,
    KlvErrStructure = 2,
    KlvErrBufferEnd = 3,
    KlvErrNotFound = 4,
    KlvErrLevelEnd = 5,
    KlvErrTypeDescriptor = 6,
    KlvErrScaleType = 7,
    KlvErrScaleCount = 8,
    KlvErrUnknownType = 9,
    KlvReservedKey = 10,
};

enum KlvFlags : uint32_t { KlvRecurse = 1, KlvTolerant = 2 };

inline constexpr uint32_t kKlvLevels = 16;

struct KlvCursor {
    const uint32_t* data = nullptr; // big-endian words, as stored in the file
    uint32_t wordCount = 0;
    uint32_t position = 0;
    uint32_t levelStart[kKlvLevels] = {};
    uint32_t levelRemaining[kKlvLevels] = {};
    uint32_t levelSeek[kKlvLevels] = {};
    uint32_t level = 0;
    uint32_t deviceId = 0;
    char deviceName[32] = {};
    const KlvDecodeTable* decodeTable = nullptr; // shared, immutable, built once per process
};

// A key as the 32-bit word its four characters form in memory.
constexpr uint32_t KlvKeyOf(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}

uint32_t KlvCursorInit(KlvCursor* cursor, const uint32_t* words, uint32_t byteCount);
uint32_t KlvCursorReset(KlvCursor* cursor);
uint32_t KlvCursorCopy(const KlvCursor* from, KlvCursor* to);
uint32_t KlvCursorRelease(KlvCursor* cursor);

uint32_t KlvNext(KlvCursor* cursor, uint32_t flags);
uint32_t KlvFindNext(KlvCursor* cursor, uint32_t key, uint32_t flags);
uint32_t KlvFindEarlier(KlvCursor* cursor, uint32_t key, uint32_t flags);
uint32_t KlvSeekToSamples(KlvCursor* cursor);

// The items a stream states before its samples ("SCAL", "MTRX", axis orders, names, units, GPS extras), found
// in one walk: entry k is, when found[k], the cursor as KlvFindEarlier (keys[k], KlvTolerant) would leave it.
struct KlvStickyItems {
    enum Index { scal, mtrx, orin, orio, stnm, siun, unit, gpsf, gpsp, gpsu, kCount };
    static constexpr uint32_t keys[kCount] = {KlvKeyOf("SCAL"), KlvKeyOf("MTRX"), KlvKeyOf("ORIN"), KlvKeyOf("ORIO"),
                                              KlvKeyOf("STNM"), KlvKeyOf("SIUN"), KlvKeyOf("UNIT"), KlvKeyOf("GPSF"),
                                              KlvKeyOf("GPSP"), KlvKeyOf("GPSU")};
    // The index of key in keys, or -1.
    static constexpr int indexOf(uint32_t key) {
        switch (key) {
        case KlvKeyOf("SCAL"): return scal;
        case KlvKeyOf("MTRX"): return mtrx;
        case KlvKeyOf("ORIN"): return orin;
        case KlvKeyOf("ORIO"): return orio;
        case KlvKeyOf("STNM"): return stnm;
        case KlvKeyOf("SIUN"): return siun;
        case KlvKeyOf("UNIT"): return unit;
        case KlvKeyOf("GPSF"): return gpsf;
        case KlvKeyOf("GPSP"): return gpsp;
        case KlvKeyOf("GPSU"): return gpsu;
        default: return -1;
        }
    }
    bool found[kCount] = {};
    bool gathered = false; // false: the seek could not gather them; use KlvGatherStickyItems
    KlvCursor at[kCount];
    const KlvCursor* item(Index i) const { return found[i] ? &at[i] : nullptr; }
};
static_assert([] {
    for (int k = 0; k < KlvStickyItems::kCount; ++k)
        if (KlvStickyItems::indexOf(KlvStickyItems::keys[k]) != k)
            return false;
    return true;
}());
// KlvSeekToSamples from a nested item (a stream), gathering on the way the items it states before its samples:
// the walk to the samples is the walk KlvFindEarlier makes back from them (it starts at the stream's first
// word), so sticky ends as KlvGatherStickyItems would leave it. Where that start differs (zero words first),
// sticky->gathered stays false. Its contents are unspecified when the seek fails.
uint32_t KlvSeekToSamples(KlvCursor* cursor, KlvStickyItems* sticky);

uint32_t KlvKey(const KlvCursor* cursor);
uint32_t KlvType(const KlvCursor* cursor);
uint32_t KlvStructSize(const KlvCursor* cursor);
uint32_t KlvRepeat(const KlvCursor* cursor);
uint32_t KlvRawDataSize(const KlvCursor* cursor);
uint32_t KlvDataSize(const KlvCursor* cursor);
uint32_t KlvElementsInStruct(const KlvCursor* cursor);
uint32_t KlvDeviceName(const KlvCursor* cursor, char* text, size_t capacity);

uint32_t KlvTypeSize(uint32_t type);
uint32_t KlvIsReservedKey(uint32_t key);
uint32_t KlvExpandTypeString(const char* text, size_t length, char* out, size_t& capacity);
uint32_t KlvStructSizeOfTypeString(const char* text, size_t length);

// Internal helpers shared with the sample reader. The header readers are asked for several times per item on
// every payload, so they are inline.
namespace klv {
// Words the current item may occupy: what is left of its level, or of the buffer at level 0 with nothing
// recorded; 0 when a deeper level has nothing left.
uint32_t wordsAvailable(const KlvCursor* cursor);
// The current item's header bytes, or nullptr when the buffer ends before them.
inline const uint8_t* headerAt(const KlvCursor* c) {
    return uint64_t(c->position) + 1 < c->wordCount ? reinterpret_cast<const uint8_t*>(c->data + c->position) : nullptr;
}
// Outer header of the current item (never the inner header of a compressed item).
inline uint32_t outerType(const KlvCursor* c) {
    const uint8_t* h = headerAt(c);
    return h ? h[4] : 255;
}
inline uint32_t outerStructSize(const KlvCursor* c) {
    const uint8_t* h = headerAt(c);
    return h ? h[5] : 0;
}
inline uint32_t outerRepeat(const KlvCursor* c) {
    const uint8_t* h = headerAt(c);
    return h ? (uint32_t(h[6]) << 8) | h[7] : 0;
}
// Bytes of the current item's payload that lie inside the walkable buffer (at most size x repeat).
inline size_t boundedDataBytes(const KlvCursor* c) {
    if (uint64_t(c->position) + 2 > c->wordCount)
        return 0;
    const uint64_t have = (uint64_t(c->wordCount) - c->position - 2) * 4;
    const uint64_t stated = uint64_t(outerStructSize(c)) * outerRepeat(c);
    return size_t(stated < have ? stated : have);
}
} // namespace klv

// The current item's payload, or nullptr when the buffer ends before it.
inline const uint8_t* KlvRawData(const KlvCursor* c) {
    if (!c || uint64_t(c->position) + 2 > c->wordCount)
        return nullptr;
    return reinterpret_cast<const uint8_t*>(c->data + c->position + 2);
}

} // namespace vlm
