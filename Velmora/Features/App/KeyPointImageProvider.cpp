/*
 * Hands each frame request to a pool of at most two threads, bounded by the strip's size on the
 * primary screen instead of the size QML asks for.
 */
#include "Velmora/Features/App/KeyPointImageProvider.h"

#include "Velmora/Features/App/PooledImageResponse.h"
#include "Velmora/Features/Review/KeyPointImages.h"

#include <QGuiApplication>
#include <QScreen>

namespace vlm {

KeyPointImageProvider::KeyPointImageProvider() { m_pool.setMaxThreadCount(2); }

QQuickImageResponse* KeyPointImageProvider::requestImageResponse(const QString& id, const QSize&) {
    // The strip's display size at the screen's scale: decoding needs no more.
    const auto* screen = QGuiApplication::primaryScreen();
    // With no screen the scale is 1; a ratio of 2 gives a bound of 1422 x 800.
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    const QSize bound(int(711 * scale), int(400 * scale));
    return PooledImageResponse::start(m_pool, [id, bound] { return keyPointImages::frame(id, bound); });
}

} // namespace vlm
