#include "LocalMediaServer/ImageCache.h"

#include "Platform/Imaging/ImageFile.h"
#include "Platform/Imaging/ImageScaling.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/StringHelpers.h"

#include <algorithm>
#include <charconv>
#include <future>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

ImageCache::Fail::Fail(Case c)
    : std::runtime_error(c == Case::dataIsNotImage ? "dataIsNotImage" : c == Case::busy ? "busy" : "unableToResize"),
      m_case(c) {}

namespace {

// The file (no symbolic link) opened; throws std::system_error.
RegularFile openImage(const fs::path& path) {
    std::error_code error;
    auto file = openRegularFile(path, error, false);
    if (!file)
        throw std::system_error(error, path.filename().string());
    return std::move(*file);
}

// The whole of an opened file, for a decode that needs it (scaling a photo, checking a cached file).
std::vector<std::uint8_t> contents(const RegularFile& file) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(file.size));
    std::size_t got = 0;
    if (!readAt(file.fd.get(), 0, out.data(), out.size(), got))
        throw std::system_error(errno, std::generic_category());
    out.resize(got);
    return out;
}

} // namespace

ImageCache::ImageCache(fs::path cachePath, Scale scale, std::uint64_t byteBound)
    : m_cachePath(std::move(cachePath)), m_scale(scale ? std::move(scale) : Scale(&ImageCache::resize)),
      m_maxBytes(byteBound) {
    std::error_code ec;
    fs::create_directory(m_cachePath, ec);
    for (unsigned i = 0; i < scalingThreads; ++i)
        m_threads.emplace_back([this] { scaleWidths(); });
}

ImageCache::~ImageCache() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
}

std::size_t ImageCache::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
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
    const std::string digits = std::string(negative ? "-" : "").append(v);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

fs::path ImageCache::fileFor(const fs::path& path, std::int64_t width, const FileIdentity& source) const {
    // The source's identity in the key: a photo made again under its name (renamed over the old one or written
    // into it) keeps its path, not its copies.
    return m_cachePath / text::md5String(path.string() + "#" + std::to_string(width) + "#" + std::to_string(source.device) +
                                         ":" + std::to_string(source.inode) + ":" + std::to_string(source.size) + ":" +
                                         std::to_string(source.modified));
}

