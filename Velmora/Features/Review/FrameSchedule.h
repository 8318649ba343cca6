// When the composed preview shows which frame: the sound's clock says where playback stands, and the frame to
// compose next is the one that will be on screen when composing it is done (a moving average of what composing
// took), never one already shown. A frame whose time has passed by the time it is composed is dropped, so a
// slow machine shows fewer frames rather than falling behind the sound. Plain values, microseconds.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vlm {

struct FrameSchedule {
    int64_t frameUs = 33'333; // one output frame
    int64_t frameCount = 0;   // frames of the composition

    int64_t frameAt(int64_t positionUs) const {
        return std::clamp<int64_t>(positionUs / frameUs, 0, std::max<int64_t>(0, frameCount - 1));
    }
    int64_t startOf(int64_t frame) const { return frame * frameUs; }

    // The next frame to compose while playing; frameCount when nothing is left to show.
    int64_t nextToCompose(int64_t clockUs, int64_t composeCostUs, int64_t lastShown) const {
        const int64_t due = (clockUs + std::max<int64_t>(0, composeCostUs)) / frameUs;
        return std::min(std::max(due, lastShown + 1), frameCount);
    }

    // Its time on screen is over.
    bool isLate(int64_t frame, int64_t clockUs) const { return clockUs >= startOf(frame + 1); }
};

// What composing a frame takes, smoothed over the last few frames.
class ComposeCost {
public:
    int64_t value() const { return m_value; }
    void add(int64_t us) { m_value = m_seen ? (m_value * 3 + us) / 4 : us; m_seen = true; }

private:
    int64_t m_value = 0;
    bool m_seen = false;
};

} // namespace vlm
