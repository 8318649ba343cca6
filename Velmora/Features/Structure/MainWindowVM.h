// The Mission Control window's state: what the detail column shows (editor, review or info panel), which
// projects the sidebar has selected and whether the booking sheet is open; plus the title, the project the
// window is "on" and whether the selection may be merged. One per process, made first at start-up; the
// project list holds it weakly. Properties announce only real changes (projects compare by id). Main thread only.
#pragma once

#include "TYObserver/TYObserver.h"
#include "Velmora/Features/Editor/PickerFramePrefetch.h"
#include "Velmora/Features/Structure/DetailModels.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace vlm {

// The detail column: the editor or the review of one project (with the model made for it), or the info panel.
struct MainColumnNav {
    enum class Kind { edit, review, info };
    Kind kind = Kind::info;
    ProjectRef project;
    std::shared_ptr<ProjectEditorVM> editor;
    std::shared_ptr<ProjectReviewVM> review;

    static MainColumnNav info() { return {}; }
    static MainColumnNav edit(const ProjectRef& p) { return {Kind::edit, p, std::make_shared<ProjectEditorVM>(p), {}}; }
    static MainColumnNav reviewOf(const ProjectRef& p) {
        return {Kind::review, p, {}, std::make_shared<ProjectReviewVM>(p)};
    }
    // Same case and, for edit and review, the same project id; the models are not compared.
    bool operator==(const MainColumnNav& other) const;
};

// A set of projects by id, kept in the order of insertion.
class ProjectSelection {
public:
    ProjectSelection() = default;
    ProjectSelection(std::vector<ProjectRef> projects);
    bool contains(const Project& project) const;
    bool contains(const QUuid& id) const;
    // False when a project with that id is there already.
    bool insert(const ProjectRef& project);
    bool remove(const QUuid& id);
    std::size_t size() const { return m_projects.size(); }
    bool empty() const { return m_projects.empty(); }
    const std::vector<ProjectRef>& projects() const { return m_projects; }
    // Set equality: the same ids, whatever the order.
    bool operator==(const ProjectSelection& other) const;

private:
    std::vector<ProjectRef> m_projects;
};

class MainWindowVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(int displayKind READ displayKindValue NOTIFY displayChanged)
    Q_PROPERTY(QString displayedProjectName READ displayedProjectName NOTIFY displayChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedProjectsChanged)
    Q_PROPERTY(bool showBookingsSheet READ showBookingsSheet WRITE setShowBookingsSheet NOTIFY showBookingsSheetChanged)
    Q_PROPERTY(QString mergeProblem READ mergeProblemText NOTIFY selectedProjectsChanged)
    Q_PROPERTY(bool hasCurrentProject READ hasCurrentProject NOTIFY currentProjectChanged)
    Q_PROPERTY(bool canSelectBooking READ canSelectBooking NOTIFY currentProjectChanged)
    // The model of the open Review column; null in the other cases.
    Q_PROPERTY(vlm::ProjectReviewVM* review READ reviewVM NOTIFY reviewChanged)
    Q_PROPERTY(vlm::ProjectEditorVM* projectEditor READ projectEditor NOTIFY projectEditorChanged)

public:
    explicit MainWindowVM(QObject* parent = nullptr);

    const MainColumnNav& display() const { return m_display; }
    // An equal value (same case, same project) is stored silently: the new model replaces the old one.
    void setDisplay(MainColumnNav display);
    const ProjectSelection& selectedProjects() const { return m_selected; }
    void setSelectedProjects(ProjectSelection selection);
    bool showBookingsSheet() const { return m_showBookingsSheet; }
    void setShowBookingsSheet(bool show);

    // "Edit: <name>", "Review: <name>" or "Info".
    QString title() const;
    // The shown project in edit and review; in info the one selected project, else none.
    ProjectRef currentProject() const;
    // Keeps the detail column in line with the selection; the sidebar calls it after every selection change.
    void selectionDidChange();
    // None when exactly two selected projects may be merged (and for any other count); else the reason.
    std::optional<QString> mergeProblem() const;

    int displayKindValue() const { return static_cast<int>(m_display.kind); }
    QString displayedProjectName() const;
    int selectedCount() const { return static_cast<int>(m_selected.size()); }
    QString mergeProblemText() const { return mergeProblem().value_or(QString()); }
    bool hasCurrentProject() const { return currentProject() != nullptr; }
    bool canSelectBooking() const;
    ProjectReviewVM* reviewVM() const { return m_display.review.get(); }
    // The Edit column's model while the detail column shows Edit, else none.
    ProjectEditorVM* projectEditor() const { return m_display.editor.get(); }
    // The interest pickers' frames of the jump shown in Review or Edit, made ahead; none in Info.
    const PickerFramePrefetch* pickerFramesAhead() const { return m_pickerFramesAhead.get(); }

    // Detail column actions of the QML views.
    Q_INVOKABLE void showInfo() { setDisplay(MainColumnNav::info()); }
    // The Edit column's Review: the review of the jump that column edits, with a new model, whatever the
    // display says by then; nothing without an editor.
    Q_INVOKABLE void showReviewOfEditor(vlm::ProjectEditorVM* editor);

signals:
    void displayChanged();
    void titleChanged();
    void selectedProjectsChanged();
    void showBookingsSheetChanged();
    void currentProjectChanged();
    void reviewChanged();
    void projectEditorChanged();

private:
    void projectDeleted(const Notification& notification);
    // Re-checks the derived values after a change.
    void derivedMayHaveChanged();
    void followDisplayedProject();
    void makePickerFramesAhead();

    MainColumnNav m_display;
    ProjectRef m_pickerFramesAheadOf;
    std::unique_ptr<PickerFramePrefetch> m_pickerFramesAhead;
    ProjectSelection m_selected;
    bool m_showBookingsSheet = false;
    QString m_title = QStringLiteral("Info");
    ProjectRef m_current;
    bool m_canSelectBooking = false;
    QMetaObject::Connection m_nameConnection;
    std::vector<QMetaObject::Connection> m_currentConnections;
    std::shared_ptr<TYObserver> m_projectDeletionObserver;
};

} // namespace vlm
