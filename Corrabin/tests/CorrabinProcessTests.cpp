// The render service through the real `corrabin` program and the application's render client.
#include "Corrabin/Corrabin.h"
#include "RenderClient/XPCRenderClient.h"
#include "Rendering/RenderJob.h"
#include "Platform/XPC/XPCError.h"
#include "TYHelpers/DomainError.h"
#include "VIDORA/XPCError.h"
#include "tests/support/CrashRecords.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/KillChild.h"
#include "tests/support/TestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

std::shared_ptr<RenderClip> clipAt(const fs::path& path, ClipType type, double duration) {
    return std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(path.string())), type, s(duration),
                                        Orientation::up, std::nullopt, std::nullopt, std::nullopt);
}

// A plan of `steps` footage steps of 2 s each, cut from one 3 s clip with sound.
RenderPlan footagePlan(const fs::path& clip, int steps) {
    std::vector<CalculatedVideoStep> calculated(steps);
    for (int i = 0; i < steps; ++i) {
        calculated[i].clip = clipAt(clip, ClipType::canopy, 3);
        calculated[i].sourceRange = r(0.5, 2);
        calculated[i].destinationMainRange = r(2.0 * i, 2);
        calculated[i].needsSourceAudio = true;
    }
    auto dropzone = std::make_shared<DropzoneDisplayDetails>("Skydive Test", std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, std::nullopt);
    return RenderPlan(calculated, std::nullopt, s(0), s(2), std::nullopt, std::nullopt, {}, std::move(dropzone),
                      {RenderKind::main, RenderSource::both});
}

// What the writers left beside their movies in `folder` (".<movie>.XXXXXX.part").
int partialMovies(const fs::path& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string().ends_with(".part");
    return n;
}

class CorrabinProcess : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir sources;
    fs::path dataFolder;
    fs::path clip;
    std::unique_ptr<XPCRenderClient> renders;

    void SetUp() override {
        dataFolder = test::useServiceHome(home.path(), VLM_SERVICE_DIR, "corrabin");
        fs::create_directories(dataFolder);
        useNewClient();
        test::MediaFixtureSpec spec;
        spec.durationSeconds = 3;
        spec.audio = test::FixtureAudio{};
        clip = sources / "canopy.mp4";
        test::writeMediaFixture(clip, spec);
    }
    void TearDown() override {
        renders.reset();
        test::clearServiceHome();
        // A service that a fatal signal ended left where it was in its log.
        if (HasFailure()) {
            const auto records = test::crashRecords(home / "state" / "corrabin");
            std::cerr << (records.empty() ? std::string("No service of this test left a crash record.\n")
                                          : "A service of this test ended by a fatal signal:\n" + records);
        }
    }

    // A client of its own: its first call starts a new service process (the old one is killed).
    void useNewClient(std::shared_ptr<TestClock> clock = {}) {
        XPCClientOptions options;
        options.serviceDirectory = VLM_SERVICE_DIR;
        if (clock)
            options.clock = std::move(clock);
        renders = std::make_unique<XPCRenderClient>(options);
    }

    // The client's time-outs on a test clock, which the test moves.
    std::shared_ptr<TestClock> useTestClock() {
        auto clock = std::make_shared<TestClock>();
        useNewClient(clock);
        return clock;
    }

    // The job file of a render the service captured to `output`.
    fs::path captureJob(const std::string& name, const fs::path& output, RenderPlan plan) {
        const auto jobs = home / "jobs";
        ::setenv(RenderJob::captureDirectoryVariable, jobs.c_str(), 1);
        try {
            test::run(render(name, output, std::move(plan), {}));
        } catch (...) {
            ::unsetenv(RenderJob::captureDirectoryVariable);
            throw;
        }
        ::unsetenv(RenderJob::captureDirectoryVariable);
        return jobs / RenderJob::fileNameFor(name);
    }

    static QString toolPath() { return QString::fromStdString((test::binDir() / "vlm-render-job").string()); }

    QCoro::Task<void> render(std::string name, fs::path to, RenderPlan plan, std::function<void(float)> progress,
                             CancellationToken cancellation = {}, double timeout = 120) {
        auto task = renders->exportRender(name, "token-" + name, to, std::move(plan), {Resolution::_720p, false}, {}, timeout,
                                          std::move(progress), cancellation);
        co_await std::move(task);
    }
};

