/*
 * Worker threads change a node's own counts under its lock and then signal the trigger that the
 * tree shares. The trigger starts a timer unless one is pending, and when it fires, the subscribed
 * root is recomputed on the main thread, summing its subtree and publishing the values that
 * changed. Attaching a child silences the child's own trigger and hands its subtree the parent's,
 * so one timer serves the whole tree. Locks are held briefly and released before the next node is
 * visited.
 */
#include "TYHelpers/TYProgress.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/LogFatalError.h"
#include "TYHelpers/MainThread.h"

#include <cmath>
#include <limits>

namespace vlm {

namespace {
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    // Overflow needs two operands of the same sign, so the sign of b alone tells which limit was
    // passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}
} // namespace

// The signal the whole tree shares: every change anywhere schedules one recomputation of the subscribed
// root, at most one per throttle interval (the latest state is what the recomputation reads).
struct TYProgress::Trigger : std::enable_shared_from_this<TYProgress::Trigger> {
    std::shared_ptr<Clock> clock;
    std::mutex mutex;
    std::weak_ptr<TYProgress> subscriber;
    std::shared_ptr<Clock::Timer> pending;

    void send() {
        std::lock_guard lock(mutex);
        // A pending timer will read the latest counts anyway, so further signals cost nothing
        // more. The clock must not run the callback inside schedule(), because the callback takes
        // the mutex held here.
        if (pending || subscriber.expired())
            return;
        std::weak_ptr<Trigger> weak = weak_from_this();
        pending = clock->schedule(throttleInterval, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            std::shared_ptr<TYProgress> node;
            std::shared_ptr<Clock::Timer> fired;
            {
                std::lock_guard lock(self->mutex);
                // Cleared before the counts are read, so a change arriving during the
                // recomputation schedules another one and is not lost. The handle is released
                // after the lock ends.
                fired = std::move(self->pending);
                node = self->subscriber.lock();
            }
            if (!node)
                return;
            if (isMainThread())
                node->recompute();
            else
                postToMain([weakNode = std::weak_ptr<TYProgress>(node)] {
                    // The queued call holds only a weak reference, so it does not keep a dropped
                    // node alive.
                    if (auto n = weakNode.lock())
                        n->recompute();
                });
        });
    }

    void unsubscribe() {
        std::shared_ptr<Clock::Timer> t;
        {
            std::lock_guard lock(mutex);
            subscriber.reset();
            t = std::move(pending);
        }
        // Cancelled outside the lock, because a callback already running needs the same mutex.
        if (t)
            t->cancel();
    }
};

TYProgress::TYProgress(std::int64_t required, std::int64_t done, std::shared_ptr<Clock> clock)
    : m_clock(clock ? std::move(clock) : Dependencies::get<ClockKey>()), m_ownDone(done), m_ownRequired(required) {
    m_trigger = std::make_shared<Trigger>();
    m_trigger->clock = m_clock;
}

TYProgress::~TYProgress() = default;

std::shared_ptr<TYProgress> TYProgress::make(std::int64_t required, std::int64_t done, std::shared_ptr<Clock> clock) {
    std::shared_ptr<TYProgress> node(new TYProgress(required, done, std::move(clock)));
    // Subscribing needs weak_from_this(), which works only once a shared_ptr owns the node, so the
    // constructor cannot do it.
    node->subscribe();
    return node;
}

std::shared_ptr<TYProgress> TYProgress::makeFractional(bool fractional, std::shared_ptr<Clock> clock) {
    return make(fractional ? 100 : 0, 0, std::move(clock));
}

void TYProgress::subscribe() {
    std::shared_ptr<Trigger> trigger;
    bool hasUnits;
    {
        std::lock_guard lock(m_mutex);
        trigger = m_trigger;
        hasUnits = m_ownDone != 0 || m_ownRequired != 0;
    }
    {
        std::lock_guard lock(trigger->mutex);
        trigger->subscriber = weak_from_this();
    }
    // A node with 0 of 0 units already matches its initial observable values and needs no
    // recomputation.
    if (hasUnits)
        trigger->send();
}

void TYProgress::signal() {
    std::shared_ptr<Trigger> trigger;
    {
        std::lock_guard lock(m_mutex);
        trigger = m_trigger;
    }
    trigger->send();
}

