#include "Velmora/Features/Info/ReviewPhotosHost.h"

#include "Velmora/Features/Structure/ProjectReviewVM.h"

#include <QQmlEngine>

namespace vlm {

ReviewPhotosHost::ReviewPhotosHost(MainWindowVM* window, QObject* parent) : QObject(parent), m_window(window) {
    if (m_window)
        connect(m_window.data(), &MainWindowVM::reviewChanged, this, &ReviewPhotosHost::follow);
    follow();
}

ReviewPhotosHost::~ReviewPhotosHost() = default;

void ReviewPhotosHost::follow() {
    const auto* review = m_window ? m_window->reviewVM() : nullptr;
    const ProjectRef project = review ? review->project() : nullptr;
    if (project == (m_photos ? m_photos->project() : nullptr))
        return;
    closeProcessing();
    disconnect(m_stillsWatch);
    // The old viewer's reload may still be running; it keeps itself alive until it ends.
    m_photos = project ? PhotoViewerVM::make(project) : nullptr;
    if (m_photos)
        QQmlEngine::setObjectOwnership(m_photos.get(), QQmlEngine::CppOwnership);
    if (const auto& stills = project ? project->stillsSources() : nullptr)
        m_stillsWatch = connect(stills.get(), &StillsSourceManager::sourceChanged, this,
                                &ReviewPhotosHost::manualPhotosChanged);
    emit photoViewerChanged();
    emit manualPhotosChanged();
}

bool ReviewPhotosHost::hasManualPhotos() const {
    const auto& stills = m_photos ? m_photos->project()->stillsSources() : nullptr;
    return stills && stills->source();
}

void ReviewPhotosHost::removeManualPhotos() {
    if (hasManualPhotos())
        m_photos->removeManualPhotos();
}

void ReviewPhotosHost::openProcessing() {
    if (!m_photos || m_sheet || m_pending)
        return;
    m_pending = true;
    [](QPointer<ReviewPhotosHost> self, std::shared_ptr<PhotoViewerVM> photos, int opening) -> QCoro::Task<void> {
        auto reading = photos->sampleStills();
        auto samples = co_await std::move(reading);
        if (!self || self->m_opening != opening || self->m_photos != photos)
            co_return;
        self->m_pending = false;
        self->m_sheet = std::make_unique<OverrideImageProcessSheet>(photos, std::move(samples));
        QQmlEngine::setObjectOwnership(self->m_sheet.get(), QQmlEngine::CppOwnership);
        emit self->processingSheetChanged();
    }(this, m_photos, m_opening);
}

// The sheet's own button may be the caller: it goes once the call has returned.
void ReviewPhotosHost::closeProcessing() {
    ++m_opening;
    m_pending = false;
    if (!m_sheet)
        return;
    m_sheet.release()->deleteLater();
    emit processingSheetChanged();
}

void ReviewPhotosHost::saveProcessing() {
    if (!m_sheet)
        return;
    auto* sheet = m_sheet.get();
    closeProcessing();
    sheet->save();
}

} // namespace vlm
