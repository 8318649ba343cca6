/*
 * Gives folders small number tokens and turns picture ids made from a token and an encoded file
 * name back into images. allow() must come first, since its token goes into the address and read()
 * refuses tokens that are not in the table. read() then opens the file, checks the size in its
 * header and decodes it at about the size wanted. The token table is the only shared state; its
 * mutex is held for lookups and inserts, not while files are read.
 */
#include "Velmora/Features/PhotoViewer/PhotoThumbnails.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/RegularFile.h"

#include <QByteArray>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

#include <cstring>
#include <map>
#include <mutex>

namespace vlm::photoThumbnails {

namespace {

// The URL alphabet uses "-" and "_" in place of "+" and "/", so an encoded name holds no slash.
// Writing and reading addresses must use the same options.
constexpr auto nameEncoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr const char* wholeSuffix = "/photo";

std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::map<int, std::filesystem::path>& allowed() {
    static std::map<int, std::filesystem::path> folders;
    return folders;
}

struct Named {
    std::filesystem::path folder;
    std::string name;
};

// Splits an id at its first slash: "3/YS5qcGc" is token 3 and the name "a.jpg". The folder comes
// from the table alone.
std::optional<Named> fileOf(const QString& id) {
    const auto slash = id.indexOf(QLatin1Char('/'));
    // Refuses both a missing slash (-1) and an empty token (0).
    if (slash <= 0)
        return std::nullopt;
    bool ok = false;
    const int token = id.left(slash).toInt(&ok);
    if (!ok)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(id.mid(slash + 1).toLatin1(), nameEncoding);
    if (!decoded)
        return std::nullopt;
    const std::string name = decoded.decoded.toStdString();
    // One plain name inside the allowed folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    std::lock_guard guard(lock());
    const auto found = allowed().find(token);
    if (found == allowed().end())
        return std::nullopt;
    // The folder is copied out under the lock, so the result does not depend on the table
    // afterwards.
    return Named{found->second, name};
}

} // namespace

int allow(const std::filesystem::path& folder) {
    std::lock_guard guard(lock());
    auto& folders = allowed();
    // Paths are compared as written, without asking the file system: "a/b" and "a/./b" get two
    // tokens.
    for (const auto& [token, allowedFolder] : folders)
        if (allowedFolder == folder)
            return token;
    // Entries are not removed, so size plus one is unused: the first folder gets 1, the next 2.
    // Removing entries would need another way to count, or a token could come to name a different
    // folder.
    const int token = static_cast<int>(folders.size()) + 1;
    folders[token] = folder;
    return token;
}

QString address(int token, const std::filesystem::path& fileName) {
    const auto name = QByteArray::fromStdString(fileName.filename().string()).toBase64(nameEncoding);
    return QStringLiteral("image://%1/%2/%3").arg(QString::fromLatin1(providerName)).arg(token).arg(QString::fromLatin1(name));
}

QString photoAddress(int token, const std::filesystem::path& fileName) {
    return address(token, fileName) + QLatin1String(wholeSuffix);
}

std::optional<QImage> read(const QString& id, QSize bound) {
    // Base64url has no slash: the suffix cannot be part of a name.
    const bool whole = id.endsWith(QLatin1String(wholeSuffix));
    const auto photo = fileOf(whole ? id.chopped(int(std::strlen(wholeSuffix))) : id);
    if (!photo)
        return std::nullopt;
    // For "a.jpg" the side file is "a.jpg.thm". A whole photo skips it, and a missing side file
    // falls back to the photo.
    std::optional<RegularFile> file;
    if (!whole)
        file = openRegularFileBeneath(photo->folder, photo->name + ".thm");
    if (!file)
        file = openRegularFileBeneath(photo->folder, photo->name);
    if (!file)
        return std::nullopt;
    QFile device;
    // QFile borrows the descriptor and leaves it open, so `file` has to live as long as the
    // reader.
    if (!device.open(file->fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    // Comes from the header and is the size before any rotation. A picture whose size cannot be
    // told without decoding is refused.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return std::nullopt;
    // Widened before multiplying: 50000 x 50000 is 2.5 billion and would overflow an int.
    if (qint64(stored.width()) * stored.height() > maxPixels) {
        VLM_LOGW("Not showing photo " + photo->name + ": " + std::to_string(stored.width()) + "x" +
                 std::to_string(stored.height()) + " pixels is more than any camera's photo");
        return std::nullopt;
    }
    // The bit is set in each orientation with a quarter turn, 270 degrees and the mirrored ones
    // included. A photo stored as 4000 x 3000 is then shown as 3000 x 4000.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize upright = turned ? stored.transposed() : stored;
    if (bound.width() <= 0 && bound.height() <= 0)
        bound = QSize(600, 0);
    // One side given: the other does not limit.
    constexpr int unbounded = 1 << 24;
    if (bound.width() <= 0)
        bound.setWidth(unbounded);
    if (bound.height() <= 0)
        bound.setHeight(unbounded);
    // Can also enlarge. The lower limit of one pixel keeps extreme shapes drawable: 10000 x 1 at
    // 600 wide would otherwise get a height of 0.
    const QSize fit = upright.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // The decoder shrinks while it reads (a JPEG at an eighth of its size costs little more than its header).
    if (fit.width() < upright.width())
        reader.setScaledSize(turned ? fit.transposed() : fit);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Enlarges small pictures, and corrects a decoder that did not deliver the size asked for.
    if (image.size() != fit)
        image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace vlm::photoThumbnails
