#include "Velmora/Features/App/KeyPointImageProvider.h"

#include "Velmora/Features/Review/KeyPointImages.h"

#include <QGuiApplication>
#include <QRunnable>
#include <QScreen>

namespace vlm {

namespace {

class FrameResponse final : public QQuickImageResponse, public QRunnable {
public:
    FrameResponse(QString id, QSize bound) : m_id(std::move(id)), m_bound(bound) { setAutoDelete(false); }
    QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    void run() override {
        if (auto image = keyPointImages::frame(m_id, m_bound))
            m_image = std::move(*image);
        emit finished();
    }

private:
    QString m_id;
    QSize m_bound;
    QImage m_image;
};

} // namespace

KeyPointImageProvider::KeyPointImageProvider() { m_pool.setMaxThreadCount(2); }

QQuickImageResponse* KeyPointImageProvider::requestImageResponse(const QString& id, const QSize&) {
    // The strip's display size at the screen's scale: decoding needs no more.
    const auto* screen = QGuiApplication::primaryScreen();
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    auto* response = new FrameResponse(id, QSize(int(711 * scale), int(400 * scale)));
    m_pool.start(response);
    return response;
}

} // namespace vlm
