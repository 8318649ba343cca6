// Protobuf wire reader on arbitrary bytes, descending into every length-delimited field.
#include "DJIParser/ProtoWire.h"

namespace {
void readAll(std::span<const uint8_t> bytes, int64_t from, int64_t to, int depth) {
    // Depths 0 to 8 are read, nine levels in all, so deeply nested input cannot exhaust the stack.
    if (depth > 8)
        return;
    // A decode error ends this level only, and the caller goes on to its next field; any other
    // exception escapes and stops the run.
    try {
        for (const auto& f : vlm::ProtoWire::fields(bytes, from, to)) {
            if (f.wireType == 2) {
                vlm::ProtoWire::isValidUtf8(bytes.subspan(size_t(f.lower), size_t(f.upper - f.lower)));
                // The bounds are offsets into the whole input, so the same span is passed down
                // uncut.
                readAll(bytes, f.lower, f.upper, depth + 1);
            }
        }
    } catch (const vlm::ProtoWire::DecodeError&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readAll(std::span(data, size), 0, int64_t(size), 0);
    return 0;
}
