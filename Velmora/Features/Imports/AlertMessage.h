// What an alert shows: title, optional message, the dismiss and action buttons and the action.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vlm {

struct AlertMessage {
    std::string title;
    std::optional<std::string> message;
    std::optional<std::string> dismissButton;
    std::optional<std::string> actionButton;
    std::function<void()> action;
};

} // namespace vlm
