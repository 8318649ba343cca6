// Finished video frames of the render service, kept a short while under a key that names everything their
// pixels come from: the source frame, where it lands, the output's size, and the colour step. Renders
// of one jump show the same source frames in the same places (and a slow-motion stretch repeats a frame), so a
// frame found here is not composed and coloured again. The first to ask for a key makes its frame; who asks
// while it is being made waits for it (making is only drawing, it waits for nothing else). Frames are shared by
// reference, never written again, and the least recently used give way once the kept bytes pass the bound. Any
// thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct AVFrame;

namespace vlm {

namespace media {
class PictureBuffers;
}

class FinishedFrames {
public:
    // 100 frames of 1080p 4:2:0: renders of one jump sharing their decodes stay within a window of each other.
    static constexpr int64_t defaultBytes = 100 * 1920 * 1080 * 3 / 2;

    explicit FinishedFrames(int64_t mostBytes = defaultBytes);
    ~FinishedFrames();
    FinishedFrames(const FinishedFrames&) = delete;
    FinishedFrames& operator=(const FinishedFrames&) = delete;

    // The render service's, while it shares decodes; none elsewhere.
    static FinishedFrames* processWide();
    static void setProcessWide(bool on);

    // The frame kept under `key`, referenced into `into` (unreferenced first): true. Else false, and the caller
    // makes it and must then keep() or abandon() the key; meanwhile others asking for it wait.
    bool findOrMake(const std::string& key, AVFrame* into);
    // The made frame, kept by reference: its owner must not write into it again. A frame larger than the bound
    // is not kept, and those waiting for it make it themselves.
    void keep(const std::string& key, const AVFrame* frame);
    // The frame will not be made: one of those waiting makes it.
    void abandon(const std::string& key);

    struct Stats {
        int64_t found = 0;  // asks answered with a kept frame, also after waiting for it
        int64_t made = 0;   // asks that had to make the frame
        int64_t waited = 0; // asks that waited for another to make it
        int64_t bytes = 0;  // bytes kept now
    };
    Stats stats() const;

    // What a frame's buffers hold, as the bound counts it.
    static int64_t bytesOf(const AVFrame* frame);
    // Gives the unreferenced `frame` a 4:2:0 picture of the size from the pictures frames to keep are made in:
    // one pool for them all, so a buffer a dropped frame lets go draws the next one instead of going back to the
    // allocator (whose per-thread arenas grew by hundreds of megabytes with 3 MB pictures made on one thread
    // and let go on another).
    void attachPicture(AVFrame* frame, int width, int height);

private:
    struct Entry;

    const int64_t m_mostBytes;
    mutable std::mutex m_lock;
    std::condition_variable m_made;
    std::list<std::string> m_order; // kept frames' keys, most recently used first
    std::unordered_map<std::string, Entry> m_entries;
    Stats m_stats;
    std::mutex m_picturesLock;
    std::map<std::pair<int, int>, std::unique_ptr<media::PictureBuffers>> m_pictures;
};

} // namespace vlm
