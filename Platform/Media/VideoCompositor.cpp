#include "Platform/Media/VideoCompositor.h"

#include "Platform/Media/ColourConversion.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/FinishedFrames.h"
#include "Platform/Media/VideoFrameReader.h"
#include "Platform/Media/VideoOverlay.h"

#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vlm {

namespace {

bool isPlainYuv(const AVFrame* frame) {
    return frame->format == AV_PIX_FMT_YUV420P && !media::isFullRange(frame) &&
           (frame->colorspace == AVCOL_SPC_BT709 ||
            (frame->colorspace == AVCOL_SPC_UNSPECIFIED && frame->height >= 720));
}

cv::Mat plane(const AVFrame* frame, int index) {
    const int w = index == 0 ? frame->width : (frame->width + 1) / 2;
    const int h = index == 0 ? frame->height : (frame->height + 1) / 2;
    return cv::Mat(h, w, CV_8UC1, frame->data[index], static_cast<size_t>(frame->linesize[index]));
}

} // namespace

struct VideoCompositor::Gathered {
    struct Layer {
        ff::Frame frame;
        AffineTransform transform;
        float opacity;
    };
    MediaTime time;
    std::vector<Layer> layers; // top first, as the instruction lists them
    std::string pictureKey;    // see VideoCompositor::pictureKey
};

namespace {

// The part of the source that lands on the output frame when the layer only scales (by positive factors)
// and moves its picture and the picture covers the whole frame; none otherwise. Crop edges are whole, even
// source pixels: the picture may sit up to a source pixel off, under one output pixel when scaling down.
struct Crop {
    int left = 0, top = 0, right = 0, bottom = 0;
};
std::optional<Crop> fillCrop(const AVFrame* frame, const AffineTransform& t, int width, int height) {
    if (!t.isScaleAndTranslate() || !(t.a > 0) || !(t.d > 0))
        return std::nullopt;
    const int w = frame->width, h = frame->height;
    if (t.tx > 0.5 || t.ty > 0.5 || t.tx + t.a * w < width - 0.5 || t.ty + t.d * h < height - 0.5)
        return std::nullopt;
    auto even = [](double v, int limit) { return std::clamp(static_cast<int>(std::lround(v / 2)) * 2, 0, limit); };
    Crop crop;
    crop.left = even(-t.tx / t.a, w - 2);
    crop.top = even(-t.ty / t.d, h - 2);
    crop.right = w - std::max(crop.left + 2, even((width - t.tx) / t.a, w));
    crop.bottom = h - std::max(crop.top + 2, even((height - t.ty) / t.d, h));
    return crop;
}

// Scales the cropped source onto the whole of `target` with libswscale, sliced over the CPUs (converting
// its colours to BT.709 limited 4:2:0 on the way).
struct FillScaler {
    struct Key {
        int width, height, format, colorspace, range;
        friend bool operator==(const Key&, const Key&) = default;
    };
    Key key{};
    ff::ScaleContext context;
    ff::Frame view = ff::makeFrame();

    void scale(const AVFrame* source, const Crop& crop, AVFrame* target, int threads) {
        av_frame_unref(view.get());
        if (av_frame_ref(view.get(), source) < 0)
            throw std::bad_alloc();
        view->crop_left = static_cast<size_t>(crop.left);
        view->crop_top = static_cast<size_t>(crop.top);
        view->crop_right = static_cast<size_t>(crop.right);
        view->crop_bottom = static_cast<size_t>(crop.bottom);
        if (av_frame_apply_cropping(view.get(), AV_FRAME_CROP_UNALIGNED) < 0)
            throw std::runtime_error("compositor: cannot crop the source");
        const Key wanted{view->width, view->height, view->format, view->colorspace, view->color_range};
        if (!context || !(key == wanted)) {
            context = media::makeScaler(view.get(), target->width, target->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                        threads);
            if (!context)
                throw std::runtime_error("compositor: no conversion from the source's pixel format");
            key = wanted;
        }
        if (sws_scale_frame(context.get(), target, view.get()) < 0)
            throw std::runtime_error("compositor: scaling failed");
        av_frame_unref(view.get());
    }
};

struct Counters {
    std::atomic<int64_t> passedThrough = 0, scaled = 0, blended = 0, black = 0, overlaid = 0;
};

} // namespace

// What drawing needs of its own: scalers, conversion buffers, output frames and the overlay's prepared pictures.
class VideoCompositor::Composer {
public:
    Composer(int width, int height, std::shared_ptr<const OverlayLayer> overlayRoot, int scaleThreads, Counters& counters)
        : width(width), height(height), scaleThreads(scaleThreads), counters(counters) {
        if (overlayRoot)
            overlay = std::make_unique<OverlayDrawer>(std::move(overlayRoot));
    }

