// The application's stand-in picture ("thumb") for a frame or photo that is not there (yet): the trimmer strip's
// cells, the interest pickers, the import previews and the info panel's pictures.
#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

namespace vlm::placeholder {

inline constexpr const char* thumbResource = ":/shell/assets/thumb.svg";

// Drawn from the resource once, 320x180, and kept; null only when the resource cannot be read.
const QImage& thumb();
// The picture filling `cell` (cropped to its shape), as the frames it stands for are.
void drawThumb(QPainter* painter, const QRectF& cell);

} // namespace vlm::placeholder
