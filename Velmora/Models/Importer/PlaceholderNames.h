// Random two-word names ("Thrilling Swoop") for a project made without an import name.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vlm {

const std::vector<std::string>& placeholderAdjectives();
const std::vector<std::string>& placeholderNouns();

// An adjective, one blank, a noun. `draw(n)` gives a uniform index below n; the system's random source
// when none is given.
std::string randomProjectName(const std::function<std::size_t(std::size_t)>& draw = {});

} // namespace vlm
