// An image provider's answer read on a thread pool: `read` runs on a pool thread and its picture is the answer
// (an empty one when it has none, so the item keeps its placeholder). Once the item no longer wants it (gone
// before its turn, as in a fast scroll), nothing is read.
#pragma once

#include <QImage>
#include <QQuickImageResponse>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <optional>

namespace vlm {

class PooledImageResponse final : public QQuickImageResponse, public QRunnable {
public:
    using Read = std::function<std::optional<QImage>()>;

    // Starts the read on `pool`; the engine deletes the answer after finished().
    static PooledImageResponse* start(QThreadPool& pool, Read read) {
        auto* response = new PooledImageResponse(std::move(read));
        pool.start(response);
        return response;
    }

    QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    void cancel() override { m_cancelled = true; }
    void run() override {
        if (!m_cancelled)
            if (auto image = m_read())
                m_image = std::move(*image);
        emit finished();
    }

private:
    explicit PooledImageResponse(Read read) : m_read(std::move(read)) { setAutoDelete(false); }

    Read m_read;
    QImage m_image;
    std::atomic<bool> m_cancelled{false};
};

} // namespace vlm
