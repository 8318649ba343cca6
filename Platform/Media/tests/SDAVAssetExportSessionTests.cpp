/*
 * Runs whole export sessions on worker threads and checks the movie, the progress, the final
 * status and what is left in the folder. A test sets the session's fields, starts
 * exportAsynchronously with a handler from Completion, and waits on that before it reads any
 * result. The frame filter doubles as a probe: it counts frames, records what it is given, and
 * cancels at a chosen frame. Session, Completion and the variables the filter captures are used
 * from other threads, so they have to stay alive until the export is over.
 */
#include "Platform/Media/SDAVAssetExportSession.h"

#include "Platform/Media/FinishedFrames.h"
#include "Platform/Media/FrameGrabber.h"

#include "MediaTestFiles.h"
#include "tests/support/MediaFixtures/FFprobe.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using Status = SDAVAssetExportSession::Status;

// Rate, size and picture are the fixture's defaults. The tests rely on these giving 60 frames,
// each stamped with its own number.
fs::path clipWithTone() {
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 2.0;
    spec.audio = test::FixtureAudio{};
    return test::mediaFixture("session-clip-tone", spec);
}

VideoEncoding smallVideo() {
    VideoEncoding v;
    v.width = 320;
    v.height = 180;
    v.averageBitRate = 1'000'000;
    v.level = 41;
    return v;
}

// Waits (for the worker threads, not for time) until the handler has run; counts its calls.
struct Completion {
    // Guards the fields below, which the handler writes on a worker thread and the test reads
    // after wait().
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    Status statusSeen = Status::unknown;
    // The thread of the latest call, which shows whether the handler ran inside the export call or
    // on a worker.
    std::thread::id thread;

    // The returned function keeps a pointer to this object and a reference to the session, so both
    // must outlive the export.
    std::function<void()> handler(SDAVAssetExportSession& session) {
        return [this, &session] {
            std::lock_guard lock(mutex);
            ++calls;
            statusSeen = session.status();
            thread = std::this_thread::get_id();
            // Notified with the lock still held: wait() cannot return, and the test cannot destroy
            // the condition variable, before this call is done.
            done.notify_all();
        };
    }
    void wait() {
        std::unique_lock lock(mutex);
        // The condition covers a handler that ran before the wait began, as well as wake-ups
        // without a reason.
        done.wait(lock, [&] { return calls > 0; });
    }
};

// The fields are filled in here and the export is left to the caller, who can still change
// settings, add a filter or cancel first.
std::unique_ptr<SDAVAssetExportSession> sessionFor(const fs::path& clip, const fs::path& output) {
    auto session = SDAVAssetExportSession::exportSessionWithAsset(SDAVAssetExportSession::fileAsset(clip));
    session->outputURL = output;
    session->videoSettings = smallVideo();
    session->audioSettings = AudioEncoding{};
    return session;
}

// The exact frame of a written movie at `time`.
VideoImage frameOf(const fs::path& movie, const MediaTime& time) {
    FrameGrabber grabber(movie);
    // Zero tolerance on both sides asks for the frame at exactly this time and not for a nearby
    // one.
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    return grabber.image(time);
}

// Gives full paths, so results compare directly with paths built from the folder. The order is
// unspecified, which does not matter for one file or none.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path());
    return out;
}

TEST(SDAVAssetExportSession, WithoutAnOutputURLTheHandlerRunsBeforeTheCallReturns) {
    auto session = SDAVAssetExportSession::exportSessionWithAsset(SDAVAssetExportSession::fileAsset(clipWithTone()));
    Completion completion;
    session->exportAsynchronously(completion.handler(*session));
    // Read without wait(): the missing URL is found before any work is handed to another thread,
    // so the handler has already run here. The status stays unknown, as no export was started.
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.thread, std::this_thread::get_id());
    EXPECT_EQ(session->status(), Status::unknown);
    try {
        // error() gives an exception pointer, and throwing it again is the way to get at its type
        // and fields.
        std::rethrow_exception(session->error());
    } catch (const DomainError& error) {
        EXPECT_EQ(error.code(), -11820);
        EXPECT_EQ(error.description(), "Output URL not set");
    }
}

