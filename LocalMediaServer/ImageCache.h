// Images scaled to the width a viewer asks for (rounded up to a few steps), kept on disk (one file per source path and width, named by
// the key's MD5) so a repeated request is one file read. Files are written under a temporary name and
// renamed; a cached file that is cut short is made again from its source. Answers are open files, sent from
// disk: a peer that reads slowly holds a descriptor, never a copy of a photo. No lock: concurrent misses write
// the same bytes. Any thread; blocking file work.
#pragma once

#include "TYHelpers/RegularFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class ImageCache {
public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { dataIsNotImage, unableToResize };
        explicit Fail(Case c);
        Case failCase() const { return m_case; }

    private:
        Case m_case;
    };

    static constexpr std::size_t maxFileCount = 500;
    static constexpr std::size_t purgeSize = 100;

    explicit ImageCache(std::filesystem::path cachePath);

    // The picture to send for `source` (opened from `path`, the cache's key) at the width's step: the source
    // itself without a usable width, else the cached file (made on a miss; the source when the copy cannot be
    // kept). Throws std::system_error for a source that cannot be read and Fail for one that cannot be scaled.
    RegularFile imageFile(const std::filesystem::path& path, RegularFile source, const std::optional<std::string>& width);
    static std::vector<std::uint8_t> resize(const std::vector<std::uint8_t>& data, std::int64_t width);
    void cache(const std::vector<std::uint8_t>& data, const std::filesystem::path& path, std::int64_t width);
    void purgeIfNeeded();

    std::filesystem::path fileFor(const std::filesystem::path& path, std::int64_t width) const;
    // "+0800" and "800" read alike; anything but an optional sign and digits that fit 64 bits is none.
    static std::optional<std::int64_t> parseWidth(const std::string& text);
    // The smallest of 8, 12, 16, 24, 32, 48, ... (powers of two and halfway between) at least as wide; widths
    // below 1 as they are.
    static std::int64_t widthStep(std::int64_t width);

private:
    std::filesystem::path m_cachePath;
};

} // namespace vlm
