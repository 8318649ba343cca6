// The temporary files whole-file writes go through, as a kill leaves them: recognised by name and removed by the
// start-up scans of folders nothing writes to yet.
#pragma once

#include <filesystem>
#include <string_view>

namespace vlm {

// ".<name>.tmp-<digits>" (writeFileAtomically), ".<name>.XXXXXX" (image files) and ".<name>.XXXXXX.part"
// (movies), with mkstemp's six letters and digits.
bool isWriteTemporaryName(std::string_view name);
// Removes the regular files in the folder with such names (beginning with prefix, when one is given); returns how
// many.
int removeWriteTemporaries(const std::filesystem::path& folder, std::string_view prefix = {});
// Removes the temporaries that writes of `file` itself left beside it (a writer killed before its rename); for
// a program that is the one writer of that file. Returns how many.
int removeWriteTemporariesOf(const std::filesystem::path& file);

} // namespace vlm
