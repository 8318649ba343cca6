// Small frames the application has decoded, kept by file, size and time, so a frame asked for again, or one near
// a frame decoded on the way to another, comes without decoding: the interest pickers' frames while staff drag a
// point or come back to a clip. Bounded in bytes; the files used longest ago go first, then the
// frames farthest from the one kept last. Shared between threads.
#pragma once

#include "Platform/Media/VideoImage.h"
#include "TYHelpers/Geometry.h"

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vlm {

class FrameMemory {
public:
    explicit FrameMemory(std::size_t maximumBytes);

    // The application's memory for preview frames.
    static FrameMemory& shared();

    // Which frames: those of one file as it is now (a file written anew under the same name is another), at one
    // bounding size. None when the file cannot be read.
    struct Key {
        std::string file;
        std::int64_t fileSize = 0;
        std::int64_t modified = 0;
        int width = 0;
        int height = 0;
        bool operator<(const Key& other) const;
        bool operator==(const Key& other) const;
    };
    static std::optional<Key> keyFor(const std::filesystem::path& file, CGSize size);

    void keep(const Key& key, const VideoImage& image);
    // The kept frame nearest to `seconds` within `tolerance` before and after; the earlier one on a tie.
    std::optional<VideoImage> nearest(const Key& key, double seconds, double tolerance);
    // Whether a frame within the tolerance is kept, without copying it.
    bool has(const Key& key, double seconds, double tolerance);

    std::size_t bytes() const;
    std::size_t frames(const Key& key) const;
    void clear();

private:
    struct Entry {
        Key key;
        std::map<double, VideoImage> frames; // by frame time in seconds
        double newest = 0;                   // time of the frame kept last
    };
    using Entries = std::list<Entry>; // most recently used first

    Entries::iterator find(const Key& key);
    const VideoImage* nearestLocked(const Key& key, double seconds, double tolerance);
    void trim();

    mutable std::mutex m_mutex;
    std::size_t m_maximumBytes;
    std::size_t m_bytes = 0;
    Entries m_entries;
};

} // namespace vlm