TEST(SDAVAssetExportSession, WritesTheWholeAssetWithRisingProgress) {
    test::TempDir dir;
    auto session = sessionFor(clipWithTone(), dir / "out.mp4");
    std::vector<float> progress;
    // A direct connection runs the lambda on the thread that emits. A queued one would need an
    // event loop on this thread, and the test runs none. The vector has no lock and is read only
    // after wait().
    QObject::connect(session.get(), &SDAVAssetExportSession::progressChanged, session.get(),
                     [&](float p) { progress.push_back(p); }, Qt::DirectConnection);
    Completion completion;
    session->exportAsynchronously(completion.handler(*session));
    completion.wait();
    EXPECT_EQ(completion.statusSeen, Status::completed);
    EXPECT_FALSE(session->error());
    ASSERT_TRUE(fs::exists(dir / "out.mp4"));
    EXPECT_EQ(filesIn(dir.path()).size(), 1u) << "no temporary file is left";
    const auto probe = test::ffprobe(dir / "out.mp4");
    EXPECT_EQ(test::ffprobeStream(probe, "video")["nb_frames"], "60");
    EXPECT_EQ(test::ffprobeStream(probe, "audio")["sample_rate"], "48000");
    // Stops the test on failure, because front() and back() need a filled vector.
    ASSERT_EQ(progress.size(), 60u) << "one change per video frame";
    EXPECT_EQ(progress.front(), 0.0f) << "the first frame sits at the start";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Progress is the time of the frame over the length, so frame k gives k / 60 and the last one
    // 59 / 60, about 0.983. It does not reach 1 through this signal.
    EXPECT_NEAR(progress.back(), 59.0 / 60.0, 1e-4);
    EXPECT_EQ(completion.calls, 1);
}

// 60 fps footage exported at 30 fps: the frames are decoded ahead, composed on several threads and written in
// order, each the source frame shown at its time, though the source frames never shown are left undecoded.
TEST(SDAVAssetExportSession, SixtyFramesASecondAreWrittenAtThirtyEachTheFrameShownAtItsTime) {
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 2.0;
    // Two seconds hold 120 source frames. Output frame n sits at n / 30 s, which is source frame
    // 2n, so the last output frame, 59, shows 118.
    spec.frameRateNum = 60;
    spec.steadyBFrames = true;
    spec.drawFrame = test::drawFrameStamp;
    const fs::path clip = test::mediaFixture("session-clip-60fps", spec);
    test::TempDir dir;
    auto session = sessionFor(clip, dir / "out.mp4");
    Completion completion;
    session->exportAsynchronously(completion.handler(*session));
    completion.wait();
    ASSERT_EQ(completion.statusSeen, Status::completed);
    EXPECT_EQ(test::ffprobeStream(test::ffprobe(dir / "out.mp4"), "video")["nb_frames"], "60");
    FrameGrabber grabber(dir / "out.mp4");
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    // Checks all 60 frames, since two frames swapped between the composing threads would slip
    // through a sample.
    for (int n = 0; n < 60; ++n)
        ASSERT_EQ(test::readFrameStamp(grabber.image(MediaTime::make(n, 30))), 2 * n) << "frame " << n;
}

