// Reads the GPMF telemetry of a GoPro MP4 file into "ACCL", "CORI", "GPS5" and "GRAV" samples stamped with
// their time on the movie timeline: the MP4 track reader finds the payloads, the KLV cursor walks each one and
// the sample reader scales them. Synchronous, no shared state: several files may be parsed at once.
#pragma once

#include "GoProParser/GpParserResult.h"
#include "GoProParser/KlvCursor.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vlm {

class GpParser {
public:
    // nullptr gives errorCode 1.
    static GpParserResult parseFileAtPath(const char* path);
    // An empty path gives errorCode 1.
    static GpParserResult parseFileAtURL(const std::filesystem::path& url);
    // Writes the description to the log, one entry per line; nothing for nullptr.
    static void logResult(const GpParserResult* result);
    static std::string describe(const GpParserResult& result);
    static const char* errorName(uint32_t code);

    // The streams of one payload of words (size bytes, a multiple of 4) spanning start..end seconds, added to
    // output; device names in order of first appearance go to deviceNames. Returns 0 or an error code.
    static uint32_t parsePayload(KlvCursor& cursor, const uint32_t* words, uint32_t size, double start, double end,
                                 GpParserOutput& output, std::vector<std::string>& deviceNames);

    // Axis interpretation helpers of "ACCL" (entries 1..3 name an output axis, negative entries negate).
    static void makeAcclInterpretationSchemeFromOriString(int scheme[3], const std::string& text);
    static void makeAcclInterpretationSchemeFromElementNames(int scheme[3], const std::vector<std::string>& names);
};

} // namespace vlm
