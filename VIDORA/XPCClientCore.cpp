/*
 * Tracks the calls in flight to one service and ends each with whichever comes first: reply,
 * error, time limit, stall or shutdown. Whoever takes a call out of m_pending gains the right to
 * end it; later endings find nothing and do nothing. Time-outs share a single timer over a map
 * ordered by due time, while a stall-watched call has a repeating timer of its own. The tables
 * have no lock, so connection callbacks post to the main thread before touching them, and
 * callbacks hold the core only weakly.
 */
#include "VIDORA/XPCClientCore.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"

#include <fmt/format.h>

#include <atomic>
#include <csignal>

namespace vlm {

namespace {
// The old connection may still be delivering a callback when it is replaced.
void deleteConnectionLater(XPCConnection* connection) {
    connection->deleteLater();
}

std::unique_ptr<XPCConnection, void (*)(XPCConnection*)> makeConnection(const std::string& name, const XPCClientOptions& options) {
    XPCConnection::Options connectionOptions;
    connectionOptions.serviceDirectory = options.serviceDirectory;
    connectionOptions.maxFrameBytes = options.maxFrameBytes;
    return {new XPCConnection(name, connectionOptions), &deleteConnectionLater};
}
} // namespace

// Later initialisers read m_serviceName and m_options because the parameters have been moved from
// by then; those two members must therefore be declared ahead of m_clock and m_connection.
XPCClientCore::XPCClientCore(std::string serviceName, XPCClientOptions options)
    : m_serviceName(std::move(serviceName)),
      m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : Dependencies::get<ClockKey>()),
      m_connection(makeConnection(m_serviceName, m_options)) {}

std::shared_ptr<XPCClientCore> XPCClientCore::make(std::string serviceName, XPCClientOptions options) {
    auto core = std::make_shared<XPCClientCore>(std::move(serviceName), std::move(options));
    // Cannot move into the constructor: weak_from_this gives an empty pointer until a shared_ptr
    // owns the object, and the handlers would then never reach the core.
    core->startConnection();
    return core;
}

XPCClientCore::~XPCClientCore() {
    // Handlers go first so that this deliberate invalidation is not logged as a connection error.
    m_connection->setInterruptionHandler(nullptr);
    m_connection->setInvalidationHandler(nullptr);
    m_connection->invalidate();
    // Nobody is left to end them otherwise.
    failAllPending(std::make_exception_ptr(XPCError(XPCError::connectionInvalidated)));
}

void XPCClientCore::startConnection() {
    std::weak_ptr<XPCClientCore> weak = weak_from_this();
    const auto name = m_serviceName;
    // The name is captured by value so the event can be logged even when the core is already gone.
    m_connection->setInterruptionHandler([weak, name] {
        VLM_LOGE("XPC connection interrupted: " + name);
        postToMain([weak] {
            if (auto self = weak.lock())
                self->failAllPending(std::make_exception_ptr(XPCError(XPCError::connectionInterrupted)));
        });
    });
    m_connection->setInvalidationHandler([weak, name] {
        VLM_LOGE("XPC connection invalidated: " + name);
        postToMain([weak] {
            if (auto self = weak.lock())
                self->failAllPending(std::make_exception_ptr(XPCError(XPCError::connectionInvalidated)));
        });
    });
    m_connection->resume();
}

std::optional<pid_t> XPCClientCore::servicePID() {
    const pid_t pid = m_connection->processIdentifier();
    // Without a live process id the last one seen is returned, so the result may name a process
    // that has since ended.
    if (pid <= 0)
        return m_lastKnownServicePID;
    if (m_lastKnownServicePID == pid)
        return m_lastKnownServicePID;
    VLM_LOGI(fmt::format("XPC service {} running as pid {}", m_serviceName, pid));
    m_lastKnownServicePID = pid;
    return m_lastKnownServicePID;
}

