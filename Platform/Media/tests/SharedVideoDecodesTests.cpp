// Shared decodes between participants on their own threads: the frames each gets are those of a reader of its
// own, the decode is shared where the rules let it be, and nobody waits for ever.
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/SharedVideoDecodes.h"
#include "Platform/Media/VideoFrameReader.h"
#include "Platform/Media/tests/MediaTestFiles.h"
#include "TYHelpers/Clock.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>

namespace vlm {
namespace {

namespace fs = std::filesystem;
constexpr int kFrames = 100; // 4 s at 25 fps

fs::path clip(const std::string& name, int stamp) {
    test::MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 96;
    spec.durationSeconds = 4;
    spec.frameRateNum = 25;
    spec.drawFrame = [stamp](std::vector<uint8_t>& rgba, int w, int h, int64_t n) {
        test::drawFrameStamp(rgba, w, h, stamp + n);
    };
    return test::mediaFixture(name, spec);
}

MediaTime frame(int n) { return MediaTime::make(n, 25); }

std::vector<MediaTime> frames(int from, int to, int step = 1) {
    std::vector<MediaTime> times;
    for (int n = from; n < to; n += step)
        times.push_back(frame(n));
    return times;
}

// A picture's luma, row by row.
std::string lumaOf(const AVFrame* f) {
    std::string bytes;
    for (int y = 0; y < f->height; ++y)
        bytes.append(reinterpret_cast<const char*>(f->data[0] + y * f->linesize[0]), size_t(f->width));
    return bytes;
}

// What a reader of its own gives for each time, asked in order.
struct Reference {
    std::map<int64_t, std::pair<MediaTime, std::string>> byTime; // by the asked time's frame number
    Reference(const fs::path& path, const std::vector<MediaTime>& times) {
        VideoFrameReader reader(path);
        for (const MediaTime& t : times) {
            const AVFrame* f = reader.frameAt(t);
            byTime[std::lround(t.toSeconds() * 25)] = {reader.frameTime(), lumaOf(f)};
        }
    }
};

// One participant's run: every time from the shared decode, or from its own reader when refused; each frame
// checked against the reference.
struct Tally {
    int64_t taken = 0, alone = 0, wrong = 0;
    int64_t ownDecoded = 0; // frames its own reader decoded
    std::unique_ptr<VideoFrameReader> own;
};

void ask(SharedVideoDecodes::Participant& p, const fs::path& path, const MediaTime& t, const Reference& ref, Tally& run) {
    ff::Frame f = ff::makeFrame();
    MediaTime shown;
    std::string luma;
    if (p.take(t, f.get(), shown)) {
        ++run.taken;
        luma = lumaOf(f.get());
    } else {
        ++run.alone;
        if (!run.own)
            run.own = std::make_unique<VideoFrameReader>(path);
        const int64_t before = run.own->decodedFrames();
        luma = lumaOf(run.own->frameAt(t));
        shown = run.own->frameTime();
        run.ownDecoded += run.own->decodedFrames() - before;
        p.readAlone(shown, run.own->decodedFrames() - before);
    }
    const auto& expected = ref.byTime.at(std::lround(t.toSeconds() * 25));
    if (!(shown == expected.first) || luma != expected.second)
        ++run.wrong;
}

Tally runAll(SharedVideoDecodes::Participant& p, const fs::path& path, const std::vector<MediaTime>& times,
           const Reference& ref) {
    Tally run;
    for (const MediaTime& t : times)
        ask(p, path, t, ref, run);
    return run;
}

// Waits for a thread's result on the monotonic clock; a deadlock fails the test instead of hanging it.
template <class T>
T finished(std::future<T>& future) {
    if (future.wait_for(test::patientWait) != std::future_status::ready)
        throw std::runtime_error("a participant never finished");
    return future.get();
}

// Until the condition holds or the patient deadline passes, giving the processor to the others meanwhile.
bool reached(const std::function<bool()>& condition) {
    const test::Deadline deadline;
    while (!condition() && !deadline.passed())
        std::this_thread::yield();
    return condition();
}

TEST(SharedVideoDecodes, ParticipantsStartingAtDifferentTimesShareOneDecodeAndGetTheirOwnReadersFrames) {
    const fs::path path = clip("shared-a", 0);
    struct Case {
        const char* name;
        int laterFrom;   // the second participant's first frame (the first starts at 0)
        int laterStep;   // every frame, or every other (a render at half the source's rate)
        std::size_t window;
    } cases[] = {
        {"same start", 0, 1, 48},
        {"starting at exit", 40, 1, 48},
        {"half rate, small window", 30, 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedVideoDecodes decodes(c.window);
        const auto first = frames(0, kFrames);
        const auto later = frames(c.laterFrom, kFrames, c.laterStep);
        const Reference refFirst(path, first), refLater(path, later);
        auto p1 = decodes.join(path, -1, first);
        auto p2 = decodes.join(path, -1, later);
        auto a = std::async(std::launch::async, [&] { return runAll(*p1, path, first, refFirst); });
        auto b = std::async(std::launch::async, [&] { return runAll(*p2, path, later, refLater); });
        const Tally ra = finished(a), rb = finished(b);
        EXPECT_EQ(ra.wrong, 0);
        EXPECT_EQ(rb.wrong, 0);
        const auto stats = decodes.stats();
        // Both joined before anything was decoded: every frame comes from the one decode.
        const std::string refusals = "refused back " + std::to_string(stats.refusedBack) + ", behind " +
                                     std::to_string(stats.refusedBehind) + ", unsure " +
                                     std::to_string(stats.refusedUnsure) + ", holder waits " +
                                     std::to_string(stats.refusedHolderWaits) + ", stopped " +
                                     std::to_string(stats.refusedStopped);
        EXPECT_EQ(ra.taken, int64_t(first.size())) << refusals;
        EXPECT_EQ(rb.taken, int64_t(later.size())) << refusals;
        EXPECT_EQ(stats.sources, 1);
        EXPECT_EQ(stats.decoded, kFrames); // one pass, not two
        EXPECT_LE(stats.mostHeld, int64_t(c.window));
    }
}

TEST(SharedVideoDecodes, ALateParticipantReadsAloneUntilItReachesTheWindowAndTheOneAheadWaitsForIt) {
    const fs::path path = clip("shared-a", 0);
    // The first shows every frame, or every other one (its decoder then leaves out frames the late one shows).
    for (const int firstStep : {1, 2}) {
        SCOPED_TRACE(firstStep);
        SharedVideoDecodes decodes(8);
        const auto all = frames(0, kFrames);
        const auto firstTimes = frames(0, kFrames, firstStep);
        const Reference ref(path, all);
        auto ahead = decodes.join(path, -1, firstTimes);
        // The first runs to frame 60 alone, then on while the late one starts from the beginning.
        Tally first;
        std::size_t i = 0;
        for (; i < firstTimes.size() && firstTimes[i] <= frame(60); ++i)
            ask(*ahead, path, firstTimes[i], ref, first);
        auto late = decodes.join(path, -1, all);
        auto rest = std::async(std::launch::async, [&] {
            for (; i < firstTimes.size(); ++i)
                ask(*ahead, path, firstTimes[i], ref, first);
            return std::move(first);
        });
        // The late one starts once the first has filled the window and waits for it: left to the threads' speed,
        // the late one could reach the window first and nobody would wait.
        EXPECT_TRUE(reached([&] { return decodes.stats().waits >= 1; })) << "the one ahead did not wait";
        EXPECT_EQ(decodes.stats().waits, 1);
        const Tally lateRun = runAll(*late, path, all, ref);
        first = finished(rest);
        EXPECT_EQ(first.wrong, 0);
        EXPECT_EQ(lateRun.wrong, 0);
        EXPECT_EQ(first.alone, 0);
        // The late one read the frames behind the window itself, then rode the decode the first one waited on.
        EXPECT_GE(lateRun.alone, 50);
        EXPECT_GT(lateRun.taken, 10);
        ASSERT_TRUE(lateRun.own);
        EXPECT_LT(lateRun.own->decodedFrames(), kFrames);
        EXPECT_LE(decodes.stats().decoded, kFrames);
        EXPECT_LE(decodes.stats().mostHeld, 8);

        // When both have left, the round is logged: every frame decoded, shared or alone, against the distinct
        // frames shown (all of them: the late one shows every frame).
        test::LogCapture log;
        const auto roundLines = [&] {
            std::vector<std::string> lines;
            for (const auto& text : log.texts(log::Info))
                if (text.starts_with("Shared decodes:"))
                    lines.push_back(text);
            return lines;
        };
        ahead.reset();
        EXPECT_TRUE(roundLines().empty()) << "the late one is still in";
        late.reset();
        const auto stats = decodes.stats();
        EXPECT_EQ(stats.decodedAlone, lateRun.own->decodedFrames());
        EXPECT_EQ(stats.shown, kFrames);
        const std::string expected = "Shared decodes: 2 renders together decoded " +
                                     std::to_string(stats.decoded + stats.decodedAlone) + " frames for " +
                                     std::to_string(kFrames) + " distinct frames shown (" +
                                     std::to_string(stats.decoded) + " by the shared decoders, " +
                                     std::to_string(stats.decodedAlone) + " read alone; asks " +
                                     std::to_string(first.taken + lateRun.taken) + " taken, " +
                                     std::to_string(lateRun.alone) + " refused: ";
        const auto lines = roundLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
    }
}

TEST(SharedVideoDecodes, OneThatStopsAskingFreesTheOthersWhenItLeavesOrThrows) {
    const fs::path path = clip("shared-a", 0);
    const auto all = frames(0, kFrames);
    const Reference ref(path, all);
    enum class Stop { cancelled, threw, waitingItself };
    for (const Stop stop : {Stop::cancelled, Stop::threw, Stop::waitingItself}) {
        SCOPED_TRACE(int(stop));
        SharedVideoDecodes decodes(6);
        auto runner = decodes.join(path, -1, all);
        auto stopped = decodes.join(path, -1, all);
        Tally stoppedRun;
        for (int n = 0; n < 5; ++n)
            ask(*stopped, path, frame(n), ref, stoppedRun);
        std::future<Tally> runs = std::async(std::launch::async, [&] { return runAll(*runner, path, all, ref); });
        // The runner fills the window and waits for the one that stopped at frame 4.
        ASSERT_TRUE(reached([&] { return decodes.stats().waits >= 1; }));
        if (stop == Stop::cancelled) {
            stopped->leave();
        } else if (stop == Stop::threw) {
            // A render failing on its thread: its participant goes with the stack.
            auto thrower = std::async(std::launch::async, [p = std::move(stopped)]() mutable {
                auto held = std::move(p);
                throw std::runtime_error("the render failed");
            });
            EXPECT_THROW(thrower.get(), std::runtime_error);
        } else {
            // The waiting one is cancelled itself: its wait ends and it reads alone.
            runner->leave();
        }
        const Tally r = finished(runs);
        EXPECT_EQ(r.wrong, 0);
        EXPECT_EQ(r.taken + r.alone, kFrames);
        if (stop == Stop::waitingItself)
            EXPECT_GT(r.alone, 0);
        else
            EXPECT_EQ(r.alone, 0);
        EXPECT_EQ(stoppedRun.wrong, 0);
    }
}

// A holder that asks for nothing (here with no most wait at all) is let go: the runner rides on the decode to the
// end, and the idle one, when it goes on, reads alone what it left behind, counted in the figures.
TEST(SharedVideoDecodes, AnIdleHolderIsLetGoAndReadsAloneWhatItLeftBehind) {
    const fs::path path = clip("shared-a", 0);
    const auto all = frames(0, kFrames);
    const Reference ref(path, all);
    SharedVideoDecodes decodes(6);
    decodes.setMostWait(std::chrono::seconds(0));
    auto runner = decodes.join(path, -1, all);
    auto idle = decodes.join(path, -1, all);
    Tally idleRun;
    for (int n = 0; n < 5; ++n)
        ask(*idle, path, frame(n), ref, idleRun);
    const Tally r = runAll(*runner, path, all, ref);
    EXPECT_EQ(r.wrong, 0);
    EXPECT_EQ(r.taken, kFrames);
    EXPECT_GE(decodes.stats().letGo, 1);
    EXPECT_EQ(decodes.stats().gaveUp, 0);
    for (int n = 5; n < kFrames; ++n)
        ask(*idle, path, frame(n), ref, idleRun);
    EXPECT_EQ(idleRun.wrong, 0);
    EXPECT_GT(idleRun.alone, 0);
    EXPECT_EQ(decodes.stats().decodedAlone, idleRun.ownDecoded);
}

// A runner waiting on source A, on the test clock, for the holder of A's first frames. A holder that keeps asking
// for A's frames is waited for past the most wait (60 s), up to the longest wait (120 s) on one ask; one that asks
// for none of them for the most wait (stuck, or showing B first) is let go and later reads alone what it left
// behind. Each is logged with the renders and the reason.
struct HeldRunner {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    SharedVideoDecodes decodes{6, clock};
    fs::path a = clip("shared-a", 0), b = clip("shared-b", 5000);
    std::vector<MediaTime> all = frames(0, kFrames);
    Reference refA{a, all}, refB{b, all};
    std::shared_ptr<SharedVideoDecodes::Taker> runner = SharedVideoDecodes::newTaker(),
                                               holder = SharedVideoDecodes::newTaker();
    std::shared_ptr<SharedVideoDecodes::Participant> runnerA, holderA, holderB;
    Tally holderRunA, holderRunB;
    std::future<Tally> running;

    // The holder shows frame 5 of A `showings` times (a slow-motion stretch), every other frame once.
    explicit HeldRunner(int showings) {
        SharedVideoDecodes::nameTaker(*runner, "insta_videographer.mp4");
        SharedVideoDecodes::nameTaker(*holder, "main_videographer.mp4");
        auto holderTimes = all;
        holderTimes.insert(holderTimes.end(), std::size_t(showings - 1), frame(5));
        runnerA = decodes.join(a, -1, all, runner);
        holderA = decodes.join(a, -1, holderTimes, holder);
        holderB = decodes.join(b, -1, all, holder);
        for (int n = 0; n < 5; ++n)
            ask(*holderA, a, frame(n), refA, holderRunA);
        running = std::async(std::launch::async, [this] { return runAll(*runnerA, a, all, refA); });
    }
    // The runner has looked at its holders again (after a wake) and either waits again, let the holder go (and
    // rides on) or gave up.
    bool decided() const {
        return reached([&] {
            const auto stats = decodes.stats();
            return SharedVideoDecodes::waitsForOthers(*runner) || stats.gaveUp > 0 || stats.letGo > 0;
        });
    }
    // Any change wakes the waiters (an ask that passes no frame is none): the same most wait again is one.
    void wakeWaiters() { decodes.setMostWait(SharedVideoDecodes::defaultMostWait); }
};

TEST(SharedVideoDecodes, AHolderAskingSlowlyIsWaitedForOneAskingForNothingIsLetGo) {
    enum class Does { asksHere, asksElsewhere, nothing };
    struct Step {
        int seconds; // on the clock since the step before
        Does does;   // the holder, then
        int letGo, gaveUp; // after it
    };
    struct Case {
        const char* name;
        int showings; // of A's frame 5 by the holder
        std::vector<Step> steps;
        const char* logged; // the end of the one line, none when nothing was let go or given up
    } cases[] = {
        {"slow holder of the source", 3,
         {{30, Does::asksHere, 0, 0}, {30, Does::asksHere, 0, 0}, {30, Does::asksHere, 0, 0}}, nullptr},
        {"holder too slow", 5,
         {{40, Does::asksHere, 0, 0}, {40, Does::asksHere, 0, 0}, {40, Does::asksHere, 0, 1}},
         "it waited 120 s for holders that ask for its frames but did not pass them: main_videographer.mp4 (last "
         "moved 0 s ago)"},
        {"holder showing another clip first", 1, {{40, Does::asksElsewhere, 0, 0}, {40, Does::asksElsewhere, 1, 0}},
         "it asked for none of its frames for 80 s, busy with other frames: main_videographer.mp4 (last moved 0 s ago)"},
        {"stuck holder", 1, {{58, Does::nothing, 0, 0}, {3, Does::nothing, 1, 0}},
         "it asked for none of its frames for 61 s, stuck: main_videographer.mp4 (last moved 61 s ago)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        HeldRunner run(c.showings);
        // The runner fills A's window and waits for the holder of its first frame.
        ASSERT_TRUE(run.decided());
        ASSERT_EQ(run.decodes.stats().letGo + run.decodes.stats().gaveUp, 0);
        int elsewhere = 0, here = 0, seconds = 0;
        for (const auto& step : c.steps) {
            seconds += step.seconds;
            SCOPED_TRACE(std::to_string(seconds) + " s");
            run.clock->advance(std::chrono::seconds(step.seconds));
            if (step.does == Does::asksHere) {
                ask(*run.holderA, run.a, frame(5), run.refA, run.holderRunA);
                ++here;
            } else if (step.does == Does::asksElsewhere) {
                ask(*run.holderB, run.b, frame(elsewhere++), run.refB, run.holderRunB);
            }
            run.wakeWaiters();
            ASSERT_TRUE(run.decided());
            EXPECT_EQ(run.decodes.stats().letGo, step.letGo);
            EXPECT_EQ(run.decodes.stats().gaveUp, step.gaveUp);
        }
        // The rest of its showings of frame 5, then the rest of A.
        for (; here < c.showings; ++here)
            ask(*run.holderA, run.a, frame(5), run.refA, run.holderRunA);
        for (int n = 6; n < kFrames; ++n)
            ask(*run.holderA, run.a, frame(n), run.refA, run.holderRunA);
        const Tally r = finished(run.running);
        EXPECT_EQ(r.wrong, 0);
        EXPECT_EQ(run.holderRunA.wrong, 0);
        EXPECT_EQ(run.holderRunB.wrong, 0);
        const auto stats = run.decodes.stats();
        // The one that gave up read alone from there; one let go read alone what it left behind.
        EXPECT_EQ(r.alone > 0, stats.gaveUp > 0);
        EXPECT_EQ(run.holderRunA.alone > 0, stats.letGo > 0);
        std::vector<std::string> lines;
        for (const auto& text : log.texts(log::Warning))
            if (text.starts_with("Shared decodes: "))
                lines.push_back(text);
        if (!c.logged) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        const std::string who = stats.gaveUp ? "Shared decodes: insta_videographer.mp4 reads shared-a.mp4 alone from "
                                             : "Shared decodes: main_videographer.mp4 lets go of shared-a.mp4 from ";
        EXPECT_EQ(lines[0].substr(0, who.size()), who) << lines[0];
        if (!stats.gaveUp) {
            EXPECT_NE(lines[0].find(", for insta_videographer.mp4 and the others: "), std::string::npos) << lines[0];
        }
        EXPECT_TRUE(lines[0].ends_with(c.logged)) << lines[0];
    }
}

TEST(SharedVideoDecodes, TwoSourcesTakenInCrossingOrdersNeverDeadlock) {
    const fs::path a = clip("shared-a", 0), b = clip("shared-b", 5000);
    const auto all = frames(0, kFrames);
    const Reference refA(a, all), refB(b, all);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SharedVideoDecodes decodes(3 + round);
        const auto one = SharedVideoDecodes::newTaker(), two = SharedVideoDecodes::newTaker();
        auto pa1 = decodes.join(a, -1, all, one), pb1 = decodes.join(b, -1, all, one);
        auto pa2 = decodes.join(a, -1, all, two), pb2 = decodes.join(b, -1, all, two);
        // One takes A then B for each frame, the other B then A, each starting at another time.
        auto first = std::async(std::launch::async, [&] {
            Tally ra, rb;
            for (int n = 0; n < kFrames; ++n) {
                ask(*pa1, a, frame(n), refA, ra);
                ask(*pb1, b, frame(n), refB, rb);
            }
            return std::pair(std::move(ra), std::move(rb));
        });
        auto second = std::async(std::launch::async, [&] {
            Tally ra, rb;
            for (int n = 0; n < kFrames; ++n) {
                const int m = (n + 20 * (round + 1)) % kFrames;
                ask(*pb2, b, frame(m), refB, rb);
                ask(*pa2, a, frame(m), refA, ra);
            }
            return std::pair(std::move(ra), std::move(rb));
        });
        const auto [ra1, rb1] = finished(first);
        const auto [ra2, rb2] = finished(second);
        for (const Tally* r : {&ra1, &rb1, &ra2, &rb2}) {
            EXPECT_EQ(r->wrong, 0);
            EXPECT_EQ(r->taken + r->alone, kFrames);
        }
        EXPECT_EQ(decodes.stats().sources, 2);
        EXPECT_EQ(decodes.stats().gaveUp, 0) << "a circle of waits is refused at once, not waited out";
    }
}

// One waits for a holder that waits in turn on a third, which does not wait: no circle, so it waits too
// instead of decoding alone what the holder will decode anyway.
TEST(SharedVideoDecodes, OneWaitsForAHolderThatWaitsOnAnotherWithoutACircle) {
    const fs::path a = clip("shared-a", 0), b = clip("shared-b", 5000);
    const auto all = frames(0, kFrames);
    const Reference refA(a, all), refB(b, all);
    SharedVideoDecodes decodes(6);
    const auto runner = SharedVideoDecodes::newTaker(), holder = SharedVideoDecodes::newTaker(),
               idle = SharedVideoDecodes::newTaker();
    auto runnerA = decodes.join(a, -1, all, runner);
    auto holderA = decodes.join(a, -1, all, holder), holderB = decodes.join(b, -1, all, holder);
    auto idleB = decodes.join(b, -1, all, idle);
    Tally idleRun;
    for (int n = 0; n < 5; ++n)
        ask(*idleB, b, frame(n), refB, idleRun);
    // The holder shows A's first frames, then all of B, where it waits for the idle one, then the rest of A.
    auto holding = std::async(std::launch::async, [&] {
        Tally ra, rb;
        for (int n = 0; n < 5; ++n)
            ask(*holderA, a, frame(n), refA, ra);
        for (int n = 0; n < kFrames; ++n)
            ask(*holderB, b, frame(n), refB, rb);
        for (int n = 5; n < kFrames; ++n)
            ask(*holderA, a, frame(n), refA, ra);
        return std::pair(std::move(ra), std::move(rb));
    });
    ASSERT_TRUE(reached([&] { return decodes.stats().waits >= 1; }));
    EXPECT_TRUE(SharedVideoDecodes::waitsForOthers(*holder));
    EXPECT_FALSE(SharedVideoDecodes::waitsForOthers(*runner));
    std::atomic<int64_t> runnerAlone{0};
    auto running = std::async(std::launch::async, [&] {
        Tally r;
        for (const MediaTime& t : all) {
            ask(*runnerA, a, t, refA, r);
            runnerAlone = r.alone;
        }
        return r;
    });
    // The runner fills A's window and either waits for the holder or reads alone.
    ASSERT_TRUE(reached([&] { return decodes.stats().waits >= 2 || runnerAlone > 0; }));
    idleB->leave();
    const Tally r = finished(running);
    const auto [ra, rb] = finished(holding);
    for (const Tally* t : {&r, &ra, &rb}) {
        EXPECT_EQ(t->wrong, 0);
        EXPECT_EQ(t->alone, 0);
    }
    EXPECT_EQ(decodes.stats().refusedHolderWaits, 0);
    EXPECT_FALSE(SharedVideoDecodes::waitsForOthers(*holder));
}

// Two renders each holding the start of one source while they show the start of the other: one of them finds
// that waiting would close a circle and decodes on past the window instead of reading alone.
TEST(SharedVideoDecodes, ACircleOfWaitsIsBrokenWithRoomPastTheWindowNotByReadingAlone) {
    const fs::path a = clip("shared-a", 0), b = clip("shared-b", 5000);
    const auto all = frames(0, kFrames), start = frames(0, 12);
    const Reference refA(a, all), refB(b, all);
    SharedVideoDecodes decodes(6);
    const auto one = SharedVideoDecodes::newTaker(), two = SharedVideoDecodes::newTaker();
    auto a1 = decodes.join(a, -1, all, one), b1 = decodes.join(b, -1, start, one);
    auto b2 = decodes.join(b, -1, all, two), a2 = decodes.join(a, -1, start, two);
    // Eight frames of its own source, the other's first twelve, then the rest of its own.
    const auto run = [&](SharedVideoDecodes::Participant& own, const fs::path& ownPath, const Reference& ownRef,
                         SharedVideoDecodes::Participant& other, const fs::path& otherPath, const Reference& otherRef) {
        Tally r1, r2;
        for (int n = 0; n < 8; ++n)
            ask(own, ownPath, frame(n), ownRef, r1);
        for (int n = 0; n < 12; ++n)
            ask(other, otherPath, frame(n), otherRef, r2);
        for (int n = 8; n < kFrames; ++n)
            ask(own, ownPath, frame(n), ownRef, r1);
        return std::pair(std::move(r1), std::move(r2));
    };
    auto first = std::async(std::launch::async, [&] { return run(*a1, a, refA, *b1, b, refB); });
    auto second = std::async(std::launch::async, [&] { return run(*b2, b, refB, *a2, a, refA); });
    const auto [ra1, rb1] = finished(first);
    const auto [rb2, ra2] = finished(second);
    for (const Tally* r : {&ra1, &rb1, &ra2, &rb2}) {
        EXPECT_EQ(r->wrong, 0);
        EXPECT_EQ(r->alone, 0);
    }
    const auto stats = decodes.stats();
    EXPECT_EQ(stats.refusedHolderWaits, 0);
    EXPECT_LE(stats.mostHeld, int64_t(SharedVideoDecodes::mostHeld(6)));
    EXPECT_EQ(stats.decoded, 2 * kFrames);
}

TEST(SharedVideoDecodes, TheSameFileUnderAnotherNameIsOneSource) {
    const fs::path path = clip("shared-a", 0);
    const fs::path link = path.parent_path() / "shared-a-link.mp4";
    fs::remove(link);
    fs::create_hard_link(path, link);
    SharedVideoDecodes decodes;
    auto p1 = decodes.join(path, -1, frames(0, 10));
    auto p2 = decodes.join(link, -1, frames(0, 10));
    auto p3 = decodes.join(clip("shared-b", 5000), -1, frames(0, 10));
    EXPECT_EQ(decodes.stats().sources, 2);
    EXPECT_THROW(decodes.join(path.parent_path() / "missing.mp4", -1, frames(0, 10)), MediaError);
}

} // namespace
} // namespace vlm
