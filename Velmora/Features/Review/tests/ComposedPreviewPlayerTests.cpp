#include "Velmora/Features/Review/ComposedPreviewPlayer.h"
#include "Velmora/Features/Review/FrameSchedule.h"

#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

TEST(FrameSchedule, PicksTheFrameDueWhenComposingEnds) {
    const FrameSchedule schedule{33'333, 90};
    struct Case {
        int64_t clock, cost, lastShown, next;
    } cases[] = {
        {0, 0, -1, 0},            // the start
        {0, 0, 0, 1},             // never a frame already shown
        {100'000, 0, 0, 3},       // the clock ran on: frames 1 and 2 are skipped
        {100'000, 40'000, 0, 4},  // composing takes a frame's time: the one due then
        {100'000, 0, 10, 11},     // ahead of the clock (after a seek forward): the next one
        {2'990'000, 50'000, 88, 90}, // nothing left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        EXPECT_EQ(schedule.nextToCompose(c.clock, c.cost, c.lastShown), c.next);
    }
    EXPECT_FALSE(schedule.isLate(3, 100'000));
    EXPECT_FALSE(schedule.isLate(3, 133'331));
    EXPECT_TRUE(schedule.isLate(3, 133'332));
    EXPECT_EQ(schedule.frameAt(5'000'000), 89);
    ComposeCost cost;
    cost.add(40'000);
    EXPECT_EQ(cost.value(), 40'000);
    cost.add(0);
    EXPECT_EQ(cost.value(), 30'000);
}

// The catch-up levels over scripted runs of frames in time ('.') and too late ('x', 'X').
TEST(CatchUp, DecodesLessWhenFallingBehindAndTriesMoreAgainAfterAStretchInTime) {
    using Level = CatchUp::Level;
    // 'X': too late after composing it took several frames' time; 'R': that, after a reader opened or sought
    // for the frame.
    const auto run = [](CatchUp& catchUp, const std::string& outcomes) {
        for (const char c : outcomes)
            catchUp.composed(c != '.', c == 'X' || c == 'R', c == 'R');
    };
    const std::string stretch(CatchUp::stretch, '.');
    std::string oneInEight;
    for (int i = 0; i < CatchUp::stretch; ++i)
        oneInEight += i % 8 == 7 ? 'x' : '.';
    struct Case {
        const char* name;
        std::string outcomes;
        Level level;
        int patience;
    } cases[] = {
        {"in time", stretch + stretch, Level::everyFrame, CatchUp::stretch},
        {"a late frame now and then", ".x......x.......x...x.......", Level::everyFrame, CatchUp::stretch},
        {"half late: only frames others refer to", "x.x.x.x.", Level::referenceFrames, CatchUp::stretch},
        {"still behind: key frames only", "x.x.x.x." "xxxx....", Level::keyFrames, CatchUp::stretch},
        {"late after a slow frame: decodes less at once", "..X", Level::referenceFrames, CatchUp::stretch},
        {"and again", "..X" ".X", Level::keyFrames, CatchUp::stretch},
        {"a reader opening for a new cut is no cause", "..R" ".....", Level::everyFrame, CatchUp::stretch},
        {"nor in a run of late frames", "x.x.R.x.", Level::everyFrame, CatchUp::stretch},
        {"one restart in a window: the next one counts", "..R" "....R", Level::referenceFrames, CatchUp::stretch},
        {"restarts a window apart are each let pass", "..R" "........" "R", Level::everyFrame, CatchUp::stretch},
        {"never less than key frames", "xxxxxxxx" "xxxxxxxx" "xxxxxxxx", Level::keyFrames, CatchUp::stretch},
        {"a stretch in time steps down", "xxxxxxxx" + stretch, Level::everyFrame, CatchUp::stretch},
        {"a late frame in each eight is still steady", "xxxxxxxx" "xxxxxxxx" + oneInEight, Level::referenceFrames,
         CatchUp::stretch},
        {"a step down that falls behind at once waits twice as long", "xxxxxxxx" + stretch + "xxxxxxxx",
         Level::referenceFrames, 2 * CatchUp::stretch},
        {"after waiting twice as long it tries again", "xxxxxxxx" + stretch + "xxxxxxxx" + stretch + stretch,
         Level::everyFrame, 2 * CatchUp::stretch},
        {"a try that holds brings the wait back",
         "xxxxxxxx" + stretch + "xxxxxxxx" + stretch + stretch + stretch + stretch,
         Level::everyFrame, CatchUp::stretch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatchUp catchUp;
        run(catchUp, c.outcomes);
        EXPECT_EQ(catchUp.level(), c.level);
        EXPECT_EQ(catchUp.patience(), c.patience);
    }
}

TEST(AudioRing, CountsOnlySilenceBeforeTheEndAsAGap) {
    AudioRing ring(1000, 2, 300);
    AudioBuffer block;
    block.sampleRate = 1000;
    block.startTime = MediaTime::make(0, 1000);
    block.channels.assign(2, std::vector<float>(100, 0.5f));
    ring.push(block);
    std::vector<float> out(2 * 150, -1.0f);
    ring.read(out.data(), 150);
    EXPECT_EQ(out[199], 0.5f);
    EXPECT_EQ(out[200], 0.0f);
    EXPECT_EQ(ring.gapFrames(), 50);
    // After a gap the mixer's next block lands with the part already passed left out.
    AudioBuffer late = block;
    late.startTime = MediaTime::make(100, 1000);
    ring.push(late);
    EXPECT_EQ(ring.writePosition(), 200);
    ring.read(out.data(), 50);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(ring.gapFrames(), 50);
    // A block mixed before a seek does not land after it.
    ring.reset(250);
    ring.push(block);
    EXPECT_EQ(ring.writePosition(), 250);
    ring.consumeUntil(400);
    EXPECT_EQ(ring.gapFrames(), 100); // 250-300 missing; past the end is no gap
}

// The sound's clock, moved by the test.
class HandClock final : public PreviewAudioOutput {
public:
    explicit HandClock(AudioRing& ring) : ring(ring) {}
    AudioRing& ring;
    std::atomic<int64_t> at{0};
    std::atomic<bool> running{false};
    std::atomic<int64_t> soundAtStart{-1}; // frames mixed ahead of the read position when last started
    void start(int64_t fromUs) override {
        soundAtStart = ring.writePosition() - ring.readPosition();
        at = fromUs;
        running = true;
    }
    void stop() override { running = false; }
    int64_t positionUs() const override { return at; }
    void drain(AudioRing& ring) override {
        if (running)
            ring.consumeUntil(at * ring.sampleRate() / 1'000'000);
    }
};

// One colour per clip, so a shown frame tells which clip and so which time of the edit it came from.
fs::path colouredClip(const fs::path& folder, const std::string& name, uint8_t red, uint8_t green, uint8_t blue) {
    test::MediaFixtureSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.durationSeconds = 2;
    spec.audio = test::FixtureAudio{};
    spec.drawFrame = [=](std::vector<uint8_t>& rgba, int width, int height, int64_t) {
        rgba.assign(static_cast<size_t>(width) * height * 4, 0);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = red;
            rgba[i + 1] = green;
            rgba[i + 2] = blue;
            rgba[i + 3] = 255;
        }
    };
    const auto path = folder / (name + ".mp4");
    test::writeMediaFixture(path, spec);
    return path;
}

// The frames are RGBX; read them straight (toImage needs a GUI application).
QColor meanColour(const QVideoFrame& shown) {
    QVideoFrame frame(shown);
    if (frame.pixelFormat() != QVideoFrameFormat::Format_RGBX8888 || !frame.map(QVideoFrame::ReadOnly))
        return {};
    double sum[3] = {0, 0, 0};
    double n = 0;
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4) {
            const uchar* px = frame.bits(0) + y * frame.bytesPerLine(0) + x * 4;
            for (int c = 0; c < 3; ++c)
                sum[c] += px[c];
            ++n;
        }
    frame.unmap();
    return QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

class ComposedPreviewTest : public ::testing::Test {
protected:
    test::TempDir folder;
    HandClock* clock = nullptr;

    // Red for 2 s, then blue for 2 s, each with its sound.
    std::shared_ptr<const PreviewComposition> redThenBlue() {
        auto preview = std::make_shared<PreviewComposition>();
        preview->composition = std::make_shared<MediaComposition>();
        const CompositionSource red{colouredClip(folder.path(), "red", 220, 30, 30), 0};
        const CompositionSource blue{colouredClip(folder.path(), "blue", 30, 30, 220), 0};
        auto& video = preview->composition->addTrack(MediaType::video);
        video.insertTimeRange(r(0, 2), red, s(0));
        video.insertTimeRange(r(0, 2), blue, s(2));
        auto& sound = preview->composition->addTrack(MediaType::audio);
        sound.insertTimeRange(r(0, 2), {red.path, 1}, s(0));
        sound.insertTimeRange(r(0, 2), {blue.path, 1}, s(2));
        preview->video.renderSize = {320, 180};
        preview->video.addInstruction({VideoCompositionLayerInstruction(video.trackId())}, r(0, 4));
        preview->duration = s(4);
        return preview;
    }

    std::unique_ptr<ComposedPreviewPlayer> player() {
        return std::make_unique<ComposedPreviewPlayer>(redThenBlue(), [this](AudioRing& ring) {
            auto made = std::make_unique<HandClock>(ring);
            clock = made.get();
            return made;
        });
    }

    static bool isRed(const QColor& c) { return c.red() > 150 && c.blue() < 90; }
    static bool isBlue(const QColor& c) { return c.blue() > 150 && c.red() < 90; }
};

TEST_F(ComposedPreviewTest, OpensOnItsFirstFrameAndASeekShowsTheFrameOfThatTime) {
    auto p = player();
    EXPECT_EQ(p->duration(), 4000);
    ASSERT_TRUE(test::spinUntil([&] { return p->currentFrameIndex() == 0; }));
    EXPECT_TRUE(isRed(meanColour(p->currentFrame())));

    QSignalSpy shown(p.get(), &ComposedPreviewPlayer::frameShown);
    p->seek(3000, 0, 0);
    EXPECT_EQ(p->position(), 3000);
    ASSERT_TRUE(test::spinUntil([&] { return p->currentFrameIndex() == 90; }));
    EXPECT_TRUE(isBlue(meanColour(p->currentFrame())));
    EXPECT_TRUE(shown.last().at(1).toBool());

    // A burst: once the player has answered the last seek and its answers reached the view, the last seek's
    // frame is the only one shown; an earlier answer is never shown, before it or after it.
    shown.clear();
    p->seek(500, 0, 0);
    p->seek(1000, 0, 0);
    p->seek(2500, 0, 0);
    ASSERT_TRUE(test::spinUntil([&] { return p->stats().seekAnswered; }));
    test::runPostedWork();
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0].at(0).toLongLong(), 75);
    EXPECT_TRUE(shown[0].at(1).toBool());
    EXPECT_EQ(p->currentFrameIndex(), 75);
    EXPECT_TRUE(isBlue(meanColour(p->currentFrame())));

    // A tolerant seek close to the frame on screen is answered by keeping it: nothing composed, nothing shown.
    shown.clear();
    const auto before = p->stats();
    p->seek(2540, 100, 100);
    EXPECT_EQ(p->position(), 2540);
    ASSERT_TRUE(test::spinUntil([&] { return p->stats().seekAnswered; }));
    test::runPostedWork();
    const auto after = p->stats();
    EXPECT_EQ(after.kept, before.kept + 1);
    EXPECT_EQ(after.composed, before.composed);
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(p->currentFrameIndex(), 75);

    // Past its tolerance the seek is answered with the frame of its time.
    p->seek(2700, 100, 100);
    ASSERT_TRUE(test::spinUntil([&] { return p->stats().seekAnswered; }));
    test::runPostedWork();
    EXPECT_EQ(p->stats().kept, after.kept);
    EXPECT_EQ(p->currentFrameIndex(), 81);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0].at(0).toLongLong(), 81);
}

TEST_F(ComposedPreviewTest, PlaybackFollowsTheSoundAndDropsWhatIsLate) {
    auto p = player();
    ASSERT_TRUE(test::spinUntil([&] { return p->currentFrameIndex() == 0; }));
    QSignalSpy shown(p.get(), &ComposedPreviewPlayer::frameShown);
    p->play();
    EXPECT_TRUE(p->playing());
    EXPECT_EQ(p->rate(), 1.0);
    ASSERT_TRUE(test::spinUntil([&] { return clock->running.load(); }));
    // The clock stands still: no frame is shown before its time.
    clock->at = 20'000;
    ASSERT_TRUE(test::spinUntil([&] { return p->stats().composed >= 2; }));
    QTest::qWait(1);
    EXPECT_EQ(p->currentFrameIndex(), 0);

    // The player aims at the frame due when its composing will end, so on a loaded machine it may compose only
    // frames a standing clock never reaches: once it has stopped composing (as many frames ahead as it keeps)
    // and none of them is due, the clock goes on a frame, as a playing one would. `nudges` counts those steps;
    // each can cost at most one frame shown. Only that state moves the clock: a player still composing, however
    // slowly, is waited for (a clock nudged while a frame takes long made every frame late, up to the end).
    constexpr int64_t frameUs = 33'334;
    int64_t nudges = 0;
    const auto reach = [&](int64_t frame) {
        clock->at = std::max<int64_t>(clock->at, frame * frameUs); // a nudged clock never goes back
        return test::spinUntil([&] {
            if (p->currentFrameIndex() >= frame)
                return true;
            const auto stats = p->stats();
            const bool stopped = stats.ahead == ComposedPreviewPlayer::aheadFrames;
            if (stopped && stats.nextAhead > clock->at / frameUs) {
                clock->at += frameUs;
                ++nudges;
            }
            return false;
        });
    };
    const auto onTheClock = [&] { return p->currentFrameIndex() <= clock->at / frameUs; };

    // It moves a frame at a time: the frames follow in order, each at its time, never before it (one may be
    // skipped when composing one took longer than a frame on a loaded machine).
    for (int64_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(reach(n)) << n;
        EXPECT_TRUE(onTheClock()) << n;
    }
    EXPECT_GE(p->stats().shown + nudges, 4);

    // It jumps 1.9 s on (a machine too slow to keep up): the frames in between are never shown, the next frame
    // shown is the one due then, and the picture is then blue.
    const auto shownBeforeJump = shown.size();
    ASSERT_TRUE(reach(63));
    EXPECT_TRUE(onTheClock());
    EXPECT_LE(p->stats().shown, 8 + nudges);
    EXPECT_TRUE(isBlue(meanColour(p->currentFrame())));
    for (const auto& args : shown)
        EXPECT_FALSE(args.at(1).toBool());
    for (auto i = shownBeforeJump; i < shown.size(); ++i)
        EXPECT_GE(shown.at(i).at(0).toLongLong(), 63);
    const int64_t atMs = clock->at / 1000; // 2100 unless the clock was moved on
    ASSERT_TRUE(test::spinUntil([&] { return p->position() == atMs; }));

    // Pausing holds the position; the end pauses at the end.
    p->pause();
    EXPECT_FALSE(p->playing());
    EXPECT_EQ(p->position(), atMs);
    p->play();
    ASSERT_TRUE(test::spinUntil([&] { return clock->running.load(); }));
    clock->at = 4'100'000;
    ASSERT_TRUE(test::spinUntil([&] { return !p->playing(); }));
    EXPECT_EQ(p->position(), 4000);
}

// Faster than the footage, the player composes frames ahead while the clock stands, shows none before its time,
// and shows each of them, in order, when the clock reaches it.
TEST_F(ComposedPreviewTest, ComposesAheadAndShowsEachFrameAtItsTime) {
    auto p = player();
    ASSERT_TRUE(test::spinUntil([&] { return p->currentFrameIndex() == 0; }));
    p->play();
    ASSERT_TRUE(test::spinUntil([&] { return clock->running.load(); }));
    ASSERT_TRUE(test::spinUntil([&] { return p->stats().ahead == ComposedPreviewPlayer::aheadFrames; }));
    EXPECT_EQ(p->stats().nextAhead, 1);
    QTest::qWait(1);
    EXPECT_EQ(p->currentFrameIndex(), 0);
    EXPECT_EQ(p->stats().shown, 1);

    constexpr int64_t frameUs = 33'334;
    for (int64_t n = 1; n <= 20; ++n) {
        // The frame is waiting before its time comes (the clock stands, so the player has all the time).
        ASSERT_TRUE(test::spinUntil([&] { return p->stats().nextAhead == n; })) << n;
        clock->at = n * frameUs + frameUs / 2;
        ASSERT_TRUE(test::spinUntil([&] { return p->currentFrameIndex() == n; })) << n;
    }
    const auto stats = p->stats();
    EXPECT_EQ(stats.shown, 21);
    EXPECT_EQ(stats.skipped, 0);
    EXPECT_EQ(stats.dropped, 0);
    EXPECT_LE(stats.ahead, ComposedPreviewPlayer::aheadFrames);
}

// A seek back while playing throws away what was composed ahead for the old place: none of it is shown after,
// nor holds up the frames of the new place.
TEST_F(ComposedPreviewTest, ASeekWhilePlayingShowsNothingComposedAheadBeforeIt) {
    auto p = player();
    ASSERT_TRUE(test::spinUntil([&] { return p->currentFrameIndex() == 0; }));
    p->seek(3000, 0, 0);
    ASSERT_TRUE(test::spinUntil([&] { return p->currentFrameIndex() == 90; }));
    p->play();
    ASSERT_TRUE(test::spinUntil([&] { return clock->running.load(); }));
    ASSERT_TRUE(test::spinUntil([&] { return p->stats().ahead == ComposedPreviewPlayer::aheadFrames; }));
    EXPECT_EQ(p->stats().nextAhead, 91);

    QSignalSpy shown(p.get(), &ComposedPreviewPlayer::frameShown);
    p->seek(500, 0, 0);
    EXPECT_TRUE(p->playing());
    ASSERT_TRUE(test::spinUntil([&] { return clock->running.load() && p->currentFrameIndex() == 15; }));
    EXPECT_EQ(clock->at.load(), 500'000);
    ASSERT_TRUE(test::spinUntil([&] { return p->stats().nextAhead == 16; }));
    clock->at = 16 * 33'334 + 10'000;
    ASSERT_TRUE(test::spinUntil([&] { return p->currentFrameIndex() == 16; }));
    for (const auto& args : shown)
        EXPECT_LT(args.at(0).toLongLong(), 90);
    EXPECT_TRUE(isRed(meanColour(p->currentFrame())));
}

// Played at once after opening, before any sound is mixed, after a seek while playing and after a pause: the
// clock starts on sound mixed ahead, so moving it on plays no silence.
TEST_F(ComposedPreviewTest, PlayingStartsOnMixedSoundAndPlaysNoSilence) {
    auto p = player();
    constexpr int64_t rate = 48'000;
    const auto playFor = [&](int64_t fromUs, int64_t forUs) {
        ASSERT_TRUE(test::spinUntil([&] { return clock->running.load(); }));
        EXPECT_EQ(clock->at.load(), fromUs);
        EXPECT_GE(clock->soundAtStart.load(), rate / 5);
        clock->at = fromUs + forUs;
        const int64_t heard = (fromUs + forUs) * rate / 1'000'000;
        ASSERT_TRUE(test::spinUntil([&] { return clock->ring.readPosition() >= heard; }));
        EXPECT_EQ(p->stats().gapFrames, 0);
    };
    p->play();
    EXPECT_TRUE(p->playing());
    EXPECT_EQ(p->position(), 0);
    playFor(0, 150'000);

    p->seek(2500, 0, 0);
    EXPECT_TRUE(p->playing());
    EXPECT_EQ(p->position(), 2500);
    playFor(2'500'000, 150'000);

    p->pause();
    EXPECT_EQ(p->position(), 2650);
    p->play();
    playFor(2'650'000, 150'000);
}

// The sound's clock of a machine far too slow: each of the first `leaps` looks the picture's threads take at it
// finds it half a second on, so each frame composed meanwhile is late whatever composing took; then it stands
// where it got to until the test moves it. Its own count ends the runaway, never the test while the picture's
// threads may be reading it, and it stays well inside the composition.
class RunawayClock final : public PreviewAudioOutput {
public:
    static constexpr int64_t leapUs = 500'000;
    explicit RunawayClock(int leaps) : m_leaps(leaps) {}
    void start(int64_t fromUs) override {
        std::lock_guard lock(m_mutex);
        m_at = fromUs;
    }
    void stop() override {}
    int64_t positionUs() const override {
        std::lock_guard lock(m_mutex);
        if (std::this_thread::get_id() != m_main && m_leaps > 0) {
            --m_leaps;
            m_at += leapUs;
        }
        return m_at;
    }
    // Where it stands once it ran away, after which only the test moves it.
    std::optional<int64_t> stood() const {
        std::lock_guard lock(m_mutex);
        return m_leaps > 0 ? std::nullopt : std::optional(m_at);
    }
    void moveTo(int64_t us) {
        std::lock_guard lock(m_mutex);
        m_at = std::max(m_at, us);
    }

private:
    mutable std::mutex m_mutex;
    mutable int64_t m_at = 0;
    mutable int m_leaps;
    const std::thread::id m_main = std::this_thread::get_id();
};

TEST_F(ComposedPreviewTest, FallingBehindDecodesKeyFramesOnlyAndGoesOnShowingThem) {
    test::MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.durationSeconds = 60; // a key frame every second
    const fs::path clip = folder.path() / "long.mp4";
    test::writeMediaFixture(clip, spec);
    auto preview = std::make_shared<PreviewComposition>();
    preview->composition = std::make_shared<MediaComposition>();
    auto& video = preview->composition->addTrack(MediaType::video);
    video.insertTimeRange(r(0, 60), {clip, 0}, s(0));
    preview->video.renderSize = {160, 90};
    preview->video.addInstruction({VideoCompositionLayerInstruction(video.trackId())}, r(0, 60));
    preview->duration = s(60);
    // Two levels down take 8 late frames each, and a frame at most two looks (one before composing it, one after):
    // 80 leaps are more than enough, and 40 s still leave 20 s of the clip to show.
    RunawayClock* runaway = nullptr;
    ComposedPreviewPlayer p(preview, [&](AudioRing&) {
        auto made = std::make_unique<RunawayClock>(80);
        runaway = made.get();
        return made;
    });
    ASSERT_TRUE(test::spinUntil([&] { return p.currentFrameIndex() == 0; }));
    QSignalSpy shown(&p, &ComposedPreviewPlayer::frameShown);
    p.play();
    ASSERT_TRUE(test::spinUntil([&] {
        return runaway->stood() && p.stats().level == int(CatchUp::Level::keyFrames);
    }));
    const int64_t stood = *runaway->stood();
    EXPECT_GE(p.stats().dropped, 2); // one late frame per level at the least

    // The clock stands: the frame due once composing is done may wait for it, so the clock moves on once, to the
    // first frame waiting (nothing, when that is the frame of where it stands). The key frame's picture is shown.
    bool moved = false;
    ASSERT_TRUE(test::spinUntil([&] {
        if (shown.count() > 0)
            return true;
        if (const int64_t next = p.stats().nextAhead; next >= 0 && !moved) {
            runaway->moveTo(p.schedule().startOf(next));
            moved = true;
        }
        return false;
    }));
    test::runPostedWork();
    ASSERT_EQ(shown.count(), 1) << "one frame for where the clock stands";
    EXPECT_GE(shown.at(0).at(0).toLongLong(), p.schedule().frameAt(stood)) << "a frame late when composed was shown";
    EXPECT_EQ(p.currentFrameIndex(), shown.at(0).at(0).toLongLong());
    EXPECT_EQ(p.stats().shown, 2);
    EXPECT_EQ(p.stats().level, int(CatchUp::Level::keyFrames));

    p.pause();
    p.seek(47'500, 0, 0);
    ASSERT_TRUE(test::spinUntil([&] { return p.currentFrameIndex() == p.schedule().frameAt(47'500'000); }));
}

TEST_F(ComposedPreviewTest, AnUnreadableClipIsAProblemNotACrash) {
    auto preview = std::make_shared<PreviewComposition>(*redThenBlue());
    auto composition = std::make_shared<MediaComposition>();
    auto& video = composition->addTrack(MediaType::video);
    video.insertTimeRange(r(0, 2), {folder.path() / "gone.mp4", 0}, s(0));
    preview->composition = composition;
    preview->video.instructions.clear();
    preview->video.addInstruction({VideoCompositionLayerInstruction(video.trackId())}, r(0, 2));
    preview->duration = s(2);
    ComposedPreviewPlayer p(preview, [](AudioRing& ring) { return std::make_unique<HandClock>(ring); });
    QSignalSpy shown(&p, &ComposedPreviewPlayer::frameShown);
    ASSERT_TRUE(test::spinUntil([&] { return !p.problem().isEmpty(); }));
    // Staff read which file and what is wrong with it.
    EXPECT_EQ(p.problem().toStdString(), "The media file could not be found. (gone.mp4)");
    p.play();
    EXPECT_FALSE(p.playing());
    // No picture: the first frame's seek stays unanswered and nothing reached the view.
    test::runPostedWork();
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(p.currentFrameIndex(), -1);
    EXPECT_FALSE(p.currentFrame().isValid());
    EXPECT_EQ(p.stats().shown, 0);
    EXPECT_FALSE(p.stats().seekAnswered);
}

} // namespace
} // namespace vlm
