// Small helpers many features share: 16:9 preview sizes, the size of a folder's files, a file's MD5 as
// Base64 (uploads send it), and text made safe as a file name. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vlm {

struct WholeSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const WholeSize&) const = default;
};

// Width 16/9 of the height, both cut to whole points toward zero (90 gives 160 x 90).
WholeSize sixteenByNineSize(double height);
// The bytes of the regular, not hidden files directly inside the folder; 0 when it cannot be listed.
std::uint64_t totalFileSize(const std::filesystem::path& folder);
// Base64 of the MD5 of the file's content, read `chunkSize` bytes at a time. Throws std::system_error when
// the file cannot be opened or read; the file is never left open.
std::string md5Checksum(const std::filesystem::path& path, std::size_t chunkSize = 1'048'576);
// Letters, digits (any script), "_", "-" and space stay; every other character becomes one "_".
std::string sanitisedFileName(const std::string& text);

} // namespace vlm
