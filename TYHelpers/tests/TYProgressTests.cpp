/*
 * Builds small trees of progress nodes on a hand-moved clock and checks what they publish. A
 * change to a node's units is only noted at first; the getters and signals follow when the
 * throttle interval ends and the values are recomputed, with children's units summed into their
 * parents. So the tests change units, call settle, then read. The later tests cover many threads
 * feeding one tree, nodes released while work is pending, and misuse that ends the process.
 */
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/TYProgress.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace vlm;
using namespace std::chrono_literals;

namespace {

struct ProgressTest : testing::Test {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    // Nodes must find this clock rather than a real one, so the override lives as long as the
    // fixture. It is initialised from clock and has to stay declared after it.
    Dependencies::Override<ClockKey> useClock{clock};
    // One full interval is just enough for a pending recomputation to run.
    void settle() { clock->advance(TYProgress::throttleInterval); }
};

} // namespace

TEST_F(ProgressTest, ValuesChangeOnlyAtTheNextRecomputation) {
    auto node = TYProgress::make(10, 0);
    node->addDone(3);
    EXPECT_EQ(node->progress(), 0.0f);
    // Even the 10 units given at creation stay unpublished until the first interval ends.
    EXPECT_EQ(node->required(), 0);
    settle();
    EXPECT_FLOAT_EQ(node->progress(), 0.3f);
    EXPECT_EQ(node->done(), 3);
    EXPECT_EQ(node->required(), 10);
}

TEST_F(ProgressTest, ANodeMadeWithUnitsPublishesThem) {
    auto node = TYProgress::make(4, 1);
    EXPECT_EQ(node->required(), 0);
    settle();
    EXPECT_EQ(node->required(), 4);
    EXPECT_FLOAT_EQ(node->progress(), 0.25f);
}

TEST_F(ProgressTest, ParentsWeighChildrenByUnits) {
    auto parent = TYProgress::make(0, 0);
    auto a = TYProgress::make(100, 50);
    auto b = TYProgress::make(300, 0);
    parent->addChild(a);
    parent->addChild(b);
    settle();
    // Units are summed, not fractions averaged: (50 + 0) / (100 + 300) = 0.125, where the mean of
    // 0.5 and 0 would be 0.25.
    EXPECT_EQ(parent->done(), 50);
    EXPECT_EQ(parent->required(), 400);
    EXPECT_FLOAT_EQ(parent->progress(), 0.125f);
    // A child with more done than required counts only its required units.
    auto over = TYProgress::make(0, 0);
    auto child = TYProgress::make(10, 15);
    over->addChild(child);
    settle();
    EXPECT_EQ(over->done(), 10);
    EXPECT_EQ(over->required(), 10);
    EXPECT_EQ(over->progress(), 1.0f);
    EXPECT_TRUE(over->isFinished());
}

TEST_F(ProgressTest, ChangesDeepInTheTreeReachTheRoot) {
    auto root = TYProgress::make(0, 0);
    auto middle = TYProgress::make(0, 0);
    auto leaf = TYProgress::make(10, 0);
    middle->addChild(leaf);
    root->addChild(middle);
    settle();
    leaf->addDone(5);
    // A single interval must carry the change through both levels; a separate delay at each level
    // would leave the root behind.
    settle();
    EXPECT_EQ(root->done(), 5);
    EXPECT_EQ(middle->done(), 5);
    EXPECT_FLOAT_EQ(root->progress(), 0.5f);
}

