/*
 * Looks for a readable QR card in the clips of each video source, then in the stills source, and
 * assigns filmers from the results. The cards must be read before the filmers are assigned, and
 * the notification follows only if the project then has QR information.
 */
#include "Velmora/Models/Pipeline/FindBookingStep.h"

#include "TYObserver/NotificationCenter.h"
#include "Velmora/Models/Project/BookingCoordinator.h"
#include "Velmora/Models/Project/Project.h"

namespace vlm {

FindBookingStep::FindBookingStep(const std::shared_ptr<Project>& project)
    : PipelineStep(project, ProcessStepType::findBooking, project->booking() ? StepStatus::done() : StepStatus::ready()) {}

std::optional<std::string> FindBookingStep::statusText() const {
    if (status().kind() == StepStatus::Case::running)
        return "Analysing";
    return std::nullopt;
}

QCoro::Task<void> FindBookingStep::reset() {
    auto self = shared_from_this();
    const auto p = project();
    if (!p || p->booking())
        co_return;
    auto resetting = PipelineStep::reset();
    co_await std::move(resetting);
}

QCoro::Task<void> FindBookingStep::doWork(CancellationToken) {
    auto p = requireProject();
    if (auto sources = p->videoSources()) {
        for (const auto& source : sources->sources()) {
            // A copy of the list, so the loop does not depend on the source's own list while it is
            // suspended.
            const auto clips = source->clips();
            for (const auto& clip : clips) {
                auto loading = clip->file()->loadQrCode(true);
                const auto code = co_await std::move(loading);
                if (!code)
                    continue;
                if (auto info = QRInfo::fromCode(*code)) {
                    source->setQrInfo(info);
                    // The first card that decodes settles the source; a code that is no card lets
                    // the search go on to the next clip.
                    break;
                }
            }
        }
    }
    if (auto stills = p->stillsSources()->source()) {
        auto finding = stills->findQRInfo();
        co_await std::move(finding);
    }
    p->assignFilmersFromQRCodes();
    if (p->qrInfo())
        postNotification(projectDidUpdateQRCodes, p.get());
    if (p->didInit())
        p->requestSave();
}

} // namespace vlm
