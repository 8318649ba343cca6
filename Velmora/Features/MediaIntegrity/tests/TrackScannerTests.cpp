/*
 * Runs TrackScanner against a scripted decoder and a test clock, then checks the regions it
 * returns, the times its reads started at and the exact log lines. scan() drives a scan to its end
 * and lets driveScan move the clock; startScan() only launches one, so that a test can wait for a
 * blocked read and then tick or cancel by hand. A ScanEnv has to exist before the scan starts,
 * because it installs the clock and the decoder, and its destructor lets wedged reads go and waits
 * for their threads.
 */
#include "Velmora/Features/MediaIntegrity/tests/ScanTestSupport.h"

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;
using Reason = CorruptRegion::Reason;
using End = ReadScript::End;

namespace {

// The result is written only when the task completes. A scan that never finishes therefore gives
// an empty list here, next to the failure driveScan has already recorded.
std::vector<CorruptRegion> scan(ScanEnv& env, const std::filesystem::path& clip,
                                MediaType type = MediaType::video) {
    std::vector<CorruptRegion> regions;
    // The temporary scanner lives until this whole statement ends, so it outlasts the task that
    // driveScan runs.
    driveScan(TrackScanner(clip, type).scan(), env, regions);
    return regions;
}

// Resume times are sums of doubles such as 12.3 + 1, hence the tolerance. The sizes are compared
// first because the loop indexes both lists by the length of `a`.
bool near(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1e-6)
            return false;
    return true;
}

// The size check leaves only this helper when it fails, which keeps the loop inside both lists;
// the calling test goes on.
void expectRegions(const std::vector<CorruptRegion>& got, const std::vector<CorruptRegion>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].start, expected[i].start, 1e-6) << i;
        EXPECT_NEAR(got[i].end, expected[i].end, 1e-6) << i;
        EXPECT_EQ(got[i].reason, expected[i].reason) << i;
    }
}

// Starts the scan of the 60 s clip's video; `done` turns true when it has returned into `out`.
void startScan(std::vector<CorruptRegion>& out, bool& done, CancellationToken token = {}) {
    // The lambda captures nothing, because it is gone after this statement while the coroutine may
    // still be suspended. The token and the scanner live in the coroutine's frame; `out` and
    // `done` are the caller's and must outlive the scan.
    [](CancellationToken token, std::vector<CorruptRegion>& out, bool& done) -> QCoro::Task<void> {
        const TrackScanner scanner(scanClip(60), MediaType::video);
        auto scanning = scanner.scan(token);
        out = co_await std::move(scanning);
        done = true;
    }(token, out, done);
}

} // namespace

