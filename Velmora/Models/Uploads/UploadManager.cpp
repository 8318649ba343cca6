#include "Velmora/Models/Uploads/UploadManager.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/AsyncSemaphore.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "TYObserver/TYObserver.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"

#include <QMetaObject>

namespace vlm {

std::string priorityName(UploadPriority priority) {
    switch (priority) {
    case UploadPriority::low:
        return "low";
    case UploadPriority::medium:
        return "medium";
    case UploadPriority::high:
        return "high";
    }
    return "low";
}

UploadManager::UploadManager(UploadSources sources, std::shared_ptr<Clock> clock)
    : m_sources(std::move(sources)), m_clock(clock ? std::move(clock) : Dependencies::get<ClockKey>()),
      m_pauseContext(std::make_unique<QObject>()) {}

UploadManager::~UploadManager() = default;

std::shared_ptr<UploadManager> UploadManager::make(UploadSources sources, std::shared_ptr<Clock> clock) {
    std::shared_ptr<UploadManager> manager(new UploadManager(std::move(sources), std::move(clock)));
    std::weak_ptr<UploadManager> weak = manager;
    manager->m_scheduler = std::make_unique<UploadScheduler>(
        [weak] {
            if (auto self = weak.lock())
                self->startRun();
        },
        manager->m_clock);
    manager->setupObservers();
    QMetaObject::invokeMethod(
        manager->m_pauseContext.get(),
        [weak] {
            if (auto self = weak.lock())
                self->startRun();
        },
        Qt::QueuedConnection);
    return manager;
}

void UploadManager::startRun() {
    [](std::shared_ptr<UploadManager> self) -> QCoro::Task<void> {
        auto running = self->run();
        co_await std::move(running);
    }(shared_from_this());
}

void UploadManager::setupObservers() {
    std::weak_ptr<UploadManager> weak = weak_from_this();
    m_uploadStatusObserver = TYObserver::make(videoUploadStepStatusChange, nullptr, [weak](const Notification& n) {
        auto self = weak.lock();
        if (!self)
            return;
        auto* step = static_cast<ProcessStep*>(const_cast<void*>(n.object));
        [](std::shared_ptr<UploadManager> self, ProcessStep* step) -> QCoro::Task<void> {
            auto handling = self->handleStepStatusChange(step);
            co_await std::move(handling);
        }(self, step);
    });
    Defaults::pauseUploads.observe(m_pauseContext.get(), [weak](bool) {
        if (auto self = weak.lock())
            self->startRun();
    });
}

QCoro::Task<void> UploadManager::handleStepStatusChange(ProcessStep* step) {
    // The pipeline took the running project's step back (reset, re-render): its upload stops at once.
    if (m_current && m_current->step && m_current->step->status().kind() != StepStatus::Case::running)
        m_current->cancel.cancel();
    if (step && step->status().kind() == StepStatus::Case::waitingForUpload) {
        auto running = run();
        co_await std::move(running);
    }
}

void UploadManager::cancel(CurrentUpload& record) { record.cancel.cancel(); }

void UploadManager::cancelCurrentUpload() {
    if (!m_current)
        return;
    VLM_LOGI("Uploads paused - cancelling the upload in progress");
    cancel(*m_current);
    m_current.reset();
}

QCoro::Task<void> UploadManager::run() {
    if (Defaults::pauseUploads.read()) {
        cancelCurrentUpload();
        m_scheduler->scheduleNext(UploadScheduler::Reason::idle);
        co_return;
    }
    if (m_current && !m_current->uploadable->resumable()) {
        m_scheduler->scheduleNext(UploadScheduler::Reason::busy);
        co_return;
    }
    auto selecting = nextUploadable();
    auto next = co_await std::move(selecting);
    // The selection waited: look at the slot (and the setting) again.
    if (Defaults::pauseUploads.read()) {
        m_scheduler->scheduleNext(UploadScheduler::Reason::idle);
        co_return;
    }
    if (next) {
        if (!m_current) {
            auto uploading = upload(next);
            co_await std::move(uploading);
            co_return;
        }
        const auto& running = m_current->uploadable;
        if (!running->resumable() || running->priority() >= next->priority()) {
            m_scheduler->scheduleNext(UploadScheduler::Reason::busy);
            co_return;
        }
        VLM_LOGI("Preempting " + priorityName(running->priority()) + " priority upload with " +
                 priorityName(next->priority()) + " priority upload");
        cancel(*m_current);
        m_current.reset();
        auto uploading = upload(next);
        co_await std::move(uploading);
        co_return;
    }
    m_scheduler->scheduleNext(m_current ? UploadScheduler::Reason::busy : UploadScheduler::Reason::idle);
}

QCoro::Task<std::shared_ptr<Uploadable>> UploadManager::nextUploadable() {
    // Projects are looked for even while another upload runs, so that they can preempt it.
    if (m_sources.nextProject) {
        auto finding = m_sources.nextProject();
        auto found = co_await std::move(finding);
        if (found)
            co_return found;
    }
    for (auto* finder : {&m_sources.nextRawFootage, &m_sources.nextLesson, &m_sources.nextAccelerometerData}) {
        if (m_current || !*finder)
            continue;
        auto finding = (*finder)();
        auto found = co_await std::move(finding);
        if (found)
            co_return found;
    }
    co_return std::shared_ptr<Uploadable>{};
}

QCoro::Task<UploadOutcome> UploadManager::runUpload(std::shared_ptr<Uploadable> uploadable) {
    auto record = std::make_shared<CurrentUpload>();
    record->id = QUuid::createUuid();
    record->uploadable = uploadable;
    record->step = uploadable->uploadStep();
    m_current = record;

    const std::string key = uploadable->key();
    auto& slot = m_gates[key];
    if (!slot)
        slot = std::make_shared<AsyncSemaphore>(1);
    auto gate = slot;
    std::exception_ptr error;
    try {
        const auto token = record->cancel.token();
        // A cancelled upload of the same item may still be finishing: never two writers of one item.
        auto acquiring = gate->acquire(token);
        auto permit = co_await std::move(acquiring);
        token.throwIfCancelled();
        auto uploading = uploadable->upload(*this, token);
        co_await std::move(uploading);
    } catch (...) {
        error = std::current_exception();
    }
    if (auto it = m_gates.find(key); it != m_gates.end() && it->second == gate && gate->available() == 1 &&
                                     gate->waiting() == 0)
        m_gates.erase(it);
    if (m_current && m_current->id == record->id)
        m_current.reset();
    co_return UploadOutcome{error};
}

QCoro::Task<void> UploadManager::upload(std::shared_ptr<Uploadable> uploadable) {
    // The machine stays awake while the upload runs and 20 s after; a lock that cannot be taken is no reason
    // not to upload.
    auto hold = std::make_shared<std::unique_ptr<PowerAssertion::Hold>>(
        Dependencies::get<PowerAssertionKey>()->preventIdleSleep("VLM Uploading"));
    auto running = runUpload(uploadable);
    const auto outcome = co_await std::move(running);
    const auto error = outcome.error;
    std::erase_if(m_releases, [](const PendingRelease& r) { return !*r.hold; });
    if (*hold)
        m_releases.push_back({hold, m_clock->schedule(std::chrono::seconds(20), [hold] { hold->reset(); })});
    if (!error) {
        m_scheduler->scheduleNext(UploadScheduler::Reason::uploadSucceeded);
        co_return;
    }
    if (isCancellation(error)) {
        // Pause, preemption or a reset step: not a failure. Whoever cancelled has scheduled what comes next;
        // only a step reset leaves the queue without a pending run.
        VLM_LOGI("Upload cancelled");
        if (!m_current && !Defaults::pauseUploads.read())
            m_scheduler->scheduleNext(UploadScheduler::Reason::busy);
        co_return;
    }
    VLM_LOGE("Upload failed: " + detailedDescription(error));
    m_scheduler->scheduleNext(UploadScheduler::Reason::uploadFailed);
}

} // namespace vlm
