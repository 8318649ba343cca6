#include "Platform/Media/SharedVideoDecodes.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/VideoFrameReader.h"
#include "TYHelpers/Dependencies.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <tuple>

#include <sys/stat.h>

namespace vlm {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kNone = std::numeric_limits<int64_t>::min();

// A file's identity on disk and the track: the same file under two names is one source, a file replaced under
// the same name another.
using SourceKey = std::tuple<dev_t, ino_t, off_t, int64_t, int>;

SourceKey keyOf(const fs::path& path, int track) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw MediaError(MediaError::Case::fileNotFound, path.string());
    const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return {st.st_dev, st.st_ino, st.st_size, modified, track};
}

std::atomic<SharedVideoDecodes*> processDecodes{nullptr};

} // namespace

// One thread's side over all the sources it takes from: while it waits on one it takes from none.
struct SharedVideoDecodes::Taker {
    // Asleep for other participants or for another's decode, or decoding a frame only others need.
    mutable std::atomic<bool> waiting{false};
    std::string name; // in the log; set before it joins
    // The last time it asked for a frame, had an answer or decoded one (under the state's lock).
    mutable Clock::Instant lastMoved{};
};

namespace sharing {

struct SharedSource;

// A participant's side, under the state's lock.
struct Member {
    SharedSource* source = nullptr;
    std::vector<MediaTime> times;
    std::vector<int64_t> plan; // every asked time in stream units, rising, each once
    std::vector<int> asksLeft; // of each plan time: once none is left, its frame is passed too
    std::size_t next = 0;      // the first plan time not yet passed
    int64_t lastAsk = kNone;
    Clock::Instant lastAskedHere{}; // when it last asked for a frame of this source
    bool away = false; // let go: holds none of the source's frames until it asks for one again
    bool gone = false; // takes no more shared frames of this source
    bool left = false; // out of the round: what it reads alone no longer counts
    std::shared_ptr<SharedVideoDecodes::Taker> taker;

    // Whether it will still show a frame that starts at `from` and lasts until `until` at the latest.
    bool needs(int64_t from, int64_t until) const {
        if (gone || away)
            return false;
        const auto it = std::lower_bound(plan.begin() + static_cast<std::ptrdiff_t>(next), plan.end(), from);
        return it != plan.end() && *it < until;
    }
    // Its first time after `position`; none when it has no more.
    int64_t nextNeedAfter(int64_t position) const {
        if (gone || away)
            return kNever;
        auto it = std::upper_bound(plan.begin() + static_cast<std::ptrdiff_t>(next), plan.end(), position);
        return it == plan.end() ? kNever : *it;
    }
};

struct SharedSource {
    SourceKey key;
    std::string name; // the file's, for the log
    std::unique_ptr<VideoFrameReader> reader; // used by the one driving, or under the lock while nobody drives
    struct Held {
        ff::Frame frame;
        int64_t pts;
        bool gapAfter = false; // the decoder moved on past frames nobody needed: what follows is not the next
    };
    std::deque<Held> window; // rising presentation times
    // Samples the decoder may have left out, at or after the window's first frame: a frame one of them would
    // have followed is not known to be the one shown after it (a plan that came later may show it).
    std::set<int64_t> leftOut;
    int64_t head = kNone;    // the last frame decoded, also once it has left the window
    bool ended = false;
    bool failed = false;
    bool driving = false;
    bool plansChanged = false;
    std::vector<Member*> members;
};

} // namespace sharing

using sharing::Member;
using sharing::SharedSource;

struct SharedVideoDecodes::State {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t window;
    std::shared_ptr<Clock> clock;
    std::chrono::steady_clock::duration mostWait = SharedVideoDecodes::defaultMostWait;
    std::map<SourceKey, std::weak_ptr<SharedSource>> sources;
    Stats stats;
    // Takers waiting on `changed`, each with the takers it waits for. A wake empties it at once: one woken but
    // not yet running again is not waiting, and the frame it waited for may already be held for it.
    std::map<const SharedVideoDecodes::Taker*, std::vector<const SharedVideoDecodes::Taker*>> asleep;
    // The round of those in together: its takers, the figures when it began, and each source's frames shown.
    std::set<std::shared_ptr<SharedVideoDecodes::Taker>> roundTakers;
    std::size_t roundMembers = 0;
    Stats roundStart;
    std::map<SourceKey, std::set<int64_t>> roundShown;

