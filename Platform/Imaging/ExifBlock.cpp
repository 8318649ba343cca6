/*
 * Converts between three EXIF fields and exiv2's data, for writing a bare TIFF block and for
 * reading from a whole image file or such a block. Both readers end in fieldsOf, and both turn an
 * exception from exiv2 into empty Fields, so a caller cannot tell damaged metadata from none. Each
 * public function calls quiet first, because exiv2 may log as soon as it parses.
 */
#include "Platform/Imaging/ExifBlock.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <algorithm>

namespace vlm::exif {

namespace {
// exiv2 reports damaged metadata on stderr by itself; callers get an absent field instead.
void quiet() {
    // The static initialiser runs once, even with several threads arriving together; the log level
    // it sets is global to exiv2 in this process.
    static const bool once = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)once;
}

bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Fields fieldsOf(const Exiv2::ExifData& data) {
    Fields out;
    const auto orientation = data.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != data.end() && orientation->count() > 0) {
        // An orientation stored with another type is treated as absent rather than converted.
        const auto type = orientation->typeId();
        if (type == Exiv2::unsignedShort || type == Exiv2::unsignedLong)
            out.orientation = static_cast<std::uint32_t>(orientation->toLong());
    }
    const auto comment = data.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
    if (comment != data.end()) {
        // comment() gives the text without its charset marker, while toString() on such a value
        // would include it.
        if (const auto* value = dynamic_cast<const Exiv2::CommentValue*>(&comment->value()))
            out.userComment = value->comment();
        else
            out.userComment = comment->toString();
    }
    const auto taken = data.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    if (taken != data.end() && taken->count() > 0)
        out.dateTimeOriginal = taken->toString();
    return out;
}
} // namespace

std::vector<std::uint8_t> tiff(const Fields& fields) {
    quiet();
    Exiv2::ExifData data;
    if (fields.orientation)
        data["Exif.Image.Orientation"] = static_cast<std::uint16_t>(*fields.orientation);
    // A comment in plain ASCII is marked as such; anything else goes as Unicode so it reads back unchanged.
    if (fields.userComment) {
        const std::string& comment = *fields.userComment;
        // exiv2 parses the leading charset word off the string to choose the stored encoding, so
        // it must come before the text.
        data["Exif.Photo.UserComment"] = (isAscii(comment) ? "charset=Ascii " : "charset=Unicode ") + comment;
    }
    if (fields.dateTimeOriginal)
        data["Exif.Photo.DateTimeOriginal"] = *fields.dateTimeOriginal;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, data);
    return {blob.begin(), blob.end()};
}

Fields readFromFile(std::span<const std::uint8_t> bytes) {
    quiet();
    try {
        auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        if (!image.get())
            return {};
        image->readMetadata();
        return fieldsOf(image->exifData());
    } catch (const std::exception&) {
        return {};
    }
}

Fields readFromTiff(std::span<const std::uint8_t> bytes) {
    quiet();
    // Find the TIFF header: AVIF's Exif item may carry an offset or an "Exif\0\0" prefix before it.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        const bool ii = bytes[i] == 'I' && bytes[i + 1] == 'I' && bytes[i + 2] == 42 && bytes[i + 3] == 0;
        const bool mm = bytes[i] == 'M' && bytes[i + 1] == 'M' && bytes[i + 2] == 0 && bytes[i + 3] == 42;
        if (!ii && !mm)
            continue;
        try {
            Exiv2::ExifData data;
            // Offsets inside a TIFF block count from its header, so decoding must start at i and
            // not at the start of the input.
            Exiv2::ExifParser::decode(data, bytes.data() + i, static_cast<std::uint32_t>(bytes.size() - i));
            return fieldsOf(data);
        } catch (const std::exception&) {
            // The first header found decides; a failure there does not resume the search.
            return {};
        }
    }
    return {};
}

} // namespace vlm::exif
