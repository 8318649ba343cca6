#include "Platform/Media/SDAVAssetExportSession.h"

#include "Platform/Media/ColourConversion.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/FinishedFrames.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MovieExport.h"
#include "Platform/Media/VideoCompositor.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Processors.h"
#include "TYHelpers/SerialQueue.h"

#include <fmt/format.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace vlm {

namespace fs = std::filesystem;
using Status = SDAVAssetExportSession::Status;

namespace {

constexpr int kFramesPerPass = 4;   // video frames per pass before the queue takes other work (a cancel)
constexpr int kAudioLeadFrames = 24000; // sound may run this far (frames at 48 kHz) ahead of the video
constexpr int64_t kReadAhead = 3;       // composed frames waiting for the encoder

// Threads that compose (scale, blend, convert) frames while the reader decodes the next ones: one on two
// cores, up to three on more. Each scales its frame on its own, so they never wait for one another's slices.
int composingThreads() { return std::clamp(usableCpus() / 3, 1, 3); }

enum class Side { unknown, running, completed, failed, cancelled };

std::exception_ptr sessionError(const std::string& text) {
    return std::make_exception_ptr(DomainError(SDAVAssetExportSession::errorDomain, SDAVAssetExportSession::errorCode, text));
}

// Moves `side` from running to `to`; false when it had already left running.
bool leave(std::atomic<Side>& side, Side to) {
    Side expected = Side::running;
    return side.compare_exchange_strong(expected, to);
}

} // namespace

struct SDAVAssetExportSession::Impl {
    SDAVAssetExportSession* q;
    // The session's lock: done flags, the first error, the handler, the cancel request.
    mutable std::recursive_mutex lock;
    std::exception_ptr ownError;
    std::exception_ptr writerError;
    std::exception_ptr readerError;
    std::atomic<float> progress = 0;
    std::atomic<Side> writerSide = Side::unknown;
    std::atomic<Side> readerSide = Side::unknown;
    std::function<void()> completionHandler;
    bool started = false;
    bool handlerCalled = false;
    bool cancelRequested = false;
    bool videoDone = false, audioDone = false;
    std::atomic<bool> stop = false;
    CancellationSource writerCancel;
    // The compositor's side in the shared decodes; made once, so any thread may ask about it.
    const std::shared_ptr<SharedVideoDecodes::Taker> taker = SharedVideoDecodes::newTaker();

    // Per export.
    double duration = 0;
    MediaTime start = MediaTime::zero();
    MediaTime lastSamplePresentationTime = MediaTime::zero();
    VideoComposition composition;
    AudioMix mix;
    std::unique_ptr<MovieWriter> writer;
    std::unique_ptr<VideoCompositor> videoOutput;
    std::unique_ptr<AudioMixer> audioOutput;
    std::optional<AudioFeed> audioFeed;
    int frameRate = 30;
    int sampleRate = 48000;
    int64_t videoFrames = 0;
    int64_t nextFrame = 0;
    int64_t audioSkip = 0;
    std::atomic<bool> videoFinished = false;
    std::atomic<int64_t> videoAudioMark = 0; // audio frames the written video has reached
    std::mutex paceLock;
    std::condition_variable paced;
    ff::Frame destination;      // the frame filter's buffer
    int renderWidth = 0, renderHeight = 0;

    // The reader decodes each frame's sources ahead of the encoder on its own thread and composers draw them
    // on theirs, several frames at once, so decoding, composing and encoding overlap. Frames go to the encoder
    // in order, at most kReadAhead plus one per composer ahead of it.
    struct Composing {
        std::shared_ptr<VideoCompositor::Composer> composer;
        ff::Frame delivered; // the composed frame in videoInputSettings' format
        ff::ScaleContext deliverer;
    };
    std::vector<Composing> composers;
    std::mutex aheadLock;
    std::condition_variable aheadChanged;
    std::deque<std::pair<int64_t, std::shared_ptr<VideoCompositor::Gathered>>> gathered;
    bool allGathered = false;
    // A composed frame, or a finished one (filtered on its composer, or found among the finished frames): the
    // encoder's side runs no filter on it.
    struct Ahead {
        ff::Frame frame;
        bool finished = false;
        bool found = false;
    };
    std::map<int64_t, Ahead> ahead;
    FinishedFrames* finishedFrames = FinishedFrames::processWide();
    std::atomic<int64_t> written = 0, foundFinished = 0;
    int64_t taken = 0; // frames the encoder has taken
    std::exception_ptr aheadError;
    Ahead current; // the frame being written, held until the writer has it

