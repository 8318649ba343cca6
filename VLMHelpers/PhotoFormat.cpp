/*
 * Translates photo formats and qualities to and from their texts, and to the codec and compression
 * number used for writing. Parsing keeps no table of its own: it walks the header's array of
 * values and compares each rawValue, so the two directions cannot disagree. A new enumerator
 * therefore has to join both its array and the functions here. The JSON functions use the same
 * pair and turn an absent result into an exception.
 */
#include "VLMHelpers/PhotoFormat.h"

#include "Platform/Imaging/ImageFile.h"

#include <nlohmann/json.hpp>

namespace vlm {

std::string rawValue(PhotoFormat format) {
    return format == PhotoFormat::avif ? "avif" : "jpeg";
}

// The match is exact and case-sensitive: "jpeg" is found, while "JPEG" and the file extension
// "jpg" are not.
std::optional<PhotoFormat> photoFormatFromRaw(const std::string& text) {
    for (const auto f : allPhotoFormats)
        if (rawValue(f) == text)
            return f;
    return std::nullopt;
}

std::string fileExtension(PhotoFormat format) {
    return format == PhotoFormat::avif ? "avif" : "jpg";
}

std::string utTypeIdentifier(PhotoFormat format) {
    return format == PhotoFormat::avif ? "public.avif" : "public.jpeg";
}

bool isEncodingSupported(PhotoFormat format) {
    return ImageFile::canEncode(format == PhotoFormat::avif ? ImageCodec::avif : ImageCodec::jpeg);
}

std::string rawValue(PhotoQuality quality) {
    switch (quality) {
    case PhotoQuality::low:
        return "low";
    case PhotoQuality::medium:
        return "medium";
    case PhotoQuality::high:
        return "high";
    case PhotoQuality::extreme:
        return "extreme";
    }
    // Reached only by a value outside the enumerators, for example one made by a cast; compression
    // falls back to the numbers of high as well.
    return "high";
}

std::optional<PhotoQuality> photoQualityFromRaw(const std::string& text) {
    for (const auto q : allPhotoQualities)
        if (rawValue(q) == text)
            return q;
    return std::nullopt;
}

// AVIF gets the lower number at each step, so medium is 0.65 for AVIF and 0.8 for JPEG.
double compression(PhotoQuality quality, PhotoFormat format) {
    const bool avif = format == PhotoFormat::avif;
    switch (quality) {
    case PhotoQuality::low:
        return avif ? 0.5 : 0.7;
    case PhotoQuality::medium:
        return avif ? 0.65 : 0.8;
    case PhotoQuality::high:
        return avif ? 0.8 : 0.9;
    case PhotoQuality::extreme:
        return avif ? 0.95 : 0.98;
    }
    return avif ? 0.8 : 0.9;
}

void to_json(nlohmann::json& j, PhotoFormat format) {
    j = rawValue(format);
}

void from_json(const nlohmann::json& j, PhotoFormat& format) {
    // get throws a type error of its own when the JSON value is not a string. In either failure
    // the target keeps its old value, since it is assigned last.
    const auto text = j.get<std::string>();
    const auto f = photoFormatFromRaw(text);
    if (!f)
        throw nlohmann::json::other_error::create(501, "no PhotoFormat has the raw value \"" + text + "\"", &j);
    format = *f;
}

void to_json(nlohmann::json& j, PhotoQuality quality) {
    j = rawValue(quality);
}

void from_json(const nlohmann::json& j, PhotoQuality& quality) {
    const auto text = j.get<std::string>();
    const auto q = photoQualityFromRaw(text);
    if (!q)
        throw nlohmann::json::other_error::create(501, "no PhotoQuality has the raw value \"" + text + "\"", &j);
    quality = *q;
}

} // namespace vlm
