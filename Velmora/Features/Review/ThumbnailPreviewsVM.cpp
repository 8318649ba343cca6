/*
 * Works out the sheet's rows once, in a coroutine started by the constructor, and publishes them
 * in one go with the end of loading.
 */
#include "Velmora/Features/Review/ThumbnailPreviewsVM.h"

#include "Velmora/Features/Review/RenderViewerVM.h"
#include "Velmora/Models/Photos/Processing/ThumbnailCalculator.h"

#include <QUrl>
#include <QVariantMap>

namespace vlm {

ThumbnailPreviewsVM::ThumbnailPreviewsVM(ProjectRef project, QObject* parent)
    : QObject(parent), m_project(std::move(project)) {
    load();
}

ThumbnailPreviewsVM::~ThumbnailPreviewsVM() { *m_alive = false; }

QCoro::Task<void> ThumbnailPreviewsVM::load() {
    // Copies for use after the wait: the sheet may be destroyed meanwhile, and then no member may
    // be touched, not even m_alive.
    const auto alive = m_alive;
    const auto project = m_project;
    ThumbnailCalculator calculator(project);
    auto suggesting = calculator.suggestedThumbnails();
    const auto thumbnails = co_await std::move(suggesting);
    if (!*alive)
        co_return;
    QVariantList rows;
    for (const auto& type : project->renderTypes().value_or(std::vector<RenderType>{})) {
        QVariantMap row;
        row["title"] = reviewHeadline(type);
        const auto found = thumbnails.find(type);
        // A type without a suggestion keeps its row, with an empty image.
        row["image"] = found == thumbnails.end()
                           ? QString()
                           : QUrl::fromLocalFile(QString::fromStdString(found->second.imagePath().string())).toString();
        rows << row;
    }
    m_rows = rows;
    m_loading = false;
    emit rowsChanged();
}

} // namespace vlm
