// The content types the application uploads: stored by case name (progress files), sent as MIME type text.
#pragma once

#include <optional>
#include <string>

namespace vlm {

enum class MimeType { imageJpeg, imageAvif, videoMp4, zip };

// "imageJpeg", "imageAvif", "videoMp4", "zip".
std::string mimeTypeStoredForm(MimeType type);
// Exactly the four stored forms (case-sensitive); nothing otherwise.
std::optional<MimeType> mimeTypeFromStoredForm(const std::string& text);
// "image/jpeg", "image/avif", "video/mp4", "application/zip".
std::string mimeTypeText(MimeType type);

} // namespace vlm
