// A text from outside as the windows show it: a name from the web service, a filmer card, a camera or a file,
// a music or lesson title, the model a camera wrote into its telemetry. Control characters are dropped (a NUL
// ends the text for some readers, a right-to-left override shows "gpj.exe" as "exe.jpg") and the text is kept
// to a bound. Only what is shown is made this way: a file keeps its name on disk, a key stays as it was read.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace vlm::text {

// The most bytes kept of a shown text from outside (a file name fits whole).
inline constexpr std::size_t maxShownTextBytes = 256;
// The same for an error's text, which names the files it is about (a path or two fit whole).
inline constexpr std::size_t maxShownErrorBytes = 1024;

// The text without its C0 controls (U+0000-U+001F) and bidirectional embeddings, overrides and isolates
// (U+202A-U+202E, U+2066-U+2069), cut on a character boundary to `limit` bytes. A cut text is logged as
// "<what> of N bytes cut to M bytes". Bytes that are not UTF-8 are kept as they are.
std::string shownText(std::string_view text, std::string_view what = "Text", std::size_t limit = maxShownTextBytes);
QString shownText(const QString& text);

} // namespace vlm::text
