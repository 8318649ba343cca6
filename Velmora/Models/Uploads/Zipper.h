// Packs files into a new ZIP archive, each under a location of its own, stored without compression (camera
// video and photos do not shrink). Bytes stream through in pieces of at most 1 MiB and entries beyond the
// 32-bit limits use ZIP64, so memory does not grow with the files. Runs of zero bytes are not written but
// skipped over, so the archive of a sparse file is sparse too.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class ZipperFail : public std::runtime_error {
public:
    // "Failed to create archive", with the writer's reason after it when there is one.
    explicit ZipperFail(const std::string& reason);
};

class Zipper {
public:
    struct Entry {
        std::filesystem::path source;
        // Folders separated by "/"; names may come from the web service (see sanitisedLocation).
        std::string location;
    };

    // Packs the entries in list order; missing and empty files are skipped with a warning. Cancellation is
    // checked between entries. Throws ZipperFail (or CancellationError); the destination is never deleted
    // here but is only put in place when the archive is complete. Synchronous: call it off the main thread.
    static void zip(const std::vector<Entry>& entries, const std::filesystem::path& destination,
                    CancellationToken token = {});

    // The location made safe to unpack: "\" becomes "/", empty, "." and ".." parts and a leading drive or
    // slash are dropped. None when nothing is left.
    static std::optional<std::string> sanitisedLocation(const std::string& location);
};

} // namespace vlm