TEST_F(ProgressTest, FractionStoresRoundedUnits) {
    struct Case {
        const char* name;
        float fraction;
        std::int64_t done;
    };
    // A fraction is stored as hundredths, rounded and held between 0 and 100: 0.456 becomes 45.6
    // and then 46, and 1.2 stops at 100. NaN needs a rule of its own, because converting it to an
    // integer is undefined in C++.
    const Case cases[] = {{"0.456", 0.456f, 46}, {"above one", 1.2f, 100}, {"negative", -0.1f, 0},
                          {"half a unit rounds up", 0.005f, 1}, {"not a number counts as 0", NAN, 0},
                          {"infinity", INFINITY, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = TYProgress::makeFractional(true);
        node->setProgressFraction(c.fraction);
        settle();
        EXPECT_EQ(node->done(), c.done);
        EXPECT_EQ(node->required(), 100);
    }
}

TEST_F(ProgressTest, NoRequiredUnitsIsIndeterminate) {
    auto node = TYProgress::make(0, 0);
    // With nothing required, the 5 done units count for nothing. 0 of 0 must then read as
    // indeterminate with progress 0, neither dividing by zero nor appearing finished.
    auto child = TYProgress::make(0, 5);
    node->addChild(child);
    settle();
    EXPECT_EQ(node->progress(), 0.0f);
    EXPECT_TRUE(node->isIndeterminate());
    EXPECT_FALSE(node->isFinished());
}

TEST_F(ProgressTest, NotifiesOnlyOnARealChange) {
    auto node = TYProgress::make(10, 0);
    // The spies are attached before the first settle so that they also count the first
    // publication, when required goes from 0 to 10 and the node stops being indeterminate.
    QSignalSpy progress(node.get(), &TYProgress::progressChanged);
    QSignalSpy required(node.get(), &TYProgress::requiredChanged);
    QSignalSpy done(node.get(), &TYProgress::doneChanged);
    QSignalSpy finished(node.get(), &TYProgress::isFinishedChanged);
    QSignalSpy indeterminate(node.get(), &TYProgress::isIndeterminateChanged);
    settle();
    EXPECT_EQ(required.count(), 1);
    EXPECT_EQ(indeterminate.count(), 1);
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(progress.count(), 0);
    node->addDone(0); // a signal without a change
    settle();
    EXPECT_EQ(required.count(), 1);
    EXPECT_EQ(done.count(), 0);
    // This one change moves done, progress and finished together, each with a single signal, while
    // required keeps its count of 1.
    node->setDone(10);
    settle();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(required.count(), 1);
}

TEST_F(ProgressTest, ManyThreadsWithinOneIntervalCauseOneRecomputation) {
    auto root = TYProgress::make(0, 0);
    std::vector<std::shared_ptr<TYProgress>> leaves;
    for (int i = 0; i < 4; ++i) {
        leaves.push_back(TYProgress::make(1000, 0));
        root->addChild(leaves.back());
    }
    settle();
    QSignalSpy done(root.get(), &TYProgress::doneChanged);
    QSignalSpy progress(root.get(), &TYProgress::progressChanged);

    std::vector<std::thread> workers;
    // Eight threads add 250 each, two threads to a leaf: 500 per leaf and 2,000 of the 4,000
    // required, which is the 0.5 checked below.
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i)
                leaves[t % 4]->addDone(1);
        });
    for (auto& w : workers)
        w.join();
    // 2,000 signals, one scheduled recomputation; nothing shown before the interval ends.
    EXPECT_EQ(clock->pendingTimers(), 1u);
    // One millisecond short of the interval nothing may show; the next advance completes it.
    clock->advance(99ms);
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(root->done(), 0);
    clock->advance(1ms);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(root->done(), 2000);
    EXPECT_FLOAT_EQ(root->progress(), 0.5f);
    EXPECT_EQ(clock->pendingTimers(), 0u);

    // Changes racing with the next intervals: still at most one recomputation per interval.
    std::atomic<bool> stop{false};
    // Adding 0 signals a change without altering the sum, so the worker can race freely and the
    // totals below stay exact.
    std::thread worker([&] {
        while (!stop)
            leaves[0]->addDone(0);
    });
    for (int i = 0; i < 5; ++i) {
        leaves[1]->addDone(10);
        EXPECT_LE(clock->pendingTimers(), 1u);
        settle();
    }
    stop = true;
    worker.join();
    // The worker may have left a recomputation pending after the loop's last settle; this one
    // clears it.
    settle();
    EXPECT_EQ(root->done(), 2050);
    // One signal from the first part and one for each of the five rounds, as each adds 10 and so
    // changes the sum: 2,000 + 50 = 2,050.
    EXPECT_EQ(done.count(), 6);
}

TEST_F(ProgressTest, AReleasedNodeStopsItsSubscription) {
    auto node = TYProgress::make(10, 0);
    settle();
    node->addDone(1);
    EXPECT_EQ(clock->pendingTimers(), 1u);
    // The pending timer must not keep the node alive or reach it after release.
    node.reset();
    clock->advance(1s); // nothing left to recompute, and no crash
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(ProgressTest, AChildOfAReleasedParentCanBeAttachedAgain) {
    auto child = TYProgress::make(10, 5);
    {
        auto first = TYProgress::make(0, 0);
        first->addChild(child);
        settle();
    }
    auto second = TYProgress::make(0, 0);
    // A node may have one parent only, and a second one ends the process, as the death test below
    // shows. The released parent must therefore have let go of the child for this call to succeed.
    second->addChild(child);
    settle();
    EXPECT_EQ(second->done(), 5);
}

using ProgressDeathTest = ProgressTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is the reason for
// the alias above.
TEST_F(ProgressDeathTest, ProgrammingErrorsStopTheProcess) {
    // The threadsafe style starts the test program afresh for each death check instead of
    // continuing in a bare fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto parent = TYProgress::make(0, 0);
    auto child = TYProgress::make(1, 0);
    parent->addChild(child);
    auto other = TYProgress::make(0, 0);
    // The child still belongs to parent. The statement dies in a separate process, so this one
    // carries on to the next check.
    EXPECT_DEATH(other->addChild(child), "");
    auto notFractional = TYProgress::make(50, 0);
    // Only a node from makeFractional takes a fraction; this one was made with plain units.
    EXPECT_DEATH(notFractional->setProgressFraction(0.5f), "");
}
