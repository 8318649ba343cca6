/*
 * Shares one confirm-then-act flow between the delete and merge sheets. The base class holds the
 * projects, starts a preview for each and forwards approval changes; run() performs the action and
 * then closes. The derived classes decide in confirm() whether run() may be reached, testing at
 * that moment and not relying on what the view last showed. cancel() closes without acting.
 */
#include "Velmora/Features/Info/ProjectSheets.h"

#include "Velmora/Models/Project/ProjectListState.h"

#include <QQmlEngine>

namespace vlm {

ProjectsSheetBase::ProjectsSheetBase(std::vector<ProjectRef> projects, ProjectsAction action,
                                     std::function<void()> close, QObject* parent)
    : QObject(parent), m_projects(std::move(projects)), m_action(std::move(action)), m_close(std::move(close)) {
    for (const auto& p : m_projects) {
        m_connections.push_back(connect(p.get(), &Project::approvedChanged, this, &ProjectsSheetBase::approvalChanged));
        auto preview = ProjectPreviewVM::make(p);
        // The shared pointer in m_previews owns the preview, so the QML engine must not delete it
        // too.
        QQmlEngine::setObjectOwnership(preview.get(), QQmlEngine::CppOwnership);
        preview->load();
        m_previews.push_back(std::move(preview));
    }
}

ProjectsSheetBase::~ProjectsSheetBase() {
    // Done here because ~QObject would cut these connections only after the members are gone.
    for (auto& c : m_connections)
        disconnect(c);
}

QVariantList ProjectsSheetBase::previews() const {
    QVariantList out;
    // The view gets plain pointers, valid only as long as this sheet keeps its previews.
    for (const auto& p : m_previews)
        out << QVariant::fromValue(static_cast<QObject*>(p.get()));
    return out;
}

bool ProjectsSheetBase::anyApproved() const {
    return std::any_of(m_projects.begin(), m_projects.end(), [](const ProjectRef& p) { return p->approved(); });
}

void ProjectsSheetBase::cancel() {
    if (m_close)
        m_close();
}

// The action comes before the close, as closing may end this sheet; nothing after m_close() may
// touch members.
void ProjectsSheetBase::run() {
    if (m_action)
        m_action(m_projects);
    if (m_close)
        m_close();
}

DeleteProjectsVM::DeleteProjectsVM(std::vector<ProjectRef> projects, ProjectsAction action,
                                   std::function<void()> close, QObject* parent)
    : ProjectsSheetBase(std::move(projects), std::move(action), std::move(close), parent) {
    // An approval turns the sheet into the refusal, and takes the button with it.
    connect(this, &ProjectsSheetBase::approvalChanged, this, &DeleteProjectsVM::canDeleteChanged);
}

QString DeleteProjectsVM::title() const {
    return count() == 1 ? QStringLiteral("Delete Project ?") : QStringLiteral("Delete %1 Projects ?").arg(count());
}

QString DeleteProjectsVM::confirmationWord() const {
    // Several projects need the longer phrase, so the prompt for three reads "Please type
    // 'MULTIPLE DELETE' to confirm".
    return count() == 1 ? QStringLiteral("DELETE") : QStringLiteral("MULTIPLE DELETE");
}

QString DeleteProjectsVM::prompt() const { return QStringLiteral("Please type '%1' to confirm").arg(confirmationWord()); }

void DeleteProjectsVM::setConfirmText(const QString& text) {
    if (text == m_confirmText)
        return;
    // Read before and after the new text, so canDeleteChanged goes out only when the answer flips
    // and not on each keystroke.
    const bool could = canDelete();
    m_confirmText = text;
    emit confirmTextChanged();
    if (could != canDelete())
        emit canDeleteChanged();
}

bool DeleteProjectsVM::confirm() {
    // The view disables the button; a project approved meanwhile is still never deleted.
    if (!canDelete())
        return false;
    run();
    return true;
}

// The first failing test gives the message: approval, then the number of projects, then shared
// camera types. A single approved project is therefore refused for its approval, not for being
// alone.
bool MergeProjectsVM::confirm() {
    QString problem;
    if (anyApproved()) {
        problem = QStringLiteral("Cannot merge approved projects");
    } else {
        std::vector<SourceTypes> types;
        for (const auto& p : projects())
            types.push_back(p->sourceTypes());
        if (projects().size() < 2)
            problem = QStringLiteral("Select at least two projects to merge");
        else if (overlapping(types))
            problem = QStringLiteral("Cannot merge: Both projects have the same camera type");
    }
    if (!problem.isEmpty()) {
        // Repeating the same refusal leaves the shown text alone and emits nothing.
        if (problem != m_problem) {
            m_problem = problem;
            emit problemChanged();
        }
        return false;
    }
    run();
    return true;
}

} // namespace vlm
