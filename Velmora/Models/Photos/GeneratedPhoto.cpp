/*
 * Lists the photo files of a folder, turns those whose names parse into values, and reads what the
 * name does not hold. photos() builds on photoFiles() and the file name parser, and
 * loadUnderlayInfo() on photoMetadata(). Size and blur hash are read on first use into a block
 * that copies of a photo share, and it is filled without a lock. The listing functions come in
 * pairs: one reports a failure to the caller, the other prints it and returns an empty list.
 */
#include "Velmora/Models/Photos/GeneratedPhoto.h"

#include "ImageProcessing/ImageWithUnderlay.h"
#include "Platform/Imaging/ImageFile.h"
#include "VLMHelpers/StillImage.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vlm {

namespace {
// from_chars takes a minus but no plus, so a leading plus is dropped first. The whole text must be
// used up: "+12" gives 12, while "12.0", "12 ", an empty text and a number too big for 64 bits
// give none.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}
} // namespace

// Each construction draws a new id, so reading a folder twice gives photos that are equal by path
// but differ in id.
GeneratedPhoto::GeneratedPhoto(std::filesystem::path imagePath, const PhotoFilenameInfo& info,
                               std::optional<UnderlayInfo> underlayInfo)
    : m_id(QUuid::createUuid()), m_imagePath(std::move(imagePath)), m_info(info),
      m_underlayInfo(std::move(underlayInfo)), m_lazy(std::make_shared<Lazy>()) {}

std::vector<std::filesystem::path> GeneratedPhoto::photoFiles(const std::filesystem::path& folder) {
    std::error_code ec;
    auto out = photoFiles(folder, ec);
    if (ec)
        std::fprintf(stderr, "warning: could not list: %s %s\n", folder.c_str(), ec.message().c_str());
    return out;
}

std::vector<std::filesystem::path> GeneratedPhoto::photoFiles(const std::filesystem::path& folder,
                                                              std::error_code& error) {
    std::vector<std::filesystem::path> out;
    // Cleared first, or a failure left over from an earlier call would be taken for one of this
    // listing.
    error.clear();
    std::filesystem::directory_iterator it(folder, error);
    // increment(error) reports a failure in the middle of the listing through the error code,
    // where a range-for would throw.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto& entry = *it;
        const auto name = entry.path().filename().string();
        if (name.starts_with('.'))
            continue;
        // Kept apart from the listing's error, so one entry whose type cannot be read does not end
        // the loop. Links are not followed: a link counts as itself, not as the folder it may
        // point to.
        std::error_code typeError;
        if (entry.symlink_status(typeError).type() == std::filesystem::file_type::directory)
            continue;
        const auto extension = entry.path().extension().string();
        if (extension == ".jpg" || extension == ".avif")
            out.push_back(entry.path());
    }
    // Drops what was found before the failure, so a caller never takes part of a folder for the
    // whole.
    if (error)
        out.clear();
    return out;
}

std::vector<GeneratedPhoto> GeneratedPhoto::photos(const std::filesystem::path& folder, bool withUnderlays) {
    std::error_code ec;
    auto out = photos(folder, withUnderlays, ec);
    if (ec)
        std::fprintf(stderr, "warning: could not list: %s %s\n", folder.c_str(), ec.message().c_str());
    return out;
}

std::vector<GeneratedPhoto> GeneratedPhoto::photos(const std::filesystem::path& folder, bool withUnderlays,
                                                   std::error_code& error) {
    std::vector<GeneratedPhoto> out;
    // After a failed listing there is nothing to loop over, and the error stays set for the
    // caller.
    for (const auto& path : photoFiles(folder, error)) {
        const auto info = PhotoFilenameInfo::parse(path.stem().string());
        if (!info)
            continue;
        out.emplace_back(path, *info, withUnderlays ? loadUnderlayInfo(path) : std::nullopt);
    }
    return out;
}

// The origin is kept in the underlay file's own metadata, not in the photo's. A missing file, a
// missing key or a value that is not a whole number all give none.
std::optional<GeneratedPhoto::UnderlayInfo> GeneratedPhoto::loadUnderlayInfo(const std::filesystem::path& imagePath) {
    const auto path = underlayPath(imagePath);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::nullopt;
    const auto pairs = photoMetadata(path);
    if (!pairs)
        return std::nullopt;
    const auto x = pairs->find("UnderlayOriginX");
    const auto y = pairs->find("UnderlayOriginY");
    if (x == pairs->end() || y == pairs->end())
        return std::nullopt;
    const auto ox = wholeNumber(x->second);
    const auto oy = wholeNumber(y->second);
    if (!ox || !oy)
        return std::nullopt;
    return UnderlayInfo{path, CGPoint{double(*ox), double(*oy)}};
}

CGSize GeneratedPhoto::size() const {
    // The 1 x 1 fallback is kept too, so a file that could not be read the first time is not tried
    // again by this photo or its copies.
    if (!m_lazy->size) {
        const auto info = ImageFile::info(m_imagePath);
        m_lazy->size = info && info->width > 0 && info->height > 0 ? CGSize{double(info->width), double(info->height)}
                                                                   : CGSize{1, 1};
    }
    return *m_lazy->size;
}

std::optional<std::string> GeneratedPhoto::blurHash() const {
    // Two levels of optional: the outer one says whether the side file was tried, the inner one
    // whether it gave a text.
    if (!m_lazy->blurHash) {
        std::ifstream in(blurhashPath(m_imagePath), std::ios::binary);
        if (!in) {
            // emplace fills the outer optional with an empty inner one; assigning nullopt would
            // leave it unset and the file would be tried on every call.
            m_lazy->blurHash.emplace(std::nullopt);
        } else {
            std::ostringstream text;
            text << in.rdbuf();
            m_lazy->blurHash.emplace(in.bad() ? std::nullopt : std::optional<std::string>(text.str()));
        }
    }
    return *m_lazy->blurHash;
}

// After the prefix, "UnderlayOriginX=12;UnderlayOriginY=-3" gives two entries. The last pair needs
// no closing semicolon, and a key that comes twice keeps its later value.
std::optional<std::map<std::string, std::string>> photoMetadata(const std::filesystem::path& path) {
    const auto info = ImageFile::info(path);
    if (!info || !info->userComment || !info->userComment->starts_with(photoCommentPrefix))
        return std::nullopt;
    std::map<std::string, std::string> out;
    std::string_view rest(*info->userComment);
    rest.remove_prefix(photoCommentPrefix.size());
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view piece = rest.substr(0, end);
        // Splits at the first equals sign, so "a=b=c" gives "b=c" for "a"; pieces with no sign, no
        // key or no value are skipped.
        if (const auto eq = piece.find('='); eq != std::string_view::npos && eq > 0 && eq + 1 < piece.size())
            out[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

} // namespace vlm