    Clock::Instant now() const { return clock->monotonicNow(); }

    void begin(Member& m) {
        m.taker->lastMoved = now();
        m.lastAskedHere = m.taker->lastMoved;
        if (roundMembers++ == 0) {
            roundStart = stats;
            roundTakers.clear();
            roundShown.clear();
        }
        roundTakers.insert(m.taker);
    }
    // The last one of the round left: its frames decoded against those shown, in the log.
    void endRound() {
        std::size_t shown = 0;
        for (const auto& [key, frames] : roundShown)
            shown += frames.size();
        stats.shown += static_cast<int64_t>(shown);
        const auto since = [&](int64_t Stats::*field) { return std::to_string(stats.*field - roundStart.*field); };
        const int64_t decoded = stats.decoded - roundStart.decoded + stats.decodedAlone - roundStart.decodedAlone;
        VLM_LOGI("Shared decodes: " + std::to_string(roundTakers.size()) + " renders together decoded " +
                 std::to_string(decoded) + " frames for " + std::to_string(shown) + " distinct frames shown (" +
                 since(&Stats::decoded) + " by the shared decoders, " + since(&Stats::decodedAlone) +
                 " read alone; asks " + since(&Stats::taken) + " taken, " + since(&Stats::refused) + " refused: " +
                 since(&Stats::refusedBehind) + " behind the window, " + since(&Stats::refusedHolderWaits) +
                 " whose holder waited, " + since(&Stats::refusedBack) + " going back, " +
                 since(&Stats::refusedUnsure) + " unsure, " + since(&Stats::refusedStopped) + " stopped; " +
                 since(&Stats::letGo) + " holders let go, " + since(&Stats::gaveUp) + " gave up waiting)");
        roundTakers.clear();
        roundShown.clear();
    }

    // Whether `from` is `to` or waits, through those it waits for, on `to`. Every sleeper checks this before it
    // sleeps, under the lock, so the waits never close a circle: the last one to sleep would have seen it.
    bool waitsOn(const SharedVideoDecodes::Taker* from, const SharedVideoDecodes::Taker* to) const {
        std::vector<const SharedVideoDecodes::Taker*> open{from}, seen;
        while (!open.empty()) {
            const auto* t = open.back();
            open.pop_back();
            if (t == to)
                return true;
            if (std::find(seen.begin(), seen.end(), t) != seen.end())
                continue;
            seen.push_back(t);
            if (const auto it = asleep.find(t); it != asleep.end())
                open.insert(open.end(), it->second.begin(), it->second.end());
        }
        return false;
    }
    // Whether `t` has done nothing for the most wait: asked for no frame, decoded none, and waits for no one
    // that did. One waiting for another's decode, or decoding for the others, moves with that decode.
    // `seen` holds those found stuck on this search (the waits close no circle, see waitsOn).
    bool stuck(const SharedVideoDecodes::Taker* t, Clock::Instant at,
               std::vector<const SharedVideoDecodes::Taker*>& seen) const {
        if (std::find(seen.begin(), seen.end(), t) != seen.end())
            return true;
        if (at - t->lastMoved < mostWait)
            return false;
        const auto sleeping = asleep.find(t);
        if (sleeping == asleep.end() && t->waiting)
            return false;
        seen.push_back(t);
        if (sleeping == asleep.end())
            return true;
        return std::all_of(sleeping->second.begin(), sleeping->second.end(),
                           [&](const SharedVideoDecodes::Taker* on) { return stuck(on, at, seen); });
    }
    static std::string nameOf(const SharedVideoDecodes::Taker* t) { return t->name.empty() ? "a render" : t->name; }
    // A taker as the log names it, with how long ago it last moved.
    std::string describe(const SharedVideoDecodes::Taker* t, Clock::Instant at) const {
        const double idle = std::chrono::duration<double>(at - t->lastMoved).count();
        return nameOf(t) + fmt::format(" (last moved {:.0f} s ago{})", idle, asleep.count(t) ? ", waiting for others" : "");
    }