TEST_F(CorrabinProcess, RendersAPlanToAMovieWithProgress) {
    const auto output = dataFolder / "renders" / "main.mp4";
    std::vector<float> progress;
    test::run(render("main", output, footagePlan(clip, 2), [&](float p) { progress.push_back(p); }));

    const auto probe = test::ffprobe(output);
    EXPECT_EQ(test::ffprobeStream(probe, "video")["width"], 1280);
    EXPECT_EQ(test::ffprobeStream(probe, "video")["nb_frames"], "120");
    EXPECT_FALSE(test::ffprobeStream(probe, "audio").is_null());
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 4.0, 0.05);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    // Only the movie: the writer's temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(output.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(CorrabinProcess, TwoRendersRunAtOnce) {
    int firstProgress = 0, secondProgress = 0;
    bool bothRunning = false;
    auto first = render("first", dataFolder / "first.mp4", footagePlan(clip, 3), [&](float) {
        ++firstProgress;
        bothRunning = bothRunning || secondProgress > 0;
    });
    auto second = render("second", dataFolder / "second.mp4", footagePlan(clip, 3), [&](float) {
        ++secondProgress;
        bothRunning = bothRunning || firstProgress > 0;
    });
    auto both = [](QCoro::Task<void> a, QCoro::Task<void> b) -> QCoro::Task<void> {
        co_await std::move(a);
        co_await std::move(b);
    };
    test::run(both(std::move(first), std::move(second)));
    EXPECT_TRUE(bothRunning) << "progress of one arrived only after the other had finished";
    for (const char* name : {"first.mp4", "second.mp4"})
        EXPECT_EQ(test::ffprobeStream(test::ffprobe(dataFolder / name), "video")["nb_frames"], "180") << name;
}

TEST_F(CorrabinProcess, CancelMidRenderLeavesNothingAndTheServiceKeepsServing) {
    const auto output = dataFolder / "cancelled.mp4";
    CancellationSource cancel;
    bool failedWithCancellation = false;
    try {
        test::run(render("cancelled", output, footagePlan(clip, 30), [&](float p) {
            if (p > 0.05f)
                cancel.cancel();
        }, cancel.token()));
    } catch (const std::exception& e) {
        failedWithCancellation = isCancellation(e);
    }
    EXPECT_TRUE(failedWithCancellation);
    // The remote cancel stops the service's work; its reply carries a cancellation, so the files settle. The
    // session removes its partial file from its own encoder queue, which on a loaded machine may still be busy
    // with a frame: the wait is the helpers' usual one.
    EXPECT_TRUE(test::spinUntil([&] {
        return !fs::exists(output) && std::distance(fs::directory_iterator(dataFolder), fs::directory_iterator()) == 0;
    })) << "something was left in the data folder";
    const auto pid = renders->client().servicePID();
    test::run(render("after", dataFolder / "after.mp4", footagePlan(clip, 1), {}));
    EXPECT_TRUE(fs::exists(dataFolder / "after.mp4"));
    EXPECT_EQ(renders->client().servicePID(), pid) << "the same service serves on";
}

