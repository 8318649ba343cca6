/*
 * Encodes pictures to H.264 and sound to AAC, muxes both into an MP4 under a temporary name, and
 * renames it to the destination once it is complete. The constructor opens the encoders and writes
 * the header; the append calls and finish() then run their work through Impl::step, which refuses
 * a closed writer and, on a failure, marks it broken and discards the file. Packets from both
 * encoders meet in drain, where muxLock serialises the muxer. abandon() may come from another
 * thread, so code that touches the output rechecks `broken` under that lock.
 */
#include "Platform/Media/MovieWriter.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/FFmpegHandles.h"
#include "TYHelpers/WriteTemporaries.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <system_error>

namespace vlm {

namespace fs = std::filesystem;
using Case = MovieWriter::Fail::Case;

namespace {

struct FreeFifo {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using AudioFifo = std::unique_ptr<AVAudioFifo, FreeFifo>;

struct Stream {
    // Borrowed: the output context owns it, so the pointer dangles once `output` is reset.
    AVStream* stream = nullptr;
    ff::CodecContext codec;
    ff::Packet packet = ff::makePacket(); // one each: the two streams may be encoded on two threads
};

// Only negative codes get FFmpeg's error text appended; the code itself is passed on in the
// exception either way.
[[noreturn]] void fail(Case kind, const std::string& what, int code = 0) {
    throw MovieWriter::Fail(kind, "The movie could not be written: " + what +
                                      (code < 0 ? " (" + ff::errorText(code) + ")" : std::string()),
                            code);
}

void check(int code, Case kind, const std::string& what) {
    if (code < 0)
        fail(kind, what, code);
}

// A hidden, unique name in the destination's folder, created empty (so two writers never share one).
fs::path makeTemporary(const fs::path& destination) {
    try {
        return createMovieTemporary(destination);
    } catch (const std::system_error& e) {
        // Turned into the writer's own failure type, keeping the system error number, so callers
        // meet one kind of exception.
        throw MovieWriter::Fail(Case::cannotCreate,
                                std::string("The movie could not be written: ") + e.what(), e.code().value());
    }
}

// Forces the finished file to disk before finish() renames it, so that the destination is not
// replaced by a file whose data has yet to be written out.
void syncFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved at once, because close() and the string building below may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw MovieWriter::Fail(Case::writeFailed,
                                "The movie could not be written: cannot flush " + path.string() + " (" +
                                    std::strerror(error) + ")",
                                error);
    }
    ::close(fd);
}

} // namespace

// The state behind one writer. `output` and `firstError` are used under muxLock once the
// constructor is done; the codecs, frames and FIFO are not locked, so each track must be fed by
// one thread at a time. The two flags are atomic because guard() reads them without the lock.
struct MovieWriter::Impl {
    fs::path destination;
    fs::path temporary;
    CancellationToken token;
    std::optional<VideoEncoding> videoSettings;
    std::optional<AudioEncoding> audioSettings;
    // Null after discard() and after the trailer is written; drain tests for that before it
    // touches a stream.
    ff::OutputContext output;
    Stream video;
    Stream audio;
    AudioFifo fifo;
    ff::Frame audioFrame;
    ff::Frame videoFrame;     // a reference to the caller's frame, or our converted copy
    ff::Frame converted;
    ff::ScaleContext scaler;
    int scalerFormat = -1, scalerWidth = 0, scalerHeight = 0;
    int64_t videoFrames = 0;
    int64_t audioFramesIn = 0;
    int64_t audioFramesOut = 0;
    std::atomic<bool> finished = false;
    std::atomic<bool> broken = false;
    // The failure that broke the writer, set under muxLock before `broken`: the other thread's later calls fail
    // with it rather than with "the writer is closed" (a full disk is told as such).
    std::exception_ptr firstError;
    // Video and sound may be appended from two threads: the muxer and the file are shared.
    std::mutex muxLock;

    // Under muxLock.
    [[noreturn]] void failClosed() {
        if (firstError)
            std::rethrow_exception(firstError);
        fail(Case::writeFailed, "the writer is closed");
    }