    // Last in the class: their threads use everything above.
    std::unique_ptr<SerialQueue> readerQueue;
    std::vector<std::unique_ptr<SerialQueue>> composeQueues;
    std::unique_ptr<SerialQueue> inputQueue;
    std::unique_ptr<SerialQueue> audioInputQueue;

    // Ends the export; the handler runs once. A failed or cancelled writer has removed its own temporary file,
    // and the file at outputURL is never touched here: it is the movie made before (one staff may have
    // reviewed), or the new one once the writer has renamed it there.
    void complete() {
        std::function<void()> handler;
        {
            std::lock_guard guard(lock);
            if (handlerCalled)
                return;
            handlerCalled = true;
            handler = std::move(completionHandler);
            completionHandler = nullptr;
        }
        if (handler)
            handler();
    }

    void cancelWriting() {
        if (leave(writerSide, Side::cancelled) && writer)
            writer->abandon();
        writerCancel.cancel();
    }

    void cancelReading() { leave(readerSide, Side::cancelled); }

    void failWithError(std::exception_ptr error) {
        std::lock_guard guard(lock);
        if (ownError)
            return;
        ownError = std::move(error);
        stop = true;
        wake();
        cancelWriting();
        cancelReading();
        complete();
    }

    void readerFailed(std::exception_ptr error) {
        if (leave(readerSide, Side::failed))
            readerError = std::move(error);
    }

    void writerFailed(std::exception_ptr error) {
        if (stop) {
            std::lock_guard guard(lock);
            // The writer was stopped under the other thread's feet by a cancel or a failure: not its fault.
            if (leave(writerSide, ownError ? Side::failed : Side::cancelled) && writer)
                writer->abandon();
            return;
        }
        if (leave(writerSide, Side::failed)) {
            writerError = std::move(error);
            if (writer)
                writer->abandon();
        }
    }

    bool flowing() const { return !stop && readerSide == Side::running && writerSide == Side::running; }

    void finish() {
        if (readerSide == Side::cancelled || writerSide == Side::cancelled)
            return;
        if (writerSide == Side::failed) {
            complete();
        } else if (readerSide == Side::failed) {
            cancelWriting();
            complete();
        } else {
            leave(readerSide, Side::completed);
            try {
                writer->finish();
                leave(writerSide, Side::completed);
            } catch (const CancellationError&) {
                leave(writerSide, Side::cancelled);
            } catch (...) {
                writerFailed(std::current_exception());
            }
            complete();
        }
    }

    void pumpDone(bool video) {
        std::lock_guard guard(lock);
        (video ? videoDone : audioDone) = true;
        if (video) {
            videoFinished = true;
            wake();
        }
        if (videoDone && audioDone)
            finish();
    }

    // The compositor's frame in the format the reader is asked to deliver. Same size: accurate rounding, or
    // libswscale's vector path leaves the last columns of rows whose width is not a multiple of 8 unwritten.
    const AVFrame* deliver(const AVFrame* frame, Composing& c) {
        if (!q->videoInputSettings || frame->format == *q->videoInputSettings)
            return frame;
        ff::ScaleContext& deliverer = c.deliverer;
        ff::Frame& delivered = c.delivered;
        const auto format = static_cast<AVPixelFormat>(*q->videoInputSettings);
        deliverer.reset(sws_getCachedContext(deliverer.release(), frame->width, frame->height,
                                             static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                             format, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!deliverer)
            throw MediaError(MediaError::Case::decodeFailed, "no conversion into the asked pixel format");
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        media::setColourConversion(deliverer.get(), frame, descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB));
        if (!delivered || delivered->width != frame->width || delivered->height != frame->height) {
            delivered = ff::makeFrame();
            delivered->format = format;
            delivered->width = frame->width;
            delivered->height = frame->height;
            if (av_frame_get_buffer(delivered.get(), 0) < 0)
                throw std::bad_alloc();
        }
        if (av_frame_make_writable(delivered.get()) < 0)
            throw std::bad_alloc();
        sws_scale(deliverer.get(), frame->data, frame->linesize, 0, frame->height, delivered->data, delivered->linesize);
        delivered->colorspace = AVCOL_SPC_BT709;
        delivered->color_range = AVCOL_RANGE_MPEG;
        return delivered.get();
    }

