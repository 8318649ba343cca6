/*
 * Gives each step status its short display text; only a retry carries a number, so attempt 3 reads
 * "Retry#3".
 */
#include "Velmora/Models/Project/StepStatus.h"

namespace vlm {

std::string StepStatus::displayText() const {
    switch (m_case) {
    case Case::retrying: return "Retry#" + std::to_string(m_attempt);
    case Case::ready: return "Ready";
    case Case::blocked: return "Blocked";
    case Case::queued: return "Queued";
    case Case::running: return "Running";
    case Case::done: return "Done";
    case Case::failed: return "Failed";
    case Case::waitingForUpload: return "Waiting for upload";
    }
    // Reached only if m_case holds a value outside the enumerators.
    return {};
}

} // namespace vlm
