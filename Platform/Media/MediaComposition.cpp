/*
 * Edits and queries tracks held as ordered, gap-free lists of segments. Each edit checks its
 * arguments and throws before anything changes, then splitAt puts segment boundaries at the edit
 * points, the segments between them are inserted, erased or resized, and shiftFrom moves the later
 * ones so the list stays contiguous. Lookups are binary searches that rely on that order. mapTime
 * carries times between target and source ranges, for lookups as well as for the cut points of
 * splits and retimings.
 */
#include "Platform/Media/MediaComposition.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace vlm {

namespace {

using i128 = __int128;

i128 abs128(i128 v) { return v < 0 ? -v : v; }

// Euclid's algorithm on magnitudes, so the result is never negative. gcd128(0, b) gives |b|, which
// reduces a zero offset in mapTime to 0/1.
i128 gcd128(i128 a, i128 b) {
    a = abs128(a), b = abs128(b);
    while (b != 0) {
        const i128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// isValid() also refuses a negative duration, so code behind this check can take durations as zero
// or more.
bool numericRange(const MediaTimeRange& r) {
    return r.start.isNumeric() && r.duration.isNumeric() && r.isValid();
}

// Stricter than numericRange: the composition's timeline begins at zero. A source range is checked
// by numericRange alone and may start earlier.
void requireRange(const MediaTimeRange& r, const char* what) {
    if (!numericRange(r) || r.start < MediaTime::zero())
        throw std::invalid_argument(std::string("composition: ") + what + " is not a usable time range: " +
                                    r.debugString());
}

void requireTime(const MediaTime& t, const char* what) {
    if (!t.isNumeric() || t < MediaTime::zero())
        throw std::invalid_argument(std::string("composition: ") + what + " is not a usable time: " + t.debugString());
}

} // namespace

MediaTime mapTime(const MediaTime& t, const MediaTimeRange& from, const MediaTimeRange& to) {
    if (!t.isNumeric() || !numericRange(from) || !numericRange(to))
        return MediaTime::invalid();
    // A zero-length `from` would make the denominator below zero.
    if (from.duration == MediaTime::zero())
        return to.start;
    const MediaTime x = t - from.start;
    // The subtraction can leave the numeric times, for example when the two epochs do not match.
    if (!x.isNumeric())
        return MediaTime::invalid();
    // offset = x * to.duration / from.duration, as num / den seconds.
    i128 num = static_cast<i128>(x.value) * to.duration.value * from.duration.timescale;
    i128 den = static_cast<i128>(x.timescale) * to.duration.timescale * from.duration.value;
    if (den < 0)
        num = -num, den = -den;
    // Lowest terms matter below: an unreduced den would ask for a finer timescale than the result
    // needs and could force a needless rounding.
    const i128 g = gcd128(num, den);
    if (g > 1)
        num /= g, den /= g;
    int64_t timescale = std::lcm(static_cast<int64_t>(to.start.timescale), static_cast<int64_t>(to.duration.timescale));
    if (timescale > MediaTime::kMaxTimescale)
        timescale = to.duration.timescale;
    // Exact where a timescale up to the largest one can hold the result; rounded down only beyond that.
    if (num % den != 0) {
        // The least common multiple of timescale and den. Mapping 1/30 from [0, 2/30) onto [0,
        // 1/30) gives num/den = 1/60; timescale 30 cannot hold it, 30 / 30 * 60 = 60 can, and the
        // offset becomes 1/60.
        const i128 finer = static_cast<i128>(timescale) / gcd128(timescale, den) * den;
        if (finer <= MediaTime::kMaxTimescale)
            timescale = static_cast<int64_t>(finer);
    }
    const i128 scaled = num * timescale;
    i128 q = scaled / den;
    const bool inexact = scaled % den != 0;
    // Integer division truncates toward zero, so a negative quotient with a remainder needs one
    // step down: -7 / 2 gives -3 and becomes -4. Negative offsets arise when t lies before
    // from.start.
    if (inexact && scaled < 0)
        q -= 1;
    if (q > std::numeric_limits<int64_t>::max() || q < std::numeric_limits<int64_t>::min())
        return MediaTime::invalid();
    MediaTime offset = MediaTime::make(static_cast<int64_t>(q), static_cast<int32_t>(timescale));
    if (inexact)
        offset.flags |= MediaTime::HasBeenRounded;
    // The addition carries the rounded flag of either operand into the sum.
    return to.start + offset;
}

MediaTime CompositionTrack::end() const {
    return m_segments.empty() ? MediaTime::zero() : m_segments.back().targetRange.end();
}

size_t CompositionTrack::splitAt(const MediaTime& t) {
    // Segments are ordered and contiguous: the first whose end lies after t holds it.
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), t,
                               [](const MediaTime& time, const CompositionSegment& s) { return time < s.targetRange.end(); });
    if (it == m_segments.end())
        return m_segments.size();
    const size_t index = static_cast<size_t>(it - m_segments.begin());
    // t is already a boundary. The search picks the segment starting at t, not the one ending
    // there, so its index is the answer and no zero-length piece is made.
    if (!(it->targetRange.start < t))
        return index;
    CompositionSegment first = *it;
    CompositionSegment second = *it;
    first.targetRange = MediaTimeRange::fromTo(it->targetRange.start, t);
    second.targetRange = MediaTimeRange::fromTo(t, it->targetRange.end());
    if (!it->isEmpty()) {
        // Both halves share this one cut, so no source time is lost or played twice. A source of
        // [0, 2) s shown over [0, 4) s and split at 1 s is cut at 0.5 s.
        const MediaTime cut = mapTime(t, it->targetRange, it->sourceRange);
        first.sourceRange = MediaTimeRange::fromTo(it->sourceRange.start, cut);
        second.sourceRange = MediaTimeRange::fromTo(cut, it->sourceRange.end());
    }
    *it = std::move(first);
    // The insertion may reallocate: `it` and any Mapping::segment pointer taken earlier must not
    // be used afterwards.
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(second));
    return index + 1;
}

