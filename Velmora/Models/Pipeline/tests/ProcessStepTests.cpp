/*
 * Drives a scripted pipeline step by hand on a clock that stands still until a test advances it,
 * and checks what the base step does with statuses, retries, run ids, permits and running time. A
 * test sets the script's public fields, starts run(), moves the clock past the scripted wait and
 * then reads the status. Work with a wait stays suspended until the clock moves, so tests keep the
 * returned tasks and finish them only after that.
 */
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

namespace {

// A step whose work waits on the test clock and then throws or returns, as told.
class ScriptedStep final : public PipelineStep {
public:
    ScriptedStep(const ProjectRef& project, ProcessStepType type, int retries, AsyncSemaphore* limit)
        : PipelineStep(project, type, StepStatus::ready()), m_retries(retries), m_limit(limit) {}
    std::optional<std::string> statusText() const override { return std::nullopt; }
    // Counts the runs after the first: with 5 the step may run six times, with 0 its first failure
    // is final.
    int maxRetries() const override { return m_retries; }
    // A null limit lets the work start without queueing; otherwise the step stays queued until the
    // semaphore has a permit for it.
    AsyncSemaphore* semaphore() const override { return m_limit; }

    // Steps fail unless a test clears this; it is read after the wait, so it must be cleared
    // before the wait ends.
    bool fail = true;
    std::chrono::seconds takes{0};
    int works = 0;

protected:
    QCoro::Task<void> doWork(CancellationToken cancel) override {
        // Counted before the wait, so a count of zero proves that the work never began, not merely
        // that it did not finish.
        ++works;
        if (takes > 0s) {
            auto waiting = Dependencies::get<ClockKey>()->sleep(takes, cancel);
            co_await std::move(waiting);
        }
        if (fail)
            throw std::runtime_error("scripted failure");
    }
    std::string className() const override { return "Velmora.ScriptedStep"; }

private:
    int m_retries;
    // Borrowed, so it must outlive the step: the tests declare their own semaphore before the
    // steps that use it.
    AsyncSemaphore* m_limit;
};

} // namespace

// The pause after failed attempt n is 10 times n squared seconds: 10, 40, 90, 160 and 250. The
// sixth run has no retry left and ends as failed, with the retry count still at 5.
TEST(ProcessStep, ARenderStepThatKeepsFailingBacksOffQuadraticallyThenFails) {
    PipelineEnv env;
    auto p = env.makeProject();
    auto step = std::make_shared<ScriptedStep>(p, ProcessStepType::render, 5, nullptr);
    std::vector<std::pair<int, long>> retries;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const auto before = env.clock->now();
        run(step->run());
        if (attempt < 5) {
            ASSERT_EQ(step->status().kind(), StepStatus::Case::retrying) << attempt;
            retries.emplace_back(step->status().attempt(),
                                 long(std::chrono::duration_cast<std::chrono::seconds>(step->status().nextTry() - before).count()));
            env.clock->advance(step->status().nextTry() - env.clock->now());
        }
    }
    const std::vector<std::pair<int, long>> expected{{1, 10}, {2, 40}, {3, 90}, {4, 160}, {5, 250}};
    EXPECT_EQ(retries, expected);
    EXPECT_EQ(step->status(), StepStatus::failed());
    EXPECT_EQ(step->retryCount(), 5);
    EXPECT_TRUE(env.logged("Failed: Render - retry #1 at 2023-11-14 22:13:30 +0000"));
}

TEST(ProcessStep, AStepWithoutRetriesFailsAtOnce) {
    PipelineEnv env;
    auto p = env.makeProject();
    auto step = std::make_shared<ScriptedStep>(p, ProcessStepType::analyse, 0, nullptr);
    run(step->run());
    EXPECT_EQ(step->status(), StepStatus::failed());
    EXPECT_EQ(step->retryCount(), 0);
}

TEST(ProcessStep, AStatusFromAnOlderRunIsIgnored) {
    PipelineEnv env;
    auto p = env.makeProject();
    auto step = std::make_shared<ScriptedStep>(p, ProcessStepType::analyse, 0, nullptr);
    step->fail = false;
    run(step->run());
    const auto oldRun = step->currentRunId();
    run(step->reset());
    // An id that belongs to no run counts as an old one. A status set without an id is not held to
    // this, which is how other tests set one directly.
    step->setStatus(StepStatus::done(), QUuid::createUuid());
    EXPECT_EQ(step->status(), StepStatus::ready());
    EXPECT_TRUE(env.logged("Ignoring status from old run in Velmora.ScriptedStep"));
    // A reset makes the run that was going stale too.
    step->setStatus(StepStatus::done(), oldRun);
    EXPECT_EQ(step->status(), StepStatus::ready());
    step->setStatus(StepStatus::done(), step->currentRunId());
    EXPECT_EQ(step->status(), StepStatus::done());
}

