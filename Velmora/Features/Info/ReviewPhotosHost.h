// The photos tab of the Review column: the one photo viewer for the project under review (a new one for each
// project), the Remove of photos added by hand, and the tab's photo processing sheet, opened by its "Processing"
// button. Main thread.
#pragma once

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

public:
    explicit ReviewPhotosHost(MainWindowVM* window, QObject* parent = nullptr);
    ~ReviewPhotosHost() override;

    PhotoViewerVM* photoViewer() const { return m_photos.get(); }
    OverrideImageProcessSheet* processingSheet() const { return m_sheet.get(); }
    bool hasManualPhotos() const;
    // The question's OK: the still camera's photos go and the photos are made from the clips again.
    Q_INVOKABLE void removeManualPhotos();

    // The sheet opens once the sample stills have been read.
    Q_INVOKABLE void openProcessing();
    // "Cancel": nothing is written.
    Q_INVOKABLE void closeProcessing();
    Q_INVOKABLE void saveProcessing();

signals:
    void photoViewerChanged();
    void processingSheetChanged();
    void manualPhotosChanged();

private:
    void follow();

    QPointer<MainWindowVM> m_window;
    std::shared_ptr<PhotoViewerVM> m_photos;
    std::unique_ptr<OverrideImageProcessSheet> m_sheet;
    QMetaObject::Connection m_stillsWatch;
    // Counts openings: a project change or a close meanwhile makes a pending one stale.
    int m_opening = 0;
    bool m_pending = false;
};

} // namespace vlm
