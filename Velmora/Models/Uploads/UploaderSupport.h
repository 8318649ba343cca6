// What the lesson, training-data and raw-footage uploaders share: the stored API key, the failed-login handler,
// and the progress line of an archive upload ("upload: <label>: <fraction>", every tenth and at the end).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vlm {

// The stored API key, or none.
std::optional<std::string> storedApiKey();
// Signs the token provider out (a 401 answer).
std::function<void()> signOutOnFailedLogin();
// The progress callback of an archive upload: logs the first report, each rise of 0.1 or more, and 1.0.
std::function<void(float)> fractionLogger(std::string label);

} // namespace vlm