    // The filter's destination: one reused buffer of the render size in the delivered format (the writer
    // converts or copies it before the next frame is drawn).
    AVFrame* destinationFrame(int format, int& status) {
        status = 0;
        if (!destination || destination->format != format) {
            destination = ff::makeFrame();
            destination->format = format;
            destination->width = renderWidth;
            destination->height = renderHeight;
            status = av_frame_get_buffer(destination.get(), 0);
            if (status < 0) {
                destination.reset();
                return nullptr;
            }
        }
        status = av_frame_make_writable(destination.get());
        return status < 0 ? nullptr : destination.get();
    }

    // One video frame from the reader into the writer; false when there are no more or anything failed.
    bool encodeVideoFrame() {
        if (nextFrame >= videoFrames)
            return false;
        if (!flowing())
            return false;
        const int64_t n = nextFrame;
        const MediaTime relative = MediaTime::make(n, frameRate);
        const MediaTime time = start + relative;
        try {
            current = nextFrameAhead(n);
        } catch (...) {
            readerFailed(std::current_exception());
            return false;
        }
        if (!current.frame)
            return false;
        const AVFrame* frame = current.frame.get();
        lastSamplePresentationTime = relative;
        progress = duration == 0 ? 1.0f : static_cast<float>(relative.toSeconds() / duration);
        emit q->progressChanged(progress);
        if (q->videoFrameFilter && !current.finished) {
            int status = 0;
            AVFrame* target = destinationFrame(frame->format, status);
            if (!target) {
                failWithError(std::make_exception_ptr(
                    DomainError(errorDomain, errorCode,
                                "Unable to obtain a pixel buffer for the video frame filter (CVReturn " +
                                    std::to_string(status) + ")")));
                return false;
            }
            bool drawn = false;
            try {
                drawn = q->videoFrameFilter(frame, target, time);
            } catch (...) {
                failWithError(std::current_exception());
                return false;
            }
            if (drawn) {
                target->colorspace = frame->colorspace;
                target->color_range = frame->color_range;
                frame = target;
            }
        }
        try {
            writer->appendVideo(frame);
        } catch (const CancellationError&) {
            return false;
        } catch (...) {
            writerFailed(std::current_exception());
            return false;
        }
        ++nextFrame;
        ++written;
        if (current.found)
            ++foundFinished;
        videoAudioMark = audioFramesUntil(nextFrame, frameRate, sampleRate);
        wake();
        return true;
    }

    void videoPass() {
        for (int i = 0; i < kFramesPerPass; ++i) {
            if (!encodeVideoFrame()) {
                pumpDone(true);
                return;
            }
        }
        inputQueue->async([this] { videoPass(); });
    }

    // Sound up to a little past the written video (all of it once the video is done); false at the end.
    bool encodeAudio() {
        if (audioFeed->isDone() || !flowing())
            return false;
        try {
            while (audioSkip > 0 && flowing()) {
                const AudioBuffer dropped = audioOutput->read(std::min<int64_t>(audioSkip, 4096));
                audioSkip = dropped.frameCount() == 0 ? 0 : audioSkip - dropped.frameCount();
            }
        } catch (...) {
            readerFailed(std::current_exception());
            return false;
        }
        {
            std::unique_lock guard(paceLock);
            paced.wait(guard, [&] {
                return stop || videoDoneNow() || audioFeed->written() < videoAudioMark + kAudioLeadFrames;
            });
        }
        if (!flowing())
            return false;
        const int64_t until = videoDoneNow() ? audioFeed->total() : videoAudioMark + kAudioLeadFrames;
        try {
            audioFeed->feed(*writer, until, 4);
        } catch (const CancellationError&) {
            return false;
        } catch (const MovieWriter::Fail&) {
            writerFailed(std::current_exception());
            return false;
        } catch (...) {
            readerFailed(std::current_exception());
            return false;
        }
        return !audioFeed->isDone();
    }

    bool videoDoneNow() const { return videoFinished; }

