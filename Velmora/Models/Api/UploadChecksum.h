// Upload checksums: md5Checksum (SmallUtilities) in chunks of kChecksumChunkBytes, so memory stays bounded
// whatever the file's size, and the read-only descriptor the part reader uses. Safe on any thread.
#pragma once

#include "Velmora/Models/Config/SmallUtilities.h"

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


} // namespace vlm
