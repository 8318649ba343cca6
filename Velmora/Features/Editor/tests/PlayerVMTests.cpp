/*
 * Checks how the player's view model turns the reports of an underlying player into status and
 * time, and turns user commands back into player calls. Each test drives a recording player from
 * both ends: report functions feed state, time or duration in, and the recorded calls show what
 * the view model asked for. Commands depend on earlier reports, so a toggle or seek made before a
 * usable report must leave the player untouched.
 */
#include "Velmora/Features/Editor/PlayerVM.h"
#include "Velmora/Features/Editor/tests/EditorFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

using Status = PlayerVM::Status;
using Item = EditPlayer::ItemStatus;

TEST(PlayerVM, StatusFollowsWhatThePlayerReports) {
    struct Case {
        Item item;
        double rate;
        Status status;
    };
    const Case cases[] = {
        {Item::readyToPlay, 0, Status::paused},      {Item::readyToPlay, 1, Status::playing},
        {Item::readyToPlay, 2, Status::playing},     {Item::unknown, 1, Status::unableToPlay},
        {Item::failed, 0, Status::unableToPlay},     {Item::unknown, 0, Status::unableToPlay},
    };
    for (const auto& c : cases) {
        // Folds item state and rate into one number, so a failing case can be told from the
        // others.
        SCOPED_TRACE(int(c.item) * 10 + int(c.rate));
        auto player = std::make_shared<RecordingPlayer>();
        PlayerVM vm(player);
        EXPECT_EQ(vm.status(), Status::unableToPlay) << "until the player reports";
        QSignalSpy changed(&vm, &PlayerVM::statusChanged);
        player->reportState(c.item, c.rate);
        EXPECT_EQ(vm.status(), c.status);
        // The view model starts as unableToPlay, so a report that leads to that same status must
        // raise no signal.
        EXPECT_EQ(changed.count(), c.status == Status::unableToPlay ? 0 : 1);
    }
}

TEST(PlayerVM, TimeFollowsThePlayerAndAnEqualTimeNotifiesNobody) {
    auto player = std::make_shared<RecordingPlayer>();
    PlayerVM vm(player);
    QSignalSpy changed(&vm, &PlayerVM::currentTimeChanged);
    for (double t : {0.1, 0.2, 0.2, std::nan(""), 3.5})
        player->reportTime(t);
    EXPECT_DOUBLE_EQ(vm.currentTime(), 3.5);
    // Of five reports, 0.1, 0.2 and 3.5 count. The repeated 0.2 is equal and the NaN is dropped;
    // were it stored, it would add a fourth signal, since NaN compares unequal to everything.
    EXPECT_EQ(changed.count(), 3);
}

// The play button and the space bar both toggle.
TEST(PlayerVM, PlayPauseTogglesByStatusAndCannotPlayDoesNothing) {
    struct Case {
        Item item;
        double rate;
        std::vector<std::string> calls;
    };
    // The last case has a nonzero rate on a failed item: the status decides, not the rate, so
    // neither pause nor play is sent.
    const Case cases[] = {
        {Item::readyToPlay, 1, {"pause"}},
        {Item::readyToPlay, 0, {"play"}},
        {Item::unknown, 0, {}},
        {Item::failed, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls.empty() ? "none" : c.calls.front());
        auto player = std::make_shared<RecordingPlayer>();
        PlayerVM vm(player);
        player->reportState(c.item, c.rate);
        vm.togglePlayPause();
        EXPECT_EQ(player->calls, c.calls);
    }
}

TEST(PlayerVM, SeekToAFractionIsClampedPausesAndNeedsAnItem) {
    struct Case {
        double fraction;
        double seek;
    };
    // With a duration of 20 s, -0.5 and 1.7 are clamped to the two ends. 0.123 gives 2.46 s, which
    // is 295.2 ticks at 120 per second and lands on the whole tick 295.
    const Case cases[] = {{0.25, 5}, {-0.5, 0}, {1.7, 20}, {0.123, 295.0 / 120}};
    auto player = std::make_shared<RecordingPlayer>();
    PlayerVM vm(player);
    vm.seekToFraction(0.5);
    EXPECT_TRUE(player->calls.empty()) << "no item yet";
    // The reported duration is what makes seeking possible; the seek before it produced not even a
    // pause.
    player->reportDuration(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        player->calls.clear();
        player->seeks.clear();
        vm.seekToFraction(c.fraction);
        // Order matters here: the pause comes before the seek.
        EXPECT_EQ(player->calls, (std::vector<std::string>{"pause", "seek"}));
        ASSERT_EQ(player->seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(player->seeks[0], c.seek);
    }
}

} // namespace
} // namespace vlm::test
