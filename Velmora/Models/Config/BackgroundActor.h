// The one shared executor for work that must stay off the main thread but needs no queue of its own (the
// local server's jump list). Serial: one job at a time, in order. Made on first use, kept for the process.
#pragma once

#include "TYHelpers/SerialQueue.h"

namespace vlm {

struct BackgroundActor {
    static SerialQueue& shared() {
        static SerialQueue queue("vlm.background");
        return queue;
    }
};

} // namespace vlm
