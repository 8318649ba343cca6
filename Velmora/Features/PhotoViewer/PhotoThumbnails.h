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
// cannot be read.
std::optional<QImage> read(const QString& id, QSize bound);

// The small picture of a photo: its "<photo>.thm" side file when there is one, else the photo itself.
std::filesystem::path thumbnailPath(const std::filesystem::path& imagePath);

} // namespace vlm::photoThumbnails