    void openVideo(const VideoEncoding& s) {
        // 4:2:0 video stores one chroma sample for each 2x2 block of pixels, so odd sizes are
        // refused.
        if (s.width <= 0 || s.height <= 0 || s.width % 2 || s.height % 2 || s.frameRate <= 0 || s.averageBitRate <= 0)
            fail(Case::badSettings, "unusable video settings " + std::to_string(s.width) + "x" +
                                        std::to_string(s.height) + " at " + std::to_string(s.frameRate) + " fps");
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            fail(Case::cannotCreate, "no H.264 encoder (libx264)");
        video.stream = avformat_new_stream(output.get(), nullptr);
        video.codec.reset(avcodec_alloc_context3(codec));
        if (!video.stream || !video.codec)
            throw std::bad_alloc();
        AVCodecContext* c = video.codec.get();
        c->width = s.width;
        c->height = s.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, which lets appendVideo use the plain frame number as the
        // timestamp.
        c->time_base = AVRational{1, s.frameRate};
        c->framerate = AVRational{s.frameRate, 1};
        c->gop_size = s.maxKeyFrameInterval;
        c->bit_rate = s.averageBitRate;
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->sample_aspect_ratio = AVRational{1, 1};
        c->thread_count = 0;
        // MP4 keeps the codec's parameter sets in the file header instead of in the stream, and
        // the encoder has to know this before it is opened.
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", s.preset.c_str(), 0);
        av_dict_set(&options, "profile", s.profile.c_str(), 0);
        if (s.level) {
            // The level is held as ten times its number: 41 becomes "4.1".
            const std::string level = std::to_string(*s.level / 10) + "." + std::to_string(*s.level % 10);
            av_dict_set(&options, "level", level.c_str(), 0);
        }
        const int code = avcodec_open2(c, codec, &options);
        // avcodec_open2 leaves the options it did not use in the dictionary. It is freed before
        // the check, which may throw.
        av_dict_free(&options);
        check(code, Case::cannotCreate, "opening the H.264 encoder");
        check(avcodec_parameters_from_context(video.stream->codecpar, c), Case::cannotCreate, "video parameters");
        // Only a request: the muxer may choose another time base when the header is written, and
        // so drain rescales.
        video.stream->time_base = c->time_base;
        video.stream->avg_frame_rate = c->framerate;
        videoFrame = ff::makeFrame();
    }

