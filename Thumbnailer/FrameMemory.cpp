/*
 * Keeps decoded frames in a list of files, most recently used first, each with a map of frames
 * sorted by time. Storing and looking up both go through find, which moves the file to the front;
 * trim relies on that order to drop files from the back. The public calls that touch the entries
 * take the mutex, and the private helpers expect it to be held already. The byte total must change
 * together with the entries, or the limit drifts.
 */
#include "Thumbnailer/FrameMemory.h"

#include <chrono>
#include <cmath>
#include <system_error>
#include <tuple>

namespace vlm {

namespace {

// An estimate: the map's and list's own overhead is left out. Adding and removing must use the
// same sum.
std::size_t imageBytes(const VideoImage& image) {
    return image.pixels.size() + sizeof(VideoImage);
}

} // namespace

bool FrameMemory::Key::operator<(const Key& o) const {
    return std::tie(file, fileSize, modified, width, height) < std::tie(o.file, o.fileSize, o.modified, o.width, o.height);
}

bool FrameMemory::Key::operator==(const Key& o) const {
    return std::tie(file, fileSize, modified, width, height) == std::tie(o.file, o.fileSize, o.modified, o.width, o.height);
}

FrameMemory::FrameMemory(std::size_t maximumBytes) : m_maximumBytes(maximumBytes) {}

FrameMemory& FrameMemory::shared() {
    // About 1,300 picker frames at 177x100: a few drags over several clips. Never destroyed: work still running
    // while the process ends may keep frames in it.
    static FrameMemory* memory = new FrameMemory(96u << 20);
    return *memory;
}

std::optional<FrameMemory::Key> FrameMemory::keyFor(const std::filesystem::path& file, CGSize size) {
    std::error_code error;
    const auto length = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    const auto written = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    Key key;
    // Normalizing works on the text alone, so "/a/./b/../c.mov" and "/a/c.mov" share a key, but a
    // symbolic link and its target don't.
    key.file = std::filesystem::absolute(file, error).lexically_normal().string();
    if (error)
        key.file = file.string();
    key.fileSize = static_cast<std::int64_t>(length);
    key.modified = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    // Rounded to whole pixels: widths 176.6 and 177.2 both become 177 and share frames.
    key.width = static_cast<int>(std::lround(size.width));
    key.height = static_cast<int>(std::lround(size.height));
    return key;
}

FrameMemory::Entries::iterator FrameMemory::find(const Key& key) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->key == key) {
            // splice relinks the node without copying its frames. Even a mere lookup thus changes
            // the list, so it needs the lock.
            m_entries.splice(m_entries.begin(), m_entries, it);
            return m_entries.begin();
        }
    return m_entries.end();
}

void FrameMemory::keep(const Key& key, const VideoImage& image) {
    if (image.isEmpty() || !image.time.isNumeric())
        return;
    const double seconds = image.time.toSeconds();
    // A NaN as a map key would break the map's ordering.
    if (!std::isfinite(seconds))
        return;
    std::lock_guard lock(m_mutex);
    auto entry = find(key);
    if (entry == m_entries.end()) {
        m_entries.push_front(Entry{key, {}});
        entry = m_entries.begin();
    }
    // Set even when the frame is already there, so that trimming centres on the time last asked to
    // be kept.
    entry->newest = seconds;
    auto [at, added] = entry->frames.try_emplace(seconds, image);
    // The image kept first stays, and its bytes aren't counted a second time.
    if (!added)
        return;
    m_bytes += imageBytes(at->second);
    trim();
}

void FrameMemory::trim() {
    // The files used longest ago go first; within the last file left, the frames farthest from the one kept last.
    while (m_bytes > m_maximumBytes && m_entries.size() > 1) {
        for (const auto& [t, image] : m_entries.back().frames)
            m_bytes -= imageBytes(image);
        m_entries.pop_back();
    }
    if (m_bytes <= m_maximumBytes || m_entries.empty())
        return;
    auto& entry = m_entries.front();
    auto& frames = entry.frames;
    // One frame stays even if it alone exceeds the limit.
    while (m_bytes > m_maximumBytes && frames.size() > 1) {
        const auto first = frames.begin();
        const auto last = std::prev(frames.end());
        // Times are sorted, so the farthest frame is at one end. With frames at 1, 5 and 12 and
        // the newest at 5, the distances are 4 and 7, so 12 goes; on a tie the earliest goes.
        const auto victim = entry.newest - first->first >= last->first - entry.newest ? first : last;
        m_bytes -= imageBytes(victim->second);
        frames.erase(victim);
    }
}

// The pointer leads into the map, so it is valid only while the caller holds the lock.
const VideoImage* FrameMemory::nearestLocked(const Key& key, double seconds, double tolerance) {
    // Written as a negation so that a NaN tolerance is refused along with negative ones.
    if (!std::isfinite(seconds) || !(tolerance >= 0))
        return nullptr;
    const auto entry = find(key);
    if (entry == m_entries.end())
        return nullptr;
    const auto& frames = entry->frames;
    const VideoImage* best = nullptr;
    // A microsecond over: frame times and requests come from different timescales, so a frame exactly at the
    // edge may land a rounding error outside it.
    double bestDistance = tolerance + 1e-6;
    auto after = frames.lower_bound(seconds);
    if (after != frames.end() && after->first - seconds <= bestDistance) {
        best = &after->second;
        bestDistance = after->first - seconds;
    }
    if (after != frames.begin()) {
        const auto before = std::prev(after);
        // For 1.5 with frames at 1 and 2, both are 0.5 away; the "<=" lets the earlier one win.
        if (seconds - before->first <= bestDistance)
            best = &before->second;
    }
    return best;
}

std::optional<VideoImage> FrameMemory::nearest(const Key& key, double seconds, double tolerance) {
    std::lock_guard lock(m_mutex);
    if (const VideoImage* image = nearestLocked(key, seconds, tolerance))
        return *image;
    return std::nullopt;
}

bool FrameMemory::has(const Key& key, double seconds, double tolerance) {
    std::lock_guard lock(m_mutex);
    return nearestLocked(key, seconds, tolerance) != nullptr;
}

std::size_t FrameMemory::bytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t FrameMemory::frames(const Key& key) const {
    std::lock_guard lock(m_mutex);
    // Searches without find, so that asking for the count doesn't make the file recently used.
    for (const auto& entry : m_entries)
        if (entry.key == key)
            return entry.frames.size();
    return 0;
}

void FrameMemory::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_bytes = 0;
}

} // namespace vlm