    // Under the waits' locks, so neither the sound's nor the reader's wait can miss it.
    void wake() {
        // A stopped export holds no other render's shared decode, and none of its waits goes on.
        if (stop && videoOutput)
            videoOutput->leaveShared();
        {
            std::lock_guard guard(paceLock);
            paced.notify_all();
        }
        std::lock_guard guard(aheadLock);
        aheadChanged.notify_all();
    }

    void failAhead(std::exception_ptr error) {
        std::lock_guard guard(aheadLock);
        if (!aheadError)
            aheadError = std::move(error);
        aheadChanged.notify_all();
    }

    // On the reader's queue: every frame's sources, decoded in order, for the composers.
    void readAhead() {
        // Asking no more frames, whichever way it ends: others sharing its decodes go on without it.
        struct Leave {
            VideoCompositor& compositor;
            ~Leave() { compositor.leaveShared(); }
        } leave{*videoOutput};
        const int64_t limit = kReadAhead + static_cast<int64_t>(composers.size());
        try {
            std::vector<MediaTime> times;
            times.reserve(static_cast<size_t>(videoFrames));
            for (int64_t n = 0; n < videoFrames; ++n)
                times.push_back(start + MediaTime::make(n, frameRate));
            videoOutput->planFrames(times);
        } catch (...) {
            failAhead(std::current_exception());
            return;
        }
        for (int64_t n = 0; n < videoFrames; ++n) {
            {
                std::unique_lock guard(aheadLock);
                aheadChanged.wait(guard, [&] { return stop || aheadError || n < taken + limit; });
                if (stop || aheadError)
                    return;
            }
            std::shared_ptr<VideoCompositor::Gathered> frame;
            try {
                frame = videoOutput->gather(start + MediaTime::make(n, frameRate));
            } catch (...) {
                failAhead(std::current_exception());
                return;
            }
            std::lock_guard guard(aheadLock);
            gathered.emplace_back(n, std::move(frame));
            aheadChanged.notify_all();
        }
        std::lock_guard guard(aheadLock);
        allGathered = true;
        aheadChanged.notify_all();
    }

    // On a composer's queue: gathered frames, composed and delivered, into the read-ahead frames.
    void composeAhead(Composing& c) {
        for (;;) {
            std::pair<int64_t, std::shared_ptr<VideoCompositor::Gathered>> job;
            {
                std::unique_lock guard(aheadLock);
                aheadChanged.wait(guard, [&] { return stop || aheadError || !gathered.empty() || allGathered; });
                if (stop || aheadError || gathered.empty())
                    return;
                job = std::move(gathered.front());
                gathered.pop_front();
            }
            Ahead frame;
            try {
                const MediaTime time = start + MediaTime::make(job.first, frameRate);
                const std::string key = finishedKey(*job.second, time);
                if (!key.empty()) {
                    frame.frame = ff::makeFrame();
                    frame.found = frame.finished = finishedFrames->findOrMake(key, frame.frame.get());
                }
                if (!frame.found) {
                    try {
                        frame.frame.reset(av_frame_clone(deliver(videoOutput->compose(*c.composer, *job.second), c)));
                        if (!frame.frame)
                            throw std::bad_alloc();
                        if (!key.empty()) {
                            finish(frame, time);
                            finishedFrames->keep(key, frame.frame.get());
                        }
                    } catch (...) {
                        // Others waiting for the key make it themselves.
                        if (!key.empty())
                            finishedFrames->abandon(key);
                        throw;
                    }
                }
            } catch (...) {
                failAhead(std::current_exception());
                return;
            }
            job.second.reset(); // its decoded pictures go back before the next frame is taken
            std::lock_guard guard(aheadLock);
            ahead.emplace(job.first, std::move(frame));
            aheadChanged.notify_all();
        }
    }

    // A frame to keep finished: filtered here on its composer, into a picture of its own, so that other renders
    // find it as early as can be.
    void finish(Ahead& frame, const MediaTime& time) {
        frame.finished = true;
        if (!q->videoFrameFilter)
            return;
        ff::Frame target = ff::makeFrame();
        finishedFrames->attachPicture(target.get(), renderWidth, renderHeight);
        if (q->videoFrameFilter(frame.frame.get(), target.get(), time)) {
            target->colorspace = frame.frame->colorspace;
            target->color_range = frame.frame->color_range;
            frame.frame = std::move(target);
        }
    }