// The frame filter sees what the reader delivers; a filter that draws nothing leaves the frames as they were.
TEST(SDAVAssetExportSession, FrameFilterGetsRGBAUnlessToldOtherwiseAndPassesFramesItDoesNotDraw) {
    // An empty inputSettings leaves the choice of pixel format to the session, which picks RGBA
    // when there is a filter. A format that is set is passed to the filter unchanged.
    struct Case {
        const char* name;
        std::optional<int> inputSettings;
        int formatSeen;
    };
    const Case cases[] = {
        {"default for a filter", std::nullopt, AV_PIX_FMT_RGBA},
        {"explicit settings kept", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto session = sessionFor(clipWithTone(), dir / "out.mp4");
        session->videoInputSettings = c.inputSettings;
        std::vector<int> formats;
        std::vector<MediaTime> times;
        // The destination has the source's format and the output's size. Returning false says that
        // nothing was drawn into it, and the source picture is written instead.
        session->videoFrameFilter = [&](const AVFrame* source, AVFrame* destination, const MediaTime& time) {
            formats.push_back(source->format);
            times.push_back(time);
            EXPECT_EQ(destination->format, source->format);
            EXPECT_EQ(destination->width, 320);
            return false;
        };
        Completion completion;
        session->exportAsynchronously(completion.handler(*session));
        completion.wait();
        ASSERT_EQ(completion.statusSeen, Status::completed);
        // Checked before times[31] is read, which needs at least 32 entries.
        ASSERT_EQ(formats.size(), 60u);
        EXPECT_TRUE(std::all_of(formats.begin(), formats.end(), [&](int f) { return f == c.formatSeen; }));
        // The call with index 31 carries frame 31's own time as an exact fraction, so the filter
        // is called in output order here.
        EXPECT_EQ(times[31], MediaTime::make(31, 30));
        // Unchanged frames: the stamps read back as the source's frame numbers.
        for (int n : {0, 17, 59})
            EXPECT_EQ(test::readFrameStamp(frameOf(dir / "out.mp4", MediaTime::make(n, 30))), n);
    }
}

TEST(SDAVAssetExportSession, AFilterThatDrawsReplacesTheFrame) {
    test::TempDir dir;
    auto session = sessionFor(clipWithTone(), dir / "out.mp4");
    session->videoFrameFilter = [](const AVFrame* source, AVFrame* destination, const MediaTime& time) {
        // The first second is passed on unchanged and the rest is painted over, so one movie shows
        // both answers of the filter.
        if (time < MediaTime::make(1, 1))
            return false;
        for (int y = 0; y < source->height; ++y)
            for (int x = 0; x < source->width; ++x) {
                // Rows are stepped by linesize and not by width * 4, because FFmpeg may pad them.
                // The four bytes for each pixel hold because the session gives a filter RGBA when
                // no input format is set.
                uint8_t* p = destination->data[0] + y * destination->linesize[0] + x * 4;
                p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255; // blue
            }
        return true;
    };
    Completion completion;
    session->exportAsynchronously(completion.handler(*session));
    completion.wait();
    ASSERT_EQ(completion.statusSeen, Status::completed);
    // Frame 10 is at 0.33 s, before the switch at 1 s, and still shows its stamp. Frame 40 below
    // is at 1.33 s and must be blue.
    EXPECT_EQ(test::readFrameStamp(frameOf(dir / "out.mp4", MediaTime::make(10, 30))), 10);
    const VideoImage after = frameOf(dir / "out.mp4", MediaTime::make(40, 30));
    const uint8_t* p = after.pixel(160, 90);
    // The limits are wide because the colour went through YUV and lossy coding and does not come
    // back as exactly 255 and 0.
    EXPECT_GT(p[2], 200);
    EXPECT_LT(p[0], 40);
}

// Where the render service keeps finished frames, a filtered frame is finished once: the repeats of a slow-motion
// stretch and a second export of the same frames take it, and the files are byte for byte the ones made
// without keeping. A filter that cannot say what it draws keeps nothing.
TEST(SDAVAssetExportSession, FinishedFramesServeRepeatsAndOtherExportsWithTheSameBytes) {
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 2.0;
    spec.drawFrame = test::drawFrameStamp;
    const fs::path clip = test::mediaFixture("session-clip-stamped", spec);
    test::TempDir dir;
    // Atomic because the filter runs on the session's threads while the count is set and read on
    // this one.
    std::atomic<int> drawn = 0;
    struct Made {
        std::string bytes;
        int64_t written, found;
    };
    // Builds a new asset and session for each call, so whatever a later export finds finished was
    // kept outside the sessions. The asset lasts 1 + 2 = 3 s, which is 90 output frames.
    auto exportOnce = [&](const std::string& name, bool keyed) {
        auto asset = SDAVAssetExportSession::fileAsset(clip);
        // The second second at half speed: each of its frames shown twice.
        for (const auto& track : asset->tracks())
            asset->track(track.trackId())->scaleTimeRange(MediaTimeRange::seconds(1, 1), MediaTime::seconds(2));
        auto session = SDAVAssetExportSession::exportSessionWithAsset(asset);
        session->outputURL = dir / name;
        session->videoSettings = smallVideo();
        // The filter below works on three planes, so it asks for YUV instead of the RGBA it would
        // get by default.
        session->videoInputSettings = AV_PIX_FMT_YUV420P;
        session->videoFrameFilter = [&](const AVFrame* source, AVFrame* destination, const MediaTime&) {
            ++drawn;
            for (int p = 0; p < 3; ++p) {
                // The two colour planes have half the rows and columns, rounded up so that an odd
                // size keeps its last one: 180 rows become 90 and 320 columns become 160.
                const int rows = p == 0 ? source->height : (source->height + 1) / 2;
                const int cols = p == 0 ? source->width : (source->width + 1) / 2;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < cols; ++x)
                        destination->data[p][y * destination->linesize[p] + x] =
                            255 - source->data[p][y * source->linesize[p] + x];
            }
            return true;
        };
        // The key tells what the filter draws at a time. The inversion is the same for all times,
        // so one constant text is enough; a filter whose picture changes with time would need a
        // key that changes too.
        if (keyed)
            session->videoFrameFilterKey = [](const MediaTime&) { return std::string("inverted"); };
        Completion completion;
        session->exportAsynchronously(completion.handler(*session));
        completion.wait();
        EXPECT_EQ(completion.statusSeen, Status::completed) << name;
        // Read after wait(), when the movie is complete, and in binary mode so that the bytes come
        // through unchanged.
        std::ifstream in(dir / name, std::ios::binary);
        return Made{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
                    session->framesWritten(), session->framesFoundFinished()};
    };
    // Keeping is still off, so even with a key all 90 frames are drawn, the repeats included. This
    // file is the measure for the others.
    const Made plain = exportOnce("plain.mp4", true);
    ASSERT_EQ(plain.written, 90);
    EXPECT_EQ(plain.found, 0);
    EXPECT_EQ(drawn, 90);
    // The switch is for the whole process. It is turned off again below so that tests running
    // later start without kept frames being used.
    FinishedFrames::setProcessWide(true);
    drawn = 0;
    const Made first = exportOnce("first.mp4", true);
    // The first second has 30 different frames and the slowed one has 30 shown twice. So 60 are
    // drawn and the other 30 are taken from the kept ones, 90 in all.
    EXPECT_EQ(first.found, 30); // the repeats
    EXPECT_EQ(drawn, 60);
    drawn = 0;
    const Made second = exportOnce("second.mp4", true);
    // All 90 come from what the first export kept, although that session is gone, and the filter
    // is not called at all.
    EXPECT_EQ(second.found, 90);
    EXPECT_EQ(drawn, 0);
    drawn = 0;
    // Keeping is still on and the same pictures are there, but without a key the session can
    // neither look them up nor add its own.
    const Made unkeyed = exportOnce("unkeyed.mp4", false);
    EXPECT_EQ(unkeyed.found, 0);
    EXPECT_EQ(drawn, 90);
    FinishedFrames::setProcessWide(false);
    // Two files that could not be read would compare as equal empty texts, so the size is checked
    // first.
    EXPECT_GT(plain.bytes.size(), 1000u);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both movies on a mismatch.
    EXPECT_TRUE(first.bytes == plain.bytes);
    EXPECT_TRUE(second.bytes == plain.bytes);
    EXPECT_TRUE(unkeyed.bytes == plain.bytes);
}

