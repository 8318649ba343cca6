#include "Platform/Media/AudioMixer.h"

#include "Platform/Media/AudioSampleReader.h"

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {

// The output frame at which time t falls (rounded to the nearest frame).
int64_t frameAt(const MediaTime& t, int rate) {
    return static_cast<int64_t>(std::llround(t.toSeconds() * rate));
}

} // namespace

struct AudioMixer::Impl {
    const MediaComposition& composition;
    const AudioMix mix; // a copy: callers often pass a temporary
    int rate;
    int channels;
    int64_t position = 0;
    int64_t end = 0;

    struct Playing {
        std::unique_ptr<AudioSampleReader> reader;
        int64_t written = 0; // frames of this segment already mixed
    };
    std::map<const CompositionSegment*, Playing> playing;

    Impl(const MediaComposition& c, const AudioMix& m, int r, int ch) : composition(c), mix(m), rate(r), channels(ch) {
        end = frameAt(composition.duration(), rate);
    }

    const AudioMixInputParameters* parameters(int trackId) const {
        for (const auto& p : mix.inputParameters)
            if (p.trackId == trackId)
                return &p;
        return nullptr;
    }

    // `skipFrames` output frames of the segment are not wanted (after a seek): the reader starts past them
    // instead of decoding them.
    Playing& open(const CompositionSegment& segment, int64_t skipFrames) {
        auto it = playing.find(&segment);
        if (it != playing.end())
            return it->second;
        // Varispeed: the source's samples are resampled so that they fill the segment's output length.
        const double speed = segment.sourceRange.duration.toSeconds() / segment.targetRange.duration.toSeconds();
        AudioSampleReader::Options options;
        options.trackIndex = segment.source->trackIndex;
        options.range = segment.sourceRange;
        options.sampleRate = std::max(1, static_cast<int>(std::lround(rate / speed)));
        auto& slot = playing[&segment];
        if (skipFrames > 0) {
            const auto offset = MediaTime::make(static_cast<int64_t>(std::llround(skipFrames * speed)), rate);
            options.range = MediaTimeRange::make(segment.sourceRange.start + offset,
                                                 segment.sourceRange.duration - offset);
            slot.written = skipFrames;
        }
        slot.reader = std::make_unique<AudioSampleReader>(segment.source->path, options);
        return slot;
    }

    void mixSegment(const CompositionTrack& track, const CompositionSegment& segment, AudioBuffer& out,
                    int64_t blockStart, int64_t blockFrames) {
        const int64_t segStart = frameAt(segment.targetRange.start, rate);
        const int64_t segEnd = frameAt(segment.targetRange.end(), rate);
        const int64_t from = std::max(blockStart, segStart);
        const int64_t to = std::min(blockStart + blockFrames, segEnd);
        if (from >= to)
            return;
        Playing& p = open(segment, from - segStart);
        // Keep the segment's own clock: skip what lies before this block if it was never read.
        int64_t skip = (from - segStart) - p.written;
        while (skip > 0) {
            const AudioBuffer dropped = p.reader->read(skip);
            if (dropped.frameCount() == 0)
                break;
            skip -= dropped.frameCount();
            p.written += dropped.frameCount();
        }
        const AudioBuffer in = p.reader->read(to - from);
        p.written += in.frameCount();
        if (in.frameCount() == 0)
            return;
        const AudioMixInputParameters* params = parameters(track.trackId());
        const int64_t n = std::min<int64_t>(in.frameCount(), to - from);
        const int64_t offset = from - blockStart;
        // Volume at the block's ends, linear between: ramps are far longer than a block.
        const float v0 = params ? params->volume.at(MediaTime::make(from, rate)) : 1.0f;
        const float v1 = params ? params->volume.at(MediaTime::make(from + n, rate)) : 1.0f;
        const float step = n > 1 ? (v1 - v0) / static_cast<float>(n) : 0.0f;
        for (int c = 0; c < channels; ++c) {
            const std::vector<float>& src = in.channels[static_cast<size_t>(c) % in.channels.size()];
            float* dst = out.channels[static_cast<size_t>(c)].data() + offset;
            for (int64_t i = 0; i < n; ++i)
                dst[i] += src[static_cast<size_t>(i)] * (v0 + step * static_cast<float>(i));
        }
    }

    AudioBuffer read(int64_t maxFrames) {
        AudioBuffer out;
        out.sampleRate = rate;
        const int64_t frames = std::min(maxFrames, end - position);
        if (frames <= 0)
            return out;
        out.startTime = MediaTime::make(position, rate);
        out.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 0.0f));
        for (const CompositionTrack* track : composition.tracks(MediaType::audio))
            for (const auto& segment : track->segments())
                if (!segment.isEmpty())
                    mixSegment(*track, segment, out, position, frames);
        position += frames;
        // Segments that ended are closed.
        for (auto it = playing.begin(); it != playing.end();) {
            if (frameAt(it->first->targetRange.end(), rate) <= position)
                it = playing.erase(it);
            else
                ++it;
        }
        return out;
    }
};

AudioMixer::AudioMixer(const MediaComposition& composition, const AudioMix& mix, int sampleRate, int channelCount)
    : d(std::make_unique<Impl>(composition, mix, sampleRate, channelCount)) {}

AudioMixer::~AudioMixer() = default;

AudioBuffer AudioMixer::read(int64_t maxFrames) { return d->read(maxFrames); }

void AudioMixer::seek(int64_t frame) {
    d->position = std::clamp<int64_t>(frame, 0, d->end);
    // Opening a reader probes every stream of its file (for a camera clip, decoding video frames), far dearer
    // than decoding a few seconds of sound: a reader a short way behind the new place reads on to it instead.
    const int64_t readOnLimit = static_cast<int64_t>(d->rate) * 2;
    for (auto it = d->playing.begin(); it != d->playing.end();) {
        const int64_t segStart = frameAt(it->first->targetRange.start, d->rate);
        const int64_t segEnd = frameAt(it->first->targetRange.end(), d->rate);
        const int64_t ahead = d->position - segStart - it->second.written;
        if (d->position >= segStart && d->position < segEnd && ahead >= 0 && ahead <= readOnLimit)
            ++it;
        else
            it = d->playing.erase(it);
    }
}

} // namespace vlm
