#include "VLMAPI/APIProgressDelegate.h"

namespace vlm {

void APIProgressDelegate::didSendBodyData(std::int64_t totalSent, std::int64_t totalExpected) {
    if (totalExpected < 1)
        return;
    float f = static_cast<float>(static_cast<double>(totalSent)) / static_cast<float>(static_cast<double>(totalExpected));
    if (f > m_lastReported + 0.05f) {
        m_lastReported = f;
        if (m_progress)
            m_progress(f);
    }
}

} // namespace vlm