TEST_F(CorrabinProcess, AKilledServiceIsReportedAndTheNextRenderStartsANewOne) {
    const auto output = dataFolder / "killed.mp4";
    std::optional<pid_t> killed;
    std::exception_ptr error;
    try {
        test::run(render("killed", output, footagePlan(clip, 30), [&](float) {
            if (!killed) {
                killed = renders->client().servicePID();
                if (killed)
                    ::kill(*killed, SIGKILL);
            }
        }));
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(killed);
    ASSERT_TRUE(error) << "a killed render reported success";
    EXPECT_FALSE(isCancellation(error));
    bool interruption = false;
    try {
        std::rethrow_exception(error);
    } catch (const XPCError& e) {
        interruption = e.errorCase() == XPCError::connectionInterrupted || e.errorCase() == XPCError::connectionInvalidated;
    } catch (const XPCRemoteError& e) {
        interruption = e.domain() == XPCRemoteError::connectionDomain;
    } catch (...) {
    }
    EXPECT_TRUE(interruption) << errorDescription(error);
    EXPECT_FALSE(fs::exists(output));

    test::run(render("next", dataFolder / "next.mp4", footagePlan(clip, 1), {}));
    EXPECT_TRUE(fs::exists(dataFolder / "next.mp4"));
    const auto now = renders->client().servicePID();
    ASSERT_TRUE(now);
    EXPECT_NE(*now, *killed);
}

// The service killed at random moments of a render, several times over: the render tried again (by a new service
// process) finishes, and what the killed ones were writing (".<movie>.XXXXXX.part") is gone from beside it; a
// movie of another name in the folder stays. VLM_RENDER_KILL_TRIALS sets the number of kills, VLM_RENDER_KILL_SEED
// repeats a run.
TEST_F(CorrabinProcess, ARenderTriedAgainAfterKillsLeavesOnlyTheMovieBesideIt) {
    const auto folder = dataFolder / "renders";
    const auto output = folder / "main.mp4";
    fs::create_directories(folder);
    test::run(render("other", folder / "other.mp4", footagePlan(clip, 1), {}));
    const int trials = std::max(3, test::envNumber("VLM_RENDER_KILL_TRIALS", 3));
    const unsigned seed = unsigned(test::envNumber("VLM_RENDER_KILL_SEED", int(std::random_device{}() & 0x7fffffff)));
    SCOPED_TRACE("VLM_RENDER_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    int killed = 0, left = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // Killed once the render is that far along (or at its first word of progress).
        const float at = std::uniform_real_distribution<float>(0.0f, 0.9f)(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + " killed at " + std::to_string(at));
        bool sent = false;
        try {
            test::run(render("killed-" + std::to_string(trial), output, footagePlan(clip, 8), [&](float p) {
                if (sent || p < at)
                    return;
                if (const auto pid = renders->client().servicePID()) {
                    ::kill(*pid, SIGKILL);
                    sent = true;
                }
            }));
        } catch (...) {
        }
        killed += sent ? 1 : 0;
        EXPECT_FALSE(fs::exists(output));
        // At most the one this kill left: each render of the movie takes away what the kills before it left.
        const int now = partialMovies(folder);
        EXPECT_LE(now, 1);
        left += now;
    }
    EXPECT_GT(left, 0) << "no kill left a partial movie";
    test::run(render("again", output, footagePlan(clip, 2), {}));
    EXPECT_EQ(test::ffprobeStream(test::ffprobe(output), "video")["nb_frames"], "120");
    EXPECT_EQ(partialMovies(folder), 0) << "the render tried again leaves only its movie";
    EXPECT_TRUE(fs::exists(folder / "other.mp4"));
    std::printf("%d render trials: %d killed, %d left a partial movie for the next render\n", trials, killed, left);
}

// Movies made again over finished ones (the music re-renders of a jump staff may already have reviewed), two in
// flight together, the service killed at a random moment of them, several times over: after every kill each
// movie plays whole to its end, the one made before or the new one, never none. A last try makes both anew.
// The service dies with the application (it is killed with its parent), so a killed application leaves the
// folder as a killed service does. VLM_RENDER_KILL_TRIALS sets the number of kills, VLM_RENDER_KILL_SEED repeats
// a run.
TEST_F(CorrabinProcess, MoviesMadeAgainAndKilledLeaveEachAWholeMovieOldOrNew) {
    const auto folder = dataFolder / "renders";
    fs::create_directories(folder);
    const std::vector<fs::path> movies{folder / "main_both.mp4", folder / "insta_both.mp4"};
    // The reviewed movies: 2 s. Those made again: 8 s, long enough for a kill in their middle.
    constexpr int oldFrames = 60, newFrames = 240;
    {
        auto first = render("first-0", movies[0], footagePlan(clip, 1), {});
        auto second = render("first-1", movies[1], footagePlan(clip, 1), {});
        test::run(std::move(first));
        test::run(std::move(second));
    }
    // Whole to the end, with the frames and duration of the one made before or the new one; which one it is.
    const auto wholeMovie = [&](const fs::path& movie) -> std::optional<bool> {
        const auto played = test::playWhole(movie);
        EXPECT_TRUE(played.decodedToEnd) << movie << " does not play to its end: " << played.errors;
        const bool isNew = played.videoFrames == newFrames;
        EXPECT_TRUE(isNew || played.videoFrames == oldFrames) << movie << ": " << played.videoFrames << " frames";
        EXPECT_NEAR(played.duration, (isNew ? newFrames : oldFrames) / 30.0, 0.1) << movie;
        if (!played.decodedToEnd)
            return std::nullopt;
        return isNew;
    };
    for (const auto& movie : movies)
        ASSERT_EQ(wholeMovie(movie), false);

    const int trials = std::max(3, test::envNumber("VLM_RENDER_KILL_TRIALS", 4));
    const unsigned seed = unsigned(test::envNumber("VLM_RENDER_KILL_SEED", int(std::random_device{}() & 0x7fffffff)));
    SCOPED_TRACE("VLM_RENDER_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    int killed = 0, keptOld = 0, madeNew = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // Killed once one of the two is that far along.
        const float at = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + " killed at " + std::to_string(at));
        bool sent = false;
        const auto killAt = [&](float p) {
            if (sent || p < at)
                return;
            if (const auto pid = renders->client().servicePID()) {
                ::kill(*pid, SIGKILL);
                sent = true;
            }
        };
        const auto attempt = [](QCoro::Task<void> task) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
            }
        };
        const auto suffix = std::to_string(trial);
        auto first = attempt(render("again-0-" + suffix, movies[0], footagePlan(clip, 4), killAt));
        auto second = attempt(render("again-1-" + suffix, movies[1], footagePlan(clip, 4), killAt));
        test::run(std::move(first));
        test::run(std::move(second));
        killed += sent ? 1 : 0;
        for (const auto& movie : movies) {
            SCOPED_TRACE(movie.filename().string());
            ASSERT_TRUE(fs::exists(movie)) << "the kill left no movie";
            const auto isNew = wholeMovie(movie);
            ASSERT_TRUE(isNew);
            (*isNew ? madeNew : keptOld) += 1;
        }
    }
    EXPECT_GT(killed, 0);
    EXPECT_GT(keptOld, 0) << "no kill came before a movie made again was finished";
    {
        auto first = render("last-0", movies[0], footagePlan(clip, 4), {});
        auto second = render("last-1", movies[1], footagePlan(clip, 4), {});
        test::run(std::move(first));
        test::run(std::move(second));
    }
    for (const auto& movie : movies)
        EXPECT_EQ(wholeMovie(movie), true);
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
    std::printf("%d trials of movies made again: %d killed, after them %d movies as made before, %d made anew\n",
                trials, killed, keptOld, madeNew);
}