// The first step holds the only permit for 10 s, so the second must queue. Cancelling it takes
// effect at once, before events run, and when the first step gives its permit back the cancelled
// one must neither start work nor keep the permit.
TEST(ProcessStep, CancellingWhileQueuedTakesNoPermitAndLeavesTheStepReady) {
    PipelineEnv env;
    auto p = env.makeProject();
    AsyncSemaphore limit(1);
    auto first = std::make_shared<ScriptedStep>(p, ProcessStepType::analyse, 0, &limit);
    auto second = std::make_shared<ScriptedStep>(p, ProcessStepType::analyse, 0, &limit);
    first->fail = second->fail = false;
    first->takes = 10s;
    auto a = first->run();
    auto b = second->run();
    EXPECT_EQ(first->status(), StepStatus::running());
    EXPECT_EQ(second->status(), StepStatus::queued());
    second->cancel();
    EXPECT_EQ(second->status(), StepStatus::ready());
    processEvents();
    EXPECT_EQ(second->works, 0);
    env.clock->advance(10s);
    run(std::move(a));
    run(std::move(b));
    EXPECT_EQ(first->status(), StepStatus::done());
    EXPECT_EQ(second->status(), StepStatus::ready());
    EXPECT_EQ(limit.available(), 1);
    EXPECT_TRUE(env.logged("Cancelled Velmora.ScriptedStep"));
}

// The clock moves 5 s between the two equal statuses, so a time written again would differ from
// the remembered one. No signal may go out either.
TEST(ProcessStep, SettingTheSameStatusKeepsItsTime) {
    PipelineEnv env;
    auto p = env.makeProject();
    auto step = std::make_shared<ScriptedStep>(p, ProcessStepType::analyse, 0, nullptr);
    step->setStatus(StepStatus::running(), std::nullopt);
    const auto at = step->statusChangedAt();
    env.clock->advance(5s);
    int changes = 0;
    QObject::connect(step.get(), &PipelineStep::statusChanged, [&] { ++changes; });
    step->setStatus(StepStatus::running(), std::nullopt);
    EXPECT_EQ(step->statusChangedAt(), at);
    EXPECT_EQ(changes, 0);
}

TEST(ProcessStep, TheSummaryLineNamesTheProjectByIdNotByCustomer) {
    PipelineEnv env;
    auto p = env.makeProject({CameraType::videographer}, namedBooking());
    auto step = std::make_shared<ScriptedStep>(p, ProcessStepType::analyse, 0, nullptr);
    EXPECT_EQ(step->summaryLine(), "analyse:" + uuidText(p->id()) + " - ready");
    EXPECT_EQ(step->summaryLine().find("Ada"), std::string::npos);
}

TEST(ProcessStep, AtMostTwoStepsOfAKindWorkAtOnceAcrossProjects) {
    PipelineEnv env;
    std::vector<ProjectRef> projects;
    std::vector<std::shared_ptr<ScriptedStep>> steps;
    std::vector<QCoro::Task<void>> runs;
    for (int i = 0; i < 3; ++i) {
        projects.push_back(env.makeProject());
        // All three share the application's own analyse semaphore although each belongs to another
        // project, so the limit of two holds across projects.
        auto step = std::make_shared<ScriptedStep>(projects.back(), ProcessStepType::analyse, 0,
                                                   &stepSemaphores::analyse());
        step->fail = false;
        step->takes = 10s;
        steps.push_back(step);
    }
    for (auto& s : steps)
        runs.push_back(s->run());
    EXPECT_EQ(steps[0]->status(), StepStatus::running());
    EXPECT_EQ(steps[1]->status(), StepStatus::running());
    EXPECT_EQ(steps[2]->status(), StepStatus::queued());
    env.clock->advance(10s);
    processEvents();
    EXPECT_EQ(steps[0]->status(), StepStatus::done());
    EXPECT_EQ(steps[2]->status(), StepStatus::running());
    env.clock->advance(10s);
    for (auto& r : runs)
        run(std::move(r));
    EXPECT_EQ(steps[2]->status(), StepStatus::done());
    // The semaphore outlives this test, so both permits must be back for the tests that run after
    // it.
    EXPECT_EQ(stepSemaphores::analyse().available(), 2);
}

// Timeline of the second step: queued from 0 to 10 s, running to 30 s, paused to 40 s, running to
// 60 s. Of those 60 s only the two runs of 20 s count, which makes 40 s.
TEST(ProcessStep, ItsRunningTimeSumsItsRunsButNotQueueingOrRetryPauses) {
    PipelineEnv env;
    auto p = env.makeProject();
    AsyncSemaphore limit(1);
    auto first = std::make_shared<ScriptedStep>(p, ProcessStepType::analyse, 0, &limit);
    auto second = std::make_shared<ScriptedStep>(p, ProcessStepType::render, 1, &limit);
    first->fail = false;
    first->takes = 10s;
    second->takes = 20s;
    auto a = first->run();
    auto b = second->run();
    ASSERT_EQ(second->status(), StepStatus::queued());
    env.clock->advance(10s);
    processEvents();
    run(std::move(a));
    EXPECT_EQ(first->timeRunning(), 10s);
    ASSERT_EQ(second->status(), StepStatus::running());
    EXPECT_EQ(second->timeRunning(), 0s); // its 10 s in the queue were no work
    env.clock->advance(5s);
    EXPECT_EQ(second->timeRunning(), 5s); // the run going now counts so far
    env.clock->advance(15s);
    run(std::move(b));
    ASSERT_EQ(second->status().kind(), StepStatus::Case::retrying);
    EXPECT_EQ(second->timeRunning(), 20s);
    env.clock->advance(10s); // the back-off pause
    second->fail = false;
    auto c = second->run();
    env.clock->advance(20s);
    run(std::move(c));
    EXPECT_EQ(second->status(), StepStatus::done());
    EXPECT_EQ(second->timeRunning(), 40s);
    EXPECT_EQ(first->timeRunning(), 10s);
}