// A cancel at any moment ends the export as cancelled, calls the handler once and leaves no file at all.
TEST(SDAVAssetExportSession, CancelAtAnyMomentLeavesNoFile) {
    enum class When { beforeExport, firstFrame, middle, lastFrame, fromAnotherThread };
    const std::pair<const char*, When> cases[] = {{"before the export", When::beforeExport},
                                                  {"at the first frame", When::firstFrame},
                                                  {"in the middle", When::middle},
                                                  {"at the last frame, before the file is finished", When::lastFrame},
                                                  {"from another thread while running", When::fromAnotherThread}};
    for (const auto& [name, when] : cases) {
        SCOPED_TRACE(name);
        // A new folder for each case keeps a file left by one cancel from being counted against
        // the next.
        test::TempDir dir;
        auto session = sessionFor(clipWithTone(), dir / "out.mp4");
        SDAVAssetExportSession* raw = session.get();
        std::atomic<int> framesSeen = 0;
        std::atomic<bool> cancelledElsewhere = false;
        // Calls are counted from 0, so 59 is the last of 60. The value is also 59 for the two
        // cases that do not cancel from the filter, where it is not used.
        const int cancelAt = when == When::firstFrame ? 0 : when == When::middle ? 30 : 59;
        session->videoFrameFilter = [&, raw, when](const AVFrame*, AVFrame*, const MediaTime&) {
            // The old value of the counter is the index of this call, taken in one atomic step.
            const int n = framesSeen++;
            if (when != When::beforeExport && when != When::fromAnotherThread && n == cancelAt)
                raw->cancelExport();
            // The other thread's cancel comes while the export runs, however late that thread gets to it: left
            // to its speed, the export could be finished before it looks.
            if (when == When::fromAnotherThread && n == 10) {
                // Holds the export at its eleventh frame until the other thread has cancelled. The
                // deadline ends the wait if that does not happen, so the test fails instead of
                // hanging.
                const test::Deadline deadline;
                while (!cancelledElsewhere && !deadline.passed())
                    std::this_thread::yield();
            }
            return false;
        };
        // Cancelled before it has started: the later export call must still run the handler, once,
        // with the cancelled status.
        if (when == When::beforeExport)
            session->cancelExport();
        Completion completion;
        session->exportAsynchronously(completion.handler(*session));
        std::thread canceller;
        if (when == When::fromAnotherThread)
            canceller = std::thread([&] {
                // The count turns 11 when the filter enters the call with index 10, the one that
                // waits. The cancel therefore falls while a frame is being worked on.
                while (framesSeen <= 10) {
                    std::this_thread::yield();
                }
                raw->cancelExport();
                cancelledElsewhere = true;
            });
        completion.wait();
        // The thread uses the session and local variables, so it has to end before the session is
        // destroyed. Destroying a std::thread that was not joined would also end the program.
        if (canceller.joinable())
            canceller.join();
        session.reset(); // joins the queues: nothing can still be writing
        // Read after the session is gone, so a second call that came late would be counted as
        // well.
        EXPECT_EQ(completion.calls, 1);
        EXPECT_EQ(completion.statusSeen, Status::cancelled);
        EXPECT_TRUE(filesIn(dir.path()).empty()) << "neither the movie nor its temporary file";
        // A session cancelled beforehand must not reach the filter. In the other cases a few
        // frames already under way may still pass through it.
        if (when == When::beforeExport)
            EXPECT_EQ(framesSeen, 0);
        else
            EXPECT_LT(framesSeen, 60 + 4) << "the export stopped";
    }
}

