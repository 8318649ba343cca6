// Upload checksums: the standard Base64 text (24 characters, padded) of a file's MD5 digest, read in chunks so
// memory stays bounded whatever the file's size. Safe on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vlm {

inline constexpr std::size_t kChecksumChunkBytes = 1'048'576;

// A descriptor open for reading, closed when the object goes. Throws std::system_error when it cannot open.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Throws std::system_error when the file cannot be opened or read.
std::string md5Checksum(const std::filesystem::path& path, std::size_t chunkSize = kChecksumChunkBytes);

} // namespace vlm
