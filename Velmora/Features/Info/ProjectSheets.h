// The two confirmation sheets between the "Projects" box and the irreversible operations of the project list:
// delete (a typed word, refused while any of the projects is approved) and merge (a plain confirmation,
// with the approval and camera rules tested again when it runs, since a project may have been approved since
// the sheet opened). Each shows a preview per project, runs the action it was given and closes. Main thread.
#pragma once

#include "Velmora/Features/Info/ProjectPreviewVM.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

namespace vlm {

using ProjectsAction = std::function<void(const std::vector<ProjectRef>&)>;

// What both sheets share: their projects with a preview each, the action and the close.
class ProjectsSheetBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList previews READ previews CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)

public:
    ProjectsSheetBase(std::vector<ProjectRef> projects, ProjectsAction action, std::function<void()> close,
                      QObject* parent = nullptr);
    ~ProjectsSheetBase() override;

    const std::vector<ProjectRef>& projects() const { return m_projects; }
    int count() const { return int(m_projects.size()); }
    QVariantList previews() const;
    bool anyApproved() const;

    // "Cancel" (and "OK" of the refusal): closes, runs nothing.
    Q_INVOKABLE void cancel();

signals:
    // A project's approval changed: what the sheet allows may have.
    void approvalChanged();

protected:
    void run();

private:
    std::vector<ProjectRef> m_projects;
    ProjectsAction m_action;
    std::function<void()> m_close;
    std::vector<std::shared_ptr<ProjectPreviewVM>> m_previews;
    std::vector<QMetaObject::Connection> m_connections;
};

class DeleteProjectsVM : public ProjectsSheetBase {
    Q_OBJECT
    Q_PROPERTY(bool disallowed READ disallowed NOTIFY approvalChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString confirmationWord READ confirmationWord CONSTANT)
    Q_PROPERTY(QString prompt READ prompt CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText WRITE setConfirmText NOTIFY confirmTextChanged)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY canDeleteChanged)

public:
    DeleteProjectsVM(std::vector<ProjectRef> projects, ProjectsAction action, std::function<void()> close,
                     QObject* parent = nullptr);

    // Any approved project turns the sheet into the refusal.
    bool disallowed() const { return anyApproved(); }
    // "Delete Project ?" or "Delete <n> Projects ?"
    QString title() const;
    // "DELETE" for one project, "MULTIPLE DELETE" for more.
    QString confirmationWord() const;
    QString prompt() const;
    const QString& confirmText() const { return m_confirmText; }
    void setConfirmText(const QString& text);
    // The word typed exactly (case and blanks count) and nothing approved.
    bool canDelete() const { return !disallowed() && m_confirmText == confirmationWord(); }

    // "Delete": runs the deletion and closes; false (nothing deleted) unless canDelete.
    Q_INVOKABLE bool confirm();

signals:
    void confirmTextChanged();
    void canDeleteChanged();

private:
    QString m_confirmText;
};

class MergeProjectsVM : public ProjectsSheetBase {
    Q_OBJECT
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    using ProjectsSheetBase::ProjectsSheetBase;

    // Why the last "Merge" was refused, else empty.
    const QString& problem() const { return m_problem; }
    // "Merge": merges and closes when none of the projects is approved and their cameras do not overlap;
    // otherwise the sheet stays open with the reason.
    Q_INVOKABLE bool confirm();

signals:
    void problemChanged();

private:
    QString m_problem;
};

} // namespace vlm
