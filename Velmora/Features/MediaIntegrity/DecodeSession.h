// One read of a time range of one track, instrumented for the track scanner's watchdog: it notes when the last
// sample came and the time of the last one with a numeric time, and turns the reader's end into an outcome
// (reached the end, or stopped where and why). readAll() blocks for as long as the decoder takes and runs on a
// thread of its own; the watchdog reads lastSampleAt()/lastGood(), marks a stall and cancels from another
// thread. The lock guards those three fields only and is never held around a reader call, so a decoder stuck
// inside a read never blocks the watchdog.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/TrackReader.h"
#include "TYHelpers/Clock.h"
#include "Velmora/Models/Clip/ClipIntegrityReport.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace vlm {

class DecodeSession {
public:
    struct Outcome {
        enum class Kind {
            reachedEnd, // the whole range was read
            stopped,    // the read ended early: at lastGood (none: before any numeric sample), for reason
            notSetUp,   // the read could not even be set up (the scanner's own outcome)
            refused,    // the scanner started no read (too many wedged decoders hold threads)
        };
        Kind kind = Kind::reachedEnd;
        std::optional<double> lastGood;
        CorruptRegion::Reason reason = CorruptRegion::Reason::decodeFailed;
        bool operator==(const Outcome&) const = default;

        static Outcome reachedEnd() { return {}; }
        static Outcome stopped(std::optional<double> lastGood, CorruptRegion::Reason reason) {
            return {Kind::stopped, lastGood, reason};
        }
    };

    class Fail : public std::runtime_error {
    public:
        enum class Case { cannotReadTrack };
        explicit Fail(Case c) : std::runtime_error("Cannot read track"), m_case(c) {}
        Case kind() const { return m_case; }

    private:
        Case m_case;
    };

    // A reader (from TrackReaderFactoryKey) over [start, end) seconds of the track, at timescale 600. Throws
    // the reader's own set-up error, or Fail::cannotReadTrack when the track has no decoder.
    DecodeSession(const std::filesystem::path& path, const MediaTrack& track, double start, double end,
                  MediaType mediaType);

    Outcome readAll();
    // What the reader's current status means.
    Outcome outcome();
    // Any thread.
    void cancelReading();

    Clock::Instant lastSampleAt() const;
    std::optional<double> lastGood() const;
    bool didStall() const;
    void markStalled();

private:
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TrackSampleReader> m_reader;
    mutable std::mutex m_lock;
    Clock::Instant m_lastSampleAt;
    std::optional<double> m_lastGood;
    bool m_didStall = false;
};

} // namespace vlm
