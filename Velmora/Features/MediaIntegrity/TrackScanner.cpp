/*
 * Decodes a track in successive reads and turns the points where they stop into damaged regions.
 * scan() loads the track on a serial queue and then loops over decode(), which suspends the
 * coroutine while a detached thread runs the session and watch() polls its progress. Both share a
 * SingleResume: the first to report supplies the outcome and posts the coroutine back to the main
 * thread. Two process-wide counters track the threads still reading and those given up, and the
 * second blocks new reads at its limit.
 */
#include "Velmora/Features/MediaIntegrity/TrackScanner.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/SerialQueue.h"

#include <fmt/format.h>

#include <pthread.h>

#include <atomic>
#include <coroutine>
#include <mutex>
#include <thread>
#include <variant>

namespace vlm {

namespace {

// Raised when the watchdog gives a read up and lowered by that read's own thread if it returns
// after all, so it follows the threads still stuck, not the total of past failures.
std::atomic<int> g_abandoned{0};
std::atomic<int> g_reading{0};

// The scan's suspended read, resumed once by whichever of the reading thread and the watchdog comes first; a
// later outcome is dropped. Resumption always happens on the main thread.
class SingleResume {
public:
    explicit SingleResume(std::coroutine_handle<> continuation) : m_continuation(continuation) {}

