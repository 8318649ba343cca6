// What the media code asks of a file path again and again: a listing that never throws, the kind of file by
// its extension, a thumbnail and the stored orientation of an image file. Stateless; any thread.
#pragma once

#include "Platform/Imaging/Image.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vlm {

inline constexpr std::array<std::string_view, 2> videoTypes{"mp4", "mov"};
inline constexpr std::array<std::string_view, 3> imageTypes{"png", "jpg", "jpeg"};

enum class ListOption { includeHidden };

// The folder's entries in the file system's own order; names starting with "." only with includeHidden.
// An unreadable or missing folder prints "warning: could not list: <path>" on stderr and gives none.
std::vector<std::filesystem::path> lsUnsorted(const std::filesystem::path& folder,
                                              std::optional<ListOption> option = std::nullopt);

// One spelling per path for comparisons: links, dot components and a trailing separator resolved as far as the
// path exists (lexically beyond that).
std::filesystem::path canonicalPath(const std::filesystem::path& path);

// By the lower-cased extension of the last component: clip.MOV is a video, clip.mov.bak is not.
bool isVideoFileType(const std::filesystem::path& path);
bool isImageFileType(const std::filesystem::path& path);

// The image decoded from the full file (never an embedded thumbnail), longest side at most maxDimension,
// turned upright by its EXIF orientation when honourTransforms; absent for unreadable or non-image files.
std::optional<Image> cgImage(const std::filesystem::path& path, double maxDimension, bool honourTransforms);

// The EXIF orientation tag as stored (no range check); absent when there is none or the file is unreadable.
std::optional<std::uint32_t> imageOrientation(const std::filesystem::path& path);

} // namespace vlm