// A movie made again (a jump's music re-render, over the movie staff reviewed) that is cancelled, cannot be
// written for a full disk or times out leaves the movie made before as it was, byte for byte: the export removes
// only its own partial file. The service renders on after each.
TEST_F(CorrabinProcess, AMovieMadeAgainThatIsCancelledFailsOrTimesOutKeepsTheOneMadeBefore) {
    enum class End { cancelled, diskFull, timedOut };
    struct Case {
        const char* name;
        End end;
        float at = 0; // cancelled once the render is that far along; 0 is its first word of progress
    };
    const Case cases[] = {{"cancelled at its first progress", End::cancelled, 0.0f},
                          {"cancelled at 0.3", End::cancelled, 0.3f},
                          {"cancelled at 0.8", End::cancelled, 0.8f},
                          {"the disk full", End::diskFull},
                          {"timed out", End::timedOut}};
    const auto folder = dataFolder / "renders";
    const auto movie = folder / "main_both.mp4";
    fs::create_directories(folder);
    test::run(render("reviewed", movie, footagePlan(clip, 1), {}));
    const auto reviewed = test::readBytes(movie);
    ASSERT_FALSE(reviewed.empty());
    int trial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suffix = std::to_string(trial++);
        std::shared_ptr<TestClock> clock;
        std::optional<test::FileSizeLimit> full;
        if (c.end == End::timedOut)
            clock = useTestClock();
        if (c.end == End::diskFull) {
            // A service started under the limit keeps it for its life; the test lifts its own once the service
            // runs. Twice the reviewed movie: the one made again is six times as long.
            full.emplace(2 * reviewed.size());
            useNewClient();
        }
        CancellationSource cancel;
        bool ended = false;
        std::optional<pid_t> service;
        std::exception_ptr error;
        try {
            test::run(render("again-" + suffix, movie, footagePlan(clip, 6), [&](float p) {
                full.reset();
                if (!service)
                    service = renders->client().servicePID();
                if (ended || p < c.at)
                    return;
                if (c.end == End::cancelled) {
                    ended = true;
                    cancel.cancel();
                } else if (c.end == End::timedOut) {
                    ended = true;
                    // Past the time-out with no progress in between: the client cancels it remotely.
                    QTimer::singleShot(0, [clock] { clock->advance(std::chrono::seconds(241)); });
                }
            }, cancel.token(), c.end == End::timedOut ? XPCRenderClient::renderTimeout : 120));
        } catch (...) {
            error = std::current_exception();
        }
        full.reset();
        ASSERT_TRUE(error) << "the movie made again was finished";
        switch (c.end) {
        case End::cancelled:
            EXPECT_TRUE(ended);
            EXPECT_TRUE(isCancellation(error)) << errorDescription(error);
            break;
        case End::diskFull:
            EXPECT_FALSE(isCancellation(error));
            EXPECT_NE(errorDescription(error).find("The movie could not be written"), std::string::npos)
                << errorDescription(error);
            break;
        case End::timedOut: {
            EXPECT_TRUE(ended);
            bool timeout = false;
            try {
                std::rethrow_exception(error);
            } catch (const XPCError& e) {
                timeout = e.errorCase() == XPCError::timeout;
            } catch (...) {
            }
            EXPECT_TRUE(timeout) << errorDescription(error);
            break;
        }
        }
        // The service stops the render on its own queues: its partial file goes once it has.
        EXPECT_TRUE(test::spinUntil([&] { return partialMovies(folder) == 0; })) << "a partial movie was left";
        test::run(render("after-" + suffix, dataFolder / "after.mp4", footagePlan(clip, 1), {}));
        EXPECT_TRUE(fs::exists(dataFolder / "after.mp4"));
        fs::remove(dataFolder / "after.mp4");
        EXPECT_EQ(renders->client().servicePID(), service) << "the same service renders on";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        if (!fs::exists(movie)) {
            ADD_FAILURE() << "the movie made before is gone";
            // Put back, so that the next case starts from it too.
            std::ofstream(movie, std::ios::binary).write(reinterpret_cast<const char*>(reviewed.data()),
                                                         std::streamsize(reviewed.size()));
        } else {
            EXPECT_TRUE(test::readBytes(movie) == reviewed) << "the movie made before was changed";
        }
    }
}

