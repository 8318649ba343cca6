// The caller's end of an analysis's progress: each report goes at once to the handler (the stall monitor), on the
// thread that delivered it.
#pragma once

#include "VIDORA/XPCProtocols.h"

#include <functional>

namespace vlm {

class MonitoredProgressListenerImpl final : public MonitoredProgressListener {
public:
    explicit MonitoredProgressListenerImpl(std::function<void(float)> handler) : m_handler(std::move(handler)) {}

    void reportProgress(float progress) override {
        if (m_handler)
            m_handler(progress);
    }

private:
    const std::function<void(float)> m_handler;
};

} // namespace vlm