TEST(SDAVAssetExportSession, AReadErrorFailsTheExportAndRemovesThePartlyWrittenFile) {
    test::TempDir dir;
    // The test deletes its source, so it works on a copy and leaves the fixture for the others.
    fs::copy_file(clipWithTone(), dir / "source.mp4");
    // The asset is read while the file is still there. Only the later opening for the export meets
    // the missing file, so the error arises on the worker side.
    auto asset = SDAVAssetExportSession::fileAsset(dir / "source.mp4");
    fs::remove(dir / "source.mp4"); // gone before the reader opens it
    SDAVAssetExportSession session(asset);
    session.outputURL = dir / "out.mp4";
    session.videoSettings = smallVideo();
    session.audioSettings = AudioEncoding{};
    Completion completion;
    session.exportAsynchronously(completion.handler(session));
    completion.wait();
    EXPECT_NE(completion.statusSeen, Status::completed);
    ASSERT_TRUE(session.error());
    // The session keeps the reader's own exception with its type, so a caller can tell a media
    // error from others.
    EXPECT_THROW(std::rethrow_exception(session.error()), MediaError);
    // The source was deleted above, so an empty folder means that neither the movie nor a
    // temporary file is left.
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// An export over a movie made before that is cancelled or fails leaves that movie as it was: the writer's own
// temporary file goes, nothing else.
TEST(SDAVAssetExportSession, ACancelOrAFailureOverAMovieMadeBeforeLeavesItByteForByte) {
    enum class When { cancelBeforeExport, cancelAtTheLastFrame, readError };
    const std::pair<const char*, When> cases[] = {{"cancelled before the export", When::cancelBeforeExport},
                                                  {"cancelled at the last frame", When::cancelAtTheLastFrame},
                                                  {"a source gone by its second second", When::readError}};
    for (const auto& [name, when] : cases) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        const fs::path movie = dir / "out.mp4";
        // A real movie stands at the destination, and its bytes are kept for the comparison after
        // the export.
        fs::copy_file(clipWithTone(), movie);
        const auto before = test::readBytes(movie);
        std::unique_ptr<SDAVAssetExportSession> session;
        if (when != When::readError) {
            session = sessionFor(clipWithTone(), movie);
        } else {
            // Its second second from a file that is gone by the time the export reads it.
            fs::copy_file(clipWithTone(), dir / "gone.mp4");
            const int track = MediaAsset::load(clipWithTone()).tracks(MediaType::video).front().index;
            const auto oneSecond = MediaTimeRange::fromTo(MediaTime::zero(), MediaTime::seconds(1));
            auto asset = std::make_shared<MediaComposition>();
            auto& video = asset->addTrack(MediaType::video);
            video.insertTimeRange(oneSecond, {clipWithTone(), track}, MediaTime::zero());
            // Both pieces are the first second of the same footage, placed at 0 s and at 1 s, but
            // the second one names the other file. The first half can be read, and the failure
            // comes with the export already begun.
            video.insertTimeRange(oneSecond, {dir / "gone.mp4", track}, MediaTime::seconds(1));
            session = std::make_unique<SDAVAssetExportSession>(asset);
            session->outputURL = movie;
            session->videoSettings = smallVideo();
            // Deleted only after the composition is built, and before the export starts.
            fs::remove(dir / "gone.mp4");
        }
        SDAVAssetExportSession* raw = session.get();
        std::atomic<int> framesSeen = 0;
        session->videoFrameFilter = [&, raw](const AVFrame*, AVFrame*, const MediaTime&) {
            // The count stands on the left of the && so that it goes up in all three cases; behind
            // the comparison it would stay at 0 in the others.
            if (framesSeen++ == 59 && when == When::cancelAtTheLastFrame)
                raw->cancelExport();
            return false;
        };
        if (when == When::cancelBeforeExport)
            session->cancelExport();
        Completion completion;
        session->exportAsynchronously(completion.handler(*session));
        completion.wait();
        // Asked for before the session is destroyed. The status is cancelled for the read error
        // too, so only error() tells a failure from a cancel.
        const bool failed = session->error() != nullptr;
        session.reset(); // joins the queues: nothing can still be writing
        EXPECT_EQ(completion.statusSeen, Status::cancelled);
        EXPECT_EQ(failed, when == When::readError);
        // Reading the bytes of a missing file would hide the real finding, so this case ends here
        // and the next one goes on.
        if (!fs::exists(movie)) {
            ADD_FAILURE() << "the movie made before is gone";
            continue;
        }
        EXPECT_TRUE(test::readBytes(movie) == before) << "the movie made before was changed";
        // The second source was deleted before the export, so the old movie must be the only entry
        // in all three cases.
        EXPECT_EQ(filesIn(dir.path()), std::vector<fs::path>{movie}) << "the writer's temporary file is gone";
    }
}

