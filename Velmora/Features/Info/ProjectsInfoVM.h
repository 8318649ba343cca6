// The info column's "Projects" box: the actions on the projects selected in the sidebar (open the one
// selected project for review or editing, delete, unlink its customer, merge), which of them the selection
// allows, the yellow on the action a single project needs next, and the hint line. Delete and merge open
// their confirmation sheets; unlink asks first and then acts on the project selected when it asked. Holds the
// window state and the project list weakly. Main thread only.
#pragma once

#include "VLMUI/AlertMessage.h"
#include "Velmora/Features/Info/ProjectSheets.h"
#include "Velmora/Features/MissionControl/ProjectListVM.h"
#include "Velmora/Features/PhotoViewer/PhotoViewerVM.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Models/Project/BookingCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace vlm {

class ProjectsInfoVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool canReview READ canReview NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(bool canUnlink READ canUnlink NOTIFY changed)
    Q_PROPERTY(bool canMerge READ canMerge NOTIFY changed)
    Q_PROPERTY(bool reviewHighlighted READ reviewHighlighted NOTIFY changed)
    Q_PROPERTY(bool editHighlighted READ editHighlighted NOTIFY changed)
    Q_PROPERTY(QString selectionHint READ selectionHint NOTIFY changed)
    Q_PROPERTY(vlm::DeleteProjectsVM* deleteSheet READ deleteSheet NOTIFY deleteSheetChanged)
    Q_PROPERTY(vlm::MergeProjectsVM* mergeSheet READ mergeSheet NOTIFY mergeSheetChanged)
    Q_PROPERTY(vlm::AlertSlot* unlinkAlert READ unlinkAlert CONSTANT)
    // The photo viewer of the one selected project while it is open.
    Q_PROPERTY(vlm::PhotoViewerVM* photoViewer READ photoViewer NOTIFY photoViewerChanged)

public:
    ProjectsInfoVM(MainWindowVM* window, std::weak_ptr<ProjectListVM> list, QObject* parent = nullptr);
    ~ProjectsInfoVM() override;

    // Made after the window (start-up step 13); unlink does nothing before.
    void setBookingCoordinator(std::shared_ptr<BookingCoordinator> coordinator) { m_coordinator = std::move(coordinator); }

    bool hasSelection() const;
    // The one selected project, or none.
    ProjectRef singleSelectedProject() const;
    bool canReview() const { return singleSelectedProject() != nullptr; }
    bool canEdit() const { return canReview(); }
    bool canUnlink() const;
    // Two or more selected, none approved, no camera type (or manual stills) twice.
    bool canMerge() const;
    // Ready for review or only minor errors: Review is what it needs next.
    bool reviewHighlighted() const;
    // Serious errors: Edit is what it needs next.
    bool editHighlighted() const;
    QString selectionHint() const;

    DeleteProjectsVM* deleteSheet() const { return m_deleteSheet.get(); }
    MergeProjectsVM* mergeSheet() const { return m_mergeSheet.get(); }
    AlertSlot* unlinkAlert() { return &m_unlinkAlert; }
    PhotoViewerVM* photoViewer() const { return m_photoViewer.get(); }

    // The buttons; each tests its condition again on the selection of the moment.
    Q_INVOKABLE void review();
    Q_INVOKABLE void edit();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void requestUnlink();
    Q_INVOKABLE void requestMerge();
    // The photos of the one selected project (until the review column hosts the viewer).
    Q_INVOKABLE void showPhotos();
    Q_INVOKABLE void closePhotos();

signals:
    void changed();
    void deleteSheetChanged();
    void mergeSheetChanged();
    void photoViewerChanged();

private:
    std::vector<ProjectRef> selection() const;
    void watchSelection();
    void closeDeleteSheet();
    void closeMergeSheet();

    QPointer<MainWindowVM> m_window;
    std::weak_ptr<ProjectListVM> m_list;
    std::shared_ptr<BookingCoordinator> m_coordinator;
    std::vector<QMetaObject::Connection> m_projectConnections;
    std::unique_ptr<DeleteProjectsVM> m_deleteSheet;
    std::unique_ptr<MergeProjectsVM> m_mergeSheet;
    AlertSlot m_unlinkAlert;
    std::shared_ptr<PhotoViewerVM> m_photoViewer;
};

} // namespace vlm
