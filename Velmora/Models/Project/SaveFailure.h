// Why a project's file could not be written, in the words staff read in its row and in the Status window.
#pragma once

#include <exception>
#include <string>

namespace vlm {

// "the disk is full" (no space, over quota, or a file larger than the system lets it grow), "the disk is
// read-only", "the project's folder may not be written", "the disk failed while writing", "something else
// is where the project's folder should be", else "the project file could not be written (<error>)".
std::string saveFailureReason(int posixCode, const std::string& detail);
// The same for a thrown save error: the errno of a file-system or system error, else none.
std::string saveFailureReason(const std::exception& error);
// The errno of a file-system or system error; 0 for any other error.
int posixCodeOf(const std::exception& error);

} // namespace vlm
