#include "LocalMediaServer/ImageCache.h"

#include "Platform/Imaging/ImageFile.h"
#include "Platform/Imaging/ImageScaling.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/StringHelpers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

ImageCache::Fail::Fail(Case c)
    : std::runtime_error(c == Case::dataIsNotImage ? "dataIsNotImage" : "unableToResize"), m_case(c) {}

std::vector<std::uint8_t> readRegularFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const auto n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(done);
    return out;
}

ImageCache::ImageCache(fs::path cachePath) : m_cachePath(std::move(cachePath)) {
    std::error_code ec;
    fs::create_directory(m_cachePath, ec);
}

std::optional<std::int64_t> ImageCache::parseWidth(const std::string& text) {
    std::string_view v = text;
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const std::string digits = (negative ? "-" : "") + std::string(v);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

fs::path ImageCache::fileFor(const fs::path& path, std::int64_t width) const {
    return m_cachePath / text::md5String(path.string() + "#" + std::to_string(width));
}

namespace {
// A JPEG must end with its end-of-image marker; anything else must at least read as an image.
bool looksWhole(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return bytes[bytes.size() - 2] == 0xFF && bytes[bytes.size() - 1] == 0xD9;
    return !bytes.empty() && ImageFile::info(bytes).has_value();
}
} // namespace

std::int64_t ImageCache::widthStep(std::int64_t width) {
    if (width < 1)
        return width;
    std::int64_t step = 8;
    while (step < width) {
        const std::int64_t between = step + step / 2;
        if (between >= width)
            return between;
        if (step > std::numeric_limits<std::int64_t>::max() / 2)
            return width;
        step *= 2;
    }
    return step;
}

std::vector<std::uint8_t> ImageCache::imageData(const fs::path& path, const std::optional<std::string>& widthText) {
    // Each width costs a decode, a scale, an encode and a file: any peer may ask, so only a few widths are made.
    auto width = widthText ? parseWidth(*widthText) : std::nullopt;
    if (width)
        width = widthStep(*width);
    if (!width)
        return readRegularFile(path);
    const auto file = fileFor(path, *width);
    try {
        auto cached = readRegularFile(file);
        if (looksWhole(cached))
            return cached;
        VLM_LOGW("Rebuilding damaged ImageCache file " + file.filename().string());
    } catch (const std::exception&) {
    }
    const auto source = readRegularFile(path);
    auto scaled = resize(source, *width);
    cache(scaled, path, *width);
    return scaled;
}

std::vector<std::uint8_t> ImageCache::resize(const std::vector<std::uint8_t>& data, std::int64_t width) {
    const auto image = ImageFile::decode(data);
    if (!image)
        throw Fail(Fail::Case::dataIsNotImage);
    if (width > image->width()) {
        VLM_LOGI("Image is smaller than requested");
        return data;
    }
    if (width <= 0)
        throw Fail(Fail::Case::unableToResize);
    const double factor = double(width) / double(image->width());
    if (int(image->height() * factor) < 1)
        throw Fail(Fail::Case::unableToResize);
    const auto scaled = width == image->width() ? std::optional(*image) : lanczosScaled(*image, factor);
    if (!scaled)
        throw Fail(Fail::Case::unableToResize);
    try {
        auto out = ImageFile::encode(*scaled, ImageCodec::jpeg, 0.5);
        if (out.empty())
            throw Fail(Fail::Case::unableToResize);
        return out;
    } catch (const ImageFile::Fail&) {
        throw Fail(Fail::Case::unableToResize);
    }
}

void ImageCache::cache(const std::vector<std::uint8_t>& data, const fs::path& path, std::int64_t width) {
    try {
        writeFileAtomically(fileFor(path, width), data);
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Unexpected error writing to ImageCache. ") + e.what());
        return;
    }
    purgeIfNeeded();
}

void ImageCache::purgeIfNeeded() {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(m_cachePath, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().front() != '.')
            entries.push_back(*it);
    if (entries.size() < maxFileCount)
        return;
    struct Item {
        fs::path path;
        std::int64_t born;
    };
    std::vector<Item> files;
    for (const auto& e : entries) {
        struct statx sx {};
        if (!e.is_symlink(ec) && e.is_regular_file(ec)) {
            std::int64_t born = 0;
            if (::statx(AT_FDCWD, e.path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0)
                born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec * 1000000000LL + sx.stx_btime.tv_nsec
                                                   : sx.stx_mtime.tv_sec * 1000000000LL + sx.stx_mtime.tv_nsec;
            files.push_back({e.path(), born});
        }
    }
    std::stable_sort(files.begin(), files.end(), [](const Item& a, const Item& b) { return a.born < b.born; });
    for (std::size_t i = 0; i < std::min(files.size(), purgeSize); ++i)
        fs::remove(files[i].path, ec);
}

} // namespace vlm
