/*
 * Measures the free space where imports land by asking the file system through an injected reader,
 * and compares it with the import floor.
 */
#include "Velmora/Models/Importer/MainHardDrive.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Folders/FolderProvider.h"

#include <cerrno>
#include <cstring>

#include <sys/statvfs.h>

namespace vlm {

FreeSpaceReaderKey::Value FreeSpaceReaderKey::liveValue() {
    return [](const std::filesystem::path& folder) -> std::optional<std::int64_t> {
        // The data folder may not exist yet on a first run: ask the nearest folder that does.
        std::filesystem::path probe = folder;
        std::error_code ec;
        // The root is its own parent and a bare relative name has an empty one, so both must end
        // the climb.
        while (!probe.empty() && !std::filesystem::exists(probe, ec) && probe != probe.parent_path())
            probe = probe.parent_path();
        struct statvfs info {};
        if (probe.empty() || ::statvfs(probe.c_str(), &info) != 0) {
            VLM_LOGE(std::string("Error reading drive space: ") + std::strerror(errno));
            return std::nullopt;
        }
        // f_bavail leaves out blocks reserved for privileged processes and counts in f_frsize
        // units; widening first keeps the product in 64 bits.
        return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
    };
}

std::optional<std::int64_t> MainHardDrive::diskFreeSpace() {
    return Dependencies::get<FreeSpaceReaderKey>()(importsFolder()->path());
}

bool MainHardDrive::hasSpaceForImport() {
    const auto free = diskFreeSpace();
    return !free || *free >= minimumFreeBytesForImport;
}

} // namespace vlm
