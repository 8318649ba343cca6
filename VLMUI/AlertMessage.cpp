#include "VLMUI/AlertMessage.h"

namespace vlm {

void AlertSlot::set(std::optional<AlertMessage> value) {
    if (!value && !m_value)
        return;
    m_value = std::move(value);
    emit changed();
}

void AlertSlot::dismiss() { set(std::nullopt); }

void AlertSlot::performAction() {
    if (!m_value)
        return;
    // Cleared first, so an action that shows a new alert keeps it.
    auto taken = std::move(*m_value);
    set(std::nullopt);
    if (taken.hasAction())
        taken.action();
}

} // namespace vlm
