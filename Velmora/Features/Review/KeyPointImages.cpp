/*
 * Hands out integer tokens for clip files and decodes single frames of them on request. allow()
 * registers a file, address() writes its token and a time into a URL, and frame() parses that pair
 * back and looks the token up. The table is shared by all callers under one mutex.
 */
#include "Velmora/Features/Review/KeyPointImages.h"

#include "Thumbnailer/Thumbnailer.h"

#include <cmath>
#include <map>
#include <mutex>

namespace vlm::keyPointImages {

namespace {

struct Allowed {
    std::filesystem::path file;
    double duration;
};

std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::map<int, Allowed>& allowed() {
    static std::map<int, Allowed> files;
    return files;
}

} // namespace

int allow(const std::filesystem::path& file, double durationSeconds) {
    std::lock_guard guard(lock());
    auto& files = allowed();
    for (auto& [token, entry] : files)
        if (entry.file == file) {
            // The file keeps its token but takes the latest duration.
            entry.duration = durationSeconds;
            return token;
        }
    // Entries are not erased, so size + 1 is unused: the first file gets 1, the second 2.
    const int token = static_cast<int>(files.size()) + 1;
    files[token] = {file, durationSeconds};
    return token;
}

QString address(int token, double seconds) {
    return QStringLiteral("image://%1/%2/%3")
        .arg(QString::fromLatin1(providerName))
        .arg(token)
        .arg(static_cast<qint64>(std::llround(seconds * 1000)));
}

std::optional<QImage> frame(const QString& id, QSize bound) {
    const auto parts = id.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool tokenOk = false, msOk = false;
    const int token = parts[0].toInt(&tokenOk);
    const qint64 ms = parts[1].toLongLong(&msOk);
    if (!tokenOk || !msOk || ms < 0)
        return std::nullopt;
    Allowed entry;
    {
        // Held only while the entry is copied, so a slow decode does not block other callers.
        std::lock_guard guard(lock());
        const auto found = allowed().find(token);
        if (found == allowed().end())
            return std::nullopt;
        entry = found->second;
    }
    Thumbnailer thumbnailer(entry.file, CGSize{double(bound.width()), double(bound.height())},
                            MediaTime::seconds(entry.duration), false);
    thumbnailer.setTolerance(0.1);
    const auto image = thumbnailer.image(MediaTime::seconds(double(ms) / 1000.0, 120));
    if (!image || image->isEmpty())
        return std::nullopt;
    QImage picture(image->pixels.data(), image->width, image->height, image->bytesPerRow(), QImage::Format_RGBA8888);
    // The QImage above only borrows the pixels of `image`, which die on return; copy() gives the
    // result its own.
    return picture.copy();
}

} // namespace vlm::keyPointImages
