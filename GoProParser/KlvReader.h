// Turns the GPMF item under a cursor into numbers: copies samples in native byte order (decompressing a
// compressed item first), or converts them to one output type divided by the stream's "SCAL" and turned by
// its "MTRX" or "ORIN"/"ORIO". Never moves the cursor; never writes past outSize; result codes as KlvCursor.
#pragma once

#include "GoProParser/KlvCursor.h"

#include <cstddef>
#include <cstdint>

namespace vlm {

// One entry per 16-bit window of the compressed bit stream.
struct KlvDecodeEntry {
    int16_t delta = 0;
    uint8_t run = 0;
    uint8_t bits = 0;
    uint8_t hasDelta = 0;
    uint8_t mode = 0; // 0 normal, 1 end of channel, 2 escape, 255 invalid
};

struct KlvDecodeTable {
    KlvDecodeEntry entries[65536];
};

inline constexpr uint16_t kKlvEscapeCode = 0xE3C4;
inline constexpr uint16_t kKlvEndCode = 0xE3C5;

struct KlvDeltaCode {
    uint16_t bits;   // the code, right-aligned
    uint8_t length;  // bits in the code, the sign bit not counted
};
// Codes for the deltas 1 to 38 (index 0 is delta 1), and the zero-run prefixes for 16, 32, 64, 128.
extern const KlvDeltaCode kKlvDeltaCodes[38];
extern const KlvDeltaCode kKlvZeroRunCodes[4];
inline constexpr uint32_t kKlvZeroRunLengths[4] = {16, 32, 64, 128};

uint32_t KlvBuildDecodeTable(KlvDecodeTable* table);
// The process-wide table, built on first use.
const KlvDecodeTable* KlvSharedDecodeTable();

uint32_t KlvGatherStickyItems(const KlvCursor* cursor, KlvStickyItems* items);

uint32_t KlvReadFormatted(KlvCursor* cursor, void* out, size_t outSize, uint32_t firstSample, uint32_t sampleCount);
uint32_t KlvReadScaled(KlvCursor* cursor, void* out, size_t outSize, uint32_t firstSample, uint32_t sampleCount,
                       uint32_t outputType);
// KlvReadScaled to doubles of all samples, sample s written from out + s * stride (stride at least the
// elements per sample), with the stream's items already gathered. Fails where KlvReadScaled would fail, and
// also when the element count of the samples is not KlvElementsInStruct.
uint32_t KlvReadScaledStrided(KlvCursor* cursor, const KlvStickyItems* sticky, double* out, size_t stride,
                              uint32_t sampleCount);
uint32_t KlvDecompress(KlvCursor* cursor, void* out, size_t outSize);

} // namespace vlm
