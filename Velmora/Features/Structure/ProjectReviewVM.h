// The model of the Review column, made for a project each time the review is opened (a model is never reused
// for a second opening): whether the jump's filmers are set, and the review actions with the approval rules,
// checked in a fixed order. A failed rule fills `approvalError`; the re-upload and unlock questions are flags the
// column shows. While the jump's movies are being made again with music that came, approval waits for them (staff
// approve the movies they saw). Approval sets the project's flag one main-queue turn after the column has gone to info; an
// approved jump stays locked until the unlock question is confirmed. Main thread only.
#pragma once

#include "VLMUI/AlertMessage.h"
#include "Velmora/Models/Project/Project.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

#include <optional>

namespace vlm {

class MainWindowVM;

class ProjectReviewVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool filmersSet READ filmersSet NOTIFY filmersSetChanged)
    Q_PROPERTY(bool approved READ approved NOTIFY approvedChanged)
    Q_PROPERTY(vlm::AlertSlot* approvalError READ approvalError CONSTANT)
    Q_PROPERTY(bool showReUploadAlert READ showReUploadAlert WRITE setShowReUploadAlert NOTIFY showReUploadAlertChanged)
    Q_PROPERTY(bool showUnlockAlert READ showUnlockAlert WRITE setShowUnlockAlert NOTIFY showUnlockAlertChanged)
    // The jump's problems at the top of the column: {message, severity (0 serious, 1 warning, 2 notice),
    // action}.
    Q_PROPERTY(QVariantList problems READ problems NOTIFY problemsChanged)

public:
    explicit ProjectReviewVM(ProjectRef project, QObject* parent = nullptr);

    const ProjectRef& project() const { return m_project; }
    // The window whose detail column shows this model; it attaches itself when it takes the model.
    void setWindow(MainWindowVM* window) { m_window = window; }

    // Both filmers for a jump with both camera types, else either one.
    bool filmersSet() const;
    bool approved() const { return m_project->approved(); }
    AlertSlot* approvalError() { return &m_approvalError; }
    bool showReUploadAlert() const { return m_showReUploadAlert; }
    void setShowReUploadAlert(bool show);
    bool showUnlockAlert() const { return m_showUnlockAlert; }
    void setShowUnlockAlert(bool show);

    // The approval rules: booking, filmers, the two combination checks, the error level, then the re-upload
    // question when the upload has started; else approves at once. Nothing for an approved jump; the word to wait
    // while its movies are being made again with music (checked first, and again by every answer that approves).
    Q_INVOKABLE void approve();
    // Closes the column, then approves on the next turn of the main queue.
    Q_INVOKABLE void approveNow();
    // Asks the unlock question (an approved jump only).
    Q_INVOKABLE void unlock();
    // The confirmed unlock: takes the approval back; the column stays open.
    Q_INVOKABLE void confirmUnlock();
    // "Re-Upload": the upload starts again from the beginning.
    Q_INVOKABLE void reApprove();
    // "Leave Existing Upload": approved, the upload times kept.
    Q_INVOKABLE void leaveExisting();
    Q_INVOKABLE void edit();
    Q_INVOKABLE void close();
    // Asks the editor to show the item (none clears an earlier request) and opens it.
    void showEditView(std::optional<EditItemToShow> item);

    QVariantList problems() const;
    // The control of problem `row`: the booking sheet, the editor (on the row's item or its default clip), or
    // the help link.
    Q_INVOKABLE void runProblemAction(int row);

signals:
    void filmersSetChanged();
    void approvedChanged();
    void showReUploadAlertChanged();
    void showUnlockAlertChanged();
    void problemsChanged();
    void linkRequested(const QUrl& url);

private:
    // "Approve Anyway" of the error alerts: a jump whose upload has started still gets the re-upload question.
    void approveAfterErrorLevel();
    // Says to wait while movies are made again with music (true), else nothing (false).
    bool waitsForMusic();

    ProjectRef m_project;
    QPointer<MainWindowVM> m_window;
    AlertSlot m_approvalError;
    bool m_showReUploadAlert = false;
    bool m_showUnlockAlert = false;
};

} // namespace vlm
