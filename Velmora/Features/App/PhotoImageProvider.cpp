#include "Velmora/Features/App/PhotoImageProvider.h"

#include "Velmora/Features/App/PooledImageResponse.h"
#include "Velmora/Features/PhotoViewer/PhotoThumbnails.h"

#include <QThread>

#include <algorithm>

namespace vlm {

PhotoImageProvider::PhotoImageProvider() {
    // Half the processors, two to four: a screenful arrives quickly without taking the window's processor.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 4));
}

QQuickImageResponse* PhotoImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
    return PooledImageResponse::start(m_pool, [id, requestedSize] { return photoThumbnails::read(id, requestedSize); });
}

} // namespace vlm
