// What reaches a project's jump on the web service outside an upload: its deletion (five tries, waits of
// 1, 4, 9, 16 and 25 s on the injected clock) and its favourite flag (one try). Both address the jump by its
// claim id.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <QCoroTask>
#include <QUuid>

#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

class JumpRemoteFail : public std::runtime_error {
public:
    enum class Case { notAuthed, destroyFailed };
    explicit JumpRemoteFail(Case c) : std::runtime_error(c == Case::notAuthed ? "notAuthed" : "destroyFailed"), kind(c) {}
    Case kind;
};

// Throws JumpRemoteFail::notAuthed without a key (nothing logged or sent), destroyFailed after five failed
// attempts, CancellationError when cancelled during a wait.
QCoro::Task<void> destroyJump(QUuid claimId, std::optional<std::string> customerName, CancellationToken token = {});
// Sends the flag and the comment (empty text when none); the client's errors are passed on unchanged.
QCoro::Task<void> updateJumpFavourite(QUuid claimId, bool favourite, std::optional<std::string> favouriteComment);

} // namespace vlm