    // The key a finished frame at `time` is kept under among the finished frames: its picture's, with what the
    // filter draws then. Empty where it is not kept: no finished frames here, frames delivered other than as
    // composed (4:2:0), more than a lone layer, an overlay, or a filter that does not say what it draws.
    std::string finishedKey(const VideoCompositor::Gathered& frame, const MediaTime& time) const {
        if (!finishedFrames || q->videoInputSettings.value_or(AV_PIX_FMT_YUV420P) != AV_PIX_FMT_YUV420P)
            return {};
        const std::string& picture = VideoCompositor::pictureKey(frame);
        if (picture.empty())
            return {};
        std::string filter;
        if (q->videoFrameFilter) {
            if (!q->videoFrameFilterKey)
                return {};
            filter = q->videoFrameFilterKey(time);
        }
        return fmt::format("{} filtered {}", picture, filter);
    }

    // Composed frame n; none once stopped. Throws the reader's or a composer's error.
    Ahead nextFrameAhead(int64_t n) {
        std::unique_lock guard(aheadLock);
        aheadChanged.wait(guard, [&] { return stop || ahead.count(n) || aheadError; });
        if (const auto it = ahead.find(n); it != ahead.end()) {
            Ahead frame = std::move(it->second);
            ahead.erase(it);
            taken = n + 1;
            aheadChanged.notify_all();
            return frame;
        }
        if (aheadError)
            std::rethrow_exception(aheadError);
        return {};
    }

    void audioPass() {
        if (!encodeAudio()) {
            pumpDone(false);
            return;
        }
        audioInputQueue->async([this] { audioPass(); });
    }
};

SDAVAssetExportSession::SDAVAssetExportSession(std::shared_ptr<const MediaComposition> asset)
    : m_asset(std::move(asset)), d(std::make_unique<Impl>()) {
    if (!m_asset)
        throw std::invalid_argument("an export session needs an asset");
    d->q = this;
}

std::unique_ptr<SDAVAssetExportSession> SDAVAssetExportSession::exportSessionWithAsset(
    std::shared_ptr<const MediaComposition> asset) {
    return std::make_unique<SDAVAssetExportSession>(std::move(asset));
}

std::shared_ptr<MediaComposition> SDAVAssetExportSession::fileAsset(const fs::path& path) {
    const MediaAsset file = MediaAsset::load(path);
    auto composition = std::make_shared<MediaComposition>();
    for (const MediaType type : {MediaType::video, MediaType::audio}) {
        const auto tracks = file.tracks(type);
        if (tracks.empty() || !tracks.front().timeRange.isValid())
            continue;
        const MediaTrack& track = tracks.front();
        composition->addTrack(type).insertTimeRange(track.timeRange, {path, track.index}, track.timeRange.start);
    }
    return composition;
}

SDAVAssetExportSession::~SDAVAssetExportSession() {
    {
        std::lock_guard guard(d->lock);
        d->stop = true;
        d->handlerCalled = true; // nobody is left to tell
        d->completionHandler = nullptr;
    }
    d->wake();
    d->cancelWriting();
    d->readerQueue.reset();
    d->composeQueues.clear();
    d->inputQueue.reset();
    d->audioInputQueue.reset();
}

float SDAVAssetExportSession::progress() const { return d->progress; }

bool SDAVAssetExportSession::waitsForOtherRenders() const { return SharedVideoDecodes::waitsForOthers(*d->taker); }

int64_t SDAVAssetExportSession::framesWritten() const { return d->written; }

int64_t SDAVAssetExportSession::framesFoundFinished() const { return d->foundFinished; }

Status SDAVAssetExportSession::status() const {
    switch (d->writerSide.load()) {
    case Side::running:
        return Status::exporting;
    case Side::completed:
        return Status::completed;
    case Side::failed:
        return Status::failed;
    case Side::cancelled:
        return Status::cancelled;
    case Side::unknown:
        break;
    }
    return Status::unknown;
}

std::exception_ptr SDAVAssetExportSession::error() const {
    std::lock_guard guard(d->lock);
    if (d->ownError)
        return d->ownError;
    if (d->writerError)
        return d->writerError;
    return d->readerError;
}