    void openAudio(const AudioEncoding& s) {
        if (s.sampleRate <= 0 || s.channelCount <= 0 || s.channelCount > 8 || s.bitRate <= 0)
            fail(Case::badSettings, "unusable audio settings " + std::to_string(s.channelCount) + " channels at " +
                                        std::to_string(s.sampleRate) + " Hz");
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            fail(Case::cannotCreate, "no AAC encoder");
        audio.stream = avformat_new_stream(output.get(), nullptr);
        audio.codec.reset(avcodec_alloc_context3(codec));
        if (!audio.stream || !audio.codec)
            throw std::bad_alloc();
        AVCodecContext* c = audio.codec.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = s.sampleRate;
        av_channel_layout_default(&c->ch_layout, s.channelCount);
        c->bit_rate = s.bitRate;
        c->profile = FF_PROFILE_AAC_LOW;
        c->time_base = AVRational{1, s.sampleRate};
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(c, codec, nullptr), Case::cannotCreate, "opening the AAC encoder");
        check(avcodec_parameters_from_context(audio.stream->codecpar, c), Case::cannotCreate, "audio parameters");
        audio.stream->time_base = c->time_base;
        // Allocated after the encoder is opened, because frame_size is known only then. The size
        // is a starting capacity, not a limit: av_audio_fifo_write enlarges the FIFO when needed.
        fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, s.channelCount, std::max(c->frame_size, 1024) * 4));
        audioFrame = ff::makeFrame();
        if (!fifo)
            throw std::bad_alloc();
    }

    // Moves the packets that are ready from one encoder into the file. EAGAIN means the encoder
    // wants more input, and EOF that a flush is complete; both end the loop normally. The lock is
    // taken for each packet and not while encoding, so the other track can write in between.
    void drain(Stream& s) {
        AVPacket* packet = s.packet.get();
        for (;;) {
            const int code = avcodec_receive_packet(s.codec.get(), packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            check(code, Case::encodeFailed, "encoding");
            // The streams belong to the muxer, which an abandon on the other thread frees: read them under its lock.
            std::lock_guard lock(muxLock);
            if (broken || !output) {
                // The packet is released first, since failClosed throws and the packet object
                // stays with the stream.
                av_packet_unref(packet);
                failClosed();
            }
            // Converts from encoder ticks to the muxer's. With a stream time base of 1/15360, for
            // example, frame 3 at 1/30 becomes 3 * 15360 / 30 = 1536.
            av_packet_rescale_ts(packet, s.codec->time_base, s.stream->time_base);
            packet->stream_index = s.stream->index;
            // Takes over the packet's reference and leaves the packet blank for the next round, so
            // no unref follows. The muxer holds packets back as needed to order the two tracks by
            // time.
            check(av_interleaved_write_frame(output.get(), packet), Case::writeFailed, "writing a sample");
        }
    }

    // A null frame starts the flush, after which the encoder accepts no more input. Draining after
    // each send leaves room for the next one, so a send is not refused with EAGAIN.
    void encode(Stream& s, const AVFrame* frame) {
        check(avcodec_send_frame(s.codec.get(), frame), Case::encodeFailed, "encoding");
        drain(s);
    }

    // Encodes whole encoder frames from the FIFO; with `all`, the short rest too.
    void encodeAudio(bool all) {
        const int frameSize = audio.codec->frame_size > 0 ? audio.codec->frame_size : 1024;
        // With 2500 samples queued and a frame size of 1024, two frames go out at pts 0 and 1024
        // and 452 samples wait. At finish(), `all` sends those as a short last frame at pts 2048.
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (all && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            // The encoder may still hold the previous buffer, so each round drops our reference
            // and allocates a new one. The unref also clears the fields, and format, layout and
            // nb_samples must be set again before av_frame_get_buffer can size the buffer.
            av_frame_unref(audioFrame.get());
            audioFrame->format = AV_SAMPLE_FMT_FLTP;
            audioFrame->sample_rate = audio.codec->sample_rate;
            check(av_channel_layout_copy(&audioFrame->ch_layout, &audio.codec->ch_layout), Case::encodeFailed, "audio");
            audioFrame->nb_samples = n;
            check(av_frame_get_buffer(audioFrame.get(), 0), Case::encodeFailed, "audio buffer");
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(audioFrame->data), n) != n)
                fail(Case::encodeFailed, "reading queued audio");
            // The encoder's time base is one sample, so the count of samples sent so far is the
            // timestamp.
            audioFrame->pts = audioFramesOut;
            audioFramesOut += n;
            encode(audio, audioFrame.get());
        }
    }

    // Returns the frame itself when it already has the movie's format and size, otherwise a
    // converted copy in `converted`. The result is borrowed either way, and the copy is reused by
    // the next conversion.
    const AVFrame* conform(const AVFrame* frame) {
        const VideoEncoding& s = *videoSettings;
        if (frame->format == AV_PIX_FMT_YUV420P && frame->width == s.width && frame->height == s.height)
            return frame;
        if (!scaler || scalerFormat != frame->format || scalerWidth != frame->width || scalerHeight != frame->height) {
            scaler.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), s.width,
                                        s.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!scaler)
                fail(Case::encodeFailed, "no conversion from the frame's format");
            const bool rgb = frame->format == AV_PIX_FMT_RGBA || frame->format == AV_PIX_FMT_BGRA;
            const int* from = sws_getCoefficients(rgb || frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709
                                                                                               : SWS_CS_DEFAULT);
            // RGB input is read as full range, YUV input by its own tag, and the output is
            // limited-range BT.709 to match the tags set on the encoder. The last arguments mean
            // no brightness change and, in 16.16 fixed point, a contrast and saturation of 1.0.
            sws_setColorspaceDetails(scaler.get(), from, rgb || frame->color_range == AVCOL_RANGE_JPEG,
                                     sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
            scalerFormat = frame->format, scalerWidth = frame->width, scalerHeight = frame->height;
        }
        if (!converted) {
            converted = ff::makeFrame();
            converted->format = AV_PIX_FMT_YUV420P;
            converted->width = s.width;
            converted->height = s.height;
            check(av_frame_get_buffer(converted.get(), 0), Case::encodeFailed, "frame buffer");
        }
        // The encoder may still reference the last picture. In that case this gives `converted` a
        // new buffer, so that scaling does not overwrite a frame waiting to be encoded.
        check(av_frame_make_writable(converted.get()), Case::encodeFailed, "frame buffer");
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize);
        return converted.get();
    }

    // Closes the output and deletes the temporary file. Repeating it is harmless: the output is
    // then null and remove() finds nothing, and the error code keeps remove() from throwing. It
    // takes muxLock itself, so the caller must not hold it.
    void discard() {
        std::lock_guard lock(muxLock);
        output.reset();
        std::error_code ignored;
        if (!temporary.empty() && fs::remove(temporary, ignored))
            VLM_LOGI("MovieWriter: removed unfinished " + temporary.string());
    }

    // Decides whether a step may start. The first call to notice a cancelled token discards the
    // file; exchange() keeps a second thread from doing so again. firstError stays empty then, so
    // later calls report a closed writer.
    void guard() {
        if (finished)
            fail(Case::writeFailed, "the writer is closed");
        if (broken) {
            std::lock_guard lock(muxLock);
            failClosed();
        }
        if (token.isCancelled()) {
            if (!broken.exchange(true))
                discard();
            throw CancellationError();
        }
    }

    // Runs one step; any failure closes the writer and removes its file.
    template <class F>
    void step(F&& f) {
        // Outside the try block, so a call on a closed writer throws without another discard and
        // without being recorded as the first error.
        guard();
        try {
            f();
        } catch (const CancellationError&) {
            broken = true; // a cancel is no failure to tell again: later calls find the writer closed
            discard();
            throw;
        } catch (...) {
            {
                // Any lock the step held was released while the exception unwound, so the
                // non-recursive mutex can be taken here. The error is kept only if nothing broke
                // the writer earlier; otherwise it would be a mere consequence of that.
                std::lock_guard lock(muxLock);
                if (!firstError && !broken)
                    firstError = std::current_exception();
                broken = true;
            }
            discard();
            throw;
        }
    }
};

