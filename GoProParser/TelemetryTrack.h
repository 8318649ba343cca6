// The MP4 side of GoPro telemetry: walks a camera file's box tree once, finds the timed-metadata track the
// caller names (handler "meta", format "gpmd" for GPMF) and hands out its payloads with their times. The file
// is untrusted: every table count and offset is checked against the file before use, a short read fails.
// A source is used by one caller at a time; only the tables are kept in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vlm {

struct TelemetryChunkMapEntry {
    uint32_t firstChunk = 0;
    uint32_t samplesPerChunk = 0;
    uint32_t descriptionIndex = 0;
};

struct TelemetryTrackSource {
    std::vector<uint32_t> sampleSizes;
    bool hasSampleSizes = false;
    uint32_t sampleCount = 0;
    std::vector<uint64_t> sampleOffsets;
    bool hasSampleOffsets = false;
    uint32_t chunkCount = 0;
    std::vector<TelemetryChunkMapEntry> chunkMap;
    uint32_t chunkMapCount = 0;
    uint32_t payloadCount = 0;
    double duration = 0;
    int32_t metadataEditOffset = 0;
    uint32_t movieTimeScale = 0;
    uint32_t trackTimeScale = 0;
    uint32_t trackDuration = 0;
    uint32_t metadataTimeScale = 0;
    double payloadDuration = 0;
    int32_t trackEditOffsets[16] = {};
    uint32_t trackIndex = 0;
    std::FILE* file = nullptr;
    bool ownsFile = true;
    uint64_t fileSize = 0;
    uint64_t position = 0;
};

// One payload's bytes, kept 4-byte aligned because GPMF is read as 32-bit words. Only grows.
struct PayloadBuffer {
    std::vector<uint32_t> words;
    uint32_t capacity = 0;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
};

// The largest table count accepted.
inline constexpr uint32_t kTelemetryTableLimit = 5183999;

// Bit 0 of flags opens for reading and writing. Returns nullptr on any failure.
TelemetryTrackSource* TelemetryTrackOpen(const char* path, const char* handlerType, const char* sampleFormat,
                                         uint32_t flags);
// Same walk over an already open stream of fileSize bytes (tests and fuzzing use fmemopen). The stream is
// closed by TelemetryTrackClose (and on failure) only when takeOwnership is set.
TelemetryTrackSource* TelemetryTrackOpenStream(std::FILE* file, uint64_t fileSize, const char* handlerType,
                                               const char* sampleFormat, bool takeOwnership);
uint32_t TelemetryTrackPayloadCount(const TelemetryTrackSource* source);
uint32_t TelemetryTrackPayloadSize(const TelemetryTrackSource* source, uint32_t index);
PayloadBuffer* PayloadBufferReserve(TelemetryTrackSource* source, PayloadBuffer* buffer, uint32_t size);
// The payload's bytes inside buffer (the buffer may be replaced; the returned pointer is its data).
uint32_t* TelemetryTrackReadPayload(TelemetryTrackSource* source, PayloadBuffer*& buffer, uint32_t index);
// A batch of payloads in one buffer: payload first + k starts at word entries[k].word, holds entries[k].size
// bytes (TelemetryTrackPayloadSize) and is padded with zeros to whole words; entries[k].read is false for a
// payload that cannot be read (outside the file, short read). Payloads that lie close together in the file
// are read with one system call. The buffer is kept for the next batch. False, with nothing read, when the
// batch's payloads together are larger than the file (overlapping tables): read them one by one then.
struct TelemetryPayloads {
    struct Entry {
        uint64_t word = 0;
        uint32_t size = 0;
        bool read = false;
    };
    std::unique_ptr<uint32_t[]> words;
    size_t wordCount = 0;
    size_t wordCapacity = 0;
    std::vector<Entry> entries;
};
bool TelemetryTrackReadPayloads(TelemetryTrackSource* source, uint32_t first, uint32_t count,
                                TelemetryPayloads& payloads);
// Maps the pages of [data, data + bytes) for writing in one call: fresh memory filled at once would otherwise
// fault page by page; pages already mapped are left alone. A hint: nothing happens where the system does not
// support it.
void TelemetryPrefault(void* data, size_t bytes);
int TelemetryTrackPayloadTime(const TelemetryTrackSource* source, uint32_t index, double* start, double* end);
float TelemetryTrackDuration(const TelemetryTrackSource* source);
void PayloadBufferFree(TelemetryTrackSource* source, PayloadBuffer* buffer);
void TelemetryTrackClose(TelemetryTrackSource* source);

} // namespace vlm
