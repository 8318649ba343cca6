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

// The movie writer's temporary for `movie`: ".<name>.XXXXXX.part" beside it, created empty under a name no other
// writer holds, with the mode the umask gives any new file (it becomes the movie when renamed into place). Throws
// std::system_error with the errno.
std::filesystem::path createMovieTemporary(const std::filesystem::path& movie);
// Whether `name` is one the movie writer makes for the file named `fileName`: not another output's whose name
// begins with it (".long.mp4.v2.XXXXXX.part"), nor a hidden file of any other form.
bool isMovieTemporaryOf(std::string_view name, std::string_view fileName);
// Removes the movie writer's temporaries of `movie` (a writer killed before its rename); for a program that is the
// one writer of that movie. Returns how many.
int removeMovieTemporariesOf(const std::filesystem::path& movie);

} // namespace vlm
