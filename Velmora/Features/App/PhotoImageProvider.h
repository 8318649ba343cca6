// "image://photos/...": the photo grid's pictures, read and fitted to their cells on a thread pool, so the
// window never opens, checks or decodes a photo file. A cell gone before its turn (a fast scroll) reads
// nothing. An address no viewer allowed, or a picture that cannot be read, answers with an empty picture (the
// cell keeps its placeholder).
#pragma once

#include <QQuickAsyncImageProvider>
#include <QThreadPool>

namespace vlm {

class PhotoImageProvider final : public QQuickAsyncImageProvider {
public:
    PhotoImageProvider();
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    QThreadPool m_pool;
};

} // namespace vlm
