/*
 * Exercises the editor of a single clip: censor ranges, damage notice, orientation, type picker,
 * customer sound, player settings, trims and reset. The typical test builds a project around one
 * clip, displays it in a project editor and acts on the clip editor that this creates, then checks
 * the clip's own data as well as what the editor shows. Changes that finish later are waited for
 * with spinUntil() or finish(). Target and length texts also have plain table tests that need no
 * editor.
 */
#include "Velmora/Features/Editor/tests/EditorFixtures.h"

#include "RenderTypes/ModelJSON.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"

#include <QLocale>

#include <QSignalSpy>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vlm::test {
namespace {

class ClipEditorTest : public EditorEnv, public ::testing::Test {
protected:
    // Each editor made through editorOf() gets this same object, so recorded seeks and player
    // state carry over between the editors of one test.
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();

    // The clip editor of `c` in a one-camera jump, its player recording.
    std::unique_ptr<ProjectEditorVM> editorOf(const ClipRef& c) {
        auto editor = std::make_unique<ProjectEditorVM>(project({{CameraType::videographer, {c}}}));
        // Set before the clip is displayed, so that the clip editor takes its player from here.
        // The lambda captures the fixture, so the editor must not outlive it.
        editor->setPlayerFactory([this] { return player; });
        editor->setDisplayedClip(c);
        processEvents();
        return editor;
    }
    static std::vector<std::pair<double, double>> ranges(const ClipRef& c) {
        std::vector<std::pair<double, double>> out;
        for (const auto& r : c->censorRanges())
            out.emplace_back(r->start(), r->end());
        return out;
    }
};

// A new range ends at five seconds or at the clip's end, whichever comes first: 0-3 in the 3 s
// clip, 0-5 in the 20 s one. A range with the same bounds as an existing one is refused.
TEST_F(ClipEditorTest, NewCensorRangeRunsFromTheStartForAtMostFiveSeconds) {
    auto shortClip = clip("GX010001.MP4", 3);
    auto editor = editorOf(shortClip);
    auto* vm = editor->clipEditor();
    ASSERT_TRUE(vm);
    EXPECT_TRUE(vm->addCensorRange());
    EXPECT_FALSE(vm->addCensorRange()) << "the same range again adds nothing";
    EXPECT_EQ(ranges(shortClip), (std::vector<std::pair<double, double>>{{0, 3}}));
    vm->trimmer()->setWidth(300);
    vm->moveCensor(0, 0); // no change: still the same range
    // Moved in the model, not through the editor. With 1-3 in place, 0-3 is no longer a duplicate,
    // although the two overlap, and it is appended after the older range.
    shortClip->censorRanges()[0]->setStart(1);
    EXPECT_TRUE(vm->addCensorRange()) << "after the first moved, a second 0-3 range";
    EXPECT_EQ(ranges(shortClip), (std::vector<std::pair<double, double>>{{1, 3}, {0, 3}}));

    auto longClip = clip("GX010002.MP4", 20);
    auto other = editorOf(longClip);
    other->clipEditor()->addCensorRange();
    EXPECT_EQ(ranges(longClip), (std::vector<std::pair<double, double>>{{0, 5}}));
}

// Censor is offered where the strip can show the range: a QR card clip has no trim frame and no ranges on its
// strip, so a range added there would be one nobody sees, yet it would mark the jump censored and ask for a
// render.
TEST_F(ClipEditorTest, CensorIsOfferedOnlyWhereTheStripShowsTheRange) {
    struct Case {
        ClipType type;
        bool offered;
    };
    const Case cases[] = {
        {ClipType::qrCode, false},       {ClipType::landing, true}, {ClipType::freefall, true},
        {ClipType::introInterview, true}, {ClipType::skip, true},    {ClipType::introClip, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(clipType::displayName(c.type));
        auto shown = clip("GX010001.MP4", 20, c.type);
        auto other = clip("GX010002.MP4", 20, ClipType::canopy);
        auto p = project({{CameraType::videographer, {shown, other}}});
        // Records the sources as rendered while the clip has no range, so that a difference found
        // at the end of the case shows that one was added.
        p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
        ProjectEditorVM editor(p);
        editor.setPlayerFactory([this] { return player; });
        editor.setDisplayedClip(shown);
        processEvents();
        auto* vm = editor.clipEditor();
        ASSERT_TRUE(vm);
        EXPECT_EQ(vm->property("censorOffered").toBool(), c.offered);
        EXPECT_EQ(vm->addCensorRange(), c.offered);
        EXPECT_EQ(ranges(shown).size(), c.offered ? 1u : 0u);
        EXPECT_EQ(p->sourcesChangedSinceRender(), c.offered) << "a render asked for";
    }
}

TEST_F(ClipEditorTest, CensorDragsAreSecondsOnTheRowAndShowTheEdge) {
    auto c = clip("GX010001.MP4", 50);
    c->setCensorRanges({std::make_shared<CensorRange>(10.0, 20.0)});
    auto range = c->censorRanges()[0];
    // A row 500 wide over 50 s makes 10 units a second, so -20 moves the start from 10 to 8 and
    // 150 moves the end from 20 to 35.
    CensorVM vm(range, player, 500, 50);
    vm.adjustLeft(-20);
    EXPECT_EQ(range->start(), 8);
    vm.adjustRight(150); // past the end of the clip: kept, clamped where used
    EXPECT_EQ(range->end(), 35);
    // 8 + 40 = 48 lies beyond the end at 35, so 35 becomes the start and 48 the end; a drag does
    // not leave the range reversed.
    vm.adjustLeft(400); // start passes the end: the edges swap
    EXPECT_EQ(range->start(), 35);
    EXPECT_EQ(range->end(), 48);
    // Three seconds on would put the end at 51 in a 50 s clip. The whole move is refused rather
    // than shortened, so the range keeps its length.
    vm.move(30); // would leave the clip: nothing
    EXPECT_EQ(range->start(), 35);
    vm.move(-100);
    EXPECT_EQ(range->start(), 25);
    EXPECT_EQ(range->end(), 38);
    // Insets are distances from the two ends of the row: 25 s from the left gives 250, and 50 - 38
    // = 12 s from the right gives 120.
    EXPECT_DOUBLE_EQ(vm.leadingInset(), 250);
    EXPECT_DOUBLE_EQ(vm.trailingInset(), 120);
    // One seek for each drag that took effect, none for the refused move. After the swap the
    // player goes to the new start, 35, not to the dragged edge at 48; a move also shows the
    // start.
    EXPECT_EQ(player->seeks, (std::vector<double>{8, 35, 35, 25}));

    // The range itself accepts bounds outside the clip; the insets are held at 0, so the frame
    // does not reach past the row.
    range->setEnd(70);
    range->setStart(-5);
    EXPECT_DOUBLE_EQ(vm.leadingInset(), 0);
    EXPECT_DOUBLE_EQ(vm.trailingInset(), 0);
    // A clip of zero length gives no scale to divide by; the inset has to be 0, not NaN or
    // infinity.
    CensorVM noLength(range, player, 500, 0);
    EXPECT_DOUBLE_EQ(noLength.leadingInset(), 0);
}

TEST_F(ClipEditorTest, RemovingARangeGoesByItsId) {
    auto c = clip("GX010001.MP4", 20);
    c->setCensorRanges({std::make_shared<CensorRange>(0.0, 5.0), std::make_shared<CensorRange>(0.0, 5.0)});
    // Both ranges cover 0-5, so comparing bounds could not tell them apart. The kept pointer shows
    // that the first object went and the second is the very one that stayed.
    const auto kept = c->censorRanges()[1];
    auto editor = editorOf(c);
    editor->clipEditor()->removeCensorRange(0);
    ASSERT_EQ(c->censorRanges().size(), 1u);
    EXPECT_EQ(c->censorRanges()[0], kept);
}

TEST_F(ClipEditorTest, DamageNoticeNamesWhatWasDamaged) {
    struct Case {
        const char* name;
        bool video, audio;
        QString title;
    };
    const Case cases[] = {{"both", true, true, "Corrupt video and audio"},
                          {"video", true, false, "Corrupt video"},
                          {"audio", false, true, "Corrupt audio"},
                          {"clean", false, false, ""}};
    auto c = clip("GX010001.MP4", 20);
    auto editor = editorOf(c);
    // One editor serves every case, so the title has to follow each new report on the clip. An
    // empty report and, after the loop, no report at all both give an empty title.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ClipIntegrityReport report;
        if (k.video)
            report.videoRegions.push_back({1, 2, CorruptRegion::Reason::decodeFailed});
        if (k.audio)
            report.audioRegions.push_back({3, 4, CorruptRegion::Reason::stalled});
        c->setIntegrityReport(report);
        EXPECT_EQ(editor->clipEditor()->corruptionTitle(), k.title);
    }
    c->setIntegrityReport(std::nullopt);
    EXPECT_EQ(editor->clipEditor()->corruptionTitle(), "");
}

TEST_F(ClipEditorTest, TurningTheClipRebuildsPlayerAndTrimmerKeepingTheWidth) {
    auto c = clip("GX010001.MP4", 20);
    auto editor = editorOf(c);
    auto* vm = editor->clipEditor();
    vm->trimmer()->setWidth(640);
    const auto* before = vm->trimmer();
    QSignalSpy rebuilt(vm, &ClipEditorVM::trimmerChanged);
    vm->setOrientationValue(int(Orientation::left));
    EXPECT_EQ(c->orientation(), Orientation::left);
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_NE(vm->trimmer(), before);
    // The width was set from outside and cannot be worked out from the clip, so the new trimmer
    // has to take it over from the old one.
    EXPECT_EQ(vm->trimmer()->width(), 640.0);
}

// The app's own player opens the clip's file: a file that has gone leaves the editor without player and strip,
// and one that is back gets both at the next load.
TEST_F(ClipEditorTest, AClipWhoseFileCannotBeOpenedHasNoPlayerAndNoStrip) {
    auto c = clip("GX010001.MP4", 20);
    std::filesystem::rename(c->file()->path(), c->file()->path().string() + ".away");
    ProjectEditorVM editor(project({{CameraType::videographer, {c}}}));
    editor.setDisplayedClip(c);
    processEvents();
    auto* vm = editor.clipEditor();
    ASSERT_TRUE(vm);
    vm->loadPlayer();
    EXPECT_FALSE(vm->player());
    EXPECT_FALSE(vm->trimmer());
    vm->setClipTypeIndex(2);
    EXPECT_EQ(c->type(), ClipType::freefall) << "the rest stays usable";

    // The clip's file object keeps its original path through the rename, so the same expression
    // leads back.
    std::filesystem::rename(c->file()->path().string() + ".away", c->file()->path());
    vm->loadPlayer();
    EXPECT_TRUE(vm->player());
    EXPECT_TRUE(vm->trimmer());
}

// A type picked while the clip's file is away is the clip's once the file is back, and so are the points and
// trims it had, as far as the type expects them: given its own type again, a freefall has its exit and opening,
// as the project file keeps them meanwhile.
TEST_F(ClipEditorTest, ATypePickedWhileTheFileIsAwayKeepsThePointsTheTypeExpects) {
    struct Case {
        const char* name;
        ClipType type;
        int segment;
        ClipType picked;
    };
    const Case cases[] = {
        {"a freefall given Freefall, its own type", ClipType::freefall, 2, ClipType::freefall},
        {"a landing given Land + Outro", ClipType::landing, 6, ClipType::landingAndInterview},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = clip(fmt::format("GX03{:04d}.MP4", ++n), 60, k.type);
        auto editor = editorOf(c);
        const std::pair<InterestType, double> places[] = {
            {InterestType::exit, 10}, {InterestType::opening, 50}, {InterestType::landing, 20}};
        for (const auto& [type, seconds] : places)
            if (const auto point = c->interestPoint(type))
                point->setLocationSeconds(seconds);
        // The snapshot follows normalising because the whole JSON, trims included, is compared at
        // the end, and a later adjustment would show as a difference.
        c->normalise(nullptr, false);
        const auto before = c->toJson();
        // Without points the comparison further down would pass on two empty lists.
        ASSERT_FALSE(before["interestPoints"].empty());
        const auto at = c->file()->path();
        const auto away = at.string() + ".away";

        std::filesystem::rename(at, away);
        editor->setDisplayedClip(c); // shown again: its file is looked at
        ASSERT_TRUE(spinUntil([&] { return c->missing(); }));
        // While its file is missing the clip has the type skip, whatever it was before; the picked
        // type has to replace that.
        EXPECT_EQ(c->type(), ClipType::skip);
        auto* vm = editor->clipEditor();
        QSignalSpy changed(vm, &ClipEditorVM::clipChanged);
        vm->setClipTypeIndex(k.segment);
        ASSERT_TRUE(spinUntil([&] { return changed.count() > 0; }));
        EXPECT_EQ(c->type(), k.picked);
        EXPECT_TRUE(c->typeSetByHand());
        EXPECT_TRUE(c->missing());
        EXPECT_EQ(c->toJson()["interestPoints"], before["interestPoints"]) << "as the project file keeps them";

        std::filesystem::rename(away, at);
        editor->setDisplayedClip(c);
        ASSERT_TRUE(spinUntil([&] { return !c->missing(); }));
        // Starting from the snapshot, just the type and the by-hand mark may differ. For the
        // freefall given its own type that leaves the mark alone, so losing its points or trims
        // would show.
        auto expected = before;
        expected["type"] = json::text(k.picked);
        expected["typeSetByHand"] = true;
        EXPECT_EQ(c->toJson(), expected) << "its points and trims";
        EXPECT_EQ(vm->clipTypeIndex(), k.segment);
    }
}

// A clip whose orientation is not known shows up selected and keeps none stored until a segment is picked;
// picking up then stores up.
TEST_F(ClipEditorTest, AnUnknownOrientationShowsUpAndPickingUpStoresIt) {
    auto c = clip("GX010001.MP4", 20);
    c->setOrientation(std::nullopt);
    auto editor = editorOf(c);
    auto* vm = editor->clipEditor();
    EXPECT_EQ(vm->orientationValue(), int(Orientation::up));
    EXPECT_EQ(c->orientation(), std::nullopt);
    // Up is already shown as selected, yet picking it must not be dropped as no change: what
    // counts is the stored value, which is still empty.
    vm->setOrientationValue(int(Orientation::up));
    EXPECT_EQ(c->orientation(), Orientation::up);
}

// Three clicks from automatic, per clip type: all three states where the type's control is full, off and
// automatic for freefall, no switch (and no change) for the rest.
TEST_F(ClipEditorTest, CustomerSoundCyclesThroughTheStatesItsTypeOffers) {
    struct Case {
        ClipType type;
        bool shown;
        bool allowsOn;
        std::vector<QString> clicks;
    };
    // Each list holds the state after the first, second and third click, starting from auto. Where
    // on is not offered the cycle skips it: off, auto, off.
    const std::vector<QString> full = {"on", "off", "auto"};
    const std::vector<QString> offOnly = {"off", "auto", "off"};
    const std::vector<QString> none = {"auto", "auto", "auto"};
    const Case cases[] = {
        {ClipType::introInterview, true, true, full}, {ClipType::regular, true, true, full},
        {ClipType::canopy, true, true, full},          {ClipType::landing, true, true, full},
        {ClipType::exitInterview, true, true, full},   {ClipType::landingAndInterview, true, true, full},
        {ClipType::freefall, true, false, offOnly},    {ClipType::introClip, false, false, none},
        {ClipType::outroClip, false, false, none},     {ClipType::qrCode, false, false, none},
        {ClipType::skip, false, false, none},          {ClipType::error, false, false, none},
        {ClipType::undetermined, false, false, none},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(enumText(k.type));
        // A file of its own per case: the last case's editor may still be reading its file in the background
        // while this one is written.
        auto c = clip(fmt::format("GX01{:04d}.MP4", ++n), 20, k.type);
        auto editor = editorOf(c);
        auto* vm = editor->clipEditor();
        EXPECT_EQ(vm->customerSoundShown(), k.shown);
        EXPECT_EQ(vm->customerSoundAllowsOn(), k.allowsOn);
        EXPECT_EQ(vm->customerSound(), "auto");
        std::vector<QString> seen;
        for (int i = 0; i < 3; ++i) {
            vm->cycleCustomerSound();
            seen.push_back(vm->customerSound());
        }
        EXPECT_EQ(seen, k.clicks);
        // The clip stores the choice as an optional bool: auto as none, on as true, off as false.
        // The last click decides, so full ends at none and offOnly at false.
        EXPECT_EQ(c->listenToCustomer(), k.clicks.back() == "auto" ? std::nullopt : std::optional(k.clicks.back() == "on"));
    }
}

// The type picker per clip type: its label, the segment shown selected, whether it offers segments at all and
// whether it is seen; choosing a segment changes the type unless the clip is a QR card's, which has no trim frame
// either.
TEST_F(ClipEditorTest, TypePickerShowsEachTypeAsItsStateAllows) {
    // segment is the position in clipTypeNames(), and -1 means that no segment is selected: an
    // intro video has a label and may be changed, but is not itself among the choices.
    struct Case {
        ClipType type;
        QString name;
        QString symbol;
        int segment;
        bool choosable;
        bool shown;
    };
    const Case cases[] = {
        {ClipType::introInterview, "Intro", "person.fill.viewfinder", 0, true, true},
        {ClipType::regular, "Footage", "photo", 1, true, true},
        {ClipType::freefall, "Freefall", "freefall", 2, true, true},
        {ClipType::canopy, "Canopy", "canopy", 3, true, true},
        {ClipType::landing, "Landing", "landing", 4, true, true},
        {ClipType::exitInterview, "Outro", "person.fill.viewfinder", 5, true, true},
        {ClipType::landingAndInterview, "Land + Outro", "landing", 6, true, true},
        {ClipType::skip, "Hide", "nosign", 7, true, true},
        {ClipType::introClip, "Intro Video", "exclamationmark.triangle.fill", -1, true, true},
        {ClipType::outroClip, "Outro Video", "exclamationmark.triangle.fill", -1, true, true},
        {ClipType::error, "Error", "exclamationmark.triangle", -1, true, true},
        {ClipType::qrCode, "QR Code", "qrcode", -1, false, true},
        {ClipType::undetermined, "Analysing...", "exclamationmark.triangle.fill", -1, true, false},
    };
    // Order matters: setClipTypeIndex() and clipTypeIndex() count along this list, so 3 is Canopy
    // and 7 is Hide. The symbols follow the same order.
    EXPECT_EQ(ClipEditorVM::clipTypeNames(), (QStringList{"Intro", "Footage", "Freefall", "Canopy", "Landing", "Outro",
                                                           "Land + Outro", "Hide"}));
    EXPECT_EQ(ClipEditorVM::clipTypeSymbols(),
              (QStringList{"person.fill.viewfinder", "photo", "freefall", "canopy", "landing", "person.fill.viewfinder",
                           "landing", "nosign"}));
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(enumText(k.type));
        auto c = clip(fmt::format("GX02{:04d}.MP4", ++n), 20, k.type);
        auto editor = editorOf(c);
        auto* vm = editor->clipEditor();
        EXPECT_EQ(vm->clipTypeName(), k.name);
        EXPECT_EQ(vm->clipTypeSymbol(), k.symbol);
        EXPECT_EQ(vm->clipTypeIndex(), k.segment);
        EXPECT_EQ(vm->clipTypeChoosable(), k.choosable);
        EXPECT_EQ(vm->clipTypeShown(), k.shown);
        EXPECT_EQ(vm->trimFrameShown(), k.type != ClipType::qrCode) << "a QR card clip is kept whole, uncensored";
        // Canopy, or Footage for a canopy clip.
        const auto [segment, type, name] = k.type == ClipType::canopy ? std::tuple(1, ClipType::regular, "Footage")
                                                                      : std::tuple(3, ClipType::canopy, "Canopy");
        QSignalSpy changed(vm, &ClipEditorVM::clipChanged);
        vm->setClipTypeIndex(segment); // the type is set before the change's first wait
        EXPECT_EQ(c->type(), k.choosable ? type : k.type);
        if (k.choosable) {
            EXPECT_TRUE(spinUntil([&] { return changed.count() > 0; }));
            EXPECT_EQ(vm->clipTypeIndex(), segment);
            EXPECT_EQ(vm->clipTypeName(), name);
            // This matters for the undetermined clip, whose picker was hidden until a type was
            // chosen.
            EXPECT_TRUE(vm->clipTypeShown());
        }
    }
}

