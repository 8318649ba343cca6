// The Review column of the window: follows the window's review model and holds, for its project, the render
// tabs (one per render type that has a preview model, rebuilt when a new render generation arrives or a type
// is withdrawn), the key-point overview of the generation's clips (as the generation takes them anew), the
// filmer pickers (one per video source, in source order) and the customer box. Main thread only.
#pragma once

#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Features/Review/FilmerPickerVM.h"
#include "Velmora/Features/Review/KeyPointOverview.h"
#include "Velmora/Features/Review/RenderViewerVM.h"
#include "Velmora/Features/Review/ThumbnailPreviewsVM.h"
#include "Velmora/Features/Structure/MainWindowVM.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace vlm {

class ReviewColumnVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(vlm::ProjectReviewVM* vm READ vm NOTIFY projectChanged)
    Q_PROPERTY(QList<QObject*> tabs READ tabs NOTIFY tabsChanged)
    // "Made without music: " and the movies of the render generation made without it; empty when none was.
    Q_PROPERTY(QString withoutMusicLine READ withoutMusicLine NOTIFY withoutMusicChanged)
    // The key-point overview of the current render generation's sources; null without them.
    Q_PROPERTY(vlm::KeyPointOverviewVM* keyPoints READ keyPoints NOTIFY tabsChanged)
    Q_PROPERTY(QList<QObject*> pickers READ pickers NOTIFY projectChanged)
    Q_PROPERTY(bool favourite READ favourite NOTIFY customerChanged)
    Q_PROPERTY(bool hasBooking READ hasBooking NOTIFY customerChanged)
    Q_PROPERTY(bool emailMissing READ emailMissing NOTIFY customerChanged)
    Q_PROPERTY(bool paid READ paid NOTIFY customerChanged)
    Q_PROPERTY(QString productName READ productName NOTIFY customerChanged)
    Q_PROPERTY(QString customerName READ customerName NOTIFY customerChanged)
    Q_PROPERTY(QString email READ email NOTIFY customerChanged)
    // "Name: " and "Email: " in bold before the booking's own texts, as styled text (their characters escaped).
    Q_PROPERTY(QString nameLine READ nameLine NOTIFY customerChanged)
    Q_PROPERTY(QString emailLine READ emailLine NOTIFY customerChanged)
    Q_PROPERTY(QUrl customerPage READ customerPage NOTIFY customerChanged)
    // The render tab on screen, for the debug menu (its rendered file's sound levels); null without one.
    Q_PROPERTY(vlm::RenderViewerVM* activeViewer READ activeViewer NOTIFY activeViewerChanged)
    // The open thumbnail previews sheet; null while none is open.
    Q_PROPERTY(vlm::ThumbnailPreviewsVM* thumbnailPreviews READ thumbnailPreviews NOTIFY thumbnailPreviewsChanged)
    // The button bars' debug button exists in debug builds only.
    Q_PROPERTY(bool debugBuild READ debugBuild CONSTANT)

public:
    struct Services {
        RenderViewerServices viewer;
        std::shared_ptr<BookingsProvider> bookings;
        // The owner's unlink of the customer (the booking coordinator's).
        std::function<void(const ProjectRef&)> clearBooking;
    };

    ReviewColumnVM(MainWindowVM& window, Services services, QObject* parent = nullptr);
    ~ReviewColumnVM() override;

    ProjectReviewVM* vm() const { return m_vm.data(); }
    QList<QObject*> tabs() const;
    QString withoutMusicLine() const;
    QList<QObject*> pickers() const;
    KeyPointOverviewVM* keyPoints() const { return m_keyPoints.get(); }
    const std::vector<std::unique_ptr<RenderViewerVM>>& renderTabs() const { return m_tabs; }
    const std::vector<std::unique_ptr<FilmerPickerVM>>& filmerPickers() const { return m_pickers; }

    bool favourite() const;
    bool hasBooking() const;
    bool emailMissing() const;
    bool paid() const;
    QString productName() const;
    QString customerName() const;
    QString email() const;
    QString nameLine() const;
    QString emailLine() const;
    QUrl customerPage() const;

    static bool debugBuild();

    Q_INVOKABLE void clearBooking();
    ThumbnailPreviewsVM* thumbnailPreviews() const { return m_thumbnailPreviews.get(); }
    // Each opening works the suggestions out afresh.
    Q_INVOKABLE void openThumbnailPreviews();
    Q_INVOKABLE void closeThumbnailPreviews();
    RenderViewerVM* activeViewer() const { return m_activeViewer.data(); }
    // A tab that appears registers itself; one that goes clears the entry only when it is still its own.
    Q_INVOKABLE void setActiveViewer(vlm::RenderViewerVM* viewer);
    Q_INVOKABLE void clearActiveViewer(vlm::RenderViewerVM* viewer);

signals:
    void projectChanged();
    void tabsChanged();
    void withoutMusicChanged();
    void customerChanged();
    void thumbnailPreviewsChanged();
    void activeViewerChanged();

private:
    void follow();
    void rebuildTabs();
    // The tabs' types are no longer the render types that have steps (one was withdrawn).
    bool tabTypesChanged() const;
    const Booking* booking() const;

    MainWindowVM& m_window;
    Services m_services;
    QPointer<ProjectReviewVM> m_vm;
    ProjectRef m_project;
    // The render generation the tabs were made for.
    std::optional<QUuid> m_tabsRenderId;
    std::vector<std::unique_ptr<RenderViewerVM>> m_tabs;
    std::vector<std::unique_ptr<FilmerPickerVM>> m_pickers;
    std::unique_ptr<KeyPointOverviewVM> m_keyPoints;
    std::unique_ptr<ThumbnailPreviewsVM> m_thumbnailPreviews;
    QPointer<RenderViewerVM> m_activeViewer;
    std::vector<QMetaObject::Connection> m_projectWatches;
};

} // namespace vlm
