// The caller's end of a render's progress: each report is handed to the handler on the main thread, in the order
// the reports arrived, never on the thread that delivered it.
#pragma once

#include "TYHelpers/MainThread.h"
#include "VIDORA/XPCProtocols.h"

#include <functional>

namespace vlm {

class ProgressListenerImpl final : public ProgressListener {
public:
    explicit ProgressListenerImpl(std::function<void(float)> progressHandler) : m_progressHandler(std::move(progressHandler)) {}

    void reportProgress(float progress) override {
        postToMain([handler = m_progressHandler, progress] {
            if (handler)
                handler(progress);
        });
    }

private:
    const std::function<void(float)> m_progressHandler;
};

} // namespace vlm
