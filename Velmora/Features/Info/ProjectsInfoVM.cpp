/*
 * Turns the sidebar's selection into button states and carries the buttons out. The conditions are
 * not stored: they are worked out from the window's selection when read, and watchSelection sends
 * the shared signal, changed, that makes bindings read them again. Delete and merge go through a
 * sheet holding its own projects, which calls back into the list and the matching close method
 * here; unlinking goes through an alert.
 */
#include "Velmora/Features/Info/ProjectsInfoVM.h"

#include "Platform/Log/Log.h"
#include "Velmora/Models/Project/ProjectListState.h"

#include <QQmlEngine>

namespace vlm {

ProjectsInfoVM::ProjectsInfoVM(MainWindowVM* window, std::weak_ptr<ProjectListVM> list, QObject* parent)
    : QObject(parent), m_window(window), m_list(std::move(list)) {
    // The selection is watched for the life of this object; the explicit call below picks up
    // whatever is already selected, for which no signal will come.
    if (m_window)
        connect(m_window.data(), &MainWindowVM::selectedProjectsChanged, this, &ProjectsInfoVM::watchSelection);
    watchSelection();
}

// Drops the connections while the members still exist; QObject's own disconnecting comes only
// after they are gone.
ProjectsInfoVM::~ProjectsInfoVM() {
    for (auto& c : m_projectConnections)
        disconnect(c);
}

// The window is held by a QPointer, so once it is destroyed this yields an empty list, and with it
// every condition below turns false.
std::vector<ProjectRef> ProjectsInfoVM::selection() const {
    return m_window ? m_window->selectedProjects().projects() : std::vector<ProjectRef>{};
}

// The box redraws when the selection, or the state of a selected project, changes.
void ProjectsInfoVM::watchSelection() {
    // The old connections must go first. When the selection moves from A and B to B and C, A would
    // otherwise still trigger redraws and B would trigger two for each change.
    for (auto& c : m_projectConnections)
        disconnect(c);
    m_projectConnections.clear();
    for (const auto& p : selection()) {
        // These signals cover what the getters read from a project: its list state, approval,
        // booking and camera sources. A getter that reads anything else needs its signal added
        // here, or the box goes stale.
        m_projectConnections.push_back(connect(p.get(), &Project::listStateChanged, this, &ProjectsInfoVM::changed));
        m_projectConnections.push_back(connect(p.get(), &Project::approvedChanged, this, &ProjectsInfoVM::changed));
        m_projectConnections.push_back(connect(p.get(), &Project::bookingChanged, this, &ProjectsInfoVM::changed));
        m_projectConnections.push_back(
            connect(p.get(), &Project::videoSourcesChanged, this, &ProjectsInfoVM::changed));
        m_projectConnections.push_back(
            connect(p.get(), &Project::stillsSourcesChanged, this, &ProjectsInfoVM::changed));
    }
    emit changed();
}

bool ProjectsInfoVM::hasSelection() const { return !selection().empty(); }

// Null for an empty selection and also for two or more, so callers need just one test for "exactly
// one".
ProjectRef ProjectsInfoVM::singleSelectedProject() const {
    const auto s = selection();
    return s.size() == 1 ? s.front() : nullptr;
}

bool ProjectsInfoVM::canUnlink() const {
    const auto p = singleSelectedProject();
    return p && p->booking().has_value();
}

bool ProjectsInfoVM::canMerge() const {
    const auto s = selection();
    if (s.size() < 2)
        return false;
    // One entry per project, in selection order; an approved project ends the test before the
    // cameras are compared.
    std::vector<SourceTypes> types;
    for (const auto& p : s) {
        if (p->approved())
            return false;
        types.push_back(p->sourceTypes());
    }
    return !overlapping(types);
}

bool ProjectsInfoVM::reviewHighlighted() const {
    const auto p = singleSelectedProject();
    if (!p)
        return false;
    // A project has one list state at a time, so this and editHighlighted are never both true for
    // the same state.
    const auto state = p->listState();
    return state == ProjectListState::hasWarnings || state == ProjectListState::readyForReview;
}

bool ProjectsInfoVM::editHighlighted() const {
    const auto p = singleSelectedProject();
    return p && p->listState() == ProjectListState::hasErrors;
}

QString ProjectsInfoVM::selectionHint() const {
    const auto s = selection();
    // Exactly one project gives the tip on selecting more, exactly two may give the reason against
    // merging, and any other number gives no hint, even where canMerge is false. Approval is
    // tested first, so two approved projects with the same camera get the approval text.
    if (s.size() == 1)
        return QStringLiteral("Hold 'Ctrl' and click to select multiple projects.");
    if (s.size() != 2)
        return {};
    // Read here rather than from the window state, so an approval made meanwhile shows at once.
    if (s[0]->approved() || s[1]->approved())
        return QStringLiteral("Cannot merge approved projects");
    if (overlapping({s[0]->sourceTypes(), s[1]->sourceTypes()}))
        return QStringLiteral("Cannot merge: Both projects have the same camera type");
    return {};
}

void ProjectsInfoVM::review() {
    if (const auto p = singleSelectedProject(); p && m_window)
        m_window->setDisplay(MainColumnNav::reviewOf(p));
}

void ProjectsInfoVM::edit() {
    if (const auto p = singleSelectedProject(); p && m_window)
        m_window->setDisplay(MainColumnNav::edit(p));
}

void ProjectsInfoVM::requestDelete() {
    const auto s = selection();
    if (s.empty())
        return;
    // An earlier sheet is closed first, so its closing signal precedes the opening of the new one
    // and it is deleted later rather than in place.
    closeDeleteSheet();
    // The sheet gets its own copy of the selection: what it shows is what it deletes, even if the
    // sidebar's selection changes while it is open. The list is captured weakly, so an open sheet
    // does not keep it alive and the action does nothing once it is gone.
    m_deleteSheet = std::make_unique<DeleteProjectsVM>(
        s,
        [list = m_list](const std::vector<ProjectRef>& projects) {
            if (auto l = list.lock())
                l->deleteProjects(projects);
        },
        [this] { closeDeleteSheet(); });
    // The unique_ptr is the owner; without this, QML's garbage collector could come to regard the
    // parentless object as its own.
    QQmlEngine::setObjectOwnership(m_deleteSheet.get(), QQmlEngine::CppOwnership);
    emit deleteSheetChanged();
}

void ProjectsInfoVM::requestMerge() {
    // Tested again because the button's state may be older than the selection; the sheet tests
    // once more when confirmed.
    if (!canMerge())
        return;
    closeMergeSheet();
    m_mergeSheet = std::make_unique<MergeProjectsVM>(
        selection(),
        [list = m_list](const std::vector<ProjectRef>& projects) {
            if (auto l = list.lock())
                l->merge(projects);
        },
        [this] { closeMergeSheet(); });
    QQmlEngine::setObjectOwnership(m_mergeSheet.get(), QQmlEngine::CppOwnership);
    emit mergeSheetChanged();
}

void ProjectsInfoVM::requestUnlink() {
    if (!canUnlink())
        return;
    // The project asked about is the one unlinked, whatever is selected when the staff confirm.
    std::weak_ptr<Project> asked = singleSelectedProject();
    m_unlinkAlert.set(AlertMessage(
        QStringLiteral("Unlink Current Customer?"), QStringLiteral("This unlink the current customer from this project."),
        QStringLiteral("Cancel"), QStringLiteral("Unlink"), [this, asked] {
            // The alert may be answered much later: the project may have been released or deleted
            // by then, or no coordinator set yet, and each of these ends quietly.
            const auto project = asked.lock();
            if (!project || project->deleted() || !m_coordinator)
                return;
            try {
                // An empty booking is what unlinks. A failure is logged here so that no exception
                // leaves the alert's callback.
                m_coordinator->set(std::nullopt, project);
            } catch (const std::exception& e) {
                VLM_LOGE(std::string("Unlink failed: ") + e.what());
            }
        }));
}

void ProjectsInfoVM::showPhotos() {
    const auto p = singleSelectedProject();
    if (!p)
        return;
    m_photoViewer = PhotoViewerVM::make(p);
    QQmlEngine::setObjectOwnership(m_photoViewer.get(), QQmlEngine::CppOwnership);
    emit photoViewerChanged();
}

void ProjectsInfoVM::closePhotos() {
    if (!m_photoViewer)
        return;
    // The viewer's own close button may be the caller; its reload may still be running.
    auto closing = std::move(m_photoViewer);
    emit photoViewerChanged();
    // The empty call exists for its capture: it holds a reference until the event loop runs it,
    // after the caller has returned.
    QMetaObject::invokeMethod(this, [closing] {}, Qt::QueuedConnection);
}

// The sheet may be the caller (its own button closed it): it goes once the call has returned.
void ProjectsInfoVM::closeDeleteSheet() {
    if (!m_deleteSheet)
        return;
    // release() empties the member before the signal, so a listener reading deleteSheet gets null
    // and a repeated close stops at the test above.
    m_deleteSheet.release()->deleteLater();
    emit deleteSheetChanged();
}

void ProjectsInfoVM::closeMergeSheet() {
    if (!m_mergeSheet)
        return;
    m_mergeSheet.release()->deleteLater();
    emit mergeSheetChanged();
}

} // namespace vlm
