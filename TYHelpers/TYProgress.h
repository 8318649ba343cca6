// The observable progress tree: long operations make one node per piece of work, count it in whole units
// from any thread, and hang the nodes of sub-tasks under the node of the whole task. Unit changes cost
// worker threads a short lock and one signal; the observable values (progress, required, done) change only
// on the main thread, at most once per 100 ms of the injected clock, by one recomputation of the whole tree
// from its root. They notify only on a real change. Own nodes through std::shared_ptr (make()).
#pragma once

#include "TYHelpers/Clock.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vlm {

class TYProgress : public QObject, public std::enable_shared_from_this<TYProgress> {
    Q_OBJECT
    Q_PROPERTY(float progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qint64 required READ required NOTIFY requiredChanged)
    Q_PROPERTY(qint64 done READ done NOTIFY doneChanged)
    Q_PROPERTY(bool isIndeterminate READ isIndeterminate NOTIFY isIndeterminateChanged)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY isFinishedChanged)

public:
    static constexpr std::chrono::milliseconds throttleInterval{100};

    // The observable values start at 0 whatever the counts; a node made with units publishes them shortly.
    static std::shared_ptr<TYProgress> make(std::int64_t required, std::int64_t done,
                                            std::shared_ptr<Clock> clock = nullptr);
    // 100 required units when fractional, else 0; no done units.
    static std::shared_ptr<TYProgress> makeFractional(bool fractional, std::shared_ptr<Clock> clock = nullptr);
    ~TYProgress() override;

    float progress() const { return m_progress; }
    std::int64_t required() const { return m_required; }
    std::int64_t done() const { return m_done; }
    bool isIndeterminate() const { return m_required < 1; }
    bool isFinished() const { return m_required >= 1 && m_done >= m_required; }

    // This node's own counts only; any thread.
    void addDone(std::int64_t units);
    void setDone(std::int64_t units);
    void addRequired(std::int64_t units);
    void setRequired(std::int64_t units);
    // On a fractional node (own required exactly 100): done = the fraction clamped to 0...1 times 100, halves
    // away from zero; not a number counts as 0. Any other node stops the process.
    void setProgressFraction(float fraction);
    // Attaches a node that has no live parent (one that has stops the process).
    void addChild(const std::shared_ptr<TYProgress>& child);

signals:
    void progressChanged();
    void requiredChanged();
    void doneChanged();
    void isIndeterminateChanged();
    void isFinishedChanged();

private:
    struct Trigger;
    TYProgress(std::int64_t required, std::int64_t done, std::shared_ptr<Clock> clock);
    void subscribe();
    void signal();
    // Runs change on the own counts under the lock, then signals.
    template <class Change>
    void changeOwn(Change change);
    void setTriggerRecursively(const std::shared_ptr<Trigger>& trigger);
    std::pair<std::int64_t, std::int64_t> recompute(); // (done, required) of the subtree, main thread

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex; // own counts and trigger
    std::int64_t m_ownDone;
    std::int64_t m_ownRequired;
    std::shared_ptr<Trigger> m_trigger;

    std::mutex m_childrenMutex;
    std::vector<std::shared_ptr<TYProgress>> m_children;
    std::weak_ptr<TYProgress> m_parent;

    float m_progress = 0;
    std::int64_t m_required = 0;
    std::int64_t m_done = 0;
};

} // namespace vlm