TEST(SDAVAssetExportSession, AudioOnlyAndEmptyAssets) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    // With no video track the session is given no video settings either, only those for sound.
    spec.withVideo = false;
    spec.audio = test::FixtureAudio{};
    spec.durationSeconds = 1.5;
    const fs::path music = test::mediaFixture("session-audio-only", spec);

    SDAVAssetExportSession audioOnly(SDAVAssetExportSession::fileAsset(music));
    audioOnly.outputURL = dir / "audio.mp4";
    audioOnly.audioSettings = AudioEncoding{};
    int progressChanges = 0;
    // Connected directly, so a signal from a worker thread would be counted at once and not wait
    // for an event loop.
    QObject::connect(&audioOnly, &SDAVAssetExportSession::progressChanged, &audioOnly, [&](float) { ++progressChanges; },
                     Qt::DirectConnection);
    Completion completion;
    audioOnly.exportAsynchronously(completion.handler(audioOnly));
    completion.wait();
    EXPECT_EQ(completion.statusSeen, Status::completed);
    EXPECT_EQ(progressChanges, 0) << "only video advances progress";
    EXPECT_NEAR(std::stod(test::ffprobe(dir / "audio.mp4")["format"]["duration"].get<std::string>()), 1.5, 0.05);

    // Nothing to write: ends at once with an error instead of waiting for pumps that never run.
    SDAVAssetExportSession empty(std::make_shared<MediaComposition>());
    empty.outputURL = dir / "empty.mp4";
    Completion emptyCompletion;
    empty.exportAsynchronously(emptyCompletion.handler(empty));
    // No wait() here: with an empty composition the handler runs before the call returns, as it
    // does for a missing URL.
    EXPECT_EQ(emptyCompletion.calls, 1);
    EXPECT_TRUE(empty.error());
    EXPECT_FALSE(fs::exists(dir / "empty.mp4"));
}

