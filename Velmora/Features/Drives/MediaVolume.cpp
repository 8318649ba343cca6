/*
 * Derives a volume's name, key and URL text from its mount point and device, and orders volumes by
 * name.
 */
#include "Velmora/Features/Drives/MediaVolume.h"

#include <QString>

#include <cctype>

namespace vlm {

MediaVolume::MediaVolume(std::string name, std::filesystem::path url, std::string bsdName, bool readOnly)
    : name(std::move(name)), url(std::move(url)), bsdName(std::move(bsdName)), readOnly(readOnly) {}

MediaVolume MediaVolume::fromMount(const std::filesystem::path& mountPoint, const std::string& device, bool readOnly) {
    auto point = mountPoint;
    // A trailing slash leaves the path without a last component: "/media/CARD/" becomes
    // "/media/CARD", so the name is "CARD".
    if (!point.has_filename())
        point = point.parent_path();
    return MediaVolume(point.filename().string(), point, device.empty() ? noBSDName : device, readOnly);
}

std::string MediaVolume::volumeKey() const {
    return url.string() + ":" + bsdName;
}

std::string MediaVolume::urlText() const {
    std::string path = url.string();
    if (path.empty() || path.back() != '/')
        path += '/';
    return "file://" + path;
}

// Only names count here, so volumes that differ under == can still tie in order.
bool MediaVolume::operator<(const MediaVolume& other) const {
    return finderLess(name, other.name);
}

} // namespace vlm
