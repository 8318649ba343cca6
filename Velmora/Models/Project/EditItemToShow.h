// An item that another view asks the jump editor to show: an interest point, a clip type or a clip.
#pragma once

#include "RenderTypes/ClipType.h"
#include "RenderTypes/InterestType.h"
#include "Velmora/Models/Clip/Clip.h"

#include <variant>

namespace vlm {

struct EditItemToShow {
    std::variant<InterestType, ClipType, ClipRef> item;

    // Same case and payload; clips by identity.
    bool operator==(const EditItemToShow& other) const { return item == other.item; }
};

} // namespace vlm
