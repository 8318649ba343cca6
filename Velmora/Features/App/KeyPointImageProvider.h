// "image://keypoints/...": the key-point overview's frames, grabbed on a thread pool so the window never waits
// on a decoder. An address no overview allowed, or a frame that cannot be read, answers with an empty picture
// (the view keeps its placeholder).
#pragma once

#include <QQuickAsyncImageProvider>
#include <QThreadPool>

namespace vlm {

class KeyPointImageProvider final : public QQuickAsyncImageProvider {
public:
    KeyPointImageProvider();
    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

private:
    QThreadPool m_pool;
};

} // namespace vlm