TEST_F(ClipEditorTest, PlayerVolumeAndMuteOutliveTheEditor) {
    auto c = clip("GX010001.MP4", 20);
    {
        auto editor = editorOf(c);
        editor->clipEditor()->setPlayerVolume(0.25f);
        editor->clipEditor()->setPlayerMuted(true);
        editor->clipEditor()->savePlayerSettings();
    }
    auto next = editorOf(clip("GX010002.MP4", 20));
    EXPECT_EQ(next->clipEditor()->playerVolume(), 0.25f);
    EXPECT_TRUE(next->clipEditor()->playerMuted());
    // The stored defaults outlive the editors and this test, so full volume and sound on are
    // written back for whatever runs next. The expectations above do not stop the test, so this
    // runs even when one fails.
    Defaults::editPlayerVolume.write(1.0f);
    Defaults::editPlayerMuted.write(false);
}

TEST_F(ClipEditorTest, ALockedJumpRefusesClipEdits) {
    auto c = clip("GX010001.MP4", 20);
    auto editor = editorOf(c);
    editor->project()->setApproved(true);
    auto* vm = editor->clipEditor();
    EXPECT_TRUE(vm->locked());
    EXPECT_FALSE(vm->addCensorRange());
    vm->setOrientationValue(int(Orientation::right));
    EXPECT_TRUE(c->censorRanges().empty());
    EXPECT_NE(c->orientation(), Orientation::right);
    // The customer's sound is not locked with the edit.
    vm->cycleCustomerSound();
    EXPECT_EQ(c->listenToCustomer(), true);
    // The refusal is left on the project editor by the rejected edits, and the permitted sound
    // change after them does not clear it.
    EXPECT_EQ(editor->refusal(), ProjectEditorVM::lockedSentence);
}

