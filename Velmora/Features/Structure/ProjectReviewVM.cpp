/*
 * Decides whether the reviewed jump may be approved and carries out the approval, unlock and
 * re-upload choices. An approval passes the checks in approve, then the error level, then the
 * question about an upload already started, and any stage may stop it with an alert. The music
 * check is repeated at each stage because staff may answer an alert long after it opened. Leaving
 * the column goes through the window, which must have been set before edit or close has any
 * effect.
 */
#include "Velmora/Features/Structure/ProjectReviewVM.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Features/Editor/ProblemList.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Platform/Log/Log.h"
#include "VLMAPI/JsonCoding.h"

namespace vlm {

namespace {

const QString unableToApprove = QStringLiteral("Unable to Approve");

// A project without a pipeline counts as not being remade.
bool remakingWithMusic(const Project& project) {
    const auto pipeline = ProjectPipeline::of(project);
    return pipeline && pipeline->remakingWithMusic();
}

} // namespace

// Not a plain query: when it returns true it has also set the alert that explains the wait, so
// callers just return.
bool ProjectReviewVM::waitsForMusic() {
    if (!remakingWithMusic(*m_project))
        return false;
    m_approvalError.set(AlertMessage(
        unableToApprove, QStringLiteral("Movies are being made again with music: approve when they are ready")));
    return true;
}

ProjectReviewVM::ProjectReviewVM(ProjectRef project, QObject* parent) : QObject(parent), m_project(std::move(project)) {
    // The answer of filmersSet depends on both filmer ids and on the cameras in the sources, so a
    // change of any of the three announces it.
    connect(m_project.get(), &Project::filmerSelfieIdChanged, this, &ProjectReviewVM::filmersSetChanged);
    connect(m_project.get(), &Project::filmerVideographerIdChanged, this, &ProjectReviewVM::filmersSetChanged);
    connect(m_project.get(), &Project::videoSourcesChanged, this, &ProjectReviewVM::filmersSetChanged);
    connect(m_project.get(), &Project::approvedChanged, this, &ProjectReviewVM::approvedChanged);
    connect(m_project.get(), &Project::projectErrorsChanged, this, &ProjectReviewVM::problemsChanged);
}

bool ProjectReviewVM::filmersSet() const {
    const auto cameras = m_project->sourceTypes().cameraTypes;
    const bool selfie = m_project->filmerSelfieId().has_value();
    const bool videographer = m_project->filmerVideographerId().has_value();
    // Footage from both cameras needs both filmers; otherwise either id is enough. With handcam
    // footage alone a selfie filmer will do, but once videographer footage is added the same jump
    // is refused until the second filmer is set.
    if (cameras.count(CameraType::videographer) && cameras.count(CameraType::handcam))
        return selfie && videographer;
    return selfie || videographer;
}

void ProjectReviewVM::setShowReUploadAlert(bool show) {
    if (show == m_showReUploadAlert)
        return;
    m_showReUploadAlert = show;
    emit showReUploadAlertChanged();
}

void ProjectReviewVM::setShowUnlockAlert(bool show) {
    if (show == m_showUnlockAlert)
        return;
    m_showUnlockAlert = show;
    emit showUnlockAlertChanged();
}

void ProjectReviewVM::approve() {
    // The column's controls are disabled for an approved jump; the model refuses too.
    if (m_project->approved() || waitsForMusic())
        return;
    // The checks run from booking to filmers to product, and the first that fails sets its alert
    // and ends the attempt, so staff see one reason at a time.
    const auto& booking = m_project->booking();
    if (!booking) {
        // An empty booking sheet says why; so does the alert that sends staff to it.
        auto message = QStringLiteral("Please select a booking.");
        if (const auto why = unavailableText(*Dependencies::get<BookingsProviderKey>(), "Bookings"))
            message += QStringLiteral("\n\n") + QString::fromStdString(*why);
        m_approvalError.set(AlertMessage(unableToApprove, message));
        return;
    }
    if (!filmersSet()) {
        m_approvalError.set(AlertMessage(unableToApprove, QStringLiteral("Please set the filmer(s).")));
        return;
    }
    const auto& sources = m_project->videoSources();
    // A booking without a product blocks only footage from both cameras; with one camera type, or
    // no sources, the approval goes on.
    if (!booking->product) {
        if (sources && sources->hasBothCameraTypes()) {
            m_approvalError.set(AlertMessage(
                unableToApprove,
                QStringLiteral("This is a Combo package, but the customer has not purchased anything\n\nPlease either "
                               "remove the handcam footage, or ask reception to update the customer product")));
            return;
        }
    } else if (booking->product->selfie && booking->product->videographer && sources &&
               !sources->hasBothCameraTypes()) {
        // Finds which camera the message should name: one handcam source makes it "Handcam", and
        // no handcam source makes it "Videographer".
        bool handcam = false;
        for (const auto& source : sources->sources())
            if (source->cameraType() == CameraType::handcam) {
                handcam = true;
                break;
            }
        m_approvalError.set(AlertMessage(
            unableToApprove,
            QStringLiteral("The customer has purchased a Combo package (both cameras), but you have only provided ") +
                (handcam ? QStringLiteral("Handcam") : QStringLiteral("Videographer")) +
                QStringLiteral("\n\nPlease either provide a Combo package, or ask reception to update the customer's "
                               "product")));
        return;
    }

    // The alert's button may be pressed after this model has been replaced, so the action holds it
    // weakly and then does nothing.
    QPointer<ProjectReviewVM> self(this);
    const auto anyway = [self] {
        if (self)
            self->approveAfterErrorLevel();
    };
    // Errors and warnings stop here but offer "Approve Anyway", which resumes at
    // approveAfterErrorLevel. A failed step offers no such way on.
    switch (m_project->listState()) {
    case ProjectListState::hasErrors:
        m_approvalError.set(AlertMessage(QStringLiteral("Serious Errors.."),
                                         QStringLiteral("Jump has serious errors. Are you sure you want to continue?"),
                                         QStringLiteral("Cancel"), QStringLiteral("Approve Anyway"), anyway));
        return;
    case ProjectListState::stepFailed:
        m_approvalError.set(AlertMessage(QStringLiteral("There is a processing error. "),
                                         QStringLiteral("Please re-Generate from the edit view.")));
        return;
    case ProjectListState::hasWarnings:
        m_approvalError.set(AlertMessage(QStringLiteral("Minor Errors.."),
                                         QStringLiteral("Jump has minor errors. Are you sure you want to continue?"),
                                         QStringLiteral("Cancel"), QStringLiteral("Approve Anyway"), anyway));
        return;
    default:
        break;
    }
    approveAfterErrorLevel();
}

// Reached directly from approve or later from an alert button, so what was checked before the
// alert may have changed.
void ProjectReviewVM::approveAfterErrorLevel() {
    // "Approve Anyway" may come after the music did.
    if (m_project->approved() || waitsForMusic())
        return;
    // Once an upload has started, staff must choose between reApprove and leaveExisting; without
    // one the approval needs no further question.
    if (m_project->uploadStartedAt())
        setShowReUploadAlert(true);
    else
        approveNow();
}

void ProjectReviewVM::approveNow() {
    if (waitsForMusic())
        return;
    // The column is gone before the flag changes: its views never see their own jump turn approved.
    postToMain([project = m_project] {
        // Music that came in the turn between sends the jump's movies to be made again: staff have not seen them.
        if (remakingWithMusic(*project)) {
            VLM_LOGW("Approval of " + uuidText(project->id()) + " not made: its movies are being made again with music");
            return;
        }
        project->setApproved(true);
    });
    // Runs before the posted approval, which waits for a later turn of the main thread. The posted
    // work holds the project itself, so it does not depend on this model still existing.
    close();
}

void ProjectReviewVM::unlock() {
    // Only asks; the approval is taken back in confirmUnlock.
    if (m_project->approved())
        setShowUnlockAlert(true);
}

void ProjectReviewVM::confirmUnlock() {
    setShowUnlockAlert(false);
    m_project->setApproved(false);
}

void ProjectReviewVM::reApprove() {
    setShowReUploadAlert(false);
    if (waitsForMusic())
        return;
    // Approves and resets the upload in one call, unlike leaveExisting, which sets the approval
    // and leaves the upload state alone.
    m_project->approveAndResetUpload();
    close();
}

void ProjectReviewVM::leaveExisting() {
    setShowReUploadAlert(false);
    if (waitsForMusic())
        return;
    m_project->setApproved(true);
    close();
}

void ProjectReviewVM::edit() {
    // This replaces the review that is making the call; setDisplay keeps the old model until the
    // next turn, so returning through it is fine.
    if (m_window)
        m_window->setDisplay(MainColumnNav::edit(m_project));
}

void ProjectReviewVM::close() {
    if (m_window)
        m_window->setDisplay(MainColumnNav::info());
}

void ProjectReviewVM::showEditView(std::optional<EditItemToShow> item) {
    // The request is stored on the project before the editor's model is made, so it is already
    // there when the editor opens.
    m_project->setRequestedItemToShow(std::move(item));
    edit();
}

QVariantList ProjectReviewVM::problems() const {
    return problemListModel(problemRows(m_project->projectErrors(), ProblemListPlace::review, true));
}

void ProjectReviewVM::runProblemAction(int row) {
    // The row is an index into the list shown by problems, so the rows must be built with the same
    // arguments here, or it could point to another problem. The qualifier picks the free function
    // over this method of the same name.
    vlm::runProblemAction(problemRows(m_project->projectErrors(), ProblemListPlace::review, true), row,
                          {[this] {
                               if (m_window)
                                   m_window->setShowBookingsSheet(true);
                           },
                           [this](const std::optional<EditItemToShow>& item) { showEditView(item); },
                           [this](const QUrl& url) { emit linkRequested(url); }});
}

} // namespace vlm