    // True when this call resumed the read.
    bool resume(DecodeSession::Outcome outcome) {
        std::coroutine_handle<> taken;
        {
            std::lock_guard lock(m_lock);
            if (!m_continuation)
                return false;
            // Emptying the handle under the lock decides the race: a second caller finds it null
            // and gets false. Resuming the same suspension twice would be undefined behaviour.
            taken = std::exchange(m_continuation, {});
            // Stored before the resumption is posted, so await_resume() finds it in place.
            m_outcome = outcome;
        }
        postToMain([taken] { taken.resume(); });
        return true;
    }
    bool pending() const {
        std::lock_guard lock(m_lock);
        return static_cast<bool>(m_continuation);
    }
    DecodeSession::Outcome outcome() const {
        std::lock_guard lock(m_lock);
        return m_outcome;
    }

private:
    mutable std::mutex m_lock;
    std::coroutine_handle<> m_continuation;
    DecodeSession::Outcome m_outcome;
};

struct Loaded {
    // An empty track, like a duration not above 0, makes scan() return no regions.
    std::optional<MediaTrack> track;
    double duration = 0;
};

// Probing opens the file; off the main thread, one file at a time.
SerialQueue& loadQueue() {
    static SerialQueue queue("TrackScanner.load");
    return queue;
}

// Started without being awaited, so it may outlive the decode() that began it, by up to one tick
// after a normal end. That is why it takes a copy of the scanner and shared pointers to the rest.
QCoro::Task<void> watch(TrackScanner scanner, std::shared_ptr<DecodeSession> session,
                        std::shared_ptr<SingleResume> resumer, std::shared_ptr<Clock> clock) {
    const auto tick = std::chrono::milliseconds(500);
    const std::string file = scanner.url.filename().string();
    for (;;) {
        if (!resumer->pending())
            co_return;
        auto nap = clock->sleep(tick);
        co_await std::move(nap);
        // The read may have reported during the nap; without this second look a finished read
        // could be logged and cancelled as stalled.
        if (!resumer->pending())
            co_return;
        // Looked at once per tick: with the 10 s timeout and a last sample at 2.2 s, the tick at
        // 12.0 s passes (9.8 s) and the one at 12.5 s cancels (10.3 s).
        if (clock->monotonicNow() - session->lastSampleAt() < scanner.stallTimeout)
            continue;
        const auto lastGood = session->lastGood();
        VLM_LOGW(fmt::format("TrackScanner: {} {} stopped producing samples after {} - cancelling the read", file,
                             TrackScanner::rawText(scanner.mediaType),
                             lastGood ? fmt::format("{:.1f}s", *lastGood) : std::string("the start")));
        // Marked before the cancel, because the read picks its reason when it returns: stalled if
        // marked, otherwise decodeFailed.
        session->markStalled();
        session->cancelReading();
        auto grace = clock->sleep(scanner.cancelGrace);
        co_await std::move(grace);
        if (resumer->pending()) {
            VLM_LOGE("TrackScanner: decoder ignored cancelReading() on " + file + " - abandoning its thread");
            // The read can still come back between the pending() check and this call, so the count
            // rises only if this call won.
            if (resumer->resume(DecodeSession::Outcome::stopped(session->lastGood(), CorruptRegion::Reason::wedged)))
                ++g_abandoned;
        }
        co_return; // a read is cancelled at most once
    }
}

} // namespace

std::string TrackScanner::rawText(MediaType type) {
    switch (type) {
    case MediaType::video: return "vide";
    case MediaType::audio: return "soun";
    case MediaType::timecode: return "tmcd";
    case MediaType::data: return "meta";
    case MediaType::subtitle: return "sbtl";
    case MediaType::other: break;
    }
    return "othr";
}

int TrackScanner::abandonedThreads() { return g_abandoned.load(); }

int TrackScanner::readingThreads() { return g_reading.load(); }

QCoro::Task<DecodeSession::Outcome> TrackScanner::decode(MediaTrack track, double from, double to,
                                                         CancellationToken token) const {
    if (g_abandoned.load() >= maxAbandonedThreads) {
        VLM_LOGE(fmt::format("TrackScanner: {} wedged reads still hold their threads - not reading {} {}",
                             g_abandoned.load(), fileName(), rawText(mediaType)));
        // On refused, scan() stops and keeps the regions it has; on notSetUp it marks the rest of
        // the track as lost.
        co_return DecodeSession::Outcome{DecodeSession::Outcome::Kind::refused, std::nullopt};
    }
    std::shared_ptr<DecodeSession> session;
    try {
        session = std::make_shared<DecodeSession>(url, track, from, to, mediaType);
    } catch (const std::exception& e) {
        VLM_LOGE(fmt::format("TrackScanner: could not set up decode of {} at {:.6f}s - {}", fileName(), from,
                             e.what()));
        co_return DecodeSession::Outcome{DecodeSession::Outcome::Kind::notSetUp, std::nullopt};
    }

    struct Start {
        const TrackScanner* scanner;
        std::shared_ptr<DecodeSession> session;
        std::shared_ptr<SingleResume> resumer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            resumer = std::make_shared<SingleResume>(h);
            ++g_reading;
            // The thread holds its own shares of the session and the resumer, so an abandoned read
            // can go on using them after the scan has moved on.
            std::thread reading([session = session, resumer = resumer] {
                const auto outcome = session->readAll();
                // Lost the race: the watchdog gave this read up as wedged and has counted it.
                if (!resumer->resume(outcome))
                    --g_abandoned;
                --g_reading;
            });
            // The kernel keeps 15 characters of a thread's name.
            const std::string name = ("TrackScanner." + rawText(scanner->mediaType)).substr(0, 15);
            // Set before detach(), after which the thread object has no native handle.
            // "TrackScanner." takes 13 characters, so the name ends in "vi" for video and "so" for
            // audio.
            pthread_setname_np(reading.native_handle(), name.c_str());
            reading.detach();
            watch(*scanner, session, resumer, Dependencies::get<ClockKey>());
        }
        DecodeSession::Outcome await_resume() const { return resumer->outcome(); }
    };
    auto cancel = token.onCancel([session] { session->cancelReading(); });
    // A named awaiter: GCC 12 destroys a temporary in a co_await expression twice.
    Start start{this, session, nullptr};
    co_return co_await start;
}

