/*
 * Checks that one shared object names the clip editor on screen and lets go of it once that editor
 * leaves or is destroyed, and that a player reports its time without repeats. The fixture tests
 * build a project editor and pass its clip editor to appeared() and disappeared() by hand, as a
 * view would. A vmChanged spy shows which of these steps announce a change.
 */
#include "Velmora/Features/Editor/ActiveClipEditor.h"
#include "Velmora/Features/Editor/tests/EditorFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

class ActiveClipEditorTest : public EditorEnv, public ::testing::Test {
protected:
    ActiveClipEditor& active = ActiveClipEditor::shared();

    // A jump of two clips shown in the editor, its players the views' kind.
    std::unique_ptr<ProjectEditorVM> editorOf(const ClipList& clips) {
        auto editor = std::make_unique<ProjectEditorVM>(project({{CameraType::videographer, clips}}));
        editor->setDisplayedClip(clips.front());
        processEvents();
        return editor;
    }
    // The shared object outlives each test, so an editor still named at the end is withdrawn here;
    // the first test starts by expecting none.
    void TearDown() override { active.disappeared(active.vm()); }
};

TEST_F(ActiveClipEditorTest, NamesTheEditorOnScreenAndANewerEditorStaysWhenTheOldViewLeavesLate) {
    const auto first = clip("GX010001.MP4", 20);
    const auto second = clip("GX020001.MP4", 30);
    auto editor = editorOf({first, second});
    EXPECT_EQ(active.vm(), nullptr);
    EXPECT_EQ(active.player(), nullptr);
    EXPECT_EQ(active.filePath(), QString());

    QSignalSpy changed(&active, &ActiveClipEditor::vmChanged);
    auto* old = editor->clipEditor();
    active.appeared(old);
    EXPECT_EQ(active.vm(), old);
    EXPECT_EQ(active.player(), old->player());
    ASSERT_TRUE(active.player());
    EXPECT_EQ(active.filePath().toStdString(), first->file()->path().string());

    // The next clip: its view comes on screen before the old one has left.
    QPointer<ClipEditorVM> oldEditor = old;
    editor->setDisplayedClip(second);
    ASSERT_TRUE(spinUntil([&] { return editor->clipEditor() && editor->clipEditor()->clip() == second; }));
    auto* next = editor->clipEditor();
    active.appeared(next);
    // The QPointer reads null if the clip change has already destroyed the old editor, so this
    // passes either that editor or null; neither may clear the newer one.
    active.disappeared(oldEditor.data());
    EXPECT_EQ(active.vm(), next) << "the newer editor stays named";
    EXPECT_EQ(active.filePath().toStdString(), second->file()->path().string());

    // Leaving the screen clears it; a second leave changes nothing.
    active.disappeared(next);
    EXPECT_EQ(active.vm(), nullptr);
    const auto told = changed.count();
    active.disappeared(next);
    EXPECT_EQ(changed.count(), told);
}

TEST_F(ActiveClipEditorTest, ReleasedEditorIsNoLongerReached) {
    auto editor = editorOf({clip("GX010001.MP4", 20)});
    active.appeared(editor->clipEditor());
    ASSERT_TRUE(active.vm());
    QSignalSpy changed(&active, &ActiveClipEditor::vmChanged);
    // Destroys the clip editor along with its owner, with no disappeared() call before it.
    editor.reset();
    EXPECT_EQ(active.vm(), nullptr);
    EXPECT_EQ(active.player(), nullptr);
    EXPECT_EQ(active.filePath(), QString());
    EXPECT_GE(changed.count(), 1);
}

TEST(SignalEditPlayer, ReportsEachNewFiniteTimeOnce) {
    SignalEditPlayer player;
    QSignalSpy reported(&player, &SignalEditPlayer::positionSecondsChanged);
    // 1.5 is reported once, its repeat and both non-finite values are dropped, and 0.25 counts
    // although it goes backwards. NaN differs from every number, itself included, so a check for a
    // changed value alone would let it through.
    for (double t : {1.5, 1.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.25})
        player.reportPosition(t);
    ASSERT_EQ(reported.count(), 2);
    EXPECT_EQ(reported[0][0].toDouble(), 1.5);
    EXPECT_EQ(reported[1][0].toDouble(), 0.25);
    EXPECT_EQ(player.positionSeconds(), 0.25);
}

} // namespace
} // namespace vlm::test
