// A file written whole: the bytes go to a hidden temporary file beside the target, which is flushed to disk and
// renamed over the target, so readers see the old contents or the new, never a part; the temporary file goes on
// any failure. Every "write, flush, rename" of the program goes through here.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vlm {

struct AtomicWrite {
    unsigned mode = 0644; // the new file's permission bits before the umask, set from its creation
    // The temporary file's path, for callers that recognise (and clear) their own leftovers by name; unset:
    // ".<name>.tmp-<random>" beside the target.
    std::optional<std::filesystem::path> temporary;
};

// Throws std::filesystem::filesystem_error with the errno of the step that failed: "cannot create temporary
// file", "cannot write file", "cannot flush file" or "cannot replace file".
void writeFileWhole(const std::filesystem::path& file, std::string_view data, const AtomicWrite& how = {});

} // namespace vlm