TEST(ClipSelectionInfo, TargetLengthByType) {
    struct Case {
        ClipType type;
        std::optional<std::int64_t> canopies; // none: the clip has no source
        std::optional<int> target;
    };
    // For canopy clips the target depends on the source's count: one gives 25 s, two give 15 s,
    // and an unknown count also gives 15 s. Types without a target give none, not zero.
    const Case cases[] = {
        {ClipType::introInterview, 0, 25}, {ClipType::regular, 0, 5},
        {ClipType::canopy, 1, 25},         {ClipType::canopy, 2, 15},
        {ClipType::canopy, std::nullopt, 15}, {ClipType::landing, 0, 15},
        {ClipType::exitInterview, 0, 20},  {ClipType::landingAndInterview, 0, 30},
        {ClipType::freefall, 0, std::nullopt}, {ClipType::qrCode, 0, std::nullopt},
        {ClipType::introClip, 0, std::nullopt}, {ClipType::outroClip, 0, std::nullopt},
        {ClipType::skip, 0, std::nullopt},  {ClipType::error, 0, std::nullopt},
        {ClipType::undetermined, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(enumText(c.type)) + " " + std::to_string(c.canopies.value_or(-1)));
        EXPECT_EQ(ClipEditorVM::targetSeconds(c.type, c.canopies), c.target);
    }
}