MovieWriter::MovieWriter(fs::path destination, std::optional<VideoEncoding> video, std::optional<AudioEncoding> audio,
                         CancellationToken token)
    : d(std::make_unique<Impl>()) {
    // The checks up to here run before the temporary file exists, so there is nothing to clean up
    // when they throw.
    if (!video && !audio)
        fail(Case::nothingToWrite, "there is neither video nor audio to write");
    token.throwIfCancelled();
    ff::installLogBridge();
    d->destination = std::move(destination);
    d->token = std::move(token);
    d->videoSettings = std::move(video);
    d->audioSettings = std::move(audio);
    d->temporary = makeTemporary(d->destination);
    try {
        AVFormatContext* raw = nullptr;
        // The format is named outright, so it does not depend on the temporary file's extension.
        check(avformat_alloc_output_context2(&raw, nullptr, "mp4", d->temporary.c_str()), Case::cannotCreate,
              "creating the output");
        d->output.reset(raw);
        // The streams must be added before the header is written, because the header step fixes
        // the set of tracks.
        if (d->videoSettings)
            d->openVideo(*d->videoSettings);
        if (d->audioSettings)
            d->openAudio(*d->audioSettings);
        check(avio_open(&d->output->pb, d->temporary.c_str(), AVIO_FLAG_WRITE), Case::cannotCreate,
              "opening " + d->temporary.string());
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart+write_colr", 0);
        const int code = avformat_write_header(d->output.get(), &options);
        av_dict_free(&options);
        check(code, Case::cannotCreate, "writing the header");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the file has to
        // be removed here.
        d->discard();
        throw;
    }
}

MovieWriter::~MovieWriter() {
    if (d && !d->finished)
        d->discard();
}

void MovieWriter::appendVideo(const AVFrame* frame) {
    d->step([&] {
        if (!d->videoSettings)
            fail(Case::encodeFailed, "the movie has no video");
        const AVFrame* source = d->conform(frame);
        av_frame_unref(d->videoFrame.get());
        // A second reference lets the timestamp and picture type be set without changing the
        // caller's frame.
        check(av_frame_ref(d->videoFrame.get(), source), Case::encodeFailed, "frame reference");
        d->videoFrame->pts = d->videoFrames;
        // Clears the type the picture had in its source, which the encoder would otherwise take as
        // a request, for example for a key frame.
        d->videoFrame->pict_type = AV_PICTURE_TYPE_NONE;
        d->encode(d->video, d->videoFrame.get());
        av_frame_unref(d->videoFrame.get());
        ++d->videoFrames;
    });
}

