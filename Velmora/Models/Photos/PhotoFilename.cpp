/*
 * Writes a photo's fields into its file name and reads them back. Both directions rely on the same
 * order of fields, so a change to one needs the same change in the other. The way back is not
 * exact: the time is cut to tenths of a second and the face score to hundredths.
 */
#include "Velmora/Models/Photos/PhotoFilename.h"

#include "Platform/Log/Log.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace vlm {

// For example, 12.37 s becomes 123 tenths and is written "000123".
std::string photoTimeField(double requestedSeconds) {
    double t = requestedSeconds;
    if (!std::isfinite(t) || t < 0)
        t = 0;
    const double tenths = std::trunc(t * 10);
    // Casting a double beyond the range of int64 is undefined, so larger times stop at its
    // maximum.
    const auto n = tenths < double(std::numeric_limits<std::int64_t>::max()) ? std::int64_t(tenths)
                                                                             : std::numeric_limits<std::int64_t>::max();
    return fmt::format("{:06d}", n);
}

namespace {
// Face scores come from the analysis between 0 and 1; anything not finite is written as 0.
std::int64_t facePercent(float quality) {
    // Cut, not rounded: 0.875 gives 87.
    const float f = quality * 100.0f;
    if (!std::isfinite(f))
        return 0;
    return std::int64_t(std::trunc(f));
}

// A plus is dropped because from_chars does not take one. Leading zeros are fine, so "000123"
// reads as 123, but anything after the digits gives none.
template <class T>
std::optional<T> readInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}
} // namespace

std::string ProvidesPhotoFilename::photoFilename() const {
    // Featured, centered and store together give "_#cm", store alone "_m", and none of them no
    // sixth field at all. The last branch adds only the underscore, since the "m" is appended
    // below for every store photo.
    std::string flags;
    if (featured)
        flags = centered ? "_#c" : "_#";
    else if (centered)
        flags = "_c";
    else if (merchStore)
        flags = "_";
    if (merchStore)
        flags += "m";
    return fmt::format("{}_{}_{}_{}_{}{}", clipIndex, clipType::shortName(clipType), photoTimeField(requestedSeconds),
                       facePercent(faceQuality), stillsCameraType::saveLetter(cameraType), flags);
}

std::optional<PhotoFilenameInfo> PhotoFilenameInfo::parse(std::string_view name) {
    if (const auto dot = name.find('.'); dot != std::string_view::npos) {
        VLM_LOGE("PhotoFilenameInfo should not have dot. " + std::string(name));
        name = name.substr(0, dot);
    }
    // Empty fields are kept, so "a__b" gives three and a field's position always tells its
    // meaning.
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const auto end = name.find('_', start);
        fields.push_back(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (fields.size() < 5)
        return std::nullopt;
    PhotoFilenameInfo info;
    // The flags field is optional and its letters may come in any order; unknown letters and
    // further fields are ignored.
    if (fields.size() > 5) {
        info.featured = fields[5].find('#') != std::string_view::npos;
        info.centered = fields[5].find('c') != std::string_view::npos;
        info.merchStore = fields[5].find('m') != std::string_view::npos;
    }
    const auto index = readInteger<std::int64_t>(fields[0]);
    if (!index)
        return std::nullopt;
    const auto type = clipType::fromShortName(fields[1]);
    if (!type)
        return std::nullopt;
    const auto tenths = readInteger<std::int64_t>(fields[2]);
    if (!tenths)
        return std::nullopt;
    const auto face = readInteger<std::int64_t>(fields[3]);
    if (!face)
        return std::nullopt;
    const auto camera = stillsCameraType::fromLetter(fields[4]);
    if (!camera) {
        VLM_LOGE("Unable to get camera type from " + std::string(name));
        return std::nullopt;
    }
    info.clipIndex = *index;
    info.clipType = *type;
    // Undoes the scaling of the name: "000123" gives 12.3 s, and a score of 87 gives 0.87.
    info.requestedSeconds = double(*tenths) / 10.0;
    info.faceQuality = float(*face) / 100.0f;
    info.cameraType = *camera;
    return info;
}

} // namespace vlm
