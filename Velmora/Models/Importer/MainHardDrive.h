// Free space where imports land: the file system that holds the data folder, read with statvfs at every
// call. Imports are refused below 10,000,000,000 free bytes; unreadable free space does not block them.
// The reader is injected so tests can present a full disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace vlm {

struct FreeSpaceReaderKey {
    // Free bytes of the file system holding the folder (or its nearest existing parent); nothing when unreadable.
    using Value = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;
    static Value liveValue();
    static Value previewValue() { return liveValue(); }
    static Value testValue() { return liveValue(); }
};

class MainHardDrive {
public:
    static constexpr std::int64_t minimumFreeBytesForImport = 10'000'000'000;

    // Logs "Error reading drive space: " and the reason when it cannot be read.
    static std::optional<std::int64_t> diskFreeSpace();
    // False only when the free space is known and below the floor.
    static bool hasSpaceForImport();
};

} // namespace vlm
