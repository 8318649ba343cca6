// What follows from a project's record: its name, footage kinds, QR card, list state and public visibility,
// the jump claim id and the one-time integrity scan.
#include "Velmora/Models/Project/Project.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/DateHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/ShownText.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Project/ProjectServices.h"

#include <fmt/format.h>

namespace vlm {

std::string Project::name() const {
    if (m_booking)
        return m_booking->name;
    // An import's name is its folder's, from wherever the footage came.
    if (m_importName)
        return text::shownText(*m_importName, "Import name");
    const auto id = uuidText(m_id);
    return presentableShortDateTimeString(m_created) + " - " + id.substr(id.size() - 4);
}

SourceTypes Project::sourceTypes() const {
    SourceTypes types;
    if (m_videoSources)
        for (const auto& source : m_videoSources->sources())
            types.cameraTypes.insert(source->cameraType());
    types.hasManualStills = m_stillsSources->source() != nullptr;
    return types;
}

std::optional<QRInfo> Project::qrInfo() const {
    if (m_videoSources)
        for (const auto& source : m_videoSources->sources())
            if (auto info = source->qrInfo())
                return info;
    if (const auto& stills = m_stillsSources->source())
        return stills->qrInfo();
    return std::nullopt;
}

ProjectListState Project::listState() const {
    if (m_uploadFinishedAt && m_approved)
        return ProjectListState::uploaded;
    if (m_processor->hasFailedStep())
        return ProjectListState::stepFailed;
    if (m_approved)
        return m_uploadStartedAt ? ProjectListState::uploading : ProjectListState::approved;
    if (std::any_of(m_projectErrors.begin(), m_projectErrors.end(), projectErrorGroup::needsEdit))
        return ProjectListState::hasErrors;
    if (std::any_of(m_projectErrors.begin(), m_projectErrors.end(), projectErrorGroup::needsCheck))
        return ProjectListState::hasWarnings;
    if (m_processor->allStepsDone())
        return ProjectListState::readyForReview;
    return ProjectListState::inProgress;
}

bool Project::isExcludedFromTV() const {
    if (m_manuallyExcludeFromTV)
        return true;
    return m_booking && !m_booking->showPublicly;
}

QUuid Project::ensureJumpClaimId() {
    // A claim whose jump is being removed (or waits to be) is not reused: its removal would take the new jump.
    if (m_jumpClaimId && !removalPending(m_jumpClaimId))
        return *m_jumpClaimId;
    const QUuid claim = QUuid::createUuid();
    setJumpClaimId(claim);
    // Kept in memory when the save fails; its retry writes it.
    saveIfStillWanted();
    return claim;
}

void Project::markIntegrityCheckStarted() {
    if (m_integrityCheckStarted)
        return;
    m_integrityCheckStarted = true;
    emit integrityCheckStartedChanged();
}

QCoro::Task<void> Project::checkIntegrityIfNeeded() {
    if (m_integrityCheckStarted)
        co_return;
    markIntegrityCheckStarted();
    auto self = shared_from_this();
    auto end = std::make_shared<AsyncSemaphore>(0);
    m_integrityScanEnd = end;
    std::exception_ptr error;
    try {
        auto scan = Dependencies::get<ProjectServicesKey>()->validateTracks(self);
        co_await std::move(scan);
    } catch (...) {
        error = std::current_exception();
    }
    m_integrityScanEnd.reset();
    end->signal();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> Project::integrityCheckEnded() {
    auto end = m_integrityScanEnd;
    if (!end)
        co_return;
    auto waiting = end->wait();
    co_await std::move(waiting);
    end->signal(); // on to the next one waiting
}

void Project::recomputeProblems() { setProjectErrors(Dependencies::get<ProjectServicesKey>()->problems(*this)); }

} // namespace vlm
