/*
 * Drives decode sessions with a scripted reader and a test clock, so that ends, failures and
 * stalls happen on demand. Reads that end by themselves run on the test's own thread. A stalled
 * one runs on a second thread: the test waits until the decoder is blocked, looks at the session,
 * and cancels the read before joining, since the join would otherwise hang.
 */
#include "Velmora/Features/MediaIntegrity/DecodeSession.h"
#include "Velmora/Features/MediaIntegrity/tests/ScanTestSupport.h"

using namespace vlm;
using namespace vlm::test;
using Outcome = DecodeSession::Outcome;
using Reason = CorruptRegion::Reason;
using End = ReadScript::End;

namespace {

MediaTrack videoTrack() {
    MediaTrack track;
    track.index = 0;
    track.type = MediaType::video;
    return track;
}

// The environment is not used in the body; asking for it makes the caller have one in place before
// a session is built.
std::shared_ptr<DecodeSession> session(ScanEnv&, double from = 0, double to = 10) {
    return std::make_shared<DecodeSession>(scanClip(10), videoTrack(), from, to, MediaType::video);
}

} // namespace

TEST(DecodeSession, OutcomesOfReadsThatEndByThemselves) {
    struct Case {
        const char* name;
        ReadScript script;
        Outcome expected;
    };
    // The last good time is that of the last timed sample, 0.4 here, and stays empty when none
    // arrived. An untimed sample does not turn a complete read into a failure.
    const Case cases[] = {
        {"fails before the first sample", {{}, End::fail}, Outcome::stopped(std::nullopt, Reason::decodeFailed)},
        {"fails after samples", {{0.0, 0.2, 0.4}, End::fail}, Outcome::stopped(0.4, Reason::decodeFailed)},
        {"reaches the end with untimed samples", {{0.0, std::nullopt, 0.4}, End::complete}, Outcome::reachedEnd()},
        {"refuses to start", {{}, End::refuseStart}, Outcome::stopped(std::nullopt, Reason::decodeFailed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanEnv env;
        env.decoder->script = [&](double) { return c.script; };
        EXPECT_EQ(session(env)->readAll(), c.expected);
    }
}

TEST(DecodeSession, FailuresAreLoggedWithTheReadersError) {
    ScanEnv env;
    env.decoder->script = [](double) { return ReadScript{{}, End::refuseStart}; };
    session(env)->readAll();
    env.decoder->script = [](double) { return ReadScript{{0.0}, End::fail}; };
    session(env)->readAll();
    // A refused start has the same outcome as a failure before the first sample, so only the log
    // line tells the two apart.
    EXPECT_EQ(env.log.texts(log::Warning), (std::vector<std::string>{
                                               "DecodeSession: startReading failed - Scripted failure",
                                               "DecodeSession: read failed - Scripted failure",
                                           }));
}

TEST(DecodeSession, AnUntimedSampleIsASignOfLifeButNotAGoodTime) {
    ScanEnv env;
    env.decoder->script = [](double) { return ReadScript{{1.0, std::nullopt}, End::stall}; };
    auto s = session(env);
    const auto created = s->lastSampleAt();
    std::thread reading([&] { s->readAll(); });
    ASSERT_TRUE(env.decoder->waitUntilBlocked());
    EXPECT_EQ(s->lastSampleAt(), created); // the test clock has not moved
    // The untimed sample came after the one at 1.0 and must not clear or replace its time.
    EXPECT_EQ(s->lastGood(), 1.0);
    s->cancelReading();
    reading.join();

    // The same read with the clock moved between samples: the untimed one moves lastSampleAt on.
    env.decoder->script = [](double) { return ReadScript{{std::nullopt}, End::stall}; };
    auto t = session(env);
    // The clock has stood still since `created` was taken, so this session also began at that
    // time. Only the untimed sample can move lastSampleAt 3 s on.
    env.clock->advance(std::chrono::seconds(3));
    std::thread again([&] { t->readAll(); });
    ASSERT_TRUE(env.decoder->waitUntilBlocked());
    EXPECT_EQ(t->lastSampleAt() - created, std::chrono::seconds(3));
    EXPECT_FALSE(t->lastGood());
    t->cancelReading();
    again.join();
}

TEST(DecodeSession, ACancelledReadIsStalledOnlyWhenTheWatchdogSaidSo) {
    for (const bool stalled : {true, false}) {
        SCOPED_TRACE(stalled ? "watchdog" : "someone else");
        ScanEnv env;
        env.decoder->script = [](double) { return ReadScript{{0.0, 2.5}, End::stall}; };
        auto s = session(env);
        Outcome outcome;
        std::thread reading([&] { outcome = s->readAll(); });
        ASSERT_TRUE(env.decoder->waitUntilBlocked());
        if (stalled)
            s->markStalled();
        // The blocked read may return as soon as this is called, so the stalled mark has to be set
        // by then.
        s->cancelReading();
        reading.join();
        EXPECT_EQ(outcome, Outcome::stopped(2.5, stalled ? Reason::stalled : Reason::decodeFailed));
    }
}

TEST(DecodeSession, SetUpFailuresAreThrown) {
    ScanEnv env;
    env.decoder->failSetUp = [](double) { return true; };
    // The exception leaves the constructor, where TrackScanner::decode() catches it and reports
    // notSetUp.
    EXPECT_THROW(session(env), MediaError);
    // The live reader's own set-up failure passes through.
    Dependencies::Override<TrackReaderFactoryKey> live(TrackReaderFactoryKey::liveValue());
    MediaTrack missing = videoTrack();
    missing.index = 9;
    EXPECT_THROW(DecodeSession(scanClip(10), missing, 0, 10, MediaType::video), MediaError);
}