// The lock must end before signal(), which takes m_mutex again; the mutex is not recursive.
template <class Change>
void TYProgress::changeOwn(Change change) {
    {
        std::lock_guard lock(m_mutex);
        change();
    }
    signal();
}

void TYProgress::addDone(std::int64_t units) {
    changeOwn([&] { m_ownDone = saturatingAdd(m_ownDone, units); });
}

void TYProgress::setDone(std::int64_t units) {
    changeOwn([&] { m_ownDone = units; });
}

void TYProgress::addRequired(std::int64_t units) {
    changeOwn([&] { m_ownRequired = saturatingAdd(m_ownRequired, units); });
}

void TYProgress::setRequired(std::int64_t units) {
    changeOwn([&] { m_ownRequired = units; });
}

void TYProgress::setProgressFraction(float fraction) {
    changeOwn([&] {
        if (m_ownRequired != 100)
            logFatalError("TYProgress: a progress fraction set on a node that is not fractional (required " +
                          std::to_string(m_ownRequired) + ")");
        // A fraction that is not a number counts as nothing done: showing it as done would be wrong.
        float clamped = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
        // A fraction of 0.125 gives 12.5 and is stored as 13.
        m_ownDone = std::lround(clamped * 100.0f);
    });
}

void TYProgress::addChild(const std::shared_ptr<TYProgress>& child) {
    if (!child || child.get() == this)
        logFatalError("TYProgress: a node attached to itself or to nothing");
    if (!child->m_parent.expired())
        logFatalError("TYProgress: a node attached that already has a parent");
    child->m_parent = weak_from_this();
    std::shared_ptr<Trigger> childTrigger, ownTrigger;
    {
        std::lock_guard lock(child->m_mutex);
        childTrigger = child->m_trigger;
    }
    // From here the child no longer recomputes by itself. A change made before it receives the new
    // trigger wakes nobody, but the signal at the end of this method covers it, along with units
    // the child already had.
    childTrigger->unsubscribe();
    {
        std::lock_guard lock(m_mutex);
        ownTrigger = m_trigger;
    }
    child->setTriggerRecursively(ownTrigger);
    {
        std::lock_guard lock(m_childrenMutex);
        m_children.push_back(child);
    }
    signal();
}

void TYProgress::setTriggerRecursively(const std::shared_ptr<Trigger>& trigger) {
    {
        std::lock_guard lock(m_mutex);
        m_trigger = trigger;
    }
    std::vector<std::shared_ptr<TYProgress>> children;
    {
        std::lock_guard lock(m_childrenMutex);
        children = m_children;
    }
    for (auto& c : children)
        c->setTriggerRecursively(trigger);
}

std::pair<std::int64_t, std::int64_t> TYProgress::recompute() {
    if (!isMainThread())
        logFatalError("TYProgress: recomputed off the main thread");
    std::int64_t done, required;
    {
        std::lock_guard lock(m_mutex);
        done = m_ownDone;
        required = m_ownRequired;
    }
    std::vector<std::shared_ptr<TYProgress>> children;
    {
        std::lock_guard lock(m_childrenMutex);
        children = m_children;
    }
    for (auto& c : children) {
        // Children publish their values before their parent does.
        auto [childDone, childRequired] = c->recompute();
        required = saturatingAdd(required, childRequired);
        done = saturatingAdd(done, childDone);
    }
    // Capped per subtree, so surplus in one child cannot hide work left in another. A node with 2
    // of 4 and a child with 5 of 3 counts the child as 3 of 3 and gets 5 of 7.
    done = std::min(done, required);
    float fraction = required < 1 ? 0.0f : std::min(1.0f, static_cast<float>(done) / static_cast<float>(required));

    // Both flags derive from m_required and m_done, so they are read before those are overwritten.
    const bool wasIndeterminate = isIndeterminate();
    const bool wasFinished = isFinished();
    if (m_required != required) {
        m_required = required;
        emit requiredChanged();
    }
    if (m_done != done) {
        m_done = done;
        emit doneChanged();
    }
    if (m_progress != fraction) {
        m_progress = fraction;
        emit progressChanged();
    }
    // Sent after both counts are stored; a slot on requiredChanged, by contrast, still reads the
    // previous done.
    if (wasIndeterminate != isIndeterminate())
        emit isIndeterminateChanged();
    if (wasFinished != isFinished())
        emit isFinishedChanged();
    return {done, required};
}

} // namespace vlm
