// Names taken from Linux paths are bytes, while the JSON files that keep them hold UTF-8 text. A byte that is
// not part of well-formed UTF-8 is kept as NUL followed by its two lower-case hex digits ("\u0000e9" in the
// file for the byte 0xE9). A path never holds NUL, so the form is unambiguous, and names that are valid UTF-8
// are stored exactly as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vlm {

std::string storedName(std::string_view bytes);
// The bytes again; none when a NUL is not followed by the escape of NUL or of a byte from 0x80 up.
std::optional<std::string> nameFromStored(std::string_view stored);

} // namespace vlm