void SDAVAssetExportSession::exportAsynchronously(std::function<void()> completionHandler) {
    if (!completionHandler)
        throw std::invalid_argument("an export needs a completion handler");
    {
        std::lock_guard guard(d->lock);
        if (d->started)
            throw std::logic_error("a session runs one export");
        d->started = true;
        d->completionHandler = std::move(completionHandler);
        if (d->cancelRequested) {
            // Cancelled before it began: nothing is written.
            d->writerSide = Side::cancelled;
            d->complete();
            return;
        }
    }
    if (!outputURL) {
        std::lock_guard guard(d->lock);
        d->ownError = sessionError("Output URL not set");
        d->complete();
        return;
    }

    // A frame filter draws in 32-bit RGBA unless told otherwise.
    if (videoFrameFilter && !videoInputSettings)
        videoInputSettings = AV_PIX_FMT_RGBA;
    const MediaComposition& asset = *m_asset;
    const bool hasVideo = !asset.tracks(MediaType::video).empty();
    const bool hasAudio = !asset.tracks(MediaType::audio).empty();
    const MediaTime assetDuration = asset.duration();
    d->start = timeRange.start.isNumeric() ? timeRange.start : MediaTime::zero();
    const MediaTime end = timeRange.duration.isNumeric() ? min(timeRange.end(), assetDuration) : assetDuration;
    const MediaTime length = MediaTime::zero() < end - d->start ? end - d->start : MediaTime::zero();
    d->duration = timeRange.duration.isNumeric() && !timeRange.duration.isPositiveInfinity()
                      ? timeRange.duration.toSeconds()
                      : assetDuration.toSeconds();

    // The reader: the compositor and the mixer over the asset.
    try {
        if (hasVideo) {
            d->composition = videoComposition ? *videoComposition : buildDefaultVideoComposition();
            d->renderWidth = static_cast<int>(d->composition.renderSize.width);
            d->renderHeight = static_cast<int>(d->composition.renderSize.height);
            d->videoOutput = std::make_unique<VideoCompositor>(asset, d->composition);
            // Named in the shared decodes' log lines by its movie.
            SharedVideoDecodes::nameTaker(*d->taker, outputURL->filename().string());
            d->videoOutput->setSharedTaker(d->taker);
        }
        if (hasAudio) {
            d->mix = audioMix ? *audioMix : AudioMix{};
            const AudioEncoding sound = audioSettings ? *audioSettings : AudioEncoding{};
            d->audioOutput = std::make_unique<AudioMixer>(asset, d->mix, sound.sampleRate, sound.channelCount);
        }
    } catch (...) {
        std::lock_guard guard(d->lock);
        d->ownError = std::current_exception();
        d->complete();
        return;
    }
    // The writer. An asset with neither video nor sound fails here at once (the writer has nothing to write).
    try {
        if (hasVideo && !videoSettings)
            throw MovieWriter::Fail(MovieWriter::Fail::Case::badSettings,
                                    "The movie could not be written: the video has no settings");
        d->writer = std::make_unique<MovieWriter>(*outputURL, hasVideo ? videoSettings : std::nullopt,
                                                  hasAudio ? std::optional(audioSettings.value_or(AudioEncoding{}))
                                                           : std::nullopt,
                                                  d->writerCancel.token());
    } catch (...) {
        std::lock_guard guard(d->lock);
        d->ownError = std::current_exception();
        d->complete();
        return;
    }

    d->frameRate = hasVideo ? videoSettings->frameRate : 30;
    d->sampleRate = audioSettings ? audioSettings->sampleRate : AudioEncoding{}.sampleRate;
    d->videoFrames = hasVideo ? frameCount(length, d->frameRate) : 0;
    if (hasAudio)
        d->audioFeed.emplace(*d->audioOutput, audioSettings.value_or(AudioEncoding{}),
                             frameCount(length, d->sampleRate));
    d->readerSide = Side::running;
    d->writerSide = Side::running;
    // The mixer reads from the asset's start: sound before a later start is read and dropped.
    d->audioSkip = hasAudio ? frameCount(d->start, d->sampleRate) : 0;

    d->readerQueue = std::make_unique<SerialQueue>("VideoReaderQueue");
    d->inputQueue = std::make_unique<SerialQueue>("VideoEncoderInputQueue");
    d->audioInputQueue = std::make_unique<SerialQueue>("AudioEncoderInputQueue");
    if (!hasVideo)
        d->videoDone = d->videoFinished = true;
    if (!hasAudio)
        d->audioDone = true;
    if (hasVideo) {
        d->composers.resize(static_cast<size_t>(composingThreads()));
        for (auto& c : d->composers) {
            c.composer = d->videoOutput->makeComposer(1);
            d->composeQueues.push_back(std::make_unique<SerialQueue>("VideoComposeQueue"));
            d->composeQueues.back()->async([this, &c] { d->composeAhead(c); });
        }
        d->readerQueue->async([this] { d->readAhead(); });
        d->inputQueue->async([this] { d->videoPass(); });
    }
    if (hasAudio)
        d->audioInputQueue->async([this] { d->audioPass(); });
}

