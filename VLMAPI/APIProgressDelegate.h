// Turns notifications of request-body bytes sent into progress calls in steps of more than 5 %.
#pragma once

#include <cstdint>
#include <functional>

namespace vlm {

class APIProgressDelegate {
public:
    explicit APIProgressDelegate(std::function<void(float)> progress) : m_progress(std::move(progress)) {}

    // totalSent and totalExpected are counts of body bytes; an expected size below 1 reports nothing.
    void didSendBodyData(std::int64_t totalSent, std::int64_t totalExpected);
    float lastReported() const { return m_lastReported; }

private:
    std::function<void(float)> m_progress;
    float m_lastReported = 0;
};

} // namespace vlm
