// Frames of a video for the vision service and the application's previews, on the media layer's FrameGrabber:
// one frame at a time, or a list of times served in one pass. Sizes are upper bounds (aspect kept); times made
// from seconds use the timescale 120. Failures of single frames are logged and give none. One thumbnailer
// belongs to one thread at a time.
#pragma once

#include "Platform/Media/FrameGrabber.h"
#include "Thumbnailer/FrameMemory.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class Thumbnailer {
public:
    // Never throws: a file that cannot be opened gives none for every frame (logged). `decoderThreads` 0: as many
    // as the cores.
    Thumbnailer(const std::filesystem::path& asset, CGSize size, std::optional<MediaTime> duration, bool applyPreferredTransform,
                int decoderThreads = 0);
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // How far (seconds, before and after) a frame may be from its time; 0 asks for exact frames.
    void setTolerance(double seconds);
    // Each time gets the key frame at or before it, for strips of a whole clip.
    void setKeyFramesOnly();
    // Single frames with a tolerance are taken from `memory` when it holds one near enough, and every frame
    // decoded for them (those passed on the way too) is kept there.
    void setMemory(FrameMemory& memory);
    // Asked while decoding: true ends the frame being made with none, not logged.
    void setStop(std::function<bool()> stop);

    const std::optional<std::vector<MediaTime>>& times() const { return m_times; }
    void setTimes(const std::vector<double>& seconds);
    void setTimes(std::vector<MediaTime> times) { m_times = std::move(times); }
    // Fractions of the duration; stops the process without a duration ("Duration must be set for fractional times").
    void setTimes(const std::vector<float>& fractionalPoints);

    // The frame at `time`, or none ("Thumnailer failed <time> <error>" logged).
    std::optional<VideoImage> image(const MediaTime& time);

    // The frames of `times` in delivery order to `deliver` (false stops); each result carries its requested
    // time and the frame or the error. False without times ("Requested thumbnails - but no times given"
    // logged); stops the process when no times were ever set ("no times in imageSequence").
    bool imageSequence(const std::function<bool(FrameGrabber::Result&&)>& deliver);
    // One entry per time, sorted by requested time; none where a frame failed; empty without times.
    std::vector<std::optional<VideoImage>> images();

    CGSize size() const { return m_size; }
    // What the grabber decoded so far; none when the file could not be opened.
    std::optional<FrameGrabber::Stats> grabberStats() const;
    const std::optional<MediaTime>& duration() const { return m_duration; }

private:
    CGSize m_size;
    std::optional<MediaTime> m_duration;
    std::optional<FrameGrabber> m_grabber;
    std::filesystem::path m_asset;
    double m_tolerance = -1; // seconds; below 0 while none is set
    FrameMemory* m_memory = nullptr;
    std::optional<FrameMemory::Key> m_memoryKey;
    std::string m_openError;
    std::optional<std::vector<MediaTime>> m_times;
};

} // namespace vlm
