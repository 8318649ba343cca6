// The pictures of the key-point overview: the overview allows a clip file and gets a token for it; a picture's
// address names the token and a time, so the image provider reads only files an overview on screen allowed,
// never a path taken from the address. Any thread.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <filesystem>
#include <optional>

namespace vlm::keyPointImages {

// The provider's name in "image://<name>/...".
inline constexpr const char* providerName = "keypoints";

// A token for the file (the same file keeps its token).
int allow(const std::filesystem::path& file, double durationSeconds);
// "image://keypoints/<token>/<milliseconds>".
QString address(int token, double seconds);
// The frame that an address's id ("<token>/<milliseconds>") names, at most `bound` (711x400 points at the
// screen's scale), within 0.1 s of its time; none for an id no overview allowed or a frame that cannot be read.
std::optional<QImage> frame(const QString& id, QSize bound);

} // namespace vlm::keyPointImages