    // The composed frame with the overlay on top.
    const AVFrame* compose(const Gathered& frame) {
        const AVFrame* composed = composeLayers(frame);
        overlaidLast = false;
        const double t = frame.time.toSeconds();
        if (!overlay || !overlay->drawsAt(t, width, height))
            return composed;
        AVFrame* target = out.get();
        if (composed != out.get()) {
            // A frame handed on as decoded is copied first.
            target = media::writableOutputFrame(overlaid, buffers, width, height);
            if (av_frame_copy(target, composed) < 0)
                throw std::runtime_error("compositor: cannot copy the frame under the overlay");
        }
        overlay->draw(target, t);
        ++counters.overlaid;
        overlaidLast = true;
        return target;
    }

    bool overlaidLast = false;

private:
    int width, height;
    int scaleThreads;
    Counters& counters;
    std::unique_ptr<OverlayDrawer> overlay;
    ff::Frame out = ff::makeFrame();
    ff::Frame overlaid = ff::makeFrame();
    // Composed frames may wait in an export's read-ahead queue while the next ones are drawn.
    media::PictureBuffers buffers;
    ff::Frame normalised[4];
    ff::ScaleContext normalisers[4];
    FillScaler fillScalers[4];
    ff::Frame layerFrames[4];

    AVFrame* writableOut() { return media::writableOutputFrame(out, buffers, width, height); }

    // The frame in BT.709 limited 8-bit 4:2:0 at its own size (10-bit, full-range or BT.601/2020 sources are
    // converted; BT.2020 primaries and HLG/PQ transfer are not tone-mapped, only re-matrixed).
    const AVFrame* normalise(const AVFrame* frame, int slot) {
        if (isPlainYuv(frame))
            return frame;
        auto& target = normalised[slot];
        auto& scaler = normalisers[slot];
        if (!target || target->width != frame->width || target->height != frame->height) {
            target = ff::makeFrame();
            target->format = AV_PIX_FMT_YUV420P;
            target->width = frame->width;
            target->height = frame->height;
            if (av_frame_get_buffer(target.get(), 0) < 0)
                throw std::bad_alloc();
            scaler.reset();
        }
        if (!scaler) {
            scaler.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                        frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr,
                                        nullptr));
            if (!scaler)
                throw std::runtime_error("compositor: no conversion from the source's pixel format");
            media::setColourConversion(scaler.get(), frame);
        }
        if (av_frame_make_writable(target.get()) < 0)
            throw std::bad_alloc();
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, target->data, target->linesize);
        target->colorspace = AVCOL_SPC_BT709;
        target->color_range = AVCOL_RANGE_MPEG;
        return target.get();
    }

    const AVFrame* blend(const std::vector<Gathered::Layer>& layers) {
        AVFrame* target = writableOut();
        media::fillBlack(target);
        cv::Mat planes[3] = {plane(target, 0), plane(target, 1), plane(target, 2)};
        int slot = 0;
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            const int here = slot++ % 4;
            if (const auto crop = fillCrop(it->frame.get(), it->transform, width, height)) {
                // Scaled to fill: libswscale draws the layer at the output's size, then it is laid on.
                AVFrame* scaled = it->opacity >= 1 ? target : media::writableOutputFrame(layerFrames[here], buffers, width, height);
                fillScalers[here].scale(it->frame.get(), *crop, scaled, scaleThreads);
                if (it->opacity < 1)
                    for (int p = 0; p < 3; ++p)
                        cv::addWeighted(planes[p], 1.0 - it->opacity, plane(scaled, p), it->opacity, 0.0, planes[p]);
                continue;
            }
            const AVFrame* source = normalise(it->frame.get(), here);
            const AffineTransform& t = it->transform;
            const bool same = t.isIdentity() && source->width == width && source->height == height;
            for (int p = 0; p < 3; ++p) {
                const cv::Mat from = plane(source, p);
                cv::Mat& to = planes[p];
                cv::Mat layer;
                if (same) {
                    layer = from;
                } else {
                    // Chroma planes are half size: the same transform with its translation halved.
                    const double k = p == 0 ? 1.0 : 0.5;
                    const cv::Mat m = (cv::Mat_<double>(2, 3) << t.a, t.c, t.tx * k, t.b, t.d, t.ty * k);
                    layer = it->opacity >= 1 ? to : to.clone();
                    cv::warpAffine(from, layer, m, to.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
                }
                if (it->opacity >= 1) {
                    if (layer.data != to.data)
                        layer.copyTo(to);
                } else {
                    cv::addWeighted(to, 1.0 - it->opacity, layer, it->opacity, 0.0, to);
                }
            }
        }
        ++counters.blended;
        return target;
    }

    const AVFrame* composeLayers(const Gathered& frame) {
        const auto& layers = frame.layers;
        if (layers.empty()) {
            AVFrame* target = writableOut();
            media::fillBlack(target);
            ++counters.black;
            return target;
        }
        if (layers.size() == 1 && layers[0].opacity >= 1) {
            const AVFrame* source = layers[0].frame.get();
            if (const auto crop = fillCrop(source, layers[0].transform, width, height)) {
                const bool whole = crop->left == 0 && crop->top == 0 && crop->right == 0 && crop->bottom == 0;
                if (whole && source->width == width && source->height == height && isPlainYuv(source)) {
                    ++counters.passedThrough;
                    return source;
                }
                AVFrame* target = writableOut();
                fillScalers[0].scale(source, *crop, target, scaleThreads);
                ++counters.scaled;
                return target;
            }
        }
        return blend(layers);
    }
};