QCoro::Task<std::vector<CorruptRegion>> TrackScanner::scan(CancellationToken token) const {
    const TrackScanner self = *this; // the caller's scanner need not outlive the scan
    using LoadResult = std::variant<Loaded, std::string>;
    // Exceptions become a string inside the job, so a failed load reaches scan() as a value to
    // test.
    auto load = loadQueue().run([url = self.url, type = self.mediaType]() -> LoadResult {
        try {
            const MediaAsset asset = MediaAsset::loadAllowingCutShort(url);
            const auto duration = asset.duration();
            return Loaded{asset.firstTrack(type), duration.isNumeric() ? duration.toSeconds() : 0.0};
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    const LoadResult loaded = co_await std::move(load);
    if (const auto* error = std::get_if<std::string>(&loaded)) {
        VLM_LOGE("TrackScanner: could not load " + rawText(self.mediaType) + " of " + self.fileName() + " - " +
                 *error);
        co_return std::vector<CorruptRegion>{};
    }
    const auto& [track, duration] = std::get<Loaded>(loaded);
    // Written as a negation so that a NaN duration is turned away too.
    if (!track || !(duration > 0))
        co_return std::vector<CorruptRegion>{};

    std::vector<CorruptRegion> regions;
    double cursor = 0;
    double deadRun = 0;
    if (token.isCancelled())
        co_return regions;
    // The rest of the track from `from` is one damaged stretch.
    const auto giveUp = [&](double from, CorruptRegion::Reason reason) {
        VLM_LOGE(fmt::format("TrackScanner: {} {} gave up at {:.1f}s ({}) - treating the rest of the track as "
                             "unusable",
                             self.fileName(), rawText(self.mediaType), from, corruptRegionReason::displayText(reason)));
        regions.push_back({from, duration, reason});
    };
    auto first = self.decode(*track, 0, duration, token);
    auto outcome = co_await std::move(first);
    for (;;) {
        using Kind = DecodeSession::Outcome::Kind;
        // The token comes first: a cancelled read also returns as stopped, and would otherwise be
        // recorded as damage.
        if (token.isCancelled() || outcome.kind == Kind::reachedEnd || outcome.kind == Kind::refused)
            break;
        if (outcome.kind == Kind::notSetUp) {
            // Nothing past here can be read: not a clean end but the rest of the track lost.
            giveUp(cursor, CorruptRegion::Reason::decodeFailed);
            break;
        }
        // Damage begins at the last good sample, or at the read's start if there was none. A read
        // from 0 that fails after 3.2 s gives 3.2-4.2 and resumes at 4.2; if that read yields
        // nothing it adds 4.2-5.2, and the two merge into 3.2-5.2.
        const double badStart = outcome.lastGood ? *outcome.lastGood : cursor;
        // With the defaults the fifteenth read in a row without a timed sample reaches 15 and ends
        // the scan.
        deadRun = outcome.lastGood ? 0 : deadRun + self.resumeSkip;
        if (outcome.reason == CorruptRegion::Reason::wedged || deadRun >= self.maxDeadRun ||
            regions.size() >= self.maxRegions) {
            giveUp(badStart, outcome.reason);
            break;
        }
        // Taking the larger value moves every read forward by at least resumeSkip, even if the
        // last good time lies before the cursor; otherwise the loop could repeat a stretch.
        const double next = std::max(cursor, badStart) + self.resumeSkip;
        regions.push_back({badStart, std::min(duration, next), outcome.reason});
        // Merged on every pass so that maxRegions counts separate stretches, not failed reads.
        regions = CorruptRegion::merged(std::move(regions), self.resumeSkip);
        cursor = next;
        if (!(next < duration) || token.isCancelled())
            break;
        auto again = self.decode(*track, next, duration, token);
        outcome = co_await std::move(again);
    }
    // giveUp() appends without merging, so its final stretch is joined to its neighbours here.
    co_return CorruptRegion::merged(std::move(regions), self.resumeSkip);
}

} // namespace vlm