// What a cancel reports is what is on disk. A cancel sent on the final progress comes after the service renamed the
// new movie into place (that progress is reported once the export has ended): the call reports the movie made and
// it is whole at its path, a first render as a movie made again. One sent at the first progress stops the render
// before its rename: cancelled, the movie made before byte for byte, and a first render leaves nothing.
TEST_F(CorrabinProcess, ACancelReportsWhatIsOnDisk) {
    struct Case {
        const char* name;
        bool madeBefore;
        bool atTheEnd; // on the final progress; else on the first
    };
    const Case cases[] = {{"a first render cancelled on its final progress", false, true},
                          {"a movie made again cancelled on its final progress", true, true},
                          {"a first render cancelled at its first progress", false, false},
                          {"a movie made again cancelled at its first progress", true, false}};
    const auto folder = dataFolder / "renders";
    fs::create_directories(folder);
    int trial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suffix = std::to_string(trial++);
        const auto movie = folder / ("main_" + suffix + ".mp4");
        std::vector<uint8_t> before;
        if (c.madeBefore) {
            test::run(render("before-" + suffix, movie, footagePlan(clip, 1), {}));
            before = test::readBytes(movie);
            ASSERT_FALSE(before.empty());
        }
        CancellationSource cancel;
        bool sent = false;
        std::exception_ptr error;
        try {
            test::run(render("cancelled-" + suffix, movie, footagePlan(clip, 3), [&](float p) {
                if (sent || (c.atTheEnd && p < 1.0f))
                    return;
                sent = true;
                cancel.cancel();
            }, cancel.token()));
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_TRUE(sent) << "the cancel was never sent";
        EXPECT_TRUE(test::spinUntil([&] { return partialMovies(folder) == 0; })) << "a partial movie was left";
        if (c.atTheEnd) {
            EXPECT_FALSE(error) << "a movie made reported as " << errorDescription(error);
            ASSERT_TRUE(fs::exists(movie)) << "the movie made is gone";
            EXPECT_EQ(test::ffprobeStream(test::ffprobe(movie), "video")["nb_frames"], "180") << "the new movie, whole";
        } else {
            ASSERT_TRUE(error) << "the render was finished before the cancel";
            EXPECT_TRUE(isCancellation(error)) << errorDescription(error);
            if (c.madeBefore)
                EXPECT_TRUE(test::readBytes(movie) == before) << "the movie made before was changed";
            else
                EXPECT_FALSE(fs::exists(movie)) << "a cancelled first render left a movie";
        }
    }
}

// A plan whose music file cannot be played is refused at once as the music (not as a render that failed), naming
// the file, so that the application sets that track aside; a track that plays is rendered with it.
TEST_F(CorrabinProcess, RefusesMusicThatCannotBePlayed) {
    const auto withMusic = [this](const fs::path& music) {
        auto plan = footagePlan(clip, 1);
        MusicSource source;
        source.music.file = music.stem().string();
        source.url = QUrl::fromLocalFile(QString::fromStdString(music.string()));
        source.sourceRange = r(0, 2);
        return RenderPlan(plan.videoSteps(), std::nullopt, s(0), s(2), source,
                          std::vector<AudioInstruction>{AudioInstruction::ramp(1.0f, 1.0f, r(0, 2))},
                          plan.sourceInstructions(), plan.dropzoneDisplayDetails(), plan.renderType());
    };
    test::MediaFixtureSpec track;
    track.withVideo = false;
    track.durationSeconds = 3;
    track.audio = test::FixtureAudio{};
    test::writeMediaFixture(sources / "track.m4a", track);
    std::ofstream(sources / "empty.m4a") << "";
    std::ofstream(sources / "text.m4a") << "not music\n";
    test::writeTruncatedCopy(sources / "track.m4a", sources / "truncated.m4a", 0.5);
    std::ofstream(sources / "sparse.m4a") << "";
    fs::resize_file(sources / "sparse.m4a", std::uintmax_t(2) << 30);
    const auto folder = dataFolder / "renders";
    for (const char* name : {"empty.m4a", "text.m4a", "truncated.m4a", "sparse.m4a"}) {
        SCOPED_TRACE(name);
        const auto music = sources / name;
        try {
            test::run(render("music", folder / "refused.mp4", withMusic(music), {}));
            ADD_FAILURE() << "rendered";
        } catch (const XPCRemoteError& e) {
            EXPECT_EQ(e.domain(), Corrabin::domain);
            EXPECT_EQ(e.code(), Corrabin::musicRefused) << e.description();
            EXPECT_EQ(e.description().rfind("The music file cannot be played: " + music.string() + " (", 0), 0u)
                << e.description();
        }
        EXPECT_FALSE(fs::exists(folder / "refused.mp4"));
    }
    test::run(render("music", folder / "with-music.mp4", withMusic(sources / "track.m4a"), {}));
    EXPECT_FALSE(test::ffprobeStream(test::ffprobe(folder / "with-music.mp4"), "audio").is_null());
}

TEST_F(CorrabinProcess, RefusesOutputsOutsideTheDataFolderAndFoldersInTheWay) {
    const auto outside = sources / "outside.mp4";
    const auto folder = dataFolder / "folder.mp4";
    fs::create_directories(folder / "inner");
    std::ofstream(folder / "inner" / "keep.txt") << "kept";
    for (const auto& output : {outside, folder, dataFolder / ".." / "escape.mp4"}) {
        SCOPED_TRACE(output.string());
        try {
            test::run(render("refused", output, footagePlan(clip, 1), {}));
            ADD_FAILURE() << "rendered to a refused path";
        } catch (const XPCRemoteError& e) {
            EXPECT_EQ(e.domain(), Corrabin::domain);
            EXPECT_EQ(e.code(), Corrabin::destinationNotAllowed);
        }
    }
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(test::readText(folder / "inner" / "keep.txt"), "kept") << "a folder in the way was never removed";
}

