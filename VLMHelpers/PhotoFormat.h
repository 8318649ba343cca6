// How a finished photo is written: its format and its quality, stored everywhere by their raw texts.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>

namespace vlm {

enum class PhotoFormat { jpeg, avif };
inline constexpr std::array allPhotoFormats{PhotoFormat::jpeg, PhotoFormat::avif};

std::string rawValue(PhotoFormat format);
std::optional<PhotoFormat> photoFormatFromRaw(const std::string& text);
std::string fileExtension(PhotoFormat format);   // "jpg", "avif"
std::string utTypeIdentifier(PhotoFormat format); // "public.jpeg", "public.avif"
// Whether this system can write the format (AVIF needs an AV1 encoder in libavif).
bool isEncodingSupported(PhotoFormat format);

enum class PhotoQuality { low, medium, high, extreme };
inline constexpr std::array allPhotoQualities{PhotoQuality::low, PhotoQuality::medium, PhotoQuality::high,
                                              PhotoQuality::extreme};

std::string rawValue(PhotoQuality quality);
std::optional<PhotoQuality> photoQualityFromRaw(const std::string& text);
// The lossy-compression quality (0 to 1, higher is better) for the format.
double compression(PhotoQuality quality, PhotoFormat format);

// Coded as the raw text; another text fails with a JSON error.
void to_json(nlohmann::json& j, PhotoFormat format);
void from_json(const nlohmann::json& j, PhotoFormat& format);
void to_json(nlohmann::json& j, PhotoQuality quality);
void from_json(const nlohmann::json& j, PhotoQuality& quality);

} // namespace vlm
