/*
 * Pulls samples from a track reader until it gives no more, then translates the reader's final
 * status into an outcome. Construction makes the reader or throws, so the other methods use it
 * without a null check. The reading loop records its progress under the lock, and a stall marked
 * from outside changes only the reason given for a cancelled read.
 */
#include "Velmora/Features/MediaIntegrity/DecodeSession.h"

#include "Platform/Log/Log.h"

namespace vlm {

DecodeSession::DecodeSession(const std::filesystem::path& path, const MediaTrack& track, double start, double end,
                             MediaType)
    : m_clock(Dependencies::get<ClockKey>()) {
    // The stall clock runs from here, not from the first sample.
    m_lastSampleAt = m_clock->monotonicNow();
    const auto range = MediaTimeRange::fromTo(MediaTime::seconds(start, 600), MediaTime::seconds(end, 600));
    try {
        m_reader = Dependencies::get<TrackReaderFactoryKey>()(path, track.index, range);
    } catch (const MediaError& e) {
        // Only a missing decoder is turned into Fail; other media errors go on unchanged with
        // their own type.
        if (e.kind() == MediaError::Case::decoderMissing)
            throw Fail(Fail::Case::cannotReadTrack);
        throw;
    }
    if (!m_reader)
        throw Fail(Fail::Case::cannotReadTrack);
}

DecodeSession::Outcome DecodeSession::readAll() {
    if (!m_reader->startReading()) {
        // A read cancelled before it began is the watchdog's or the scan's business, not a refusal.
        if (m_reader->status() != TrackSampleReader::Status::cancelled) {
            // No sample has been read yet, so there is no last good time to report.
            const auto error = m_reader->error();
            VLM_LOGW("DecodeSession: startReading failed - " + (error ? std::string(error->what()) : "no error"));
            return Outcome::stopped(std::nullopt, CorruptRegion::Reason::decodeFailed);
        }
        return outcome();
    }
    // An empty result can mean the end, a failure or a cancel; outcome() tells them apart by the
    // status.
    while (const auto sample = m_reader->copyNextSample()) {
        const auto now = m_clock->monotonicNow();
        std::lock_guard lock(m_lock);
        m_lastSampleAt = now;
        // A sample without a numeric time is still a sign of life.
        if (sample->time.isNumeric())
            m_lastGood = sample->time.toSeconds();
    }
    return outcome();
}

DecodeSession::Outcome DecodeSession::outcome() {
    switch (m_reader->status()) {
    case TrackSampleReader::Status::completed:
        return Outcome::reachedEnd();
    case TrackSampleReader::Status::failed: {
        const auto error = m_reader->error();
        VLM_LOGW("DecodeSession: read failed - " + (error ? std::string(error->what()) : "no error"));
        // lastGood() takes the lock itself, so it must not be held here: the mutex is not
        // recursive. The default branch locks once and reads the fields directly, which keeps the
        // time and the stall flag consistent.
        return Outcome::stopped(lastGood(), CorruptRegion::Reason::decodeFailed);
    }
    default: {
        std::lock_guard lock(m_lock);
        return Outcome::stopped(m_lastGood, m_didStall ? CorruptRegion::Reason::stalled
                                                       : CorruptRegion::Reason::decodeFailed);
    }
    }
}

void DecodeSession::cancelReading() { m_reader->cancelReading(); }

Clock::Instant DecodeSession::lastSampleAt() const {
    std::lock_guard lock(m_lock);
    return m_lastSampleAt;
}

std::optional<double> DecodeSession::lastGood() const {
    std::lock_guard lock(m_lock);
    return m_lastGood;
}

bool DecodeSession::didStall() const {
    std::lock_guard lock(m_lock);
    return m_didStall;
}

// Call this before cancelReading(). The cancel can end readAll() at once, and a flag set after
// that would leave the stop reported as decodeFailed.
void DecodeSession::markStalled() {
    std::lock_guard lock(m_lock);
    m_didStall = true;
}

} // namespace vlm
