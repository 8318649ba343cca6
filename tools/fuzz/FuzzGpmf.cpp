// GPMF KLV cursor and sample reader on one arbitrary payload: the parser's own walk, then every item read
// formatted and scaled (compressed items are decompressed on the way).
#include "GoProParser/GpParser.h"
#include "GoProParser/KlvReader.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // Exactly the bytes given, word-aligned, so ASan sees any read past them.
    std::vector<uint32_t> words((size + 3) / 4);
    if (size)
        std::memcpy(words.data(), data, size);
    const uint32_t bytes = uint32_t(size & ~size_t(3));

    vlm::KlvCursor cursor;
    vlm::GpParserOutput output;
    std::vector<std::string> devices;
    vlm::GpParser::parsePayload(cursor, words.data(), bytes, 0.0, 1.0, output, devices);

    vlm::KlvCursor walk;
    if (vlm::KlvCursorInit(&walk, words.data(), bytes) != vlm::KlvOk)
        return 0;
    std::vector<uint8_t> out;
    for (int steps = 0; steps < 2000 && vlm::KlvNext(&walk, vlm::KlvRecurse | vlm::KlvTolerant) == vlm::KlvOk; ++steps) {
        const uint32_t elements = vlm::KlvElementsInStruct(&walk);
        vlm::KlvRawDataSize(&walk);
        const uint32_t repeat = vlm::KlvRepeat(&walk);
        const uint32_t dataSize = vlm::KlvDataSize(&walk);
        out.assign(size_t(dataSize) + 64, 0);
        vlm::KlvReadFormatted(&walk, out.data(), out.size(), 0, repeat);
        std::vector<double> scaled(size_t(repeat) * elements + 1);
        vlm::KlvReadScaled(&walk, scaled.data(), scaled.size() * sizeof(double), 0, repeat, 'd');
        vlm::KlvReadScaled(&walk, scaled.data(), scaled.size() * sizeof(double), 0, repeat, 'L');
        vlm::KlvCursor copy = walk;
        vlm::KlvFindEarlier(&copy, vlm::KlvKeyOf("TYPE"), vlm::KlvRecurse | vlm::KlvTolerant);
        copy = walk;
        vlm::KlvSeekToSamples(&copy);
    }
    return 0;
}