std::optional<pid_t> XPCClientCore::terminateService() {
    const auto pid = servicePID();
    if (!pid) {
        VLM_LOGW("Asked to kill XPC service " + m_serviceName + ", but it isn't running - rebuilding the connection anyway");
    } else {
        VLM_LOGE(fmt::format("Killing XPC service {} (pid {}) and rebuilding the connection", m_serviceName, *pid));
        // Only our own child that is still running; a stale id is left alone.
        m_connection->signalService(*pid, SIGKILL);
    }
    // The order matters: silence the old connection, close it, end its calls, then replace it. The
    // remembered pid is cleared so the fresh connection does not report the killed process, and
    // startConnection installs the handlers on the new object.
    m_connection->setInterruptionHandler(nullptr);
    m_connection->setInvalidationHandler(nullptr);
    m_connection->invalidate();
    failAllPending(std::make_exception_ptr(XPCError(XPCError::connectionInvalidated)));
    m_connection = makeConnection(m_serviceName, m_options);
    m_lastKnownServicePID.reset();
    startConnection();
    return pid;
}

// Has to run before startTimeout or startStallPoll, which look the id up and drop the watch if it
// is absent. The entry also keeps the delegate alive while the call is pending.
void XPCClientCore::addPending(Continuation continuation, const Id& id, std::shared_ptr<XPCExportedObject> delegate) {
    m_pending.insert_or_assign(id, Pending{std::move(continuation), std::move(delegate), nullptr, std::nullopt});
}

std::optional<XPCClientCore::Continuation> XPCClientCore::takeAny(const Id& id) {
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return std::nullopt;
    // The entry leaves the table before its continuation is resumed, so a second ending for the
    // same id gets nullopt.
    auto node = m_pending.extract(it);
    Pending& pending = node.mapped();
    // The shared deadline timer stays armed; when it fires it finds nothing for this call.
    if (pending.deadline)
        m_deadlines.erase(*pending.deadline);
    if (pending.stallPoll)
        pending.stallPoll->cancel();
    return std::move(pending.continuation);
}

// If the call has already ended, the new task is cancelled at once instead of polling for nobody.
void XPCClientCore::setTimeoutTask(std::shared_ptr<Clock::Timer> task, const Id& id) {
    auto it = m_pending.find(id);
    if (it != m_pending.end())
        it->second.stallPoll = std::move(task);
    else if (task)
        task->cancel();
}

void XPCClientCore::fail(const Continuation& continuation, std::exception_ptr error) {
    // The continuation is a variant over the result types, so one error path serves them all.
    std::visit([&](const auto& handle) { handle.fail(error); }, continuation);
}

void XPCClientCore::failAllPending(std::exception_ptr error) {
    // Dropping a watcher's handle stops it; it would find nothing to end anyway.
    auto pending = std::move(m_pending);
    m_pending.clear();
    m_deadlines.clear();
    for (const auto& [id, call] : pending)
        fail(call.continuation, error);
}

XPCClientCore::Id XPCClientCore::makeId() {
    // Relaxed order is enough, since ids only need to be unique and order no other memory.
    static std::atomic<Id> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void XPCClientCore::startTimeout(const Id& id, double timeout, std::shared_ptr<Activity> activity, std::function<void()> giveUp) {
    // A timeout of 0 means due immediately, not unlimited.
    const auto after = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(timeout));
    addDeadline(m_clock->monotonicNow() + after, Deadline{id, timeout, std::move(activity), std::move(giveUp)});
    armDeadlineTimer();
}

void XPCClientCore::addDeadline(Clock::Instant at, Deadline deadline) {
    // Only a call still in flight has a limit to watch.
    auto it = m_pending.find(deadline.id);
    if (it == m_pending.end())
        return;
    // A call owns at most one deadline entry; the iterator stored below lets takeAny erase exactly
    // that one, even when several calls share a due time.
    if (it->second.deadline)
        m_deadlines.erase(*it->second.deadline);
    it->second.deadline = m_deadlines.emplace(at, std::move(deadline));
}

