/*
 * Translates content types to and from their two texts: the stored form, which a single table
 * serves in both directions, and the MIME text, which is only ever produced.
 */
#include "Velmora/Models/Api/MimeType.h"

#include <array>
#include <utility>

namespace vlm {

namespace {
// The array size is fixed at 4, so a new type needs a larger size and its own row.
constexpr std::array<std::pair<MimeType, const char*>, 4> kStored{{{MimeType::imageJpeg, "imageJpeg"},
                                                                   {MimeType::imageAvif, "imageAvif"},
                                                                   {MimeType::videoMp4, "videoMp4"},
                                                                   {MimeType::zip, "zip"}}};
} // namespace

std::string mimeTypeStoredForm(MimeType type) {
    for (const auto& [t, text] : kStored)
        if (t == type)
            return text;
    // Reached only for a value without a row in the table.
    return "zip";
}

std::optional<MimeType> mimeTypeFromStoredForm(const std::string& text) {
    for (const auto& [t, stored] : kStored)
        if (text == stored)
            return t;
    return std::nullopt;
}

std::string mimeTypeText(MimeType type) {
    switch (type) {
    case MimeType::imageJpeg:
        return "image/jpeg";
    case MimeType::imageAvif:
        return "image/avif";
    case MimeType::videoMp4:
        return "video/mp4";
    case MimeType::zip:
        return "application/zip";
    }
    // The generic binary type covers values outside the enumeration.
    return "application/octet-stream";
}

} // namespace vlm
