// Byte-buffer conveniences: text decoding, MD5 digests, reading a file whole and writing a buffer to a file whole.
#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string>

namespace vlm {

// The bytes as UTF-8; nothing when they are not valid UTF-8.
std::optional<std::string> utf8String(const QByteArray& data);
// The bytes as UTF-16 (byte-order mark honoured, little-endian without one), re-encoded as UTF-8; nothing
// when they are not valid UTF-16.
std::optional<std::string> utf16String(const QByteArray& data);
QByteArray md5Data(const QByteArray& data);
// 32 lowercase hexadecimal digits.
std::string md5String(const QByteArray& data);

// The file's bytes as a string; nothing when it cannot be opened or read to the end.
std::optional<std::string> readTextFile(const std::filesystem::path& file);

// Writes the file whole: the bytes go to a temporary file in the same folder, which is flushed to disk and
// renamed over the target, so readers see the old contents or the new, never a part. Throws
// std::filesystem::filesystem_error; the temporary file is removed on failure. `mode` is the new file's
// permission bits (before the umask), set from its creation: 0600 for files that hold credentials.
void writeFileAtomically(const std::filesystem::path& file, const QByteArray& data, unsigned mode = 0644);

// Creates the folder that is to hold `target` (the target itself when it ends in a separator), with every
// missing folder above it, then writes the bytes there whole. Throws std::filesystem::filesystem_error.
void writeWithIntermediaryDirectories(const QByteArray& data, const std::filesystem::path& target);

// The bytes of a regular file (a link is followed) of at most maxBytes; none when there is no such file.
// Never blocks on a FIFO or device and never reads past the cap: throws std::runtime_error saying why.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes);
// The same into `bytes`, whose storage is reused, with room for `spare` more bytes kept past the end (so
// that appending that many does not move them); false when there is no such file.
bool readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& bytes,
                     std::size_t spare = 0);

} // namespace vlm