    void wake() {
        for (const auto& [taker, on] : asleep)
            taker->waiting = false;
        asleep.clear();
        changed.notify_all();
    }

    // `m` takes no more frames of `s`: what only it held goes, and whoever waited on it is let go. One that
    // gave up waiting stays in the round: the frames its own reader decodes from then on count.
    void stopSharing(Member& m, SharedSource& s) {
        m.gone = true;
        s.members.erase(std::remove(s.members.begin(), s.members.end(), &m), s.members.end());
        trim(s);
        wake();
    }
    void leave(Member& m, SharedSource& s) {
        if (!m.gone)
            stopSharing(m, s);
        if (m.left)
            return;
        m.left = true;
        if (--roundMembers == 0)
            endRound();
    }

    // Frames at the window's front that nobody will show any more.
    void trim(SharedSource& s) {
        while (!s.window.empty()) {
            const int64_t from = s.window.front().pts;
            const int64_t until = s.window.size() > 1 ? s.window[1].pts : kNever;
            if (std::any_of(s.members.begin(), s.members.end(), [&](const Member* m) { return m->needs(from, until); }))
                return;
            s.window.pop_front();
            if (!s.window.empty())
                s.leftOut.erase(s.leftOut.begin(), s.leftOut.lower_bound(s.window.front().pts));
        }
    }

    // The decoder leaves out frames none of the plans shows; a new plan counts from the samples sent after it
    // (those left out before are remembered: see leftOut).
    void applyPlans(SharedSource& s) {
        if (!s.plansChanged)
            return;
        std::vector<MediaTime> all;
        for (const Member* m : s.members)
            all.insert(all.end(), m->times.begin(), m->times.end());
        s.reader->setShownTimes(all);
        s.plansChanged = false;
    }

    // One more frame into the window, decoded with the lock let go.
    void drive(SharedSource& s, std::unique_lock<std::mutex>& held, int64_t wanted,
               const SharedVideoDecodes::Taker& driver) {
        s.driving = true;
        applyPlans(s);
        // Nobody needs anything before the first time any plan still asks for past the head: a key frame well
        // before that is where decoding goes on.
        int64_t floor = wanted;
        for (const Member* m : s.members)
            floor = std::min(floor, m->nextNeedAfter(s.head));
        // A frame before its own is decoded for the others: no progress of its own, but no stall either.
        const bool forOthers = floor < wanted;
        if (forOthers)
            driver.waiting = true;
        held.unlock();
        ff::Frame frame = ff::makeFrame();
        bool got = false;
        bool moved = false;
        bool error = false;
        std::vector<int64_t> leftOut;
        try {
            if (floor != kNever)
                moved = s.reader->skipTo(s.reader->streamTime(floor));
            got = s.reader->readNext(frame.get());
            leftOut = s.reader->takeLeftOut();
        } catch (...) {
            error = true; // each participant's own reader meets the fault again and reports it
        }
        held.lock();
        driver.lastMoved = now();
        if (forOthers)
            driver.waiting = false;
        s.leftOut.insert(leftOut.begin(), leftOut.end());
        s.driving = false;
        if (moved && !s.window.empty())
            s.window.back().gapAfter = true;
        if (error) {
            s.failed = true;
            s.window.clear();
        } else if (got) {
            const int64_t pts = media::frameTimestamp(frame.get());
            s.head = pts;
            s.window.push_back({std::move(frame), pts});
            ++stats.decoded;
            stats.mostHeld = std::max<int64_t>(stats.mostHeld, static_cast<int64_t>(s.window.size()));
        } else {
            s.ended = true;
        }
        wake();
    }
};

struct SharedVideoDecodes::Participant::Impl {
    std::shared_ptr<SharedVideoDecodes::State> state;
    std::shared_ptr<SharedSource> source;
    Member member;
};

