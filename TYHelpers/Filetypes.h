// File-name extensions by which media files are sorted: lower case, without the dot. Matching a file
// against them (case folding, which list) is the caller's business.
#pragma once

#include <string>
#include <vector>

namespace vlm {

struct Filetypes {
    static const std::vector<std::string>& photo();
    static const std::vector<std::string>& raw();
    static const std::vector<std::string>& dynamic();
    static const std::vector<std::string>& movie();
    static const std::vector<std::string>& mmw();
};

} // namespace vlm
