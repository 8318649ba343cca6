// What the system knows of a camera file before decoding it: its tracks (video, audio, timecode, data such as
// GoPro's "gpmd"), duration, picture size before rotation, display matrix, frame rate, creation date and the
// maker's metadata. The import, clip, camera-information and telemetry code read files through this probe.
// `load` blocks on file I/O: call it off the main thread. A loaded asset is a plain value, safe to copy.
#pragma once

#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "TYHelpers/Geometry.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct AVFormatContext;

namespace vlm {

enum class MediaType { video, audio, timecode, data, subtitle, other };

// The track's display matrix as Core Graphics reads it: a point (x, y) of the stored picture is shown at
// (a x + c y + tx, b x + d y + ty).
struct DisplayMatrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static DisplayMatrix identity() { return {}; }
    // The matrix that shows a picture of the given stored size turned clockwise by 0, 90, 180 or 270 degrees.
    static DisplayMatrix rotation(int clockwiseDegrees, CGSize storedSize);
    friend bool operator==(const DisplayMatrix&, const DisplayMatrix&) = default;
};

// How a picture is turned for display, named as the render model names it.
enum class MediaOrientation { up, down, left, right };

// Exact comparison of a, b, c and d (the translation is not looked at): (0,1,-1,0) right, (0,-1,1,0) left,
// (1,0,0,1) up, (-1,0,0,-1) down; any other matrix gives none.
std::optional<MediaOrientation> orientationOf(const DisplayMatrix& matrix);
// Clockwise turn in degrees that the orientation shows: up 0, right 90, down 180, left 270.
int clockwiseDegrees(MediaOrientation orientation);

struct MediaTrack {
    int index = -1;        // position among the file's streams, what the readers take
    int trackId = 0;       // the container's own track id
    MediaType type = MediaType::other;
    std::string codecTag;  // the sample entry's four characters ("avc1", "hvc1", "mp4a", "tmcd", "gpmd")
    std::string codecName; // FFmpeg's codec name ("h264", "hevc", "aac"); empty for raw data tracks
    std::string handlerName;
    std::string language;
    MediaTimeRange timeRange = MediaTimeRange::invalid(); // on the asset's timeline
    int64_t sampleCount = 0; // samples in the container's table; 0 when it gives none

    // Video only.
    std::optional<CGSize> naturalSize; // stored size, before the display matrix
    DisplayMatrix preferredTransform;
    std::optional<double> nominalFrameRate;
    int bitDepth = 0;         // luma bits per sample
    std::string pixelFormat;  // FFmpeg's name, e.g. "yuv420p10le"

    // Audio only.
    int sampleRate = 0;
    int channelCount = 0;
};

// One sample of a data track, as stored.
struct MediaSample {
    MediaTime time;     // presentation time on the asset's timeline
    MediaTime duration; // invalid when the container gives none
    std::vector<uint8_t> bytes;
};

class MediaAsset {
public:
    using Fail = MediaError;

    // Opens and probes the file. Throws Fail: fileNotFound, cannotOpen (not media), damaged (truncated or
    // broken container). An Insta360 camera's trailer after the last box is no sign of a cut: such a file loads.
    static MediaAsset load(const std::filesystem::path& path);
    // The same, but a file whose samples run past its end is loaded (isCutShort() true) instead of refused:
    // the integrity scan reads such a file up to the break.
    static MediaAsset loadAllowingCutShort(const std::filesystem::path& path);
    // The same, giving up (Fail cannotOpen) once `bytes` have been read without finding the file's tracks: a quick
    // look at a file whose size nothing bounds.
    static MediaAsset loadReadingAtMost(const std::filesystem::path& path, std::int64_t bytes);
    // The same from the file already opened and probed by the caller (a reader that keeps that input), so the
    // file's streams are not probed twice; `allowCutShort` as loadAllowingCutShort.
    static MediaAsset describe(const std::filesystem::path& path, const AVFormatContext* opened,
                               bool allowCutShort = false);

    bool isCutShort() const { return m_cutShort; }

    const std::filesystem::path& path() const { return m_path; }
    MediaTime duration() const { return m_duration; }
    const std::vector<MediaTrack>& tracks() const { return m_tracks; }
    std::vector<MediaTrack> tracks(MediaType type) const;
    std::optional<MediaTrack> firstTrack(MediaType type) const;
    // The first track whose sample entry is the given four characters ("gpmd", "djmd").
    std::optional<MediaTrack> firstTrack(const std::string& codecTag) const;
    const MediaTrack& track(int index) const; // throws Fail noSuchTrack

    std::optional<std::chrono::system_clock::time_point> creationDate() const { return m_creationDate; }
    std::optional<std::string> make() const { return m_make; }
    std::optional<std::string> model() const { return m_model; }
    // Every container-level metadata entry, keys as FFmpeg names them ("creation_time", "firmware",
    // "com.apple.quicktime.make").
    const std::map<std::string, std::string>& metadata() const { return m_metadata; }

    // The first video track's orientation, none without a video track or for an unusual matrix.
    std::optional<MediaOrientation> orientation() const;
    // The same from the container's header alone, without loading the asset (no frames decoded, far cheaper):
    // for reading the orientation of many files. Throws Fail when the file cannot be opened.
    static std::optional<MediaOrientation> readOrientation(const std::filesystem::path& path);

    // Every sample of one track in stored order, undecoded (data tracks: telemetry, timecode). Throws Fail.
    std::vector<MediaSample> readSamples(int trackIndex) const;

private:
    static MediaAsset probe(const std::filesystem::path& path, bool allowCutShort);

    std::filesystem::path m_path;
    bool m_cutShort = false;
    MediaTime m_duration = MediaTime::invalid();
    std::vector<MediaTrack> m_tracks;
    std::optional<std::chrono::system_clock::time_point> m_creationDate;
    std::optional<std::string> m_make;
    std::optional<std::string> m_model;
    std::map<std::string, std::string> m_metadata;
};

// Time of a stream timestamp as a media time in the stream's own timescale (exact).
MediaTime mediaTimeOf(int64_t timestamp, int timeBaseNum, int timeBaseDen);

// Parses "2017-04-17T19:27:57.000000Z" and the plain "2017-04-17 19:27:57" form (UTC).
std::optional<std::chrono::system_clock::time_point> parseMediaDate(const std::string& text);

} // namespace vlm
