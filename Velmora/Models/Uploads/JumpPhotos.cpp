/*
 * Builds the list of a jump's photos from a folder in which the file names carry the data.
 * jumpPhotos() picks and sorts the image files, parsePhotoFileName() reads the fields from each
 * name, and underlayOf() adds what a sidecar file beside the image says. A name that does not
 * parse drops the photo without an error, while a missing or unreadable underlay only leaves that
 * field empty. Pixel size and blur hash are read from disk at each call.
 */
#include "Velmora/Models/Uploads/JumpPhotos.h"

#include "Platform/Imaging/ImageFile.h"
#include "TYHelpers/DataHelpers.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>

namespace vlm {

namespace {

namespace fs = std::filesystem;

// Accepts the text only as a whole: "12a", an empty text and a value too large for 64 bits give
// nullopt. from_chars takes no leading plus, so it is skipped first.
std::optional<std::int64_t> integer(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator))
        parts.push_back(piece);
    // getline does not report an empty piece after a final separator, so it is added here: "a_b_"
    // gives "a", "b" and an empty part.
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// The sidecar's name is the full image name plus a suffix, as in x.jpg.underlay. A comment
// "Velmora:UnderlayOriginX=12;UnderlayOriginY=34" gives the origin (12, 34); if either number is
// missing or malformed there is no underlay.
std::optional<JumpPhoto::Underlay> underlayOf(const fs::path& imagePath) {
    fs::path side = imagePath;
    side += ".underlay";
    std::error_code ec;
    if (!fs::is_regular_file(side, ec))
        return std::nullopt;
    const auto info = ImageFile::info(side);
    if (!info || !info->userComment)
        return std::nullopt;
    std::string comment = *info->userComment;
    const std::string prefix = "Velmora:";
    if (comment.rfind(prefix, 0) != 0)
        return std::nullopt;
    std::map<std::string, std::string> pairs;
    for (const auto& entry : split(comment.substr(prefix.size()), ';')) {
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            pairs[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    const auto x = pairs.count("UnderlayOriginX") ? integer(pairs["UnderlayOriginX"]) : std::nullopt;
    const auto y = pairs.count("UnderlayOriginY") ? integer(pairs["UnderlayOriginY"]) : std::nullopt;
    if (!x || !y)
        return std::nullopt;
    return JumpPhoto::Underlay{side, double(*x), double(*y)};
}

} // namespace

std::string JumpPhoto::extension() const {
    auto ext = imagePath.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

// Falls back to 1 by 1 for an unreadable image, so both sides are always positive and can be
// divided by.
std::pair<std::int64_t, std::int64_t> JumpPhoto::pixelSize() const {
    const auto info = ImageFile::info(imagePath);
    if (!info || info->width <= 0 || info->height <= 0)
        return {1, 1};
    return {info->width, info->height};
}

std::optional<std::string> JumpPhoto::blurHash() const {
    fs::path side = imagePath;
    side += ".bh";
    return readTextFile(side);
}

// The first five fields are required. With T as a type's short name and C as a camera letter,
// "3_T_125_80_C_#c" means clip 3 at 12.5 s with face quality 0.8, featured and centered. Flags may
// come in any order.
std::optional<JumpPhoto> parsePhotoFileName(const fs::path& imagePath) {
    const auto fields = split(imagePath.stem().string(), '_');
    if (fields.size() < 5)
        return std::nullopt;
    JumpPhoto photo;
    photo.imagePath = imagePath;
    const auto index = integer(fields[0]);
    const auto type = clipType::fromShortName(fields[1]);
    const auto tenths = integer(fields[2]);
    const auto percent = integer(fields[3]);
    const auto camera = stillsCameraType::fromLetter(fields[4]);
    if (!index || !type || !tenths || !percent || !camera)
        return std::nullopt;
    photo.clipIndex = *index;
    photo.clipType = *type;
    photo.requestedSeconds = double(*tenths) / 10.0;
    photo.faceQuality = float(*percent) / 100.0f;
    photo.camera = *camera;
    if (fields.size() > 5) {
        const auto& flags = fields[5];
        photo.featured = flags.find('#') != std::string::npos;
        photo.centered = flags.find('c') != std::string::npos;
        photo.merchStore = flags.find('m') != std::string::npos;
    }
    return photo;
}

// Throws a filesystem_error if the folder cannot be opened.
std::vector<JumpPhoto> jumpPhotos(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        const auto ext = entry.path().extension().string();
        // The extension must match exactly, which also keeps the .underlay and .bh sidecars from
        // being taken for photos.
        if (name.empty() || name[0] == '.' || (ext != ".jpg" && ext != ".avif"))
            continue;
        files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting by path makes the result repeatable.
    std::sort(files.begin(), files.end());
    std::vector<JumpPhoto> photos;
    for (const auto& file : files) {
        auto photo = parsePhotoFileName(file);
        if (!photo)
            continue;
        photo->underlay = underlayOf(file);
        photos.push_back(std::move(*photo));
    }
    return photos;
}

} // namespace vlm
