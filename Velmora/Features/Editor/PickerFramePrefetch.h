// The interest pickers' frames of a jump's clips, made ahead while staff review the jump or edit another clip, so
// that a clip's pickers have their frames at once when it is shown: in a long group of pictures a picker frame
// alone can take seconds to decode. Runs on its own worker at idle priority (its decoder's threads too), so it
// only uses cores nothing else wants, and keeps the frames in the shared frame memory where the pickers look
// first. The main window makes one for the jump shown in Review or Edit.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "Thumbnailer/FrameMemory.h"
#include "Velmora/Models/Clip/Clip.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

namespace vlm {

class PickerFramePrefetch {
public:
    struct Request {
        std::filesystem::path file;
        MediaTime duration;
        std::vector<double> seconds; // ascending
    };
    // The frames the pickers of `clips` will ask for first: each interest point's time and its later frame.
    static std::vector<Request> requestsFor(const ClipList& clips);

    // Idle for the application; normal where something waits for the frames (tests on busy machines, where idle
    // work may not run for minutes).
    enum class Priority { idle, normal };

    // Starts at once; `size` is the pickers' frame size in pixels; the frames go to `memory`, the shared frame
    // memory when none.
    PickerFramePrefetch(std::vector<Request> requests, CGSize size, std::shared_ptr<FrameMemory> memory = {},
                        Priority priority = Priority::idle);
    // The work stops at its next packet; never waits for it.
    ~PickerFramePrefetch();
    PickerFramePrefetch(const PickerFramePrefetch&) = delete;
    PickerFramePrefetch& operator=(const PickerFramePrefetch&) = delete;

    // The application's end: all work stops at its next packet, and no thread of it is left on return (a
    // process whose last thread runs at idle priority is torn down at that priority).
    static void stopAll();

    bool finished() const { return m_state->finished.load(); }
    const std::vector<Request>& requests() const { return m_requests; }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
    };
    std::vector<Request> m_requests;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vlm