struct VideoCompositor::Impl {
    const MediaComposition& composition;
    const VideoComposition& video;
    int width, height;
    // A few readers per source, each following one run of its frames. Cuts of one clip on the two tracks
    // (a crossfade between them, every frame) each keep a reader of their own: one shared reader would seek
    // back for every frame and decode a key frame's run of frames each time. Steps that follow on in the source
    // across the tracks go on with the reader that stands where they begin.
    struct PooledReader {
        std::pair<std::string, int> source;
        std::unique_ptr<VideoFrameReader> reader;
        int64_t usedAt = -1; // the frame that used it last
    };
    static constexpr std::size_t poolSize = 4; // each holds a decoder's frames
    std::vector<PooledReader> pool;
    int64_t frameNumber = 0;
    VideoFrameReader::Skip skip = VideoFrameReader::Skip::none;
    // What the last two frames drew from: each layer's source, source frame, placement and opacity.
    struct Drawn {
        const CompositionSource* source;
        MediaTime frameTime;
        AffineTransform transform;
        float opacity;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };
    std::vector<Drawn> drawn, drawnBefore;
    bool repeated = false;
    bool overlaidBefore = false;
    Stats retired; // decodes and seeks of readers let go
    Counters counters;
    // frame(): the composer of the compositor's own thread and the frame it drew last.
    std::shared_ptr<Composer> own;
    std::shared_ptr<Gathered> last;

    Impl(const MediaComposition& c, const VideoComposition& v)
        : composition(c), video(v), width(static_cast<int>(v.renderSize.width)),
          height(static_cast<int>(v.renderSize.height)) {
        if (width <= 0 || height <= 0 || width % 2 || height % 2)
            throw std::invalid_argument("compositor: the render size must be positive and even");
    }

    // The source times each source shows, where the frames to come are known (planFrames).
    std::map<std::pair<std::string, int>, std::vector<MediaTime>> shownTimes;
    // Shared decodes by source, joined when the frames are planned; written only on the compositor's thread,
    // under the lock, which leaveShared takes from others.
    SharedVideoDecodes* sharedDecodes = SharedVideoDecodes::processWide();
    std::mutex sharedLock;
    std::shared_ptr<SharedVideoDecodes::Taker> taker = SharedVideoDecodes::newTaker();
    // Finished frames are looked up by what they are drawn from, while the render service keeps them.
    bool keysPictures = FinishedFrames::processWide() != nullptr;
    std::map<const CompositionSource*, std::string> identities; // the compositor's thread only
    std::map<std::pair<std::string, int>, std::shared_ptr<SharedVideoDecodes::Participant>> participants;
    std::atomic<int64_t> sharedTaken = 0;

    void leaveShared() {
        std::lock_guard guard(sharedLock);
        for (auto& [source, participant] : participants)
            participant->leave();
    }

    void joinShared() {
        std::lock_guard guard(sharedLock);
        for (auto& [source, participant] : participants)
            participant->leave();
        participants.clear();
        if (!sharedDecodes || skip != VideoFrameReader::Skip::none)
            return;
        for (const auto& [source, times] : shownTimes) {
            try {
                participants[source] = sharedDecodes->join(source.first, source.second, times, taker);
            } catch (const MediaError&) {
                // Its own reader reports it.
            }
        }
    }