TEST_F(CorrabinProcess, ConvertsToPortrait) {
    test::MediaFixtureSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.durationSeconds = 1;
    spec.audio = test::FixtureAudio{};
    const auto landscape = sources / "intro.mp4";
    test::writeMediaFixture(landscape, spec);
    const auto portrait = dataFolder / "intro.portrait.mp4";
    auto task = renders->portratitise(landscape, portrait, XPCRenderClient::portraitTimeout);
    test::run(std::move(task));
    const auto video = test::ffprobeStream(test::ffprobe(portrait), "video");
    EXPECT_EQ(video["width"], 720);
    EXPECT_EQ(video["height"], 1280);

    // A file that is not a movie fails with the service's error, and leaves nothing.
    std::ofstream(sources / "damaged.mp4") << "not a movie";
    const auto failed = dataFolder / "damaged.portrait.mp4";
    auto bad = renders->portratitise(sources / "damaged.mp4", failed, XPCRenderClient::portraitTimeout);
    EXPECT_THROW(test::run(std::move(bad)), XPCRemoteError);
    EXPECT_FALSE(fs::exists(failed));
}

} // namespace
} // namespace vlm

namespace vlm {
namespace {

// Time-outs that really happen: a render whose progress the test clock outruns. The third in a row kills the
// service; the next render runs in a new process.
TEST_F(CorrabinProcess, ThreeRealTimeoutsKillTheServiceOnce) {
    auto clock = useTestClock();
    test::LogCapture log;
    auto timeOut = [&](const std::string& name) {
        bool advanced = false;
        try {
            test::run(render(name, dataFolder / (name + ".mp4"), footagePlan(clip, 30), [&](float) {
                if (!advanced) {
                    advanced = true;
                    // Past the time-out with no progress in between.
                    QTimer::singleShot(0, [clock] { clock->advance(std::chrono::seconds(241)); });
                }
            }, {}, XPCRenderClient::renderTimeout));
            ADD_FAILURE() << name << " did not time out";
        } catch (const XPCError& e) {
            EXPECT_EQ(e.errorCase(), XPCError::timeout) << name;
        }
    };
    timeOut("one");
    const auto first = renders->client().servicePID();
    ASSERT_TRUE(first);
    // A success between time-outs starts the count again.
    test::run(render("between", dataFolder / "between.mp4", footagePlan(clip, 1), {}));
    timeOut("two");
    timeOut("three");
    EXPECT_EQ(renders->restartPolicy().consecutiveTimeouts, 2);
    EXPECT_EQ(renders->client().servicePID(), first) << "killed before the third time-out";
    timeOut("four");
    EXPECT_EQ(renders->restartPolicy().consecutiveTimeouts, 0);
    const auto warnings = log.texts(log::Warning);
    const auto timeoutWarnings = std::count_if(warnings.begin(), warnings.end(), [](const std::string& w) {
        return w.rfind("Render timeout ", 0) == 0;
    });
    EXPECT_EQ(timeoutWarnings, 3) << "1 of 3, then 1 of 3 and 2 of 3 after the success";
    const auto errors = log.texts(log::Error);
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         "3 render timeouts in a row - the render service has stopped answering. Killing it."), 1);

    test::run(render("after", dataFolder / "after.mp4", footagePlan(clip, 1), {}));
    const auto now = renders->client().servicePID();
    ASSERT_TRUE(now);
    EXPECT_NE(*now, *first) << "the next render runs in a new service process";
    EXPECT_TRUE(fs::exists(dataFolder / "after.mp4"));
}

// Four renders in flight together outrun by the test clock time out through one stall: one time-out of the three
// that kill the service, which keeps its process.
TEST_F(CorrabinProcess, RendersTimingOutTogetherCountAsOneTimeout) {
    auto clock = useTestClock();
    test::LogCapture log;
    int reporting = 0;
    std::vector<bool> reported(4, false);
    auto outcomes = std::make_shared<std::vector<std::string>>();
    auto one = [&](int i) -> QCoro::Task<void> {
        const std::string name = "together" + std::to_string(i);
        try {
            auto rendering = render(name, dataFolder / (name + ".mp4"), footagePlan(clip, 30), [&, i](float) {
                if (reported[i])
                    return;
                reported[i] = true;
                // Once all four are under way: past the time-out with no progress in between.
                if (++reporting == 4)
                    QTimer::singleShot(0, [clock] { clock->advance(std::chrono::seconds(241)); });
            }, {}, XPCRenderClient::renderTimeout);
            co_await std::move(rendering);
            outcomes->push_back("finished");
        } catch (const XPCError& e) {
            outcomes->push_back(e.errorCase() == XPCError::timeout ? "timeout" : "other");
        } catch (...) {
            outcomes->push_back("other");
        }
    };
    auto all = [](std::vector<QCoro::Task<void>> tasks) -> QCoro::Task<void> {
        for (auto& t : tasks)
            co_await std::move(t);
    };
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 4; ++i)
        tasks.push_back(one(i));
    test::run(all(std::move(tasks)));
    EXPECT_EQ(*outcomes, std::vector<std::string>(4, "timeout"));
    EXPECT_EQ(renders->restartPolicy().consecutiveTimeouts, 1);
    const auto warnings = log.texts(log::Warning);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Render timeout 1 of 3 before restarting the render service"), 1);
    const auto first = renders->client().servicePID();
    ASSERT_TRUE(first);
    // The service was left alone and still renders.
    test::run(render("after", dataFolder / "after.mp4", footagePlan(clip, 1), {}));
    EXPECT_EQ(renders->client().servicePID(), first);
    EXPECT_TRUE(fs::exists(dataFolder / "after.mp4"));
}

} // namespace
} // namespace vlm

