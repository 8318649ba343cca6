/*
 * Maps a step kind to the fixed text of its enumerator through one switch; a value outside the
 * enumeration falls through to "upload".
 */
#include "Velmora/Models/Project/ProcessStepType.h"

namespace vlm::processStepType {

std::string name(ProcessStepType type) {
    switch (type) {
    case ProcessStepType::findBooking:
        return "findBooking";
    case ProcessStepType::analyse:
        return "analyse";
    case ProcessStepType::photos:
        return "photos";
    case ProcessStepType::render:
        return "render";
    case ProcessStepType::upload:
        return "upload";
    }
    return "upload";
}

} // namespace vlm::processStepType