// Wraps RGBA pixels in a frame without copying them and passes it to the other overload. The
// const_cast holds because conform converts RGBA and so only reads it. The size check runs outside
// step, so a bad picture throws but leaves the writer open.
void MovieWriter::appendVideo(const VideoImage& image) {
    if (image.isEmpty() || image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4)
        fail(Case::encodeFailed, "an empty picture");
    auto frame = ff::makeFrame();
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = image.width;
    frame->height = image.height;
    frame->data[0] = const_cast<uint8_t*>(image.pixels.data());
    frame->linesize[0] = image.bytesPerRow();
    appendVideo(frame.get());
}

void MovieWriter::appendAudio(const AudioBuffer& buffer) {
    d->step([&] {
        if (!d->audioSettings)
            fail(Case::encodeFailed, "the movie has no audio");
        // An empty buffer is skipped and does not end the track. A mismatch below, by contrast,
        // closes the writer, as it throws inside the step.
        if (buffer.frameCount() == 0)
            return;
        if (buffer.channelCount() != d->audioSettings->channelCount || buffer.sampleRate != d->audioSettings->sampleRate)
            fail(Case::encodeFailed, "audio of " + std::to_string(buffer.channelCount()) + " channels at " +
                                         std::to_string(buffer.sampleRate) + " Hz does not match the movie's");
        std::vector<const float*> planes;
        for (const auto& channel : buffer.channels)
            planes.push_back(channel.data());
        const int n = static_cast<int>(buffer.frameCount());
        if (av_audio_fifo_write(d->fifo.get(), reinterpret_cast<void**>(const_cast<float**>(planes.data())), n) != n)
            fail(Case::encodeFailed, "queueing audio");
        d->audioFramesIn += n;
        d->encodeAudio(false);
    });
}

// Flushes both encoders, writes the trailer, syncs the file and renames it, in that order. The
// audio rest in the FIFO must be sent before the null frame, after which the encoder takes nothing
// more. The lock is released during the sync, so abandon() need not wait for the disk, and the
// state is checked again afterwards.
void MovieWriter::finish() {
    d->step([&] {
        if (d->videoSettings) {
            d->encode(d->video, nullptr);
        }
        if (d->audioSettings) {
            d->encodeAudio(true);
            d->encode(d->audio, nullptr);
        }
        d->token.throwIfCancelled();
        {
            std::lock_guard lock(d->muxLock);
            if (d->broken) {
                // Broken without a recorded error means the writer was abandoned or cancelled,
                // which is reported as a cancellation.
                if (d->firstError)
                    std::rethrow_exception(d->firstError);
                throw CancellationError();
            }
            // With faststart the muxer rewrites the file here to put the index in front.
            check(av_write_trailer(d->output.get()), Case::writeFailed, "finishing the movie");
            d->output.reset(); // closes the file
        }
        syncFile(d->temporary);
        // A cancel or abandon() either comes before the rename, and the destination keeps what it held, or
        // finds the movie whole there.
        std::lock_guard lock(d->muxLock);
        if (d->broken && d->firstError)
            std::rethrow_exception(d->firstError);
        if (d->broken || d->token.isCancelled())
            throw CancellationError();
        std::error_code error;
        fs::rename(d->temporary, d->destination, error);
        if (error)
            throw Fail(Case::writeFailed, "The movie could not be written: cannot rename it to " +
                                              d->destination.string() + " (" + error.message() + ")",
                       error.value());
        // Set under the same lock as the rename, so abandon() sees either an unfinished movie or a
        // finished one that it leaves alone.
        d->finished = true;
    });
}

// Closes the writer from outside a step, without waiting for encoding in progress; a running
// append finds `broken` at its next packet. The inner scope ends before discard(), which locks the
// same mutex.
void MovieWriter::abandon() {
    {
        std::lock_guard lock(d->muxLock);
        if (d->finished || d->broken)
            return;
        d->broken = true;
    }
    d->discard();
}

int64_t MovieWriter::videoFramesWritten() const { return d->videoFrames; }
// Counts samples accepted into the FIFO, so some of them may still be waiting to be encoded.
int64_t MovieWriter::audioFramesWritten() const { return d->audioFramesIn; }
const fs::path& MovieWriter::temporaryPath() const { return d->temporary; }
const fs::path& MovieWriter::destination() const { return d->destination; }

} // namespace vlm