TEST(SDAVAssetExportSession, TimeRangeExportsPartOfTheAsset) {
    test::TempDir dir;
    auto session = sessionFor(clipWithTone(), dir / "part.mp4");
    // The second number is a length and not an end: from 0.5 s for 1 s gives 30 frames. Source
    // frame 0.5 * 30 = 15 moves to time zero of the part.
    session->timeRange = MediaTimeRange::seconds(0.5, 1);
    Completion completion;
    session->exportAsynchronously(completion.handler(*session));
    completion.wait();
    ASSERT_EQ(completion.statusSeen, Status::completed);
    EXPECT_EQ(test::ffprobeStream(test::ffprobe(dir / "part.mp4"), "video")["nb_frames"], "30");
    EXPECT_EQ(test::readFrameStamp(frameOf(dir / "part.mp4", MediaTime::zero())), 15)
        << "the part starts at source frame 15";
}

TEST(SDAVAssetExportSession, DefaultCompositionTurnsAQuarterTurnedClip) {
    test::MediaFixtureSpec spec;
    spec.rotationDegrees = 90;
    spec.durationSeconds = 0.5;
    // The clip is stored lying down with a quarter turn noted in the file, so upright it is 180
    // wide and 320 high.
    SDAVAssetExportSession turned(SDAVAssetExportSession::fileAsset(test::mediaFixture("session-turned", spec)));
    VideoEncoding portrait = smallVideo();
    portrait.width = 180;
    portrait.height = 320;
    turned.videoSettings = portrait;
    // Built directly, without running an export, so the session needs no output URL.
    const VideoComposition composition = turned.buildDefaultVideoComposition();
    EXPECT_EQ(composition.renderSize.width, 180);
    EXPECT_EQ(composition.renderSize.height, 320);
    EXPECT_EQ(composition.frameDuration, MediaTime::make(1, 30));
    ASSERT_EQ(composition.instructions.size(), 1u);

    // The same spec without the turn serves as the plain case, under a fixture name of its own.
    spec.rotationDegrees = 0;
    SDAVAssetExportSession upright(SDAVAssetExportSession::fileAsset(test::mediaFixture("session-upright", spec)));
    upright.videoSettings = smallVideo();
    const VideoComposition plain = upright.buildDefaultVideoComposition();
    EXPECT_EQ(plain.renderSize.width, 320);
    EXPECT_EQ(plain.renderSize.height, 180);
    // An upright clip that already fills the render size needs no turn, scale or shift, so its
    // transform must be the identity.
    EXPECT_TRUE(plain.instructions[0].layers[0].transformAt(MediaTime::zero()).isIdentity());
}

} // namespace
} // namespace vlm
