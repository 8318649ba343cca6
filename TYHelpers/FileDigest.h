// The MD5 of a whole file, read from its start a chunk at a time (memory stays bounded): what import checksums,
// backup verification, drive scans and upload checksums all compute, each writing it as it needs (hex, base64).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vlm::filedigest {

inline constexpr std::size_t defaultChunk = 1 << 20;

struct Md5 {
    std::array<std::uint8_t, 16> bytes{};
    std::string hex() const;    // 32 lower-case digits
    std::string base64() const; // 24 characters, padded
};

// Throws std::system_error with the errno: "cannot open <path>" or "cannot read <path>".
Md5 md5(const std::filesystem::path& path, std::size_t chunk = defaultChunk);
// An open descriptor from its start, whatever its position (which stays where it was); throws
// std::system_error "cannot read".
Md5 md5(int fd, std::size_t chunk = defaultChunk);

} // namespace vlm::filedigest
