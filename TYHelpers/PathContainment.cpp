/*
 * Compares the resolved paths component by component, so /a/bc does not count as inside /a/b, as a
 * text prefix would.
 */
#include "TYHelpers/PathContainment.h"

namespace vlm {

bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    const auto root = std::filesystem::weakly_canonical(folder, error);
    if (error || root.empty())
        return false;
    const auto target = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t)
        if (t == target.end() || *r != *t)
            return false;
    // The folder's components are used up here; one more in target puts it below the folder.
    return t != target.end();
}

} // namespace vlm