#include <QProcess>

namespace vlm {
namespace {

// A job the service captured renders again with vlm-render-job, to the same movie.
TEST_F(CorrabinProcess, ACapturedJobRendersAgainWithTheTool) {
    const auto output = dataFolder / "served.mp4";
    const auto job = captureJob("replay me/1", output, footagePlan(clip, 2));
    ASSERT_TRUE(fs::exists(job));

    const auto replayed = sources / "replayed.mp4";
    QProcess tool;
    tool.start(toolPath(),
               {QString::fromStdString(job.string()), QString::fromStdString(replayed.string())});
    ASSERT_TRUE(tool.waitForFinished(120'000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const auto served = test::ffprobe(output);
    const auto again = test::ffprobe(replayed);
    for (const char* kind : {"video", "audio"})
        EXPECT_EQ(test::ffprobeStream(again, kind)["nb_frames"], test::ffprobeStream(served, kind)["nb_frames"]) << kind;

    // Made again onto a full disk: a clear error, and the movie made before stays as it was.
    const auto madeBefore = test::readBytes(replayed);
    QProcess full;
    {
        // The tool keeps the limit it was started under; the test needs it only that long.
        test::FileSizeLimit limit(madeBefore.size() / 2);
        full.start(toolPath(),
                   {QString::fromStdString(job.string()), QString::fromStdString(replayed.string())});
        ASSERT_TRUE(full.waitForStarted(60'000));
    }
    ASSERT_TRUE(full.waitForFinished(120'000));
    const std::string said = full.readAllStandardError().toStdString();
    EXPECT_EQ(full.exitCode(), 1) << said;
    EXPECT_NE(said.find(replayed.string()), std::string::npos) << said;
    EXPECT_NE(said.find("The movie could not be written"), std::string::npos) << said;
    EXPECT_TRUE(test::readBytes(replayed) == madeBefore) << "the movie made before was changed";
    EXPECT_EQ(partialMovies(sources.path()), 0);

    // A job file that is not one: a clear error, no movie.
    std::ofstream(sources / "broken.renderjob.json") << "{\"name\": 3";
    QProcess broken;
    broken.start(toolPath(),
                 {QString::fromStdString((sources / "broken.renderjob.json").string()),
                  QString::fromStdString((sources / "broken.mp4").string())});
    ASSERT_TRUE(broken.waitForFinished(60'000));
    EXPECT_EQ(broken.exitCode(), 1);
    EXPECT_FALSE(fs::exists(sources / "broken.mp4"));
}

// Stopped by SIGINT or SIGTERM, the tool cancels its render, leaves no partial movie and exits with 128 + the
// signal. Killed outright nothing of it can run: its next run to the same movie removes the partial movie first.
// Each signal goes once the tool has told its first progress (its writer has made its temporary file by then), or
// half of it.
TEST_F(CorrabinProcess, AStoppedOrKilledRunLeavesNoPartialMovieOnceTheNextHasRun) {
    const auto job = captureJob("long", dataFolder / "long.mp4", footagePlan(clip, 6));
    ASSERT_TRUE(fs::exists(job));
    struct Case {
        const char* name;
        int signal;
        int after; // the percentage the tool has told
    };
    const Case cases[] = {{"SIGINT at the first progress", SIGINT, 0}, {"SIGTERM at the first progress", SIGTERM, 0},
                          {"kill -9 at the first progress", SIGKILL, 0}, {"SIGINT at half", SIGINT, 50},
                          {"SIGTERM at half", SIGTERM, 50},              {"kill -9 at half", SIGKILL, 50}};
    // The highest percentage in the tool's progress ("\r 42 %"), -1 before the first.
    const auto told = [](const QByteArray& said) {
        int highest = -1;
        for (const auto& part : said.split('\r'))
            if (part.endsWith(" %"))
                highest = std::max(highest, part.chopped(2).trimmed().toInt());
        return highest;
    };
    const auto movie = sources / "again.mp4";
    for (const auto& [name, signal, after] : cases) {
        SCOPED_TRACE(name);
        QProcess tool;
        tool.start(toolPath(), {QString::fromStdString(job.string()), QString::fromStdString(movie.string())});
        ASSERT_TRUE(tool.waitForStarted(60'000));
        QByteArray said;
        const bool progressed = test::spinUntil([&] {
            said += tool.readAllStandardError();
            return told(said) >= after || tool.state() == QProcess::NotRunning;
        });
        ASSERT_TRUE(progressed && tool.state() == QProcess::Running) << "no progress before the deadline: " << said.toStdString();
        ::kill(static_cast<pid_t>(tool.processId()), signal);
        ASSERT_TRUE(tool.waitForFinished(120'000));
        said += tool.readAllStandardError();
        if (signal == SIGKILL) {
            EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(partialMovies(sources.path()), 1) << "a killed run leaves its partial movie";
            QProcess next;
            next.start(toolPath(), {QString::fromStdString(job.string()), QString::fromStdString(movie.string())});
            ASSERT_TRUE(next.waitForFinished(120'000));
            const std::string told = next.readAllStandardError().toStdString();
            EXPECT_EQ(next.exitCode(), 0) << told;
            EXPECT_NE(told.find("removed 1 partial movie(s) an earlier run left"), std::string::npos) << told;
            EXPECT_TRUE(fs::exists(movie));
        } else {
            EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << said.toStdString();
            EXPECT_EQ(tool.exitCode(), 128 + signal) << said.toStdString();
            EXPECT_FALSE(fs::exists(movie)) << "a stopped run made no movie";
        }
        EXPECT_EQ(partialMovies(sources.path()), 0) << "a partial movie was left";
        fs::remove(movie);
    }
}

// A run removes only what its own writer left of its movie: another output's live temporary whose name begins with
// the movie's (a run to long.mp4.v2 beside it) and the user's hidden files stay; the killed writer's temporary goes.
TEST_F(CorrabinProcess, ARunRemovesOnlyItsOwnWritersTemporaries) {
    const auto job = captureJob("neighbours", dataFolder / "neighbours.mp4", footagePlan(clip, 1));
    ASSERT_TRUE(fs::exists(job));
    const auto movie = sources / "long.mp4";
    const std::vector<std::string> staying = {".long.mp4.v2.Xy12Ab.part", ".long.mp4.backup", ".long.mp4.notes",
                                              ".long.mp4.tmp-4242"};
    for (const auto& name : staying)
        std::ofstream(sources / name) << "not the tool's";
    std::ofstream(sources / ".long.mp4.Qw34Er.part") << "what a killed run was writing";
    QProcess tool;
    tool.start(toolPath(), {QString::fromStdString(job.string()), QString::fromStdString(movie.string())});
    ASSERT_TRUE(tool.waitForFinished(120'000));
    const std::string told = tool.readAllStandardError().toStdString();
    EXPECT_EQ(tool.exitCode(), 0) << told;
    EXPECT_NE(told.find("removed 1 partial movie(s) an earlier run left"), std::string::npos) << told;
    EXPECT_TRUE(fs::exists(movie));
    EXPECT_FALSE(fs::exists(sources / ".long.mp4.Qw34Er.part"));
    for (const auto& name : staying)
        EXPECT_EQ(test::readText(sources / name), "not the tool's") << name;
}

// Video and sound are written from two threads: a disk that fills up is told as "File too large" on every run,
// never as the writer the other thread found closed after the first failure.
TEST_F(CorrabinProcess, AFullDiskIsToldAsSuchEveryTime) {
    const auto job = captureJob("full", dataFolder / "full.mp4", footagePlan(clip, 2));
    ASSERT_TRUE(fs::exists(job));
    const auto size = fs::file_size(dataFolder / "full.mp4");
    // Which thread hits the limit first, and where the other one is then, differs from run to run: limits from a
    // tenth of the movie to nine tenths.
    for (int run = 0; run < 9; ++run) {
        SCOPED_TRACE(run);
        QProcess tool;
        // The limit is the tool's alone (the test writes on meanwhile); a full disk is a failed write, not a signal.
        tool.setChildProcessModifier([limit = static_cast<rlim_t>(size * (1 + run) / 10)] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit tight{};
            ::getrlimit(RLIMIT_FSIZE, &tight);
            tight.rlim_cur = limit;
            ::setrlimit(RLIMIT_FSIZE, &tight);
        });
        tool.start(toolPath(), {QString::fromStdString(job.string()), QString::fromStdString((sources / "full.mp4").string())});
        ASSERT_TRUE(tool.waitForFinished(120'000));
        const std::string said = tool.readAllStandardError().toStdString();
        EXPECT_EQ(tool.exitCode(), 1) << said;
        EXPECT_NE(said.find("File too large"), std::string::npos) << said;
        EXPECT_EQ(said.find("the writer is closed"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(sources / "full.mp4"));
        EXPECT_EQ(partialMovies(sources.path()), 0);
    }
}

} // namespace
} // namespace vlm