TEST(ClipSelectionInfo, KeptLengthAgainstTheWholeLength) {
    struct Case {
        double duration, left, right;
        const char* text;
    };
    // The kept part is the duration less both trims, with one decimal: 45 - 10 - 20.5 = 14.5. The
    // whole length comes out as with two significant digits: 2.24 gives 2.2, 3 stays 3, 59.94
    // gives 60. So an untrimmed clip can show 59.9 / 60.
    const Case cases[] = {
        {45, 10, 20.5, "14.5 / 45 s"},
        {2.24, 0, 0, "2.2 / 2.2 s"},
        {2.5, 0.5, 0, "2.0 / 2.5 s"},
        {3, 0, 1, "2.0 / 3 s"},
        {59.94, 0, 0, "59.9 / 60 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ClipEditorVM::lengthText(c.duration, c.left, c.right).toStdString(), c.text);
    }
}

// The texts follow the clip and the source's canopy count as they change.
TEST_F(ClipEditorTest, SelectionInfoFollowsTheClipsTypeTrimsAndItsSource) {
    auto a = clip("GX010001.MP4", 45, ClipType::regular);
    auto editor = editorOf(a);
    auto* vm = editor->clipEditor();
    ASSERT_TRUE(vm);
    EXPECT_EQ(vm->targetText(), "Target: ~5s");
    QSignalSpy changed(vm, &ClipEditorVM::selectionChanged);
    a->setLeftTrimSeconds(10);
    a->setRightTrimSeconds(20.5);
    EXPECT_EQ(vm->lengthText(), "14.5 / 45 s");
    a->setType(ClipType::canopy);
    const auto& source = editor->project()->videoSources()->sources()[0];
    // The count is the source's own value and is not worked out from the clips here: the jump has
    // one canopy clip, and the target is still the one for two.
    source->setCanopyClipCount(2);
    EXPECT_EQ(vm->targetText(), "Target: ~15s");
    source->setCanopyClipCount(1);
    EXPECT_EQ(vm->targetText(), "Target: ~25s");
    a->setType(ClipType::freefall);
    EXPECT_EQ(vm->targetText(), "");
    // Six edits were made since the spy was set; the bound of five leaves room for one that
    // signals nothing and for repeats.
    EXPECT_GE(changed.count(), 5);
}

// The analysis's landing at 40 s; the clip's file has no telemetry.
class LandingAt40 : public NoClipAnalysisQueries {
public:
    std::optional<double> landing(const ClipAnalysis&, CameraType) const override { return 40; }
};

// An analysis the queries above answer for (they never look inside it).
ClipAnalysisRef opaqueAnalysis() {
    // The address of a static char gives a non-null pointer that stays valid for the rest of the
    // program. The empty deleter is needed because nothing was allocated, and reading an analysis
    // through the pointer would be undefined behaviour.
    static const char opaque = 0;
    return ClipAnalysisRef(reinterpret_cast<const ClipAnalysis*>(&opaque), [](const ClipAnalysis*) {});
}

TEST_F(ClipEditorTest, ResetClipPlacesTheMovedPointAndTheTrimsAnewAndDropsCensorRanges) {
    Dependencies::Override<ClipAnalysisQueriesKey> queries{std::make_shared<LandingAt40>()};
    auto c = clip("GX010001.MP4", 60, ClipType::landing);
    c->file()->setAnalysisState(ImportFile::AnalysisState::loadedClip(opaqueAnalysis()));
    auto editor = editorOf(c);
    auto* vm = editor->clipEditor();
    ASSERT_TRUE(vm);
    const auto reset = [&] {
        // The editor is passed as a parameter, which is copied into the coroutine's frame, so it
        // does not depend on how long the temporary lambda lives, as a capture would.
        return finish([](ClipEditorVM* vm) -> QCoro::Task<bool> {
            auto resetting = vm->resetClip();
            co_await std::move(resetting);
            co_return true;
        }(vm));
    };
    // The first reset sets the baseline: the trims it leaves are what the second one must restore
    // after the edits by hand.
    ASSERT_TRUE(reset());
    const auto landing = c->interestPoint(InterestType::landing);
    ASSERT_TRUE(landing);
    EXPECT_DOUBLE_EQ(landing->locationSeconds(), 40);
    const double left = c->leftTrimSeconds(), right = c->rightTrimSeconds();

    // Staff move the point, trim by hand and censor a stretch; Reset puts it all back.
    vm->trimmer()->setWidth(600);
    vm->trimmer()->pickers().front()->move(-200); // 20 s earlier
    EXPECT_EQ(landing->manualLocationSeconds(), 20);
    c->setLeftTrimSeconds(2);
    ASSERT_TRUE(vm->addCensorRange());
    ASSERT_TRUE(reset());
    // landing still points to the object found before: reset clears the manual place in it rather
    // than swapping in a new point, and the analysis's 40 s counts again.
    EXPECT_FALSE(landing->manualLocationSeconds());
    EXPECT_DOUBLE_EQ(landing->locationSeconds(), 40);
    EXPECT_DOUBLE_EQ(c->leftTrimSeconds(), left);
    EXPECT_DOUBLE_EQ(c->rightTrimSeconds(), right);
    EXPECT_TRUE(c->censorRanges().empty());
    EXPECT_TRUE(services->processorLog->restarts.empty()) << "a clip's reset restarts nothing";

    // A locked jump keeps its clip.
    c->setLeftTrimSeconds(2);
    editor->project()->setApproved(true);
    // The wrapper returns true whether or not the reset did anything, so the refusal is seen in
    // the trim, which stays at 2.
    ASSERT_TRUE(reset());
    EXPECT_EQ(c->leftTrimSeconds(), 2);
}

TEST_F(ClipEditorTest, DebugRowsListThePointsInTypeOrderWithTheActiveSource) {
    auto c = clip("GX010001.MP4", 60, ClipType::freefall);
    auto editor = editorOf(c);
    auto* vm = editor->clipEditor();
    ASSERT_TRUE(vm);
    const auto exit = c->interestPoint(InterestType::exit);
    const auto opening = c->interestPoint(InterestType::opening);
    exit->setAiLocationSeconds(12.345);
    exit->setAccelerometerLocationSeconds(std::nullopt);
    exit->setManualLocationSeconds(std::nullopt);
    opening->setAiLocationSeconds(50);
    opening->setAccelerometerLocationSeconds(48.5);
    opening->setManualLocationSeconds(std::nullopt);
    // The clip lists the opening first: the rows still start with the exit.
    c->setInterestPoints({opening, exit});
    const auto rows = vm->interestPointDebugRows();
    ASSERT_EQ(rows.size(), 2);
    const auto first = rows[0].toMap(), second = rows[1].toMap();
    EXPECT_EQ(first["name"], "Exit");
    // Seconds show at most two decimals, without trailing zeros: 12.345 is expected as 12.35,
    // while 48.5 keeps one decimal. The expected text goes through QLocale because the decimal
    // sign depends on the machine's settings.
    EXPECT_EQ(first["ai"], QLocale().toString(12.35, 'f', 2));
    EXPECT_EQ(first["accel"], "—");
    EXPECT_EQ(first["manual"], "—");
    // active numbers the source in use: 0 for ai, 1 for accel, 2 for manual. The opening has both
    // ai and accel, and accel wins; the manual place set on the exit further down then beats its
    // ai one.
    EXPECT_EQ(first["active"], 0);
    EXPECT_EQ(second["name"], "Opening");
    EXPECT_EQ(second["accel"], QLocale().toString(48.5, 'f', 1));
    EXPECT_EQ(second["active"], 1);
    QSignalSpy changed(vm, &ClipEditorVM::interestPointsChanged);
    exit->setManualLocationSeconds(13);
    EXPECT_GE(changed.count(), 1) << "a moved point redraws the list";
    EXPECT_EQ(vm->interestPointDebugRows()[0].toMap()["active"], 2);
}

} // namespace
} // namespace vlm::test
