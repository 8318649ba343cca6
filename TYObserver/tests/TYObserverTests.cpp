/*
 * Posts notifications through a centre owned by the test and changes a Qt property on a small
 * QObject, then checks what reached the observer's block and whether a registration is left
 * behind. Using a local centre makes registrationCount() depend on that test alone. Blocks write
 * into locals declared ahead of the observer, so the observer is destroyed first and no block
 * outlives what it captures. Cases about threads post from a second thread and join it before they
 * look at the result.
 */
#include "TYObserver/TYKeyPathObserver.h"
#include "TYObserver/TYObserver.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vlm;

namespace {

// Records what a block receives. The block holds this pointer, so a Counter must stay where it is
// and outlive each observer it was given to.
struct Counter {
    int calls = 0;
    std::vector<std::string> names;
    NotificationCenter::Block block() {
        return [this](const Notification& n) {
            ++calls;
            names.push_back(n.name);
        };
    }
};

} // namespace

TEST(TYObserver, OneCallPerPostOfEachNameUntilDeactivated) {
    NotificationCenter centre;
    Counter c;
    // Two names give two registrations behind one block. "C" is posted but not observed, so names
    // ends as A, B. The check follows the posts with no event processing between: a post from the
    // main thread to the main queue has to deliver before it returns.
    TYObserver observer(std::vector<std::string>{"A", "B"}, nullptr, NotificationQueue::main, centre, true, c.block());
    centre.post("A");
    centre.post("B");
    centre.post("C");
    EXPECT_EQ(c.names, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(observer.notificationObservers().size(), 2u);
    // Deactivating has to remove the registrations themselves, not just silence the block, hence
    // the count of 0 in the centre besides the unchanged 2 calls.
    observer.deactivate();
    centre.post("A");
    EXPECT_EQ(c.calls, 2);
    EXPECT_TRUE(observer.notificationObservers().empty());
    EXPECT_EQ(centre.registrationCount(), 0u);
}

TEST(TYObserver, ActivatingTwiceKeepsOneRegistrationPerName) {
    NotificationCenter centre;
    Counter c;
    TYObserver observer("A", nullptr, NotificationQueue::main, centre, true, c.block());
    // The constructor has already activated the observer (the true argument). A second
    // registration would show as two calls for the single post.
    observer.activate();
    centre.post("A");
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(centre.registrationCount(), 1u);
}

TEST(TYObserver, InactiveUntilActivated) {
    NotificationCenter centre;
    Counter c;
    TYObserver observer("A", nullptr, NotificationQueue::main, centre, false, c.block());
    // This post comes before activation and must not be kept for later: after activate() the count
    // is 1, not 2.
    centre.post("A");
    EXPECT_EQ(c.calls, 0);
    observer.activate();
    centre.post("A");
    EXPECT_EQ(c.calls, 1);
}

TEST(TYObserver, SenderFilterComparesIdentity) {
    NotificationCenter centre;
    int x = 0, y = 0;
    Counter filtered, any;
    // The filter is the address of x. Of the three posts (from &y, from &x, without a sender) it
    // lets one through, while the null filter takes all 3, including the one without a sender.
    TYObserver onlyX("A", &x, NotificationQueue::posting, centre, true, filtered.block());
    TYObserver everyone("A", nullptr, NotificationQueue::posting, centre, true, any.block());
    centre.post("A", &y);
    centre.post("A", &x);
    centre.post("A");
    EXPECT_EQ(filtered.calls, 1);
    EXPECT_EQ(any.calls, 3);
}

TEST(TYObserver, WithoutAQueueTheBlockRunsOnThePostingThreadBeforePostReturns) {
    NotificationCenter centre;
    std::thread::id ranOn;
    TYObserver observer("A", nullptr, NotificationQueue::posting, centre, true,
                        [&](const Notification&) { ranOn = std::this_thread::get_id(); });
    std::thread::id poster;
    // ranOn is written and first read on the poster's thread, and join() orders that before the
    // second check, so the plain variables need no lock.
    std::thread([&] {
        poster = std::this_thread::get_id();
        centre.post("A");
        EXPECT_EQ(ranOn, poster); // already run
    }).join();
    EXPECT_EQ(ranOn, poster);
}

TEST(TYObserver, MainQueueDeliversOnTheMainThread) {
    NotificationCenter centre;
    std::thread::id ranOn;
    QVariantMap info;
    TYObserver observer("A", nullptr, NotificationQueue::main, centre, true, [&](const Notification& n) {
        ranOn = std::this_thread::get_id();
        info = n.userInfo.value_or(QVariantMap());
    });
    std::thread([&] { centre.post("A", nullptr, QVariantMap{{"count", 3}}); }).join();
    // A default-constructed thread id belongs to no thread, so it serves as the "not run yet"
    // mark. The wait is needed because delivery from another thread arrives later on the main
    // thread.
    ASSERT_TRUE(test::spinUntil([&] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(info.value("count").toInt(), 3);
}

TEST(TYObserver, AQueuedDeliveryIsDroppedWhenTheObserverGoesFirst) {
    NotificationCenter centre;
    int calls = 0;
    auto observer = std::make_shared<TYObserver>("A", nullptr, NotificationQueue::main, centre, true,
                                                 [&](const Notification&) { ++calls; });
    // The join guarantees that the post is complete, yet its delivery still waits for the main
    // thread, which has processed no events so far. Dropping the observer in that gap must cancel
    // the delivery; processEvents() then gives a stray one its chance to show up.
    std::thread([&] { centre.post("A"); }).join();
    observer.reset();
    test::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(TYObserver, DroppingTheLastReferenceEndsTheObservation) {
    NotificationCenter centre;
    Counter c;
    auto observer = std::make_shared<TYObserver>("A", nullptr, NotificationQueue::main, centre, true, c.block());
    centre.post("A");
    // Nobody calls deactivate() here: destruction alone has to unregister, so the second post
    // leaves the count at 1.
    observer.reset();
    centre.post("A");
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(centre.registrationCount(), 0u);
}

TEST(TYObserver, AnOwnersObserversEndWithTheOwner) {
    struct Owner : TYHasObservers {};
    NotificationCenter centre;
    Counter c;
    auto owner = std::make_unique<Owner>();
    EXPECT_TRUE(owner->observers().empty());
    auto first = std::make_shared<TYObserver>("A", nullptr, NotificationQueue::main, centre, false, c.block());
    auto second = std::make_shared<TYObserver>("B", nullptr, NotificationQueue::main, centre, false, c.block());
    owner->addObserver(first);
    owner->addObserver(second);
    ASSERT_EQ(owner->observers().size(), 2u);
    EXPECT_EQ(owner->observers()[0], first);
    centre.post("A");
    EXPECT_EQ(c.calls, 0); // added, not activated
    owner->activateObservers();
    centre.post("A");
    centre.post("B");
    EXPECT_EQ(c.calls, 2);
    // The test gives up its own references first, which leaves the owner's list holding the last
    // ones. Only then does destroying the owner destroy both observers and bring the registrations
    // to 0.
    first.reset();
    second.reset();
    owner.reset();
    centre.post("A");
    EXPECT_EQ(c.calls, 2);
    EXPECT_EQ(centre.registrationCount(), 0u);
}

TEST(TYObserver, NamesAndChangesWhileActive) {
    NotificationCenter centre;
    std::vector<std::string> seen;
    TYObserver observer("A", nullptr, NotificationQueue::main, centre, true,
                        [&](const Notification&) { seen.push_back("old"); });
    EXPECT_EQ(observer.name(), "A");
    // A running registration keeps the block it was made with. The first post therefore still
    // records "old", and the new block takes effect once the observer is deactivated and activated
    // again.
    observer.block = [&](const Notification&) { seen.push_back("new"); };
    centre.post("A");
    observer.deactivate();
    observer.activate();
    centre.post("A");
    EXPECT_EQ(seen, (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(observer.description(), "Observer: [\"A\"] - object: nil");

    // With no names there is nothing to register, so activation with a null block is harmless and
    // name() has no first name to return.
    TYObserver none(std::vector<std::string>{}, nullptr, NotificationQueue::main, centre, true, nullptr);
    EXPECT_EQ(none.name(), std::nullopt);
    EXPECT_TRUE(none.notificationObservers().empty());
}

TEST(NotificationCenter, PostWithoutObjectOrInfoDeliversBothAbsent) {
    std::optional<Notification> got;
    // No centre is passed here or to postNotification, so this case also shows that both use the
    // same default one.
    auto observer = TYObserver::make("VLMTestNotification", nullptr, [&](const Notification& n) { got = n; });
    postNotification("VLMTestNotification");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->object, nullptr);
    EXPECT_FALSE(got->userInfo.has_value());
}

namespace {
// The observed object: progress has a change signal, plain has none. Because Q_OBJECT stands in a
// .cpp file, the moc output has to be included at the end of that file.
class Job : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QString plain READ plain CONSTANT)
public:
    double progress() const { return m_progress; }
    void setProgress(double p) {
        // Setting the value it already has emits nothing, so a test must really change progress to
        // expect a call.
        if (p == m_progress)
            return;
        m_progress = p;
        emit progressChanged();
    }
    QString plain() const { return {}; }
signals:
    void progressChanged();

private:
    double m_progress = 0;
};
} // namespace

TEST(TYKeyPathObserver, CallsTheBlockWithTheChange) {
    Job job;
    std::vector<QVariantMap> changes;
    TYKeyPathObserver observer("progress", &job, observeNew | observeOld, true,
                               [&](const std::optional<QVariantMap>& change) { changes.push_back(change.value()); });
    job.setProgress(0.5);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value(KeyValueChangeKey::newValue).toDouble(), 0.5);
    EXPECT_EQ(changes[0].value(KeyValueChangeKey::oldValue).toDouble(), 0.0);
    observer.deactivate();
    job.setProgress(0.7);
    EXPECT_EQ(changes.size(), 1u);
    observer.activate();
    // After two activations the change to 0.9 adds one entry: 1 + 1 = 2. The change to 0.7 fell in
    // the inactive stretch and is not reported afterwards.
    observer.activate();
    job.setProgress(0.9);
    EXPECT_EQ(changes.size(), 2u); // registered once
}

TEST(TYKeyPathObserver, InitialOptionReportsAtOnce) {
    Job job;
    // Set before the observer exists, so the single entry can only come from the initial report
    // made during construction.
    job.setProgress(0.25);
    std::vector<QVariantMap> changes;
    TYKeyPathObserver observer("progress", &job, observeNew | observeInitial, true,
                               [&](const std::optional<QVariantMap>& change) { changes.push_back(change.value()); });
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value(KeyValueChangeKey::newValue).toDouble(), 0.25);
}

TEST(TYKeyPathObserver, RegistrationLifetime) {
    int calls = 0;
    auto block = [&](const std::optional<QVariantMap>&) { ++calls; };
    auto job = std::make_unique<Job>();
    {
        TYKeyPathObserver never("progress", job.get(), observeNew, false, block);
        EXPECT_FALSE(never.isRegistered());
    }
    {
        TYKeyPathObserver once("progress", job.get(), observeNew, true, block);
        EXPECT_TRUE(once.isRegistered());
        once.deactivate();
        EXPECT_FALSE(once.isRegistered());
    }
    // Progress goes from 0 to 1 and the signal is emitted, but one observer was never active and
    // the other was deactivated, and both are destroyed by now.
    job->setProgress(1);
    EXPECT_EQ(calls, 0);

    TYKeyPathObserver outlived("progress", job.get(), observeNew, true, block);
    // The object goes while the observer is still registered. From here the observer must notice
    // that its target is gone instead of using the old pointer; its description then prints nil.
    job.reset();
    outlived.activate();
    outlived.deactivate(); // the observed object has gone: nothing to do, no crash
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(outlived.description(), "KeyPathObserver: progress - object: nil - options:1");

    Job other;
    // Activation is requested, but without a NOTIFY signal there is nothing to connect to, so the
    // observer stays unregistered.
    TYKeyPathObserver notObservable("plain", &other, observeNew, true, block);
    EXPECT_FALSE(notObservable.isRegistered());
}

#include "TYObserverTests.moc"
