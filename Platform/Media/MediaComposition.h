// The editing model of a render: tracks of source stretches placed on one output timeline, as the composition
// builder lays a plan out before the compositor and the mixer read it. A track is an ordered list of segments
// that cover [0, end) without gaps; inserting moves later media back, scaling stretches or squeezes a stretch
// (slow motion). Every time is a MediaTime and every edit is exact: a segment split inside a scaled stretch
// maps its cut point by rational arithmetic, so segment boundaries never drift. Plain values, not thread-safe.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaTime.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

namespace vlm {

// One track of one file: what a segment plays.
struct CompositionSource {
    std::filesystem::path path;
    int trackIndex = -1; // stream index, as MediaTrack::index

    friend bool operator==(const CompositionSource&, const CompositionSource&) = default;
};

struct CompositionSegment {
    std::optional<CompositionSource> source; // none: an empty stretch (nothing shown, silence)
    MediaTimeRange sourceRange = MediaTimeRange::invalid(); // on the source track's timeline; invalid when empty
    MediaTimeRange targetRange;                              // on the composition's timeline

    bool isEmpty() const { return !source.has_value(); }
    // Source duration / target duration differs from 1.
    bool isScaled() const { return !isEmpty() && !(sourceRange.duration == targetRange.duration); }
};

// t mapped linearly from `from` onto `to`: to.start + (t - from.start) * to.duration / from.duration. The
// result is exact, at a finer timescale than that of `to` where needed; only where no timescale up to
// kMaxTimescale holds it is it rounded toward negative infinity (the frame shown at a time is the last one
// starting at or before it), and flagged as rounded. A zero-length `from` gives to.start.
MediaTime mapTime(const MediaTime& t, const MediaTimeRange& from, const MediaTimeRange& to);

class CompositionTrack {
public:
    CompositionTrack(int trackId, MediaType type) : m_trackId(trackId), m_type(type) {}

    int trackId() const { return m_trackId; }
    MediaType mediaType() const { return m_type; }
    const std::vector<CompositionSegment>& segments() const { return m_segments; }
    // End of the last segment; zero for an empty track.
    MediaTime end() const;
    MediaTimeRange timeRange() const { return MediaTimeRange::fromTo(MediaTime::zero(), end()); }

    // Puts `sourceRange` of `source` at `at`, moving the media from `at` on back by its duration; a gap
    // between the track's end and `at` becomes an empty segment. Throws std::invalid_argument for a range that
    // is not valid and numeric or a time that is not numeric or negative.
    void insertTimeRange(const MediaTimeRange& sourceRange, const CompositionSource& source, const MediaTime& at);
    // An empty stretch over `range`, moving later media back.
    void insertEmptyTimeRange(const MediaTimeRange& range);
    // Takes the media in `range` out and moves later media forward.
    void removeTimeRange(const MediaTimeRange& range);
    // Retimes the media in `range` to last `duration` (each segment in proportion), moving later media by the
    // difference. The part of `range` past the track's end is ignored.
    void scaleTimeRange(const MediaTimeRange& range, const MediaTime& duration);

    struct Mapping {
        const CompositionSegment* segment = nullptr;
        MediaTime sourceTime = MediaTime::invalid(); // invalid in an empty segment
    };
    // The segment playing at `t` and the source time it shows; none before 0 or from the end on.
    std::optional<Mapping> mappingAt(const MediaTime& t) const;

private:
    // Splits the segment that strictly contains t into two; returns the index of the first segment starting
    // at or after t (segments().size() when none).
    size_t splitAt(const MediaTime& t);
    void shiftFrom(size_t index, const MediaTime& delta);

    int m_trackId;
    MediaType m_type;
    std::vector<CompositionSegment> m_segments;
};

class MediaComposition {
public:
    // A new track with the next track id (1, 2, ...), in creation order. The reference stays valid while the
    // composition lives.
    CompositionTrack& addTrack(MediaType type);
    const std::deque<CompositionTrack>& tracks() const { return m_tracks; }
    std::vector<const CompositionTrack*> tracks(MediaType type) const;
    CompositionTrack* track(int trackId);
    const CompositionTrack* track(int trackId) const;
    // End of the longest track.
    MediaTime duration() const;

private:
    std::deque<CompositionTrack> m_tracks;
};

} // namespace vlm
