/*
 * Keeps one photo viewer in step with the project under review and owns what the tab can open on
 * top of it. A change of review runs through follow, which closes everything belonging to the old
 * project, swaps the viewer and then signals. The picker, preview and processing sheet all work on
 * that viewer, and the processing sheet opens only after an asynchronous read, guarded by a
 * counter against arriving too late.
 */
#include "Velmora/Features/Info/ReviewPhotosHost.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/ShownText.h"
#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Features/PhotoViewer/PhotoThumbnails.h"
#include "Velmora/Features/Structure/ProjectReviewVM.h"

#include <QQmlEngine>

namespace vlm {

ReviewPhotosHost::ReviewPhotosHost(MainWindowVM* window, QObject* parent) : QObject(parent), m_window(window) {
    if (m_window)
        connect(m_window.data(), &MainWindowVM::reviewChanged, this, &ReviewPhotosHost::follow);
    // A review may already be open, for which no signal will come.
    follow();
}

ReviewPhotosHost::~ReviewPhotosHost() = default;

void ReviewPhotosHost::follow() {
    const auto* review = m_window ? m_window->reviewVM() : nullptr;
    const ProjectRef project = review ? review->project() : nullptr;
    // The signal can arrive with the project unchanged; returning here keeps the viewer, its
    // selection and any open sheet. With no review before or after, both sides are null.
    if (project == (m_photos ? m_photos->project() : nullptr))
        return;
    // These run while m_photos is still the old viewer. Closing the processing sheet also makes a
    // pending read stale, so its samples cannot open a sheet over the next project.
    closeProcessing();
    closeAddPhotos();
    closePreview();
    // The old project can outlive its review; a connection left in place would go on announcing
    // its changes as the new one's.
    disconnect(m_stillsWatch);
    disconnect(m_selectionWatch);
    // The old viewer's reload may still be running; it keeps itself alive until it ends.
    m_photos = project ? PhotoViewerVM::make(project) : nullptr;
    if (m_photos) {
        QQmlEngine::setObjectOwnership(m_photos.get(), QQmlEngine::CppOwnership);
        m_selectionWatch = connect(m_photos.get(), &PhotoViewerVM::lastSelectedChanged, this,
                                   &ReviewPhotosHost::canPreviewChanged);
    }
    if (const auto& stills = project ? project->stillsSources() : nullptr)
        m_stillsWatch = connect(stills.get(), &StillsSourceManager::sourceChanged, this,
                                &ReviewPhotosHost::manualPhotosChanged);
    // Sent last, when viewer and watches are all in place, since the getters behind these signals
    // read m_photos.
    emit photoViewerChanged();
    emit manualPhotosChanged();
    emit canPreviewChanged();
}

bool ReviewPhotosHost::hasManualPhotos() const {
    const auto& stills = m_photos ? m_photos->project()->stillsSources() : nullptr;
    return stills && stills->source();
}

void ReviewPhotosHost::removeManualPhotos() {
    if (hasManualPhotos())
        m_photos->removeManualPhotos();
}

void ReviewPhotosHost::openAddPhotos() {
    if (!hasManualPhotos() || m_addPicker)
        return;
    // Weak, so the picker does not keep a replaced viewer alive; files selected after it is gone
    // are dropped.
    std::weak_ptr<PhotoViewerVM> photos = m_photos;
    m_addPicker = std::make_unique<ImportPickerSheet>(
        ImportFolder::Kind::images,
        [photos](std::vector<ImportFileRef> files) {
            if (auto viewer = photos.lock())
                viewer->addPhotos(files);
        },
        Dependencies::get<BookingsProviderKey>());
    QQmlEngine::setObjectOwnership(m_addPicker.get(), QQmlEngine::CppOwnership);
    connect(m_addPicker.get(), &ImportPickerSheet::closed, this, &ReviewPhotosHost::closeAddPhotos);
    emit addPickerChanged();
}

// The picker's own Select or close button may be the caller: it goes once the call has returned.
void ReviewPhotosHost::closeAddPhotos() {
    if (!m_addPicker)
        return;
    m_addPicker.release()->deleteLater();
    emit addPickerChanged();
}

bool ReviewPhotosHost::canPreview() const { return m_photos && m_photos->lastSelectedPhoto().has_value(); }

void ReviewPhotosHost::openPreview() {
    if (!canPreview())
        return;
    // Address, name and deleted mark are taken once, here: clicking another photo does not alter
    // an open preview until it is opened again.
    const auto path = m_photos->lastSelectedPhoto()->imagePath();
    // The photos step's folder of this jump, as the grid allows it.
    m_preview = photoThumbnails::photoAddress(photoThumbnails::allow(path.parent_path()), path.filename());
    m_previewName = QString::fromStdString(text::shownText(path.filename().string(), "Photo file name"));
    m_previewDeleted = m_photos->isDeleted(*m_photos->lastSelectedPhoto());
    emit previewChanged();
}

void ReviewPhotosHost::closePreview() {
    // A non-empty address is what marks the preview as open, so closing twice signals once.
    if (m_preview.isEmpty())
        return;
    m_preview.clear();
    m_previewName.clear();
    m_previewDeleted = false;
    emit previewChanged();
}

void ReviewPhotosHost::openProcessing() {
    // The pending flag covers the time between the click and the sheet, when m_sheet is still null
    // and a second click would start another read.
    if (!m_photos || m_sheet || m_pending)
        return;
    m_pending = true;
    // The lambda captures nothing because it is a temporary, gone at the first suspension; its
    // parameters are copied into the coroutine's frame and last until it ends.
    [](QPointer<ReviewPhotosHost> self, std::shared_ptr<PhotoViewerVM> photos, int opening) -> QCoro::Task<void> {
        auto reading = photos->sampleStills();
        auto samples = co_await std::move(reading);
        // If opening 0 is closed while reading, the counter becomes 1 and a new opening carries 1.
        // When the first read returns, 0 does not match and it stops without touching m_pending,
        // which now belongs to the second.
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
    // Counted even when no sheet is open, because a read may be under way.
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
    // The pointer is taken before closeProcessing empties m_sheet. It stays valid for save()
    // because deleteLater waits for the event loop.
    auto* sheet = m_sheet.get();
    closeProcessing();
    sheet->save();
}

} // namespace vlm