void SDAVAssetExportSession::cancelExport() {
    std::lock_guard guard(d->lock);
    if (d->handlerCalled)
        return;
    d->cancelRequested = true;
    if (!d->started || !d->inputQueue)
        return; // remembered: the export ends as soon as it begins
    d->stop = true;
    d->writerCancel.cancel();
    d->wake();
    d->inputQueue->async([this] {
        d->cancelWriting();
        d->cancelReading();
        d->complete();
    });
}

VideoComposition SDAVAssetExportSession::buildDefaultVideoComposition() const {
    VideoComposition result;
    const auto tracks = m_asset->tracks(MediaType::video);
    if (tracks.empty())
        return result;
    const CompositionTrack& track = *tracks.front();
    const CompositionSegment* segment = nullptr;
    for (const auto& s : track.segments())
        if (!s.isEmpty()) {
            segment = &s;
            break;
        }
    CGSize natural{0, 0};
    AffineTransform preferred;
    std::optional<double> nominalRate;
    if (segment) {
        const MediaAsset file = MediaAsset::load(segment->source->path);
        for (const auto& t : file.tracks(MediaType::video))
            if (t.index == segment->source->trackIndex) {
                natural = t.naturalSize.value_or(CGSize{0, 0});
                const DisplayMatrix& m = t.preferredTransform;
                preferred = {m.a, m.b, m.c, m.d, m.tx, m.ty};
                nominalRate = t.nominalFrameRate;
            }
    }
    int rate = videoSettings ? videoSettings->frameRate : static_cast<int>(nominalRate.value_or(0));
    if (rate <= 0)
        rate = 30;
    result.frameDuration = MediaTime::make(1, rate);
    // A translation of exactly -560 is dropped, as recorders of one maker write it for upright clips.
    if (preferred.tx == -560)
        preferred.tx = 0;
    if (preferred.ty == -560)
        preferred.ty = 0;
    const double angle = std::atan2(preferred.b, preferred.a) * 180 / M_PI;
    if (angle == 90 || angle == -90)
        std::swap(natural.width, natural.height);
    result.renderSize = natural;
    const float targetWidth = videoSettings ? static_cast<float>(videoSettings->width) : static_cast<float>(natural.width);
    const float targetHeight = videoSettings ? static_cast<float>(videoSettings->height) : static_cast<float>(natural.height);
    AffineTransform layer = preferred;
    if (natural.width > 0 && natural.height > 0) {
        const float xratio = targetWidth / static_cast<float>(natural.width);
        const float yratio = targetHeight / static_cast<float>(natural.height);
        const float ratio = std::min(xratio, yratio);
        const float postWidth = static_cast<float>(natural.width) * ratio;
        const float postHeight = static_cast<float>(natural.height) * ratio;
        const float transx = (targetWidth - postWidth) / 2;
        const float transy = (targetHeight - postHeight) / 2;
        // Translate, then scale, as Core Graphics builds it: the scale applies first to a point.
        const AffineTransform fit = AffineTransform::scale(ratio / xratio, ratio / yratio)
                                        .concatenating(AffineTransform::translation(transx / xratio, transy / yratio));
        layer = preferred.concatenating(fit);
    }
    VideoCompositionLayerInstruction instruction(track.trackId());
    instruction.setTransform(layer, MediaTime::zero());
    result.addInstruction({instruction}, MediaTimeRange::fromTo(MediaTime::zero(), m_asset->duration()));
    return result;
}

const char* statusName(Status status) {
    switch (status) {
    case Status::unknown:
        return "unknown";
    case Status::waiting:
        return "waiting";
    case Status::exporting:
        return "exporting";
    case Status::completed:
        return "completed";
    case Status::failed:
        return "failed";
    case Status::cancelled:
        return "cancelled";
    }
    return "unknown";
}

} // namespace vlm