SharedVideoDecodes::SharedVideoDecodes(std::size_t window, std::shared_ptr<Clock> clock) : d(std::make_shared<State>()) {
    d->window = std::max<std::size_t>(2, window);
    d->clock = clock ? std::move(clock) : Dependencies::get<ClockKey>();
}

SharedVideoDecodes::~SharedVideoDecodes() = default;

void SharedVideoDecodes::setMostWait(std::chrono::steady_clock::duration most) {
    std::lock_guard guard(d->lock);
    d->mostWait = most;
    d->wake();
}

void SharedVideoDecodes::setWindow(std::size_t window) {
    std::lock_guard guard(d->lock);
    d->window = std::max<std::size_t>(2, window);
    d->wake();
}

SharedVideoDecodes* SharedVideoDecodes::processWide() { return processDecodes.load(); }

void SharedVideoDecodes::setProcessWide(bool on) {
    // The render service's renders, on the machine's own time.
    static SharedVideoDecodes decodes(defaultWindow, Clock::live());
    processDecodes.store(on ? &decodes : nullptr);
}

std::shared_ptr<SharedVideoDecodes::Taker> SharedVideoDecodes::newTaker() { return std::make_shared<Taker>(); }

void SharedVideoDecodes::nameTaker(Taker& taker, std::string name) { taker.name = std::move(name); }

bool SharedVideoDecodes::waitsForOthers(const Taker& taker) { return taker.waiting; }

std::shared_ptr<SharedVideoDecodes::Participant> SharedVideoDecodes::join(const fs::path& path, int trackIndex,
                                                                          const std::vector<MediaTime>& times,
                                                                          std::shared_ptr<Taker> taker) {
    const SourceKey key = keyOf(path, trackIndex);
    std::shared_ptr<SharedSource> source;
    {
        std::lock_guard guard(d->lock);
        if (auto it = d->sources.find(key); it != d->sources.end())
            source = it->second.lock();
    }
    if (!source) {
        // Opened without the lock; should another join have opened it meanwhile, that one is taken.
        auto opened = std::make_shared<SharedSource>();
        opened->key = key;
        opened->name = path.filename().string();
        opened->reader =
            std::make_unique<VideoFrameReader>(path, trackIndex >= 0 ? std::optional<int>(trackIndex) : std::nullopt);
        std::lock_guard guard(d->lock);
        auto& slot = d->sources[key];
        source = slot.lock();
        if (!source) {
            slot = opened;
            source = std::move(opened);
            ++d->stats.sources;
        }
        for (auto it = d->sources.begin(); it != d->sources.end();)
            it = it->second.expired() ? d->sources.erase(it) : std::next(it);
    }
    auto impl = std::make_unique<Participant::Impl>();
    impl->state = d;
    impl->source = source;
    Member& m = impl->member;
    m.source = source.get();
    m.taker = taker ? std::move(taker) : newTaker();
    m.times = times;
    // Time base only: the same conversion the reader makes.
    std::vector<int64_t> asked;
    for (const MediaTime& time : times)
        asked.push_back(source->reader->streamTimestamp(time));
    std::sort(asked.begin(), asked.end());
    for (const int64_t t : asked) {
        if (!m.plan.empty() && m.plan.back() == t) {
            ++m.asksLeft.back();
        } else {
            m.plan.push_back(t);
            m.asksLeft.push_back(1);
        }
    }
    {
        std::lock_guard guard(d->lock);
        source->members.push_back(&m);
        d->begin(m);
        source->plansChanged = true;
        if (!source->driving)
            d->applyPlans(*source);
    }
    return std::make_shared<Participant>(std::move(impl));
}

SharedVideoDecodes::Stats SharedVideoDecodes::stats() const {
    std::lock_guard guard(d->lock);
    return d->stats;
}

