/*
 * Holds what the window shows and has selected, and turns each change into the signals the views
 * need. Changes of the detail column go through setDisplay, which swaps the models, follows the
 * shown project's name and then has derivedMayHaveChanged compare title, current project and
 * booking permission with their last announced values. Project signals for name and approval lead
 * back to that same comparison, and the deletion notice goes through setDisplay.
 */
#include "Velmora/Features/Structure/MainWindowVM.h"

#include "Velmora/Models/Project/ProjectListState.h"

#include "TYHelpers/MainThread.h"

#include <QPointer>

#include <algorithm>

namespace vlm {

bool MainColumnNav::operator==(const MainColumnNav& other) const {
    if (kind != other.kind)
        return false;
    if (kind == Kind::info)
        return true;
    // A missing project on either side makes the two unequal, so an edit or review value without a
    // project does not even equal itself.
    return project && other.project && project->id() == other.project->id();
}

// Goes through insert, so null entries and repeated ids are dropped: A, B, A gives a selection of
// two.
ProjectSelection::ProjectSelection(std::vector<ProjectRef> projects) {
    for (auto& p : projects)
        insert(p);
}

bool ProjectSelection::contains(const QUuid& id) const {
    return std::any_of(m_projects.begin(), m_projects.end(), [&](const ProjectRef& p) { return p->id() == id; });
}

bool ProjectSelection::contains(const Project& project) const { return contains(project.id()); }

bool ProjectSelection::insert(const ProjectRef& project) {
    if (!project || contains(*project))
        return false;
    m_projects.push_back(project);
    return true;
}

bool ProjectSelection::remove(const QUuid& id) {
    const auto it = std::find_if(m_projects.begin(), m_projects.end(), [&](const ProjectRef& p) { return p->id() == id; });
    if (it == m_projects.end())
        return false;
    m_projects.erase(it);
    return true;
}

bool ProjectSelection::operator==(const ProjectSelection& other) const {
    if (size() != other.size())
        return false;
    // Equal sizes and one-way containment are enough, because insert keeps ids unique within each
    // selection.
    return std::all_of(m_projects.begin(), m_projects.end(), [&](const ProjectRef& p) { return other.contains(*p); });
}

// The observer's callback holds a weak pointer, so a notice delivered after the window model is
// gone does nothing.
MainWindowVM::MainWindowVM(QObject* parent) : QObject(parent) {
    QPointer<MainWindowVM> self(this);
    m_projectDeletionObserver = TYObserver::make(Project::didDeleteProject, nullptr, [self](const Notification& n) {
        if (self)
            self->projectDeleted(n);
    });
}

// The three comparisons come first, while both the old and the new value exist. Models are
// compared by pointer and the display by case and project id, so a second review of the same jump
// emits reviewChanged but not displayChanged.
void MainWindowVM::setDisplay(MainColumnNav display) {
    const bool changed = !(display == m_display);
    const bool newReview = display.review != m_display.review;
    const bool editorChanged = display.editor != m_display.editor;
    if (display.review)
        display.review->setWindow(this);
    // An old model may be the caller (its close or approve): it goes on the next turn.
    if (newReview && m_display.review)
        postToMain([old = m_display.review] {});
    if (editorChanged && m_display.editor)
        postToMain([old = m_display.editor] {});
    // The new state is stored before the first signal, so a handler that reads the properties back
    // gets the new models.
    m_display = std::move(display);
    makePickerFramesAhead();
    if (newReview)
        emit reviewChanged();
    if (editorChanged)
        emit projectEditorChanged();
    // For an equal display the case and project id are the same, so the name connection and the
    // derived values are left as they are.
    if (!changed)
        return;
    followDisplayedProject();
    emit displayChanged();
    derivedMayHaveChanged();
}

void MainWindowVM::makePickerFramesAhead() {
    // One for the jump shown, kept from Review to Edit: what it made stays in memory when another jump is shown.
    const ProjectRef shown = m_display.kind == MainColumnNav::Kind::info ? nullptr : m_display.project;
    // Compared by pointer: going from Review to Edit of the same project object keeps the frames
    // already being made, while Info counts as no project and drops them.
    if (shown == m_pickerFramesAheadOf)
        return;
    m_pickerFramesAheadOf = shown;
    m_pickerFramesAhead.reset();
    if (!shown || !shown->videoSources())
        return;
    m_pickerFramesAhead = std::make_unique<PickerFramePrefetch>(
        PickerFramePrefetch::requestsFor(shown->videoSources()->allClips()),
                                                                TrimmerVM::pickerFrameSize());
}

void MainWindowVM::setSelectedProjects(ProjectSelection selection) {
    const bool changed = !(selection == m_selected);
    // Stored even when equal, since equality ignores order: replacing A, B with B, A changes the
    // stored order without a signal.
    m_selected = std::move(selection);
    if (!changed)
        return;
    emit selectedProjectsChanged();
    derivedMayHaveChanged();
}

void MainWindowVM::setShowBookingsSheet(bool show) {
    if (show == m_showBookingsSheet)
        return;
    m_showBookingsSheet = show;
    emit showBookingsSheetChanged();
}

QString MainWindowVM::displayedProjectName() const {
    return m_display.project ? QString::fromStdString(m_display.project->name()) : QString();
}

QString MainWindowVM::title() const {
    switch (m_display.kind) {
    case MainColumnNav::Kind::edit:
        return QStringLiteral("Edit: ") + displayedProjectName();
    case MainColumnNav::Kind::review:
        return QStringLiteral("Review: ") + displayedProjectName();
    case MainColumnNav::Kind::info:
        break;
    }
    return QStringLiteral("Info");
}

ProjectRef MainWindowVM::currentProject() const {
    if (m_display.kind != MainColumnNav::Kind::info)
        return m_display.project;
    // With none or several selected there is no single project to act on, so the info panel yields
    // null.
    return m_selected.size() == 1 ? m_selected.projects().front() : nullptr;
}

bool MainWindowVM::canSelectBooking() const {
    const auto p = currentProject();
    return p && !p->approved();
}

// An open column follows the selection and keeps its kind: in Edit, selecting only B opens the
// editor of B. None or several selected projects lead to Info, and an info panel stays as it is.
void MainWindowVM::selectionDidChange() {
    if (m_display.kind == MainColumnNav::Kind::info)
        return;
    if (m_selected.size() == 1) {
        const auto& p = m_selected.projects().front();
        setDisplay(m_display.kind == MainColumnNav::Kind::edit ? MainColumnNav::edit(p) : MainColumnNav::reviewOf(p));
        return;
    }
    setDisplay(MainColumnNav::info());
}

std::optional<QString> MainWindowVM::mergeProblem() const {
    if (m_selected.size() != 2)
        return std::nullopt;
    // Indexing is safe from here on, as exactly two projects are selected.
    const auto& a = m_selected.projects()[0];
    const auto& b = m_selected.projects()[1];
    if (a->approved() || b->approved())
        return QStringLiteral("Cannot merge approved projects");
    if (overlapping({a->sourceTypes(), b->sourceTypes()}))
        return QStringLiteral("Cannot merge: Both projects have the same camera type");
    return std::nullopt;
}

void MainWindowVM::showReviewOfEditor(ProjectEditorVM* editor) {
    // The column names its own jump: the display may have moved on while the column was still on screen.
    if (editor)
        setDisplay(MainColumnNav::reviewOf(editor->project()));
}

void MainWindowVM::projectDeleted(const Notification& notification) {
    // Only a project posts this; any other object can never be the one shown.
    if (!notification.object || m_display.kind == MainColumnNav::Kind::info)
        return;
    // Only the addresses are compared; the posted object is not read through this pointer.
    if (static_cast<const void*>(m_display.project.get()) == notification.object)
        setDisplay(MainColumnNav::info());
}

void MainWindowVM::followDisplayedProject() {
    // The previous project's connection goes first, otherwise renaming a jump no longer shown
    // would still announce display changes.
    disconnect(m_nameConnection);
    if (m_display.project)
        m_nameConnection = connect(m_display.project.get(), &Project::nameChanged, this, [this] {
            emit displayChanged();
            derivedMayHaveChanged();
        });
}

void MainWindowVM::derivedMayHaveChanged() {
    // Each value is cached before its signal, so a handler that leads back here finds no
    // difference and does not announce it twice.
    if (const auto t = title(); t != m_title) {
        m_title = t;
        emit titleChanged();
    }
    const auto current = currentProject();
    const bool canBook = canSelectBooking();
    // A new current project moves the approval connection over to it. With the same project only
    // the booking permission can differ: approving it turns canSelectBooking from true to false,
    // and the one signal covers both properties.
    if (current != m_current) {
        for (auto& c : m_currentConnections)
            disconnect(c);
        m_currentConnections.clear();
        if (current)
            m_currentConnections.push_back(
                connect(current.get(), &Project::approvedChanged, this, &MainWindowVM::derivedMayHaveChanged));
        m_current = current;
        m_canSelectBooking = canBook;
        emit currentProjectChanged();
    } else if (canBook != m_canSelectBooking) {
        m_canSelectBooking = canBook;
        emit currentProjectChanged();
    }
}

} // namespace vlm
