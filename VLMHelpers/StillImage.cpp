/*
 * Carries photos between files and memory together with their metadata. Both public writers end in
 * writeWith, which trims AVIF sides, turns the metadata into a comment with photoComment and
 * rethrows ImageFile's failure as CIImageFail. Reading goes the other way: readPhotoMetadata takes
 * the user comment from ImageFile::info and parsePhotoComment splits it. The comment format lives
 * in photoComment and parsePhotoComment alone, so they must change together.
 */
#include "VLMHelpers/StillImage.h"

#include "Platform/Imaging/ImageFile.h"
#include "Platform/Imaging/ImageScaling.h"

#include <algorithm>
#include <cmath>

namespace vlm {

std::optional<Image> readImage(const std::filesystem::path& path) {
    return ImageFile::read(path);
}

std::optional<Image> resize(const Image& image, double longestSide) {
    // The negated comparison also rejects NaN, which a test for <= 0 would let through.
    if (image.isNull() || !(longestSide > 0))
        return std::nullopt;
    // A 4000x3000 image with longestSide 1000 gets 0.25. An 800x600 one would get 1.25, is capped
    // at 1 and leaves below without resampling.
    const double scale = std::min(1.0, longestSide / std::max(image.width(), image.height()));
    if (scale >= 1.0)
        return image;
    return lanczosScaled(image, scale);
}

std::string photoComment(const PhotoMetadata& metadata) {
    std::string out(photoCommentPrefix);
    bool first = true;
    // The map iterates in key order, so equal metadata gives equal text, such as
    // "Velmora:a=1;b=2". To survive the way back, keys must be free of ";" and "=", and values
    // free of ";".
    for (const auto& [key, value] : metadata) {
        if (!first)
            out += ';';
        first = false;
        out += key;
        out += '=';
        out += value;
    }
    return out;
}

std::optional<PhotoMetadata> parsePhotoComment(const std::string& comment) {
    if (!comment.starts_with(photoCommentPrefix))
        return std::nullopt;
    PhotoMetadata out;
    std::string_view rest(comment);
    rest.remove_prefix(photoCommentPrefix.size());
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view item = rest.substr(0, end);
        // The first "=" splits the item, so "a=b=c" is key "a" with value "b=c". emplace keeps the
        // first of two items with the same key.
        if (const auto eq = item.find('='); eq != std::string_view::npos)
            out.emplace(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
        // The last item has no ";" behind it. Without this break, end + 1 would wrap to 0 and the
        // loop would never advance.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

std::optional<PhotoMetadata> readPhotoMetadata(const std::filesystem::path& path) {
    const auto info = ImageFile::info(path);
    if (!info || !info->userComment)
        return std::nullopt;
    return parsePhotoComment(*info->userComment);
}

namespace {
void writeWith(const Image& image, const std::filesystem::path& path, ImageCodec codec, double quality,
               const std::optional<PhotoMetadata>& metadata) {
    Image source = image;
    if (codec == ImageCodec::avif) {
        // 4:2:0 needs even sides. Keep the bottom rows and the left columns, as a crop at the origin of a
        // bottom-up image would.
        const int w = 2 * (image.width() / 2);
        const int h = 2 * (image.height() / 2);
        // A 101x51 image is cut to 100x50 starting at row 1, which is how the top row goes.
        if (w != image.width() || h != image.height())
            source = image.cropped(0, image.height() - h, w, h);
    }
    try {
        ImageFile::write(source, path, codec, quality,
                         metadata ? std::optional<std::string>(photoComment(*metadata)) : std::nullopt);
    } catch (const ImageFile::Fail& fail) {
        // The underlying text and code travel along, so callers can handle CIImageFail without
        // knowing ImageFile.
        throw CIImageFail(CIImageFail::Case::failedToCreateJPEGData, fail.what(), fail.code());
    }
}
} // namespace

void writePhoto(const Image& image, const std::filesystem::path& path, PhotoFormat format, PhotoQuality quality,
           const std::optional<PhotoMetadata>& metadata) {
    writeWith(image, path, format == PhotoFormat::avif ? ImageCodec::avif : ImageCodec::jpeg,
              compression(quality, format), metadata);
}

void writeJpg(const Image& image, const std::filesystem::path& path, double quality,
              const std::optional<PhotoMetadata>& metadata) {
    writeWith(image, path, ImageCodec::jpeg, quality, metadata);
}

} // namespace vlm
