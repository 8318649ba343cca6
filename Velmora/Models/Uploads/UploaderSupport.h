// What the lesson, training-data and raw-footage uploaders share: the stored API key, the failed-login handler,
// the progress line of an archive upload ("upload: <label>: <fraction>", every tenth and at the end), and the
// line between a failed upload and a paused one.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <QCoroTask>

#include <exception>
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

// Runs one upload (made and awaited inside) and hands back what it threw when that is a failure of the upload
// itself; nothing when it went through. A pause or a pre-emption (the token cancelled, or a cancellation thrown)
// is rethrown as it came: it is no failure, and must not count against the upload or delete it.
QCoro::Task<std::optional<std::exception_ptr>> failureOf(std::function<QCoro::Task<void>()> upload,
                                                         CancellationToken token);

} // namespace vlm