void XPCClientCore::armDeadlineTimer() {
    if (m_deadlines.empty())
        return;
    const auto earliest = m_deadlines.begin()->first;
    // An armed timer due no later than the earliest limit serves: it re-arms for what is left when it fires.
    if (m_deadlineTimer && m_deadlineTimerAt <= earliest)
        return;
    std::weak_ptr<XPCClientCore> weak = weak_from_this();
    // With a timer armed for 10 s, a limit at 30 s returns above, while one at 5 s replaces the
    // timer.
    m_deadlineTimerAt = earliest;
    // A limit already past is clamped to a zero delay.
    const auto after = std::max(Clock::Duration::zero(), std::chrono::duration_cast<Clock::Duration>(earliest - m_clock->monotonicNow()));
    m_deadlineTimer = m_clock->schedule(after, [weak] {
        if (auto self = weak.lock())
            self->onDeadlineTimer();
    });
}

void XPCClientCore::onDeadlineTimer() {
    // Forget the fired timer first; otherwise armDeadlineTimer would take it for one still armed
    // and early enough, and later limits would never fire.
    m_deadlineTimer.reset();
    const auto now = m_clock->monotonicNow();
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        auto node = m_deadlines.extract(m_deadlines.begin());
        Deadline& deadline = node.mapped();
        auto pending = m_pending.find(deadline.id);
        if (pending == m_pending.end())
            continue;
        // The stored iterator refers to the node just extracted, so it must be cleared before
        // addDeadline or takeAny could erase through it.
        pending->second.deadline.reset();
        if (deadline.activity) {
            // Re-armed for what is left after the latest progress.
            const auto due = deadline.activity->last +
                             std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(deadline.timeout));
            // With a 30 s timeout and the last progress at 20 s, the timer firing at 30 s moves
            // the limit to 50 s. The new entry lies after now, so this loop does not meet it
            // again.
            if (now < due) {
                addDeadline(due, std::move(deadline));
                continue;
            }
        }
        expire(deadline);
    }
    armDeadlineTimer();
}

void XPCClientCore::expire(const Deadline& deadline) {
    // Take, fail, then give up: a reply arriving after this finds no call to resume.
    auto continuation = takeAny(deadline.id);
    if (!continuation)
        return;
    // Logs the configured limit; a call that reported progress may have run much longer.
    VLM_LOGE(fmt::format("XPC call timed out after {:f} seconds", deadline.timeout));
    fail(*continuation, std::make_exception_ptr(XPCError(XPCError::timeout)));
    if (deadline.giveUp)
        deadline.giveUp();
}

void XPCClientCore::startStallPoll(const Id& id, std::shared_ptr<XPCProgressMonitor> monitor, double pollInterval,
                                   std::function<void()> giveUp) {
    std::weak_ptr<XPCClientCore> weak = weak_from_this();
    const auto interval = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(pollInterval));
    // A stall is noticed only at a poll, so up to about one interval late. The callback holds the
    // core weakly because the core's own table keeps this timer.
    setTimeoutTask(m_clock->scheduleRepeating(interval,
                                              [weak, id, monitor, giveUp] {
                                                  auto self = weak.lock();
                                                  if (!self)
                                                      return;
                                                  auto stall = monitor->isStalled();
                                                  if (!stall)
                                                      return;
                                                  auto continuation = self->takeAny(id);
                                                  if (!continuation)
                                                      return;
                                                  // Progress is a fraction: 0.5 is logged as 50.0%,
                                                  // and the seconds are cut to a whole number.
                                                  const float percent = stall->progress * 100;
                                                  VLM_LOGE(fmt::format("XPC call STALLED [{}]: no progress for {}s at {:.1f}%",
                                                                       monitor->label(), static_cast<long long>(stall->seconds),
                                                                       static_cast<double>(percent)));
                                                  // Callers get the same error code as for a time-out;
                                                  // only the log line tells a stall apart.
                                                  fail(*continuation, std::make_exception_ptr(XPCError(XPCError::timeout)));
                                                  if (giveUp)
                                                      giveUp();
                                              }),
                   id);
}

} // namespace vlm
