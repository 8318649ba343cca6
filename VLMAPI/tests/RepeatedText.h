// Large texts for the hostile-input tests: a piece again and again.
#pragma once

#include <string>

namespace vlm::test {

// `piece` repeated until the text holds at least `size` bytes.
inline std::string repeated(const std::string& piece, std::size_t size) {
    std::string out;
    while (out.size() < size)
        out += piece;
    return out;
}

} // namespace vlm::test
