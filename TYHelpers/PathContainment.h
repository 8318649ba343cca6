// Whether a path lies inside a folder once both are resolved (symbolic links, ".."): the check every service
// makes before it writes where a peer asked it to.
#pragma once

#include <filesystem>

namespace vlm {

// The folder itself is not inside itself; a path that cannot be resolved is not inside.
bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace vlm