    SharedVideoDecodes::Participant* participant(const std::pair<std::string, int>& source) const {
        const auto it = participants.find(source);
        return it == participants.end() ? nullptr : it->second.get();
    }

    void planFrames(const std::vector<MediaTime>& times) {
        shownTimes.clear();
        for (const MediaTime& time : times) {
            const VideoCompositionInstruction* instruction = video.instructionAt(time);
            if (!instruction)
                continue;
            // Every visible layer, also one under a covering layer: a time too many only decodes a frame more.
            for (const auto& layer : instruction->layers) {
                if (!(layer.opacityAt(time) > 0))
                    continue;
                const CompositionTrack* track = composition.track(layer.trackId());
                const auto mapping = track ? track->mappingAt(time) : std::nullopt;
                if (!mapping || mapping->segment->isEmpty())
                    continue;
                const CompositionSource& source = *mapping->segment->source;
                shownTimes[{source.path.string(), source.trackIndex}].push_back(mapping->sourceTime);
            }
        }
        for (auto& slot : pool)
            slot.reader->setShownTimes(shownFor(slot.source));
        joinShared();
    }

    const std::vector<MediaTime>& shownFor(const std::pair<std::string, int>& source) const {
        static const std::vector<MediaTime> none;
        const auto it = shownTimes.find(source);
        return it == shownTimes.end() ? none : it->second;
    }

    // A reader of `source` for `time` that no other layer of this frame uses (its frame stays valid): one that
    // reads on to it if any, else the least recently used, else a new one in place of the pool's least used.
    VideoFrameReader& reader(const CompositionSource& source, const MediaTime& time) {
        const std::pair<std::string, int> wanted{source.path.string(), source.trackIndex};
        PooledReader* best = nullptr;
        PooledReader* leastUsed = nullptr;
        for (auto& slot : pool) {
            if (slot.source != wanted || slot.usedAt == frameNumber)
                continue;
            if (slot.reader->readsOnTo(time) && (!best || best->reader->frameTime() < slot.reader->frameTime()))
                best = &slot;
            if (!leastUsed || slot.usedAt < leastUsed->usedAt)
                leastUsed = &slot;
        }
        if (!best)
            best = leastUsed;
        if (!best) {
            auto reader = std::make_unique<VideoFrameReader>(source.path, source.trackIndex);
            reader->setSkip(skip);
            reader->setShownTimes(shownFor(wanted));
            // Not one this frame's layers use: their frames must stay valid.
            auto idle = std::min_element(pool.begin(), pool.end(), [this](const auto& x, const auto& y) {
                return std::pair(x.usedAt == frameNumber, x.usedAt) < std::pair(y.usedAt == frameNumber, y.usedAt);
            });
            if (pool.size() < poolSize || idle == pool.end() || idle->usedAt == frameNumber) {
                best = &pool.emplace_back();
            } else {
                best = &*idle;
                retired.decoded += best->reader->decodedFrames();
                retired.seeks += best->reader->seeks();
            }
            *best = {wanted, std::move(reader), -1};
        }
        best->usedAt = frameNumber;
        return *best->reader;
    }

    // The source file as it is on disk (device, inode, size, modification time) and its track; none when it cannot
    // be looked at.
    const std::string& identity(const CompositionSource& source) {
        auto [it, added] = identities.try_emplace(&source);
        struct stat info {};
        if (added && ::stat(source.path.c_str(), &info) == 0)
            it->second = fmt::format("{}:{}:{}:{}.{}#{}", info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                                     info.st_mtim.tv_nsec, source.trackIndex);
        return it->second;
    }

    // One opaque layer over the whole frame, with nothing of the overlay on it: the picture is its source frame
    // in its place, at the output's size.
    std::string pictureKey(const CompositionSource& source, const MediaTime& frameTime, const AffineTransform& t,
                           const MediaTime& time) {
        if (video.overlay && !flattenOverlay(*video.overlay, time.toSeconds(), height).empty())
            return {};
        const std::string& file = identity(source);
        if (file.empty())
            return {};
        return fmt::format("{}@{}/{} {:a} {:a} {:a} {:a} {:a} {:a} {}x{}", file, frameTime.value, frameTime.timescale,
                           t.a, t.b, t.c, t.d, t.tx, t.ty, width, height);
    }

    bool covers(const AVFrame* frame, const AffineTransform& transform) const {
        return fillCrop(frame, transform, width, height).has_value();
    }