TEST(TrackScanner, ScriptedTracks) {
    struct Case {
        const char* name;
        std::function<ReadScript(double)> script;
        std::vector<CorruptRegion> regions;
        std::vector<double> starts;
    };
    const double d = 60;
    // A failure costs one second, counted from the last sample or, without one, from the read's
    // start, and the next read begins where that second ends. With no samples the reads start at
    // 0, 1, ... 14, and the fifteenth failure makes the whole track one region, 0 to 60. A failure
    // at 59.5 is cut off at 60 and no further read follows.
    const Case cases[] = {
        {"clean: read once", [](double) { return ReadScript{{0.0, 30.0, 59.8}, End::complete}; }, {}, {0}},
        {"one bad spot, clean a second later",
         [](double start) {
             return start == 0 ? ReadScript{{0.0, 29.96}, End::fail} : ReadScript{{31.0}, End::complete};
         },
         {{29.96, 30.96, Reason::decodeFailed}},
         {0, 30.96}},
        {"every read fails at once: gives up after the read at 14 s",
         [](double) { return ReadScript{{}, End::fail}; },
         {{0, d, Reason::decodeFailed}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"a failure within a second of the end",
         [](double start) { return start == 0 ? ReadScript{{59.5}, End::fail} : ReadScript{{}, End::complete}; },
         {{59.5, d, Reason::decodeFailed}},
         {0}},
        {"twelve regions recorded: the next failure gives up",
         [](double start) {
             // A failure 2 s into every read: regions 1.5 s apart never merge.
             return ReadScript{{start + 2}, End::fail};
         },
         {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment for each case, so that starts() and the log hold that case's reads
        // alone.
        ScanEnv env;
        env.decoder->script = c.script;
        const auto regions = scan(env, scanClip(d));
        // This case is picked out by the beginning of its name, as its expected lists in the table
        // are left empty. Keep the two in step when renaming it.
        if (std::string(c.name).rfind("twelve", 0) == 0) {
            // Reads start at 0, 3, 6, ... (failure at start + 2, resume 1 s later); the 13th failure gives up.
            ASSERT_EQ(regions.size(), 13u);
            // The twelfth read starts at 11 * 3 = 33 and fails at 35, so its region is 35 to 36.
            EXPECT_NEAR(regions[11].start, 35, 1e-6);
            EXPECT_NEAR(regions[11].end, 36, 1e-6);
            // The thirteenth read starts at 36 and fails at 38; its region runs to the end of the
            // track instead of for one second.
            EXPECT_NEAR(regions[12].start, 38, 1e-6);
            EXPECT_NEAR(regions[12].end, d, 1e-6);
            EXPECT_EQ(env.decoder->starts().size(), 13u);
            EXPECT_EQ(env.log.count("TrackScanner: clip-60000.mp4 vide gave up at 38.0s (decode failed) - treating "
                                    "the rest of the track as unusable"),
                      1u);
            continue;
        }
        expectRegions(regions, c.regions);
        EXPECT_TRUE(near(env.decoder->starts(), c.starts));
    }
}

TEST(TrackScanner, DeadRunGivesUpWithItsLine) {
    ScanEnv env;
    env.decoder->script = [](double) { return ReadScript{{}, End::fail}; };
    scan(env, scanClip(60));
    // Compares the whole list, so any further error line fails the test. The time logged is the
    // start of the last failed read, although the region begins at 0.
    EXPECT_EQ(env.log.texts(log::Error), (std::vector<std::string>{
                                             "TrackScanner: clip-60000.mp4 vide gave up at 14.0s (decode failed) - "
                                             "treating the rest of the track as unusable",
                                         }));
}

TEST(TrackScanner, FilesWithoutTheTrackOrThatCannotBeOpened) {
    ScanEnv env;
    // The clip is written without audio. A missing track is neither a region nor an error, and no
    // reader is made for it.
    EXPECT_TRUE(scan(env, scanClip(10), MediaType::audio).empty());
    EXPECT_TRUE(env.log.texts(log::Error).empty());
    EXPECT_TRUE(env.decoder->starts().empty());

    TempDir dir;
    std::ofstream(dir / "notes.mp4") << "not a movie";
    EXPECT_TRUE(scan(env, dir / "notes.mp4").empty());
    const auto errors = env.log.texts(log::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Only the beginning is compared; the reason after the dash is left open.
    EXPECT_EQ(errors[0].rfind("TrackScanner: could not load vide of notes.mp4 - ", 0), 0u) << errors[0];
}

// A read that cannot even be set up is no clean end: the rest of the track is lost.
TEST(TrackScanner, AReadThatCannotBeSetUpLosesTheRestOfTheTrack) {
    ScanEnv env;
    env.decoder->failSetUp = [](double) { return true; };
    // No second is skipped and retried here: the one failed set-up loses everything from 0 to 10.
    expectRegions(scan(env, scanClip(10)), {{0, 10, Reason::decodeFailed}});
    const auto errors = env.log.texts(log::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "TrackScanner: could not set up decode of clip-10000.mp4 at 0.000000s - Scripted set-up "
                         "failure");
    EXPECT_EQ(errors[1], "TrackScanner: clip-10000.mp4 vide gave up at 0.0s (decode failed) - treating the rest of "
                         "the track as unusable");

    // Later in the track: what was found stays, the rest from the resume point is lost.
    ScanEnv later;
    // The first read fails at 4 and marks 4 to 5. The read at 5 cannot be set up, which loses 5 to
    // 10, and the two join into one region.
    later.decoder->script = [](double) { return ReadScript{{0.0, 4.0}, End::fail}; };
    later.decoder->failSetUp = [](double start) { return start > 0; };
    expectRegions(scan(later, scanClip(10)), {{4, 10, Reason::decodeFailed}});
}

TEST(TrackScanner, AStallIsCancelledAndTheScanGoesOn) {
    ScanEnv env;
    env.decoder->script = [](double start) {
        return start == 0 ? ReadScript{{0.0, 12.3}, End::stall} : ReadScript{{14.0}, End::complete};
    };
    std::vector<CorruptRegion> regions;
    bool done = false;
    startScan(regions, done);
    // The ticks below are counted from the last sample, so the read must have handed out both
    // samples before the clock moves.
    ASSERT_TRUE(env.decoder->waitUntilBlocked());
    // 9.5 s without a sample: nothing yet.
    for (int i = 0; i < 19; ++i)
        env.clock->advance(500ms);
    processEvents();
    EXPECT_TRUE(env.log.texts(log::Warning).empty());
    EXPECT_EQ(env.decoder->starts().size(), 1u);
    // At 10 s the watchdog cancels; the decoder comes back and the scan reads on from 13.3 s.
    env.clock->advance(500ms);
    // The clock stands still from here: the cancelled read returns and the second one completes
    // without another tick.
    EXPECT_TRUE(spinUntil([&] { return done; }));
    expectRegions(regions, {{12.3, 13.3, Reason::stalled}});
    EXPECT_TRUE(near(env.decoder->starts(), {0, 13.3}));
    EXPECT_EQ(env.log.texts(log::Warning),
              (std::vector<std::string>{"TrackScanner: clip-60000.mp4 vide stopped producing samples after 12.3s - "
                                        "cancelling the read"}));
    EXPECT_TRUE(env.log.texts(log::Error).empty());
}

TEST(TrackScanner, AWedgedDecoderGivesUpTheTrackAfterTheGrace) {
    ScanEnv env;
    env.decoder->script = [](double) { return ReadScript{{}, End::wedge}; };
    std::vector<CorruptRegion> regions;
    bool done = false;
    startScan(regions, done);
    ASSERT_TRUE(env.decoder->waitUntilBlocked());
    auto waited = 0ms;
    // The limit of 30 s ends the loop if the scan never gives up.
    while (!done && waited < 30s) {
        env.clock->advance(500ms);
        waited += 500ms;
        // The give-up runs on the main thread (the wedged read never returns): what the tick set off has run.
        runPostedWork();
    }
    ASSERT_TRUE(done);
    // Stall noticed at 10 s, then 5 s of grace; the scan ends between 15 and 15.5 s after the read began.
    EXPECT_GE(waited, 15s);
    EXPECT_LE(waited, 15500ms);
    // No sample ever arrived, so the loss starts at 0 rather than at some last good time.
    expectRegions(regions, {{0, 60, Reason::wedged}});
    EXPECT_EQ(env.log.texts(log::Warning),
              (std::vector<std::string>{"TrackScanner: clip-60000.mp4 vide stopped producing samples after the start "
                                        "- cancelling the read"}));
    EXPECT_EQ(env.log.texts(log::Error),
              (std::vector<std::string>{
                  "TrackScanner: decoder ignored cancelReading() on clip-60000.mp4 - abandoning its thread",
                  "TrackScanner: clip-60000.mp4 vide gave up at 0.0s (decoder wedged) - treating the rest of the "
                  "track as unusable",
              }));
    // The abandoned thread is counted until its decoder lets go.
    EXPECT_EQ(env.decoder->starts().size(), 1u);
    EXPECT_EQ(TrackScanner::abandonedThreads(), 1);
    env.decoder->releaseWedges();
    ASSERT_TRUE(env.decoder->waitForThreads());
    // The decoder counts its read as over just before returning to the scanner's thread, so the
    // scanner's own count may drop a little later.
    EXPECT_TRUE(spinUntil([] { return TrackScanner::abandonedThreads() == 0; }));
}

TEST(TrackScanner, WedgedThreadsAreBounded) {
    ScanEnv env;
    env.decoder->script = [](double) { return ReadScript{{}, End::wedge}; };
    // Each round leaves one more thread blocked. busy() compares running with blocked reads, so
    // the threads already wedged do not keep driveScan from moving the clock.
    for (int i = 0; i < TrackScanner::maxAbandonedThreads; ++i) {
        SCOPED_TRACE(i);
        expectRegions(scan(env, scanClip(10)), {{0, 10, Reason::wedged}});
    }
    EXPECT_EQ(TrackScanner::abandonedThreads(), TrackScanner::maxAbandonedThreads);
    // Drops the lines of the wedged scans, as the error list is compared as a whole below.
    env.log.clear();
    // No further thread is risked: the scan reads nothing and says why.
    EXPECT_TRUE(scan(env, scanClip(10)).empty());
    // The count has not grown, so the refused scan never asked for a reader.
    EXPECT_EQ(env.decoder->starts().size(), size_t(TrackScanner::maxAbandonedThreads));
    EXPECT_EQ(env.log.texts(log::Error),
              (std::vector<std::string>{"TrackScanner: 4 wedged reads still hold their threads - not reading "
                                        "clip-10000.mp4 vide"}));
    env.decoder->releaseWedges();
    ASSERT_TRUE(env.decoder->waitForThreads());
    // The count is shared by the whole program; tests that follow rely on it being back at zero.
    EXPECT_TRUE(spinUntil([] { return TrackScanner::abandonedThreads() == 0; }));
}

TEST(TrackScanner, CancellingTheScanReturnsWhatWasFound) {
    ScanEnv env;
    // The first read fails at 5 and marks 5 to 6; the second starts at 6, gives a sample at 7 and
    // stalls.
    env.decoder->script = [](double start) {
        return start == 0 ? ReadScript{{5.0}, End::fail} : ReadScript{{7.0}, End::stall};
    };
    CancellationSource source;
    std::vector<CorruptRegion> regions;
    bool done = false;
    startScan(regions, done, source.token());
    ASSERT_TRUE(env.decoder->waitUntilBlocked());
    source.cancel(); // cancels the reader itself: the stalled read comes back at once
    // No test here moves the clock before this point, so it is the cancel and not the watchdog
    // that ends the read.
    EXPECT_TRUE(spinUntil([&] { return done; }));
    // The stall at 7 adds no region, since the read was ended by the caller.
    expectRegions(regions, {{5, 6, Reason::decodeFailed}});
    EXPECT_EQ(env.decoder->starts().size(), 2u);
}