// Moves starts only; durations and source ranges stay. The caller must open or close a gap of
// exactly `delta` at `index`, or the track is no longer contiguous.
void CompositionTrack::shiftFrom(size_t index, const MediaTime& delta) {
    if (delta == MediaTime::zero())
        return;
    for (size_t i = index; i < m_segments.size(); ++i)
        m_segments[i].targetRange.start = m_segments[i].targetRange.start + delta;
}

void CompositionTrack::insertTimeRange(const MediaTimeRange& sourceRange, const CompositionSource& source,
                                       const MediaTime& at) {
    if (!numericRange(sourceRange))
        throw std::invalid_argument("composition: the source range is not a usable time range: " +
                                    sourceRange.debugString());
    requireTime(at, "the insertion time");
    // Leaving before the padding below means that inserting nothing past the end does not lengthen
    // the track.
    if (sourceRange.duration == MediaTime::zero())
        return;
    const MediaTime trackEnd = end();
    if (trackEnd < at)
        m_segments.push_back({std::nullopt, MediaTimeRange::invalid(), MediaTimeRange::fromTo(trackEnd, at)});
    // Inserting 3 s at 4 s into a single segment [0, 10) splits it at 4, moves the second half to
    // [7, 13) and puts the new segment at [4, 7).
    const size_t index = splitAt(at);
    shiftFrom(index, sourceRange.duration);
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(index),
                      CompositionSegment{source, sourceRange, MediaTimeRange::make(at, sourceRange.duration)});
}

void CompositionTrack::insertEmptyTimeRange(const MediaTimeRange& range) {
    requireRange(range, "the empty range");
    if (range.duration == MediaTime::zero())
        return;
    const MediaTime trackEnd = end();
    if (trackEnd < range.start)
        m_segments.push_back({std::nullopt, MediaTimeRange::invalid(), MediaTimeRange::fromTo(trackEnd, range.start)});
    const size_t index = splitAt(range.start);
    shiftFrom(index, range.duration);
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(index),
                      CompositionSegment{std::nullopt, MediaTimeRange::invalid(), range});
}

