// One mounted external volume as a scan finds it: name, mount point, mount-from location and read-only flag.
// Drives keep the value they were made from; the drive list compares values to tell whether a volume is
// still mounted unchanged, and the volume key names it in maps and log lines.
#pragma once

#include "TYHelpers/StringHelpers.h"

#include <filesystem>
#include <string>

namespace vlm {

struct MediaVolume {
    static constexpr const char* noBSDName = "NoBSDName";

    std::string name;
    std::filesystem::path url; // the mount point
    std::string bsdName;
    bool readOnly = false;

    MediaVolume() = default;
    MediaVolume(std::string name, std::filesystem::path url, std::string bsdName, bool readOnly);
    // Name from the mount point's last component, "NoBSDName" for an empty device.
    static MediaVolume fromMount(const std::filesystem::path& mountPoint, const std::string& device, bool readOnly);

    // The mount point's path, ":", the bsdName.
    std::string volumeKey() const;
    // "file://" + the mount point + "/", as the volume's URL is written in log lines.
    std::string urlText() const;

    bool operator==(const MediaVolume&) const = default;
    bool operator<(const MediaVolume& other) const;
};

using text::finderLess;

} // namespace vlm
