// An item that another view asks the jump editor to show: an interest point, a clip type or a clip.
#pragma once

#include "RenderTypes/ClipType.h"
#include "RenderTypes/InterestType.h"
#include "Velmora/Models/Clip/Clip.h"

#include <variant>

namespace vlm {

struct EditItemToShow {
    std::variant<InterestType, ClipType, ClipRef> item;

    // Same case and payload; clips by their id, whichever object holds it.
    bool operator==(const EditItemToShow& other) const {
        const auto* a = std::get_if<ClipRef>(&item);
        const auto* b = std::get_if<ClipRef>(&other.item);
        if (a && b)
            return *a == *b || (*a && *b && (*a)->id() == (*b)->id());
        return item == other.item;
    }
};

} // namespace vlm
