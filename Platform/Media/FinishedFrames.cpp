/*
 * Lets threads share finished frames by key, so that one makes a frame while the others wait for
 * it. An entry without a frame marks a key being made: findOrMake inserts it, keep fills or erases
 * it, abandon erases it, and the waiters are woken to look again. A maker that calls neither
 * leaves them asleep. m_lock guards entries, order and counts; m_picturesLock guards only the
 * picture pools.
 */
#include "Platform/Media/FinishedFrames.h"

#include "Platform/Media/ColourConversion.h"
#include "Platform/Media/FFmpegHandles.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <vector>

namespace vlm {

namespace {

std::atomic<FinishedFrames*> processFrames = nullptr;

} // namespace

struct FinishedFrames::Entry {
    ff::Frame frame; // none while it is being made
    int64_t bytes = 0;
    // Set together with `frame`; while the frame is being made it points nowhere and must not be
    // used.
    std::list<std::string>::iterator order;
};

int64_t FinishedFrames::bytesOf(const AVFrame* frame) {
    int64_t bytes = 0;
    for (const AVBufferRef* buffer : frame->buf)
        if (buffer)
            bytes += static_cast<int64_t>(buffer->size);
    return bytes;
}

FinishedFrames::FinishedFrames(int64_t mostBytes) : m_mostBytes(mostBytes) {}

FinishedFrames::~FinishedFrames() = default;

FinishedFrames* FinishedFrames::processWide() { return processFrames.load(); }

void FinishedFrames::setProcessWide(bool on) {
    // Lives until the process ends: switching off only hides it, so pointers fetched earlier stay
    // valid and its frames are there when it is switched on again.
    static FinishedFrames frames;
    processFrames.store(on ? &frames : nullptr);
}

bool FinishedFrames::findOrMake(const std::string& key, AVFrame* into) {
    av_frame_unref(into);
    std::unique_lock guard(m_lock);
    bool waited = false;
    for (;;) {
        // Looked up afresh after each wait, as the entry may have been filled, erased or dropped
        // meanwhile.
        const auto it = m_entries.find(key);
        if (it == m_entries.end()) {
            m_entries.try_emplace(key);
            ++m_stats.made;
            return false;
        }
        if (it->second.frame) {
            if (av_frame_ref(into, it->second.frame.get()) < 0) {
                ++m_stats.made;
                return false; // drawn again, and not kept twice: keep() leaves the first
            }
            // splice moves the list node itself, so the stored iterator stays valid.
            m_order.splice(m_order.begin(), m_order, it->second.order);
            ++m_stats.found;
            return true;
        }
        if (!waited) {
            waited = true;
            ++m_stats.waited;
        }
        // One condition serves all keys, so a wake-up may concern another one.
        m_made.wait(guard);
    }
}

void FinishedFrames::keep(const std::string& key, const AVFrame* frame) {
    const int64_t bytes = bytesOf(frame);
    // Unlike makeFrame this does not throw: without a reference the claim is erased below and a
    // waiter takes over.
    ff::Frame reference(av_frame_alloc());
    if (reference && av_frame_ref(reference.get(), frame) < 0)
        reference.reset();
    std::vector<ff::Frame> dropped; // freed outside the lock
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.frame)
            return; // kept already: the first stays
        if (!reference || bytes <= 0 || bytes > m_mostBytes) {
            if (it != m_entries.end())
                m_entries.erase(it);
        } else {
            Entry& entry = it != m_entries.end() ? it->second : m_entries[key];
            entry.frame = std::move(reference);
            entry.bytes = bytes;
            m_order.push_front(key);
            entry.order = m_order.begin();
            m_stats.bytes += bytes;
            // Ends before reaching the new frame, which is at the front and fits the bound alone.
            // With a bound of 10 and frames of 4, a third makes 12, and dropping the oldest leaves
            // 8. Keys being made are not in m_order, so they are never dropped.
            while (m_stats.bytes > m_mostBytes) {
                const auto oldest = m_entries.find(m_order.back());
                m_stats.bytes -= oldest->second.bytes;
                dropped.push_back(std::move(oldest->second.frame));
                m_entries.erase(oldest);
                m_order.pop_back();
            }
        }
    }
    m_made.notify_all();
}

void FinishedFrames::abandon(const std::string& key) {
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(key);
        // After keep() has stored the frame, this changes nothing.
        if (it == m_entries.end() || it->second.frame)
            return;
        m_entries.erase(it);
    }
    m_made.notify_all();
}

void FinishedFrames::attachPicture(AVFrame* frame, int width, int height) {
    std::lock_guard guard(m_picturesLock);
    // PictureBuffers has no lock and rebuilds its pool when the size changes, hence the mutex and
    // one object per size.
    auto& pictures = m_pictures[{width, height}];
    if (!pictures)
        pictures = std::make_unique<media::PictureBuffers>();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    pictures->attach(frame, width, height);
}

FinishedFrames::Stats FinishedFrames::stats() const {
    std::lock_guard guard(m_lock);
    return m_stats;
}

} // namespace vlm
