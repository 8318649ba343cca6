// A project's reactions to its booking and approval changing, and the calls that keep its jump on the web
// service in step: created or updated with a booking, destroyed without one, told of the favourite flag.
#include "Velmora/Models/Project/Project.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Project/ProjectServices.h"

#include <fmt/format.h>

#include <algorithm>

namespace vlm {

namespace {
std::shared_ptr<ProjectServices> services() { return Dependencies::get<ProjectServicesKey>(); }
} // namespace

// Log lines name the project by id: customer names stay off lines that leave the machine.

void Project::fromBookingCoordinatorSet(std::optional<Booking> booking) {
    if (m_deleted) {
        VLM_LOGW("Ignoring booking change on deleted project: " + uuidText(m_id));
        return;
    }
    setBooking(std::move(booking));
}

void Project::didSetBooking(const std::optional<Booking>& previousBooking) {
    if (m_didInit) {
        std::weak_ptr<Project> weak = weak_from_this();
        postToMain([weak] {
            if (auto p = weak.lock())
                p->recomputeProblems();
        });
    }
    if (m_booking)
        setDidManuallyClearBooking(false);
    if (m_processor->renderTypesChanged()) {
        recomputeProblems();
        [](ProjectRef self) -> QCoro::Task<void> {
            auto restart = self->restartProcessing(ProcessStepType::photos, "booking change altered render types");
            co_await std::move(restart);
        }(shared_from_this());
    }
    saveRequestFromSetter();
    if (!m_booking) {
        std::optional<std::string> customer;
        if (previousBooking)
            customer = previousBooking->name;
        setUploadStartedAt(std::nullopt);
        setUploadFinishedAt(std::nullopt);
        // Before the removal starts, so the approval task still finds the claim of the capture folder.
        setApproved(false);
        [](ProjectRef self, std::optional<std::string> customer) -> QCoro::Task<void> {
            auto destroy = self->destroyJump(std::move(customer));
            co_await std::move(destroy);
        }(shared_from_this(), std::move(customer));
        return;
    }
    const bool newBooking = !previousBooking || previousBooking->id != m_booking->id;
    if (newBooking && m_videoSources)
        jumpUpdateTask(*m_booking);
}

QCoro::Task<void> Project::jumpUpdateTask(Booking booking) {
    auto self = shared_from_this();
    const QUuid claim = ensureJumpClaimId();
    if (m_deleted) {
        VLM_LOGW("Skipping jump create for deleted project: " + uuidText(m_id));
        co_return;
    }
    (void)booking;
    try {
        auto update = services()->fetchOrCreateJump(self, claim, name());
        co_await std::move(update);
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Failed to update jump with new booking: ") + e.what());
    }
}

QCoro::Task<void> Project::destroyJump(std::optional<std::string> customerName) {
    auto self = shared_from_this();
    if (!m_jumpClaimId) {
        VLM_LOGI("Destroy Jump skipped - no claim. " + uuidText(m_id));
        co_return;
    }
    const QUuid claim = *m_jumpClaimId;
    auto remove = removeJump(claim, std::move(customerName));
    co_await std::move(remove);
}

bool Project::removalPending(const std::optional<QUuid>& claim) const {
    return claim && std::find(m_pendingJumpRemovals.begin(), m_pendingJumpRemovals.end(), *claim) !=
                        m_pendingJumpRemovals.end();
}

QCoro::Task<void> Project::removeJump(QUuid claim, std::optional<std::string> customerName) {
    auto self = shared_from_this();
    (void)customerName;
    // Noted (and saved) before the web service is asked: a removal that fails, or is cut off by a quit, is
    // tried again at the next load.
    if (!removalPending(claim)) {
        m_pendingJumpRemovals.push_back(claim);
        saveRequestFromSetter();
    }
    try {
        // The uploader's own lines name the claim, not the customer.
        auto destroy = services()->destroyJump(claim, std::nullopt);
        co_await std::move(destroy);
    } catch (const std::exception& e) {
        // The claim stays, so the jump can still be found and removed later.
        VLM_LOGE(fmt::format("Failed to destroy jump {} - {}", uuidText(m_id), e.what()));
        co_return;
    }
    std::erase(m_pendingJumpRemovals, claim);
    // Only the claim this removal was started for: a booking set meanwhile has a claim of its own.
    if (m_jumpClaimId == claim)
        setJumpClaimId(std::nullopt);
    saveRequestFromSetter();
}

void Project::approvalDidChange() {
    if (!m_didInit)
        return;
    // Saved by the approval task, or by the flush at quit if that comes first.
    m_unsavedChange = true;
    ++m_approvalChanges;
    if (m_approvalAwaitsSave != m_approved) {
        m_approvalAwaitsSave = m_approved;
        emit saveProblemChanged();
    }
    // An approval task waiting for its save looks again: this change may have taken its approval back.
    wakeSaveWaiters();
    VLM_LOGI(fmt::format("Approved {} -> {}", uuidText(m_id), m_approved ? 1 : 0));
    [](ProjectRef self, bool approved) -> QCoro::Task<void> {
        auto task = self->approvalTask(approved);
        co_await std::move(task);
    }(
        shared_from_this(), m_approved);
}

QCoro::Task<void> Project::approvalTask(bool approved) {
    auto self = shared_from_this();
    if (approved) {
        if (!m_approvedAt)
            setApprovedAt(m_clock->now());
        // The approval is on disk before anything acts on it (the upload, the capture, the information
        // files): work done for an approval that a restart then forgets cannot be taken back. While the
        // save fails, the row and the Status window say so and the retries go on.
        const auto change = m_approvalChanges;
        auto saving = saveBeforeWork([this, change] { return m_approvalChanges == change; });
        if (!co_await std::move(saving)) {
            VLM_LOGW(fmt::format("Approval of project {} not acted on: taken back, or the project deleted, "
                                 "before it was saved",
                                 uuidText(m_id)));
            co_return;
        }
        m_approvalAwaitsSave = false;
        emit saveProblemChanged();
        if (!m_processor->hasSequentialProcessingTask())
            m_processor->startSequentialProcessing();
        if (m_videoSources) {
            VideoSources::ApprovedProject info;
            info.favourite = m_favourite;
            info.filmerSelfieId = m_filmerSelfieId;
            info.filmerVideographerId = m_filmerVideographerId;
            auto sources = m_videoSources;
            auto booking = m_booking;
            co_await sources->writeInfoFiles(info, booking);
        }
        services()->captureTraining(self);
        saveRequestFromSetter();
        co_return;
    }
    setApprovedAt(std::nullopt);
    // Taken before the restart: removing the booking clears the claim meanwhile.
    const auto claim = m_jumpClaimId;
    auto restart = m_processor->restart(ProcessStepType::upload, "approval removed");
    co_await std::move(restart);
    if (const auto c = claim ? claim : m_jumpClaimId) {
        std::error_code ec;
        std::filesystem::remove_all(DataFolders::accelerometerUploads() / uuidText(*c), ec);
    }
    saveRequestFromSetter();
}

void Project::approveAndResetUpload() {
    setUploadStartedAt(std::nullopt);
    setUploadFinishedAt(std::nullopt);
    if (auto* step = uploadStep())
        step->setStatus(StepStatus::ready(), std::nullopt);
    setApproved(true);
}

void Project::sendFavourite() {
    const bool favourite = m_favourite;
    const auto comment = favourite ? m_favouriteComment : std::nullopt;
    const auto claim = m_jumpClaimId;
    if (!claim)
        return;
    [](QUuid claim, bool favourite, std::optional<std::string> comment) -> QCoro::Task<void> {
        try {
            auto update = Dependencies::get<ProjectServicesKey>()->updateJump(claim, favourite, comment);
            co_await std::move(update);
        } catch (...) {
        }
    }(*claim, favourite, comment);
}

void Project::assignFilmersFromQRCodes() {
    const auto ids = m_videoSources ? m_videoSources->qrFilmerIds() : std::map<CameraType, std::int64_t>{};
    auto idFor = [&](CameraType type) -> std::optional<std::int64_t> {
        const auto found = ids.find(type);
        if (found == ids.end())
            return std::nullopt;
        return found->second;
    };
    if (!m_filmerSelfieId)
        setFilmerSelfieId(idFor(CameraType::handcam));
    if (!m_filmerVideographerId)
        setFilmerVideographerId(idFor(CameraType::videographer));
}

bool Project::pickFilmer(CameraType camera, std::optional<std::int64_t> id) {
    if (m_approved) {
        VLM_LOGW("Filmer not changed on approved project: " + uuidText(m_id));
        return false;
    }
    if (camera == CameraType::handcam)
        setFilmerSelfieId(id);
    else
        setFilmerVideographerId(id);
    return true;
}

std::optional<std::string> Project::filmerName(std::int64_t id) const {
    const auto found = m_filmerNames.find(id);
    return found == m_filmerNames.end() ? std::nullopt : std::optional<std::string>(found->second);
}

void Project::noteFilmerName(std::int64_t id, const std::string& name) {
    if ((id != m_filmerSelfieId && id != m_filmerVideographerId) || name.empty() || filmerName(id) == name)
        return;
    m_filmerNames[id] = name;
    saveRequestFromSetter();
}

} // namespace vlm