namespace {
// A JPEG must end with its end-of-image marker (its two ends are read, not the whole); anything else must at
// least read as an image.
bool looksWhole(const RegularFile& file) {
    std::uint8_t head[2] = {}, tail[2] = {};
    std::size_t got = 0;
    if (file.size >= 4 && readAt(file.fd.get(), 0, head, 2, got) && got == 2 && head[0] == 0xFF && head[1] == 0xD8)
        return readAt(file.fd.get(), file.size - 2, tail, 2, got) && got == 2 && tail[0] == 0xFF && tail[1] == 0xD9;
    return file.size > 0 && ImageFile::info(contents(file)).has_value();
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

bool ImageCache::knownNarrower(const fs::path& path, const FileIdentity& source, std::int64_t width) const {
    std::lock_guard lock(m_mutex);
    const auto known = m_widths.find(path.string());
    return known != m_widths.end() && known->second.file == source && known->second.width <= width;
}

void ImageCache::rememberWidth(const fs::path& path, const FileIdentity& source, std::int64_t width) {
    std::optional<KnownWidth> replaced;
    {
        std::lock_guard lock(m_mutex);
        if (m_widths.size() >= maxFileCount && !m_widths.count(path.string()))
            m_widths.clear();
        auto& known = m_widths[path.string()];
        if (known.width > 0 && known.file != source)
            replaced = known;
        known = {source, width};
    }
    if (!replaced)
        return;
    // The file this one replaced has copies only at the steps below its width; none is asked for again.
    std::error_code ec;
    for (std::int64_t step = widthStep(1); step < replaced->width; step = widthStep(step + 1))
        fs::remove(fileFor(path, step, replaced->file), ec);
}

std::optional<RegularFile> ImageCache::cachedFile(const fs::path& file) const {
    try {
        auto cached = openImage(file);
        if (looksWhole(cached))
            return cached;
        VLM_LOGW("Rebuilding damaged ImageCache file " + file.filename().string());
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void ImageCache::imageFile(const fs::path& path, RegularFile source, const std::optional<std::string>& widthText,
                           Done done) {
    // Each width costs a decode, a scale, an encode and a file: any peer may ask, so only a few widths are made.
    auto width = widthText ? parseWidth(*widthText) : std::nullopt;
    if (width)
        width = widthStep(*width);
    if (!width)
        return done(std::move(source), nullptr);
    const auto identity = fileIdentity(source.fd.get());
    if (!identity)
        return done(std::nullopt, std::make_exception_ptr(std::system_error(errno, std::generic_category(),
                                                                            path.filename().string())));
    // At or above the picture's own width (known from an earlier request): the picture itself, at once.
    if (knownNarrower(path, *identity, *width)) {
        VLM_LOGI("Image is smaller than requested");
        return done(std::move(source), nullptr);
    }
    const auto file = fileFor(path, *width, *identity);
    if (auto cached = cachedFile(file))
        return done(std::move(*cached), nullptr);
    std::unique_lock lock(m_mutex);
    const auto key = file.string();
    auto making = m_making.find(key);
    if (making == m_making.end()) {
        if (m_making.size() >= maxWidthsInMaking) {
            lock.unlock();
            return done(std::nullopt, std::make_exception_ptr(Fail(Fail::Case::busy)));
        }
        making = m_making.emplace(key, Making{path, *identity, *width, {}}).first;
        m_queue.push_back(key);
        m_wake.notify_one();
    } else {
        ++m_waiting;
    }
    making->second.waiters.push_back({std::make_shared<RegularFile>(std::move(source)), std::move(done)});
}

RegularFile ImageCache::imageFile(const fs::path& path, RegularFile source, const std::optional<std::string>& width) {
    std::promise<RegularFile> answer;
    imageFile(path, std::move(source), width, [&answer](std::optional<RegularFile> file, std::exception_ptr failure) {
        if (failure)
            answer.set_exception(failure);
        else
            answer.set_value(std::move(*file));
    });
    return answer.get_future().get();
}

void ImageCache::scaleWidths() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        const auto key = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        make(key);
        lock.lock();
    }
}

void ImageCache::make(const std::string& key) {
    std::shared_ptr<RegularFile> source;
    fs::path path;
    FileIdentity identity;
    std::int64_t width = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto& making = m_making.at(key);
        source = making.waiters.front().source;
        path = making.path;
        identity = making.source;
        width = making.width;
    }
    std::exception_ptr failure;
    bool itself = false; // the width is the picture's own or wider
    try {
        // The source and its scaled copy are in memory only while this thread makes the copy.
        const auto data = contents(*source);
        const auto info = ImageFile::info(data);
        const std::int64_t own = info ? info->width : 0;
        if (own > 0)
            rememberWidth(path, identity, own);
        // A copy as wide as the picture or wider would be the picture again, a file of its size for every
        // width a peer cares to ask: the picture itself is the answer.
        if (own > 0 && width >= own) {
            VLM_LOGI("Image is smaller than requested");
            itself = true;
        } else {
            cache(m_scale(data, width), path, width, identity);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(m_mutex);
        const auto making = m_making.find(key);
        waiters = std::move(making->second.waiters);
        m_making.erase(making);
        m_waiting -= waiters.size() - 1;
    }
    for (auto& waiter : waiters) {
        if (failure) {
            waiter.done(std::nullopt, failure);
            continue;
        }
        if (itself) {
            waiter.done(std::move(*waiter.source), nullptr);
            continue;
        }
        std::optional<RegularFile> made;
        try {
            made = openImage(fs::path(key));
        } catch (const std::system_error&) {
            // A copy that could not be kept is not sent from memory (each slow reader would hold one): the source is.
            VLM_LOGW("Serving " + path.filename().string() + " unscaled: its scaled copy could not be kept");
        }
        waiter.done(made ? std::move(*made) : std::move(*waiter.source), nullptr);
    }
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

void ImageCache::cache(const std::vector<std::uint8_t>& data, const fs::path& path, std::int64_t width,
                       const FileIdentity& source) {
    try {
        writeFileAtomically(fileFor(path, width, source), data);
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Unexpected error writing to ImageCache. ") + e.what());
        return;
    }
    purgeIfNeeded();
}

void ImageCache::purgeIfNeeded() {
    std::error_code ec;
    struct Item {
        fs::path path;
        std::int64_t born = 0;
        std::uint64_t bytes = 0;
    };
    std::size_t entries = 0;
    std::uint64_t total = 0;
    std::vector<Item> files;
    for (fs::directory_iterator it(m_cachePath, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().front() == '.')
            continue;
        ++entries;
        struct statx sx {};
        if (::statx(AT_FDCWD, it->path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME,
                    &sx) != 0 ||
            !S_ISREG(sx.stx_mode))
            continue;
        const std::int64_t born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec * 1000000000LL + sx.stx_btime.tv_nsec
                                                              : sx.stx_mtime.tv_sec * 1000000000LL + sx.stx_mtime.tv_nsec;
        files.push_back({it->path(), born, sx.stx_size});
        total += sx.stx_size;
    }
    if (entries < maxFileCount && total <= m_maxBytes)
        return;
    std::stable_sort(files.begin(), files.end(), [](const Item& a, const Item& b) { return a.born < b.born; });
    // The count rule: the hundred oldest at 500 entries. The bytes rule: then the oldest until four fifths of the
    // bound are left.
    const std::size_t byCount = entries >= maxFileCount ? std::min(files.size(), purgeSize) : 0;
    const std::uint64_t low = total > m_maxBytes ? m_maxBytes - m_maxBytes / 5 : total;
    for (std::size_t i = 0; i < files.size() && (i < byCount || total > low); ++i) {
        fs::remove(files[i].path, ec); // a file already gone is no error; one that stays is counted on
        if (!ec)
            total -= files[i].bytes;
    }
}

} // namespace vlm
