// MP4 telemetry track reader on arbitrary bytes: open, then read every payload and its times, one by one and
// in batches (through a real file descriptor, so runs of payloads are read with preadv); both reads must
// hand out the same bytes.
#include "GoProParser/TelemetryTrack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int fd = memfd_create("track", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return 0;
    }
    vlm::TelemetryTrackSource* source = vlm::TelemetryTrackOpenStream(file, size, "meta", "gpmd", true);
    if (!source)
        return 0;
    vlm::PayloadBuffer* buffer = vlm::PayloadBufferReserve(source, nullptr, 0);
    const uint32_t count = vlm::TelemetryTrackPayloadCount(source);
    vlm::TelemetryPayloads batch;
    const uint32_t batchCount = count < 64 ? count : 64;
    const bool together = vlm::TelemetryTrackReadPayloads(source, 0, batchCount, batch);
    for (uint32_t i = 0; i < count && i < 4096 && buffer; ++i) {
        const uint32_t payloadSize = vlm::TelemetryTrackPayloadSize(source, i);
        buffer = vlm::PayloadBufferReserve(source, buffer, payloadSize);
        if (!buffer)
            break;
        const uint32_t* words = vlm::TelemetryTrackReadPayload(source, buffer, i);
        if (words) {
            volatile uint32_t sink = payloadSize ? words[(payloadSize - 1) / 4] : 0;
            (void)sink;
        }
        if (together && i < batchCount) {
            const auto& entry = batch.entries[i];
            // Read one way, read the other; the bytes agree.
            if (entry.read != (words != nullptr) ||
                (words && (entry.size != payloadSize ||
                           std::memcmp(batch.words.get() + entry.word, words, payloadSize) != 0)))
                std::abort();
        }
        double start, end;
        vlm::TelemetryTrackPayloadTime(source, i, &start, &end);
    }
    vlm::PayloadBufferFree(source, buffer);
    vlm::TelemetryTrackClose(source);
    return 0;
}
