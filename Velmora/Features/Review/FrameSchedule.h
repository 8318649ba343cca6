// When the composed preview shows which frame: the sound's clock says where playback stands, and the frame to
// compose next is the one that will be on screen when composing it is done (a moving average of what composing
// took), never one already shown. A frame whose time has passed by the time it is composed is dropped, so a
// slow machine shows fewer frames rather than falling behind the sound. Plain values, microseconds.
#pragma once

#include <algorithm>
#include <bit>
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

// How much of the footage the player decodes while playing. When half of the last frames composed came too
// late, or one came late after composing it took several frames' time, it decodes less: first only the frames others refer to, then key frames only; what it decodes is still
// shown, instead of every frame being late. After a stretch at a level with hardly a late frame it tries the
// level below again; a try that falls behind within its first stretch makes the next stretch twice as long.
// A reader that had to open or seek for a frame (a new cut, the far side of a fade) makes that one frame late
// whatever the pace: such a frame is let pass, once in a window, and says nothing of keeping up.
class CatchUp {
public:
    enum class Level { everyFrame, referenceFrames, keyFrames };
    static constexpr int window = 8;          // frames that decide falling behind
    static constexpr int stretch = 60;        // frames at a level before trying the one below
    static constexpr int longestStretch = 16 * stretch;

    Level level() const { return m_level; }
    int patience() const { return m_patience; }

    // A frame composed while playing, in time or too late; `slow` when composing it took several frames' time
    // (a late frame after that says at once that the readers cannot keep up); `restarted` when a reader
    // opened or sought for it. True when the level changed.
    bool composed(bool late, bool slow = false, bool restarted = false) {
        ++m_sinceExcused;
        if (late && restarted && m_sinceExcused > window) {
            m_sinceExcused = 0;
            return false;
        }
        m_recent = (m_recent << 1 | (late ? 1u : 0u)) & ((1u << window) - 1);
        ++m_seen;
        ++m_atLevel;
        if (late)
            ++m_lateAtLevel;
        const bool behind = (m_seen >= window && std::popcount(m_recent) >= window / 2) || (late && slow);
        if (behind && m_level != Level::keyFrames) {
            if (m_trying)
                m_patience = std::min(m_patience * 2, longestStretch);
            m_trying = false;
            change(static_cast<Level>(static_cast<int>(m_level) + 1));
            return true;
        }
        if (m_atLevel < m_patience)
            return false;
        const bool steady = m_lateAtLevel * 8 <= m_atLevel;
        if (m_trying && steady)
            m_patience = stretch; // the level below held
        m_trying = false;
        if (steady && m_level != Level::everyFrame) {
            m_trying = true;
            change(static_cast<Level>(static_cast<int>(m_level) - 1));
            return true;
        }
        m_atLevel = m_lateAtLevel = 0;
        return false;
    }

private:
    void change(Level level) {
        m_level = level;
        m_recent = 0;
        m_seen = m_atLevel = m_lateAtLevel = 0;
    }

    Level m_level = Level::everyFrame;
    unsigned m_recent = 0;
    int m_seen = 0;
    int m_atLevel = 0;
    int m_lateAtLevel = 0;
    int m_patience = stretch;
    int m_sinceExcused = window + 1; // frames since a restarted frame was let pass
    bool m_trying = false; // the level was just stepped down to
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
