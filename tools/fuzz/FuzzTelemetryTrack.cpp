// MP4 telemetry track reader on arbitrary bytes: open, then read every payload and its times.
#include "GoProParser/TelemetryTrack.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    vlm::TelemetryTrackSource* source = vlm::TelemetryTrackOpenStream(file, size, "meta", "gpmd", true);
    if (!source)
        return 0;
    vlm::PayloadBuffer* buffer = vlm::PayloadBufferReserve(source, nullptr, 0);
    const uint32_t count = vlm::TelemetryTrackPayloadCount(source);
    for (uint32_t i = 0; i < count && i < 4096 && buffer; ++i) {
        const uint32_t payloadSize = vlm::TelemetryTrackPayloadSize(source, i);
        buffer = vlm::PayloadBufferReserve(source, buffer, payloadSize);
        if (!buffer)
            break;
        if (const uint32_t* words = vlm::TelemetryTrackReadPayload(source, buffer, i)) {
            volatile uint32_t sink = payloadSize ? words[(payloadSize - 1) / 4] : 0;
            (void)sink;
        }
        double start, end;
        vlm::TelemetryTrackPayloadTime(source, i, &start, &end);
    }
    vlm::PayloadBufferFree(source, buffer);
    vlm::TelemetryTrackClose(source);
    return 0;
}
