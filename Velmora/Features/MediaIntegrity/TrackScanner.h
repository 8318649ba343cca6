// Finds the damaged stretches of one track (the first video or audio track of a file) by decoding all of it.
// A failure does not end the scan: it resumes a little past the failure and reads on, and gives up (the rest of
// the track is one damaged stretch) when the decoder hangs beyond recovery, when read after read yields
// nothing, or when too many stretches have piled up. Each read runs on a thread of its own under a watchdog on
// the injected clock, which cancels a read that stops delivering samples and abandons one that ignores the
// cancel. The coroutine itself lives on the main thread; nothing in a scan throws.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "TYHelpers/Cancellation.h"
#include "Velmora/Features/MediaIntegrity/DecodeSession.h"
#include "Velmora/Models/Clip/ClipIntegrityReport.h"

#include <QCoroTask>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm {

class TrackScanner {
public:
    TrackScanner(std::filesystem::path url, MediaType mediaType) : url(std::move(url)), mediaType(mediaType) {}

    std::filesystem::path url;
    MediaType mediaType;
    // Without a sample for this long, the watchdog cancels the read.
    std::chrono::milliseconds stallTimeout{10'000};
    // A cancelled read that has not come back after this is wedged.
    std::chrono::milliseconds cancelGrace{5'000};
    // How far past a failure the next read starts (seconds); also the gap within which regions merge.
    double resumeSkip = 1;
    // Seconds skipped by consecutive reads without a numeric sample, at which the scan gives up.
    double maxDeadRun = 15;
    // Merged regions at which the next failure gives up.
    std::size_t maxRegions = 12;

    // Wedged reads whose threads may stay blocked at once, process-wide; past it no new read starts.
    static constexpr int maxAbandonedThreads = 4;

    // The track's regions, ascending and merged (gap resumeSkip). Cancelling returns what was found before
    // the current read.
    QCoro::Task<std::vector<CorruptRegion>> scan(CancellationToken token = {}) const;
    // One read from `from` to `to` seconds on a new thread, under the watchdog.
    QCoro::Task<DecodeSession::Outcome> decode(MediaTrack track, double from, double to,
                                               CancellationToken token = {}) const;

    // "vide", "soun": the four-letter code in log lines and thread names.
    static std::string rawText(MediaType type);
    // Reading threads given up as wedged that have not returned yet.
    static int abandonedThreads();
    // Reading threads that have not yet handed their outcome to the main loop (wedged ones included).
    static int readingThreads();

private:
    std::string fileName() const { return url.filename().string(); }
};

} // namespace vlm