SharedVideoDecodes::Participant::Participant(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

SharedVideoDecodes::Participant::~Participant() { leave(); }

void SharedVideoDecodes::Participant::readAlone(const MediaTime& frameTime, int64_t decoded) {
    State& state = *d->state;
    std::lock_guard guard(state.lock);
    d->member.taker->lastMoved = state.now();
    if (d->member.left)
        return; // out of the round
    state.stats.decodedAlone += decoded;
    state.roundShown[d->source->key].insert(d->source->reader->streamTimestamp(frameTime));
}

void SharedVideoDecodes::Participant::leave() {
    State& state = *d->state;
    std::lock_guard guard(state.lock);
    state.leave(d->member, *d->source);
}

bool SharedVideoDecodes::Participant::take(const MediaTime& time, AVFrame* into, MediaTime& frameTime) {
    State& state = *d->state;
    SharedSource& s = *d->source;
    Member& m = d->member;
    std::unique_lock held(state.lock);
    enum class Why { stopped, back, behind, unsure, holderWaits };
    auto refuse = [&](Why why) {
        ++state.stats.refused;
        ++(why == Why::back          ? state.stats.refusedBack
           : why == Why::behind      ? state.stats.refusedBehind
           : why == Why::unsure      ? state.stats.refusedUnsure
           : why == Why::holderWaits ? state.stats.refusedHolderWaits
                                     : state.stats.refusedStopped);
        return false;
    };
    m.taker->lastMoved = state.now();
    // Back after it was let go: from here on it holds again what it will show.
    m.lastAskedHere = m.taker->lastMoved;
    m.away = false;
    if (m.gone || s.failed)
        return refuse(Why::stopped);
    const int64_t ts = s.reader->streamTimestamp(time);
    // Going back (a second cut of the clip) reads alone from there; it holds again what it will show next.
    const bool back = ts < m.lastAsk;
    m.lastAsk = ts;
    const std::size_t next = static_cast<std::size_t>(std::lower_bound(m.plan.begin(), m.plan.end(), ts) - m.plan.begin());
    if (next != m.next) {
        m.next = next;
        state.trim(s);
        state.wake();
    }
    // The last ask of a plan time passes it once answered, either way: a render that showed its last frame of a
    // clip and went on to others no longer holds the window's front.
    const bool lastAsk = next < m.plan.size() && m.plan[next] == ts && m.asksLeft[next] > 0 && --m.asksLeft[next] == 0;
    struct Passed {
        State& state;
        Member& m;
        SharedSource& s;
        std::size_t at;
        bool last;
        ~Passed() {
            m.taker->lastMoved = state.now(); // answered, either way
            if (last && !m.gone && m.next == at) {
                ++m.next;
                state.trim(s);
                state.wake();
            }
        }
    } passed{state, m, s, next, lastAsk};
    if (back)
        return refuse(Why::back);
    bool waited = false;
    Clock::Duration waitedNow{}; // asleep on this ask, on the clock
    for (;;) {
        m.lastAskedHere = state.now(); // still asking: one waiting here is not away
        if (m.gone || s.failed)
            return refuse(Why::stopped);
        if ((s.window.empty() && s.head >= ts) || (!s.window.empty() && ts < s.window.front().pts))
            return refuse(Why::behind); // behind the window
        if (!s.window.empty() && (ts <= s.head || s.ended)) {
            // The last frame starting at or before the time, known once a later one is there (or the stream
            // ended: the last frame shows for any later time).
            auto it = std::upper_bound(s.window.begin(), s.window.end(), ts,
                                       [](int64_t t, const SharedSource::Held& h) { return t < h.pts; });
            --it;
            const bool last = std::next(it) == s.window.end();
            if ((!last || s.ended) && !it->gapAfter) {
                // A sample left out between the frame and the time: its frame might be the one shown.
                const auto skipped = s.leftOut.upper_bound(it->pts);
                if (skipped != s.leftOut.end() && *skipped <= ts)
                    return refuse(Why::unsure);
                av_frame_unref(into);
                if (av_frame_ref(into, it->frame.get()) < 0)
                    throw std::bad_alloc();
                frameTime = s.reader->streamTime(it->pts);
                ++state.stats.taken;
                state.roundShown[s.key].insert(it->pts);
                return true;
            }
            if (!last || s.ended)
                return refuse(Why::unsure); // in a stretch the decoder passed by
        }
        if (s.ended)
            return refuse(Why::behind);
        if (s.driving) {
            // The frame another render is decoding: that render's own watch sees a decoder that hangs.
            m.taker->waiting = true;
            state.changed.wait(held);
            m.taker->waiting = false;
            continue;
        }
        state.trim(s);
        if (s.window.size() < state.window) {
            state.drive(s, held, ts, *m.taker);
            continue;
        }
        // A full window: its first frame is held by those who will still show it. One that asked for none of this
        // source's frames for the most wait (stuck, or busy with other parts of its edit, which may take minutes)
        // is let go: the window goes on without it, and it reads alone what it left behind when it comes back,
        // one render decoding those frames again rather than every one waiting for it.
        const int64_t from = s.window.front().pts;
        const int64_t until = s.window[1].pts;
        const Clock::Instant now = state.now();
        bool letGo = false;
        for (Member* other : s.members) {
            if (other == &m || !other->needs(from, until) || now - other->lastAskedHere < state.mostWait)
                continue;
            std::vector<const SharedVideoDecodes::Taker*> seen;
            const double absent = std::chrono::duration<double>(now - other->lastAskedHere).count();
            VLM_LOGW(fmt::format("Shared decodes: {} lets go of {} from {:.2f} s, for {} and the others: it asked for "
                                 "none of its frames for {:.0f} s, ",
                                 State::nameOf(other->taker.get()), s.name, s.reader->streamTime(from).toSeconds(),
                                 State::nameOf(m.taker.get()), absent) +
                     (state.stuck(other->taker.get(), now, seen) ? "stuck: " : "busy with other frames: ") +
                     state.describe(other->taker.get(), now));
            other->away = true;
            ++state.stats.letGo;
            letGo = true;
        }
        if (letGo) {
            state.trim(s);
            state.wake();
            continue;
        }
        // Wait for the others, unless one of them waits, itself or through others, on this one.
        std::vector<const SharedVideoDecodes::Taker*> holders;
        for (const Member* other : s.members)
            if (other != &m && other->needs(from, until))
                holders.push_back(other->taker.get());
        if (holders.empty())
            return refuse(Why::holderWaits);
        if (std::any_of(holders.begin(), holders.end(), [&](const auto* t) { return state.waitsOn(t, m.taker.get()); })) {
            // Waiting would close a circle. Room past the window breaks it without decoding anything twice.
            if (s.window.size() < SharedVideoDecodes::mostHeld(state.window)) {
                state.drive(s, held, ts, *m.taker);
                continue;
            }
            return refuse(Why::holderWaits);
        }
        // Holders that keep asking for its frames are waited for, up to the longest wait on one ask: then it goes
        // on alone, and whoever waits on it is woken.
        if (waitedNow >= SharedVideoDecodes::longestWait) {
            ++state.stats.gaveUp;
            std::string names;
            for (const auto* t : holders)
                names += (names.empty() ? "" : ", ") + state.describe(t, now);
            VLM_LOGW(fmt::format("Shared decodes: {} reads {} alone from {:.2f} s: it waited {:.0f} s for holders that "
                                 "ask for its frames but did not pass them: ",
                                 State::nameOf(m.taker.get()), s.name, time.toSeconds(),
                                 std::chrono::duration<double>(waitedNow).count()) +
                     names);
            state.stopSharing(m, s);
            return refuse(Why::stopped);
        }
        state.asleep[m.taker.get()] = std::move(holders);
        m.taker->waiting = true;
        if (!waited)
            ++state.stats.waits;
        waited = true;
        // Woken by any change; at least every second, to see on the clock whether the holders still move.
        const Clock::Duration left = SharedVideoDecodes::longestWait - waitedNow;
        state.changed.wait_for(held, std::min<Clock::Duration>(left, std::chrono::seconds(1)));
        waitedNow += state.now() - now;
        state.asleep.erase(m.taker.get()); // still there after a time-out
        m.taker->waiting = false;
    }
}

} // namespace vlm