    std::shared_ptr<Gathered> gather(const MediaTime& time) {
        ++frameNumber;
        std::swap(drawn, drawnBefore);
        drawn.clear();
        auto gathered = std::make_shared<Gathered>();
        gathered->time = time;
        const VideoCompositionInstruction* instruction = video.instructionAt(time);
        if (!instruction)
            return gathered;
        for (const auto& layer : instruction->layers) {
            const float opacity = std::min(1.0f, layer.opacityAt(time));
            if (!(opacity > 0))
                continue;
            const CompositionTrack* track = composition.track(layer.trackId());
            const auto mapping = track ? track->mappingAt(time) : std::nullopt;
            if (!mapping || mapping->segment->isEmpty())
                continue;
            const CompositionSource& from = *mapping->segment->source;
            ff::Frame frame = ff::makeFrame();
            MediaTime frameTime;
            auto* shared = participants.empty() ? nullptr : participant({from.path.string(), from.trackIndex});
            if (shared && shared->take(mapping->sourceTime, frame.get(), frameTime)) {
                ++sharedTaken;
            } else {
                VideoFrameReader& source = reader(from, mapping->sourceTime);
                const int64_t decodedBefore = source.decodedFrames();
                if (av_frame_ref(frame.get(), source.frameAt(mapping->sourceTime)) < 0)
                    throw std::bad_alloc();
                frameTime = source.frameTime();
                if (shared)
                    shared->readAlone(frameTime, source.decodedFrames() - decodedBefore);
            }
            const AffineTransform transform = layer.transformAt(time);
            drawn.push_back({&from, frameTime, transform, opacity});
            const bool covering = opacity >= 1 && covers(frame.get(), transform);
            gathered->layers.push_back({std::move(frame), transform, opacity});
            if (covering) {
                if (keysPictures && gathered->layers.size() == 1)
                    gathered->pictureKey = pictureKey(from, frameTime, transform, time);
                break; // nothing below shows through
            }
        }
        return gathered;
    }
};

VideoCompositor::VideoCompositor(const MediaComposition& composition, const VideoComposition& videoComposition)
    : d(std::make_unique<Impl>(composition, videoComposition)) {}

VideoCompositor::~VideoCompositor() = default;

const AVFrame* VideoCompositor::frame(int64_t, const MediaTime& time) {
    if (!d->own)
        d->own = makeComposer(0);
    d->last = gather(time);
    const AVFrame* shown = compose(*d->own, *d->last);
    const bool overlaid = d->own->overlaidLast;
    d->repeated = d->frameNumber > 1 && d->drawn == d->drawnBefore && !overlaid && !d->overlaidBefore;
    d->overlaidBefore = overlaid;
    return shown;
}

void VideoCompositor::planFrames(const std::vector<MediaTime>& times) { d->planFrames(times); }

std::shared_ptr<VideoCompositor::Gathered> VideoCompositor::gather(const MediaTime& time) { return d->gather(time); }

std::shared_ptr<VideoCompositor::Composer> VideoCompositor::makeComposer(int scaleThreads) const {
    return std::make_shared<Composer>(d->width, d->height, d->video.overlay, scaleThreads, d->counters);
}

const AVFrame* VideoCompositor::compose(Composer& composer, const Gathered& frame) { return composer.compose(frame); }

const std::string& VideoCompositor::pictureKey(const Gathered& frame) { return frame.pictureKey; }

void VideoCompositor::leaveShared() { d->leaveShared(); }

void VideoCompositor::setSkip(VideoFrameReader::Skip skip) {
    if (skip != VideoFrameReader::Skip::none)
        d->leaveShared();
    d->skip = skip;
    for (auto& slot : d->pool)
        slot.reader->setSkip(skip);
}

void VideoCompositor::setSharedTaker(std::shared_ptr<SharedVideoDecodes::Taker> taker) {
    std::lock_guard guard(d->sharedLock);
    d->taker = std::move(taker);
}

bool VideoCompositor::repeatedLast() const { return d->repeated; }

VideoCompositor::Stats VideoCompositor::stats() const {
    Stats stats;
    stats.passedThrough = d->counters.passedThrough;
    stats.scaled = d->counters.scaled;
    stats.blended = d->counters.blended;
    stats.black = d->counters.black;
    stats.overlaid = d->counters.overlaid;
    stats.decoded = d->retired.decoded;
    stats.seeks = d->retired.seeks;
    stats.shared = d->sharedTaken;
    for (const auto& slot : d->pool) {
        stats.decoded += slot.reader->decodedFrames();
        stats.seeks += slot.reader->seeks();
    }
    return stats;
}

} // namespace vlm
