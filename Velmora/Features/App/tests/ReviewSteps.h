// Steps on the Review column of the live window that several tests take.
#pragma once

#include "Velmora/Features/App/tests/LiveShell.h"
#include "Velmora/Features/Review/RenderViewerVM.h"
#include "Velmora/Features/Review/ReviewColumnVM.h"

#include <gtest/gtest.h>

namespace vlm::test {

// The column's first tab, whose render is done, plays its movie from the Play button (0.3 s of it).
inline ::testing::AssertionResult playsFirstRenderedTab(LiveShell& live, ReviewColumnVM& column, int deadlineMs) {
    if (column.renderTabs().empty())
        return ::testing::AssertionFailure() << "no render tab";
    const auto& first = column.renderTabs().front();
    if (first->stateName() != "rendered")
        return ::testing::AssertionFailure() << "the first tab is " << first->stateName().toStdString();
    if (!QTest::qWaitFor([&] { return first->renderedPlayer() != nullptr; }, deadlineMs))
        return ::testing::AssertionFailure() << "no player for the render";
    if (!QTest::qWaitFor([&] { return live.shown("reviewPlayPause") != nullptr; }, deadlineMs))
        return ::testing::AssertionFailure() << "no Play button";
    live.click(live.shown("reviewPlayPause"));
    auto* player = first->renderedPlayer();
    if (!QTest::qWaitFor([&] { return player->playing() && player->position() > 300; }, deadlineMs))
        return ::testing::AssertionFailure() << "the movie did not play: " << player->problem().toStdString();
    return ::testing::AssertionSuccess();
}

// The picker's first name after "nobody", chosen with the keyboard.
inline void pickFirstFilmer(LiveShell& live, const QString& pickerName) {
    auto* picker = live.shown(pickerName);
    ASSERT_TRUE(picker);
    live.click(picker);
    QTest::keyClick(live.window, Qt::Key_Down);
    QTest::keyClick(live.window, Qt::Key_Return);
}

} // namespace vlm::test
