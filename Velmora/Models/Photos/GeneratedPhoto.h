// A finished photo file read back from a photos folder: everything but its pixels comes from its file name;
// the pixel size and the blur hash are read on first use and kept, the underlay's place only when asked for.
// Two photos are the same photo when their paths are. A value; one reader at a time.
#pragma once

#include "TYHelpers/Geometry.h"
#include "Velmora/Models/Photos/PhotoFilename.h"

#include <QUuid>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vlm {

class GeneratedPhoto {
public:
    struct UnderlayInfo {
        std::filesystem::path path;
        CGPoint origin; // in the photo, origin at the lower left
        bool operator==(const UnderlayInfo&) const = default;
    };

    GeneratedPhoto(std::filesystem::path imagePath, const PhotoFilenameInfo& info,
                   std::optional<UnderlayInfo> underlayInfo = std::nullopt);

    // The folder's photo files: not hidden, not folders, extension exactly "jpg" or "avif"; listing order.
    // A folder that cannot be listed gives none (a warning on standard error).
    static std::vector<std::filesystem::path> photoFiles(const std::filesystem::path& folder);
    // The same, with the listing's failure in `error` (and none listed): for readers that must tell an
    // unreadable folder from an empty one.
    static std::vector<std::filesystem::path> photoFiles(const std::filesystem::path& folder, std::error_code& error);
    // The photos of those files whose names parse; with underlays, each photo's underlay is read too.
    static std::vector<GeneratedPhoto> photos(const std::filesystem::path& folder, bool withUnderlays);
    static std::vector<GeneratedPhoto> photos(const std::filesystem::path& folder, bool withUnderlays,
                                              std::error_code& error);
    static std::optional<UnderlayInfo> loadUnderlayInfo(const std::filesystem::path& imagePath);

    const QUuid& id() const { return m_id; }
    const std::filesystem::path& imagePath() const { return m_imagePath; }
    ClipType clipType() const { return m_info.clipType; }
    StillsCameraType camera() const { return m_info.cameraType; }
    double requestedSeconds() const { return m_info.requestedSeconds; }
    float faceQuality() const { return m_info.faceQuality; }
    bool merchStore() const { return m_info.merchStore; }
    bool featured() const { return m_info.featured; }
    bool centered() const { return m_info.centered; }
    std::int64_t clipIndex() const { return m_info.clipIndex; }
    const std::optional<UnderlayInfo>& underlayInfo() const { return m_underlayInfo; }
    // The photo's name for the uploaders: the file name without extension.
    std::string photoName() const { return m_imagePath.stem().string(); }

    // Pixel size from the file's header; 1 x 1 when it cannot be read.
    CGSize size() const;
    // The text of the ".bh" side file; none when missing. Read once.
    std::optional<std::string> blurHash() const;

    bool operator==(const GeneratedPhoto& o) const { return m_imagePath.native() == o.m_imagePath.native(); }
    // Clip index first, then the requested time.
    bool operator<(const GeneratedPhoto& o) const {
        return m_info.clipIndex != o.m_info.clipIndex ? m_info.clipIndex < o.m_info.clipIndex
                                                      : m_info.requestedSeconds < o.m_info.requestedSeconds;
    }

private:
    struct Lazy {
        std::optional<CGSize> size;
        std::optional<std::optional<std::string>> blurHash;
    };
    QUuid m_id;
    std::filesystem::path m_imagePath;
    PhotoFilenameInfo m_info;
    std::optional<UnderlayInfo> m_underlayInfo;
    std::shared_ptr<Lazy> m_lazy;
};

// The "Velmora:" key=value pairs of an image file's EXIF user comment; none when there are none.
std::optional<std::map<std::string, std::string>> photoMetadata(const std::filesystem::path& path);

} // namespace vlm

template <>
struct std::hash<vlm::GeneratedPhoto> {
    std::size_t operator()(const vlm::GeneratedPhoto& p) const {
        return std::hash<std::string>()(p.imagePath().native());
    }
};