void CompositionTrack::removeTimeRange(const MediaTimeRange& range) {
    requireRange(range, "the removed range");
    // Clamped so that later media moves by what was really taken out, not by the part of the range
    // past the end.
    const MediaTime stop = min(range.end(), end());
    if (!(range.start < stop))
        return;
    // The start is split first: a split there adds a segment and would make an index found earlier
    // for `stop` stale by one.
    const size_t first = splitAt(range.start);
    const size_t last = splitAt(stop);
    m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(first),
                     m_segments.begin() + static_cast<std::ptrdiff_t>(last));
    shiftFrom(first, MediaTime::zero() - (stop - range.start));
}

void CompositionTrack::scaleTimeRange(const MediaTimeRange& range, const MediaTime& duration) {
    requireRange(range, "the scaled range");
    requireTime(duration, "the new duration");
    if (range.duration == MediaTime::zero())
        return;
    const MediaTimeRange scaled = MediaTimeRange::make(range.start, duration);
    const MediaTime stop = min(range.end(), end());
    if (!(range.start < stop))
        return;
    const size_t first = splitAt(range.start);
    const size_t last = splitAt(stop);
    // Boundaries are mapped once, so neighbours share them exactly.
    std::vector<MediaTime> bounds;
    for (size_t i = first; i < last; ++i)
        bounds.push_back(mapTime(m_segments[i].targetRange.start, range, scaled));
    // The ratio comes from the whole range even when the track ends inside it. Scaling [2, 6) to 8
    // s on a 5 s track maps the stop at 5 to 2 + 3 * 2 = 8.
    const MediaTime scaledStop = stop == range.end() ? scaled.end() : mapTime(stop, range, scaled);
    bounds.push_back(scaledStop);
    for (size_t i = first; i < last; ++i)
        m_segments[i].targetRange = MediaTimeRange::fromTo(bounds[i - first], bounds[i - first + 1]);
    // Must come before the erase below, which makes `last` stale.
    shiftFrom(last, (scaledStop - range.start) - (stop - range.start));
    // A stretch squeezed below one unit of its timescale disappears.
    auto zeroLength = [](const CompositionSegment& s) { return !(MediaTime::zero() < s.targetRange.duration); };
    // Dropping zero-length segments leaves no gap. Scaling to a duration of zero thus removes the
    // whole stretch.
    m_segments.erase(std::remove_if(m_segments.begin() + static_cast<std::ptrdiff_t>(first),
                                    m_segments.begin() + static_cast<std::ptrdiff_t>(last), zeroLength),
                     m_segments.begin() + static_cast<std::ptrdiff_t>(last));
}

std::optional<CompositionTrack::Mapping> CompositionTrack::mappingAt(const MediaTime& t) const {
    if (!t.isNumeric() || t < MediaTime::zero())
        return std::nullopt;
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), t,
                               [](const MediaTime& time, const CompositionSegment& s) { return time < s.targetRange.end(); });
    if (it == m_segments.end() || t < it->targetRange.start)
        return std::nullopt;
    Mapping mapping;
    // Points into m_segments, so it holds only until the track is next edited.
    mapping.segment = &*it;
    if (!it->isEmpty())
        mapping.sourceTime = mapTime(t, it->targetRange, it->sourceRange);
    return mapping;
}

CompositionTrack& MediaComposition::addTrack(MediaType type) {
    // Ids stay unique because tracks are only ever added. The deque keeps references to earlier
    // tracks valid as it grows at the back.
    return m_tracks.emplace_back(static_cast<int>(m_tracks.size()) + 1, type);
}

std::vector<const CompositionTrack*> MediaComposition::tracks(MediaType type) const {
    std::vector<const CompositionTrack*> out;
    for (const auto& t : m_tracks)
        if (t.mediaType() == type)
            out.push_back(&t);
    return out;
}

CompositionTrack* MediaComposition::track(int trackId) {
    for (auto& t : m_tracks)
        if (t.trackId() == trackId)
            return &t;
    return nullptr;
}

const CompositionTrack* MediaComposition::track(int trackId) const {
    // The cast lets both overloads share one search; the non-const one changes nothing.
    return const_cast<MediaComposition*>(this)->track(trackId);
}

MediaTime MediaComposition::duration() const {
    MediaTime longest = MediaTime::zero();
    for (const auto& t : m_tracks)
        longest = max(longest, t.end());
    return longest;
}

} // namespace vlm
