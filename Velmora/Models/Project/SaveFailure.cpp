/*
 * Turns an error code or a thrown save error into a sentence staff can read. The exception
 * overload takes the code from posixCodeOf and passes it on with the error's own text, which is
 * shown only when no case matches the code.
 */
#include "Velmora/Models/Project/SaveFailure.h"

#include <cerrno>
#include <system_error>

namespace vlm {

std::string saveFailureReason(int posixCode, const std::string& detail) {
    switch (posixCode) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "the disk is full";
    case EROFS:
        return "the disk is read-only";
    case EACCES:
    case EPERM:
        return "the project's folder may not be written";
    case EIO:
        return "the disk failed while writing";
    case EEXIST:
    case ENOTDIR:
        return "something else is where the project's folder should be";
    // Code 0, which posixCodeOf gives for other errors, also ends here, so their what() text stays
    // visible in the brackets.
    default:
        return "the project file could not be written (" + detail + ")";
    }
}

std::string saveFailureReason(const std::exception& error) { return saveFailureReason(posixCodeOf(error), error.what()); }

int posixCodeOf(const std::exception& error) {
    // filesystem_error is a system_error.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        if (system->code().category() == std::generic_category() || system->code().category() == std::system_category())
            return system->code().value();
    return 0;
}

} // namespace vlm
