// The photos tab of the Review column: the one photo viewer for the project under review (a new one for each
// project), the Add and Remove of photos added by hand (Add picks from the image imports), the preview of the
// last photo clicked, and the tab's photo processing sheet, opened by its "Processing" button. Main thread.
#pragma once

#include "Velmora/Features/Imports/ImportPickerSheet.h"
#include "Velmora/Features/PhotoViewer/PhotoViewerVM.h"
#include "Velmora/Features/Settings/OverrideImageProcessSheet.h"
#include "Velmora/Features/Structure/MainWindowVM.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace vlm {

class ReviewPhotosHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(vlm::PhotoViewerVM* photoViewer READ photoViewer NOTIFY photoViewerChanged)
    // The open processing sheet; null while none is open.
    Q_PROPERTY(vlm::OverrideImageProcessSheet* processingSheet READ processingSheet NOTIFY processingSheetChanged)
    // The jump has a still camera's photos added by hand.
    Q_PROPERTY(bool hasManualPhotos READ hasManualPhotos NOTIFY manualPhotosChanged)
    // Add's picker of image imports; null while none is open.
    Q_PROPERTY(vlm::ImportPickerSheet* addPicker READ addPicker NOTIFY addPickerChanged)
    // A photo has been clicked: Preview can show it.
    Q_PROPERTY(bool canPreview READ canPreview NOTIFY canPreviewChanged)
    // The shown preview's picture ("image://photos/...", read off the main thread from the viewer's allowed
    // folder) and file name; empty while no preview is shown.
    Q_PROPERTY(QString preview READ preview NOTIFY previewChanged)
    Q_PROPERTY(QString previewName READ previewName NOTIFY previewChanged)
    // The shown preview is of a deleted photo (left out of the jump); the preview says so.
    Q_PROPERTY(bool previewDeleted READ previewDeleted NOTIFY previewChanged)

public:
    explicit ReviewPhotosHost(MainWindowVM* window, QObject* parent = nullptr);
    ~ReviewPhotosHost() override;

    PhotoViewerVM* photoViewer() const { return m_photos.get(); }
    OverrideImageProcessSheet* processingSheet() const { return m_sheet.get(); }
    bool hasManualPhotos() const;
    // The question's OK: the still camera's photos go and the photos are made from the clips again.
    Q_INVOKABLE void removeManualPhotos();

    ImportPickerSheet* addPicker() const { return m_addPicker.get(); }
    // "Add", for a jump with photos added by hand: the picker of the image imports, whose Select adds the
    // files picked (files that are not pictures are left out and named under the grid).
    Q_INVOKABLE void openAddPhotos();
    Q_INVOKABLE void closeAddPhotos();

    bool canPreview() const;
    const QString& preview() const { return m_preview; }
    const QString& previewName() const { return m_previewName; }
    bool previewDeleted() const { return m_previewDeleted; }
    // "Preview" (and Space): the last photo clicked, large.
    Q_INVOKABLE void openPreview();
    Q_INVOKABLE void closePreview();

    // The sheet opens once the sample stills have been read.
    Q_INVOKABLE void openProcessing();
    // "Cancel": nothing is written.
    Q_INVOKABLE void closeProcessing();
    Q_INVOKABLE void saveProcessing();

signals:
    void photoViewerChanged();
    void processingSheetChanged();
    void manualPhotosChanged();
    void addPickerChanged();
    void canPreviewChanged();
    void previewChanged();

private:
    void follow();

    QPointer<MainWindowVM> m_window;
    std::shared_ptr<PhotoViewerVM> m_photos;
    std::unique_ptr<OverrideImageProcessSheet> m_sheet;
    QMetaObject::Connection m_stillsWatch;
    QMetaObject::Connection m_selectionWatch;
    std::unique_ptr<ImportPickerSheet> m_addPicker;
    QString m_preview;
    QString m_previewName;
    bool m_previewDeleted = false;
    // Counts openings: a project change or a close meanwhile makes a pending one stale.
    int m_opening = 0;
    bool m_pending = false;
};

} // namespace vlm
