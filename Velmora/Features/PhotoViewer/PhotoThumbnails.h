// The photo grid's pictures: a viewer allows its photos' folder and gets a token for it; a picture's address
// names the token and the file name, so the image provider reads only files in a folder a viewer allowed, never
// a path taken from the address. Reading (the side file's check included) is for a worker. Any thread.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <filesystem>
#include <optional>

namespace vlm::photoThumbnails {

// The provider's name in "image://<name>/...".
inline constexpr const char* providerName = "photos";

// A token for the folder (the same folder keeps its token).
int allow(const std::filesystem::path& folder);
// "image://photos/<token>/<file name, base64url>" for a photo in a folder given to allow().
QString address(int token, const std::filesystem::path& fileName);
// The same photo read whole rather than from its small side file (the preview): the address above and "/photo".
QString photoAddress(int token, const std::filesystem::path& fileName);
// The small picture of the photo an address's id names ("<photo>.thm" when there is one, else the photo),
// scaled to fit `bound` exactly (the cell at the screen's scale; 600 wide when none is given), so the grid draws
// it pixel for pixel (a photo address: the photo itself); none for an id no viewer allowed or a picture that
// cannot be read. Only regular files in the allowed folder itself are read (no symbolic link, FIFO or device:
// a FIFO would hold a thread of the provider for good), and only pictures of at most maxPixels.
std::optional<QImage> read(const QString& id, QSize bound);

// The most pixels a picture read for the grid may have, checked in its header before it is decoded. The largest
// stills our cameras make are 72 megapixels (11968 x 5984 panoramas), phones' up to 108; a picture far beyond
// that is no camera's photo, and one of 30000 x 30000 costs seconds of a provider thread to decode.
inline constexpr qint64 maxPixels = 120'000'000;

} // namespace vlm::photoThumbnails
