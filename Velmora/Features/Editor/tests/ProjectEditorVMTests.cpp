#include "Velmora/Features/Editor/tests/EditorFixtures.h"

#include "Velmora/Models/Importer/ImportFolder.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QSignalSpy>

#include <map>

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm::test {
namespace {

class ProjectEditorTest : public EditorEnv, public ::testing::Test {
protected:
    std::vector<std::pair<ProcessStepType, std::string>> restarts() {
        processEvents();
        return services->processorLog->restarts;
    }
    static std::vector<std::string> names(const ClipList& clips) {
        std::vector<std::string> out;
        for (const auto& c : clips)
            out.push_back(c->file()->fileName());
        return out;
    }
};

TEST_F(ProjectEditorTest, DefaultClipIsTheFirstFreefallElseInterviewElseAnyUsable) {
    struct Case {
        const char* name;
        std::vector<ClipType> types;
        std::optional<std::size_t> shown;
    };
    const Case cases[] = {
        {"freefall wins", {ClipType::regular, ClipType::introInterview, ClipType::freefall}, 2},
        {"then the intro interview", {ClipType::qrCode, ClipType::canopy, ClipType::introInterview}, 2},
        {"then anything but QR and skip", {ClipType::qrCode, ClipType::skip, ClipType::canopy}, 2},
        {"only QR and skip", {ClipType::qrCode, ClipType::skip}, std::nullopt},
    };
    // Files of their own in each case: the clips' telemetry is still being read in the background when the
    // next case starts, and a file rewritten under its mapped reader stops the program.
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipList clips;
        for (std::size_t i = 0; i < c.types.size(); ++i)
            clips.push_back(clip("GX0100" + std::to_string(10 + file++) + ".MP4", 30, c.types[i]));
        ProjectEditorVM editor(project({{CameraType::handcam, clips}}));
        editor.selectDefaultClip();
        EXPECT_FALSE(editor.displayedClip()) << "chosen a turn later";
        processEvents();
        if (c.shown) {
            ASSERT_TRUE(editor.displayedClip());
            EXPECT_EQ(editor.displayedClip()->id(), clips[*c.shown]->id());
        } else {
            EXPECT_FALSE(editor.displayedClip());
        }
    }
}

TEST_F(ProjectEditorTest, SameClipKeepsItsEditorAndANewOneComesATurnLater) {
    auto a = clip("GX010001.MP4", 30, ClipType::freefall);
    auto b = clip("GX010002.MP4", 30, ClipType::canopy);
    ProjectEditorVM editor(project({{CameraType::handcam, {a, b}}}));
    editor.setPlayerFactory([] { return std::make_shared<RecordingPlayer>(); });
    editor.setDisplayedClip(a);
    EXPECT_FALSE(editor.clipEditor());
    processEvents();
    ASSERT_TRUE(editor.clipEditor());
    const auto first = editor.clipEditor()->id();
    EXPECT_TRUE(editor.clipEditor()->trimmer());
    editor.setDisplayedClip(a);
    editor.setDisplayedClip(nullptr); // clearing the selection keeps the last editor
    processEvents();
    EXPECT_EQ(editor.clipEditor()->id(), first);
    editor.setDisplayedClip(b);
    processEvents();
    EXPECT_EQ(editor.clipEditor()->clip(), b);
}

TEST_F(ProjectEditorTest, ShowingTypesAndRequestedItems) {
    auto freefall = clip("GX010001.MP4", 60, ClipType::freefall);
    auto landing = clip("GX010002.MP4", 30, ClipType::landingAndInterview);
    auto p = project({{CameraType::handcam, {freefall, landing}}});
    ProjectEditorVM editor(p);
    EXPECT_TRUE(editor.showClip(ClipType::landing));
    EXPECT_EQ(editor.displayedClip(), landing);
    EXPECT_FALSE(editor.showClip(ClipType::canopy));
    EXPECT_EQ(editor.displayedClip(), landing);

    p->setRequestedItemToShow(EditItemToShow{InterestType::opening});
    editor.showRequestedItem();
    EXPECT_EQ(editor.displayedClip(), freefall);
    EXPECT_FALSE(p->requestedItemToShow());
    p->setRequestedItemToShow(EditItemToShow{ClipType::canopy});
    editor.showRequestedItem();
    EXPECT_FALSE(p->requestedItemToShow()) << "cleared even when nothing could be shown";
    EXPECT_EQ(editor.displayedClip(), freefall);

    // Clips compare by id, whichever object holds it.
    EXPECT_TRUE((EditItemToShow{ClipRef(freefall)} == EditItemToShow{Clip::makeCopy(*freefall)}));
    EXPECT_FALSE((EditItemToShow{ClipRef(freefall)} == EditItemToShow{ClipRef(landing)}));
}

TEST_F(ProjectEditorTest, JumpEditsRestartFromTheStepTheyInvalidate) {
    auto h = clip("GX010001.MP4", 30, ClipType::freefall);
    auto v = clip("GX010002.MP4", 30, ClipType::freefall);
    auto p = project({{CameraType::handcam, {h}}, {CameraType::videographer, {v}}});
    ProjectEditorVM editor(p);
    const auto& sources = p->videoSources()->sources();
    const int before = services->problemRuns;

    editor.cameraTypeChanged(CameraType::videographer, sources[0]);
    EXPECT_EQ(sources[0]->cameraType(), CameraType::videographer);
    EXPECT_EQ(sources[1]->cameraType(), CameraType::handcam) << "the other camera takes the opposite type";
    editor.generate();
    editor.resetClips();
    // Counted before the restarts go on: each renews the rendered information, which checks the jump again.
    EXPECT_EQ(services->problemRuns, before + 3) << "each re-validated at once";
    ASSERT_TRUE(spinUntil([&] { return services->processorLog->restartsUnderWay == 0; }));
    const auto expected = std::vector<std::pair<ProcessStepType, std::string>>{
        {ProcessStepType::analyse, "manual: camera type changed"},
        {ProcessStepType::photos, "manual: generate"},
        {ProcessStepType::analyse, "manual: reset clips"}};
    EXPECT_EQ(restarts(), expected);
}

TEST_F(ProjectEditorTest, SwitchingPrimaryMovesItFirstAndDoesNothingWhenAllArePrimary) {
    auto p = project({{CameraType::handcam, {clip("GX010001.MP4", 30)}},
                      {CameraType::videographer, {clip("GX010002.MP4", 30)}}});
    ProjectEditorVM editor(p);
    auto sources = p->videoSources()->sources();
    for (const auto& s : sources)
        s->setPrimary(true);
    editor.switchPrimarySource();
    EXPECT_TRUE(restarts().empty());

    sources[1]->setPrimary(false);
    editor.switchPrimarySource();
    EXPECT_EQ(p->videoSources()->sources()[0], sources[1]);
    EXPECT_TRUE(sources[1]->primary());
    EXPECT_FALSE(sources[0]->primary());
    EXPECT_TRUE(p->videoSources()->manuallySetPrimary());
    ASSERT_EQ(restarts().size(), 1u);
    EXPECT_EQ(restarts()[0].second, "manual: primary source switched");
}

TEST_F(ProjectEditorTest, RemovingTheDisplayedClipsSourceClearsTheDisplay) {
    auto h = clip("GX010001.MP4", 30, ClipType::freefall);
    auto v = clip("GX010002.MP4", 30, ClipType::freefall);
    auto p = project({{CameraType::handcam, {h}}, {CameraType::videographer, {v}}});
    ProjectEditorVM editor(p);
    editor.setDisplayedClip(v);
    processEvents();
    ASSERT_TRUE(editor.clipEditor());
    const auto source = p->videoSources()->sources()[1];
    ASSERT_EQ(source->clips()[0], v);
    editor.remove(source);
    EXPECT_FALSE(editor.displayedClip());
    EXPECT_FALSE(editor.clipEditor());
    EXPECT_EQ(p->videoSources()->sources().size(), 1u);
    EXPECT_EQ(restarts().back().second, "manual: source removed");
}

TEST_F(ProjectEditorTest, ReSortPutsEverySourceInRecordingOrder) {
    ClipList clips;
    for (const char* name : {"GX010002.MP4", "GOPR9999.MP4", "GH010001.MP4", "GP020002.MP4"})
        clips.push_back(clip(name, 30));
    auto p = project({{CameraType::handcam, clips}});
    p->save();
    ProjectEditorVM editor(p);
    editor.moveClip(0, 3, 0);
    const auto& source = p->videoSources()->sources()[0];
    EXPECT_TRUE(source->didReorderClips());
    EXPECT_TRUE(editor.canResort());
    editor.resortClips();
    EXPECT_EQ(names(source->clips()),
              (std::vector<std::string>{"GOPR9999.MP4", "GH010001.MP4", "GX010002.MP4", "GP020002.MP4"}));
    EXPECT_FALSE(source->didReorderClips());
    EXPECT_TRUE(restarts().empty()) << "re-sorting restarts nothing";
}

TEST_F(ProjectEditorTest, AnApprovedJumpIsLockedWithASentence) {
    auto a = clip("GX010001.MP4", 30, ClipType::freefall);
    auto p = project({{CameraType::handcam, {a}}, {CameraType::videographer, {clip("GX010002.MP4", 30)}}});
    ProjectEditorVM editor(p);
    QSignalSpy locked(&editor, &ProjectEditorVM::lockedChanged);
    p->setApproved(true);
    EXPECT_EQ(locked.count(), 1);
    EXPECT_TRUE(editor.locked());
    const auto& sources = p->videoSources()->sources();
    EXPECT_FALSE(editor.cameraTypeChanged(CameraType::videographer, sources[0]));
    EXPECT_FALSE(editor.generate());
    EXPECT_FALSE(editor.resortClips());
    EXPECT_FALSE(run(editor.setType(ClipType::canopy, a)));
    editor.remove(a);
    EXPECT_EQ(sources[0]->cameraType(), CameraType::handcam);
    EXPECT_EQ(a->type(), ClipType::freefall);
    EXPECT_EQ(sources[0]->clips().size(), 1u);
    EXPECT_TRUE(restarts().empty());
    EXPECT_EQ(editor.refusal(), ProjectEditorVM::lockedSentence);
}

TEST_F(ProjectEditorTest, FullResetSortsRetypesAndRestartsFromFindingTheBooking) {
    ClipList clips;
    for (const char* name : {"GH010001.MP4", "GOPR9999.MP4"})
        clips.push_back(clip(name, 30, ClipType::canopy));
    auto p = project({{CameraType::handcam, clips}});
    ProjectEditorVM editor(p);
    editor.moveClip(0, 1, 0);
    ASSERT_TRUE(finish(editor.fullReset()));
    const auto& source = p->videoSources()->sources()[0];
    EXPECT_EQ(names(source->clips()), (std::vector<std::string>{"GOPR9999.MP4", "GH010001.MP4"}));
    EXPECT_FALSE(source->didReorderClips());
    EXPECT_EQ(restarts().back(), std::pair(ProcessStepType::findBooking, std::string("manual: full reset")));
}

TEST_F(ProjectEditorTest, FullResetOfAnApprovedJumpAsksFirst) {
    auto p = project({{CameraType::handcam, {clip("GX010001.MP4", 30)}}});
    p->setApproved(true);
    ProjectEditorVM editor(p);
    QSignalSpy asked(&editor, &ProjectEditorVM::fullResetConfirmationNeeded);
    editor.startFullReset(false);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(p->approved());
    EXPECT_TRUE(restarts().empty());
    editor.startFullReset(true);
    EXPECT_FALSE(p->approved());
    ASSERT_TRUE(spinUntil([&] {
        clock->advance(std::chrono::milliseconds(100));
        const auto& all = services->processorLog->restarts;
        return std::any_of(all.begin(), all.end(), [](const auto& r) { return r.second == "manual: full reset"; });
    }));
}

// Staff's work that a full reset throws away makes it ask first, naming what is lost; a jump without such work
// is reset at once.
TEST_F(ProjectEditorTest, FullResetAsksFirstWhenItWouldThrowAwayWorkDoneByHand) {
    struct Case {
        const char* name;
        std::function<void(const ProjectRef&)> change;
        const char* lost; // empty: no question
    };
    const auto clipOf = [](const ProjectRef& p, std::size_t i) { return p->videoSources()->sources()[0]->clips()[i]; };
    const Case cases[] = {
        {"untouched", [](const ProjectRef&) {}, ""},
        {"a hand trim", [&](const ProjectRef& p) { clipOf(p, 0)->setLeftTrimSeconds(4); }, "1 trim"},
        {"two hand trims and a moved point",
         [&](const ProjectRef& p) {
             clipOf(p, 0)->setRightTrimSeconds(2);
             clipOf(p, 1)->setLeftTrimSeconds(1);
             clipOf(p, 1)->interestPoints().front()->setManualLocationSeconds(9);
         },
         "2 trims, 1 moved interest point"},
        {"censor ranges",
         [&](const ProjectRef& p) {
             clipOf(p, 1)->setCensorRanges({std::make_shared<CensorRange>(1, 2), std::make_shared<CensorRange>(3, 4)});
         },
         "2 censor ranges"},
        {"the clip order", [](const ProjectRef& p) { p->videoSources()->sources()[0]->moveClips({0}, 2); },
         "the clip order"},
        {"a type chosen in the editor",
         [&](const ProjectRef& p) {
             ProjectEditorVM typing(p);
             ASSERT_TRUE(finish(typing.setType(ClipType::landing, clipOf(p, 0))));
         },
         "1 clip type"},
    };
    int files = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services->processorLog->restarts.clear();
        // Files of their own: an earlier case's editors may still read theirs in the background.
        const auto name = [&] { return "GX01" + std::to_string(1000 + ++files) + ".MP4"; };
        auto p = project({{CameraType::handcam, {clip(name(), 30), clip(name(), 30, ClipType::freefall)}}});
        for (const auto& placed : p->videoSources()->allClips())
            placed->rememberAutomaticTrims(); // as the automatic placement leaves them
        c.change(p);
        ProjectEditorVM editor(p);
        QSignalSpy asked(&editor, &ProjectEditorVM::fullResetConfirmationNeeded);
        editor.startFullReset(false);
        if (std::string(c.lost).empty()) {
            EXPECT_EQ(asked.count(), 0);
            EXPECT_TRUE(editor.manualChanges().isEmpty());
            EXPECT_TRUE(test::spinUntil([&] {
                clock->advance(std::chrono::milliseconds(100));
                return !restarts().empty();
            }));
            continue;
        }
        EXPECT_EQ(asked.count(), 1);
        EXPECT_EQ(editor.manualChanges().toStdString(), c.lost);
        EXPECT_NE(editor.fullResetQuestion().toStdString().find(c.lost), std::string::npos)
            << editor.fullResetQuestion().toStdString();
        clock->advance(std::chrono::milliseconds(500));
        EXPECT_TRUE(restarts().empty()) << "nothing reset before the answer";
        editor.startFullReset(true);
        EXPECT_TRUE(test::spinUntil([&] {
            clock->advance(std::chrono::milliseconds(100));
            return !restarts().empty();
        }));
        EXPECT_EQ(restarts().back(), std::pair(ProcessStepType::findBooking, std::string("manual: full reset")));
        for (const auto& placed : p->videoSources()->allClips())
            EXPECT_FALSE(placed->typeSetByHand()) << "the types are the allocation's again";
    }
}

// A trim drag, a type change and a re-order each reach "project2.json" through the save throttle.
TEST_F(ProjectEditorTest, EditsReachTheProjectFile) {
    auto a = clip("GX010001.MP4", 50, ClipType::canopy);
    auto b = clip("GX010002.MP4", 30, ClipType::regular);
    auto p = project({{CameraType::videographer, {a, b}}});
    p->save();
    ProjectEditorVM editor(p);
    editor.setPlayerFactory([] { return std::make_shared<RecordingPlayer>(); });
    editor.setDisplayedClip(a);
    processEvents();
    auto* clipEditor = editor.clipEditor();
    ASSERT_TRUE(clipEditor && clipEditor->trimmer());
    clipEditor->trimmer()->setWidth(500);

    const double left = a->leftTrimSeconds();
    clipEditor->trimmer()->adjustLeft(20);
    ASSERT_GT(a->leftTrimSeconds(), left);
    passSaveWindow();
    auto record = savedRecord(p);
    const auto& savedA = record["videoSources"]["sources"][0]["clips"][0];
    EXPECT_DOUBLE_EQ(savedA["leftTrimSeconds"].get<double>(), a->leftTrimSeconds());

    ASSERT_TRUE(finish(clipEditor->setClipType(ClipType::landing)));
    EXPECT_EQ(a->type(), ClipType::landing);
    passSaveWindow();
    record = savedRecord(p);
    EXPECT_EQ(record["videoSources"]["sources"][0]["clips"][0]["type"], "landing");

    editor.moveClip(0, 1, 0);
    passSaveWindow();
    record = savedRecord(p);
    EXPECT_EQ(record["videoSources"]["sources"][0]["clips"][0]["file"]["fileName"], "GX010002.MP4");
}

// The row menus and source headers offer Remove only where it is allowed: a clip made by Duplicate or Add
// File while the jump is unlocked, any source but the first; the editor refuses the rest too.
TEST_F(ProjectEditorTest, RemoveIsOfferedOnlyForClipsMadeHereAndSourcesAfterTheFirst) {
    struct Case {
        ClipDuplicateType kind;
        bool locked;
        bool removable;
    };
    const Case cases[] = {
        {ClipDuplicateType::regular, false, false}, {ClipDuplicateType::generated, false, false},
        {ClipDuplicateType::manual, false, true},   {ClipDuplicateType::imported, false, true},
        {ClipDuplicateType::manual, true, false},   {ClipDuplicateType::imported, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("kind " + std::to_string(int(k.kind)) + (k.locked ? " locked" : ""));
        auto kept = clip("GX010001.MP4", 30, ClipType::freefall);
        auto c = clip("GX010002.MP4", 30, ClipType::canopy);
        c->setDuplicate(k.kind);
        auto p = project({{CameraType::handcam, {kept, c}}, {CameraType::videographer, {clip("GX020001.MP4", 10)}}});
        p->setApproved(k.locked);
        ProjectEditorVM editor(p);
        const auto rows = editor.sidebarRows();
        ASSERT_EQ(rows.size(), 5);
        EXPECT_FALSE(rows[1].toMap()["canRemove"].toBool()) << "the import's own clip";
        EXPECT_EQ(rows[2].toMap()["canRemove"].toBool(), k.removable);
        EXPECT_EQ(rows[2].toMap()["canDuplicate"].toBool(), !k.locked);
        EXPECT_FALSE(rows[0].toMap()["canRemove"].toBool()) << "the first source";
        EXPECT_TRUE(rows[0].toMap()["canSwitchPrimary"].toBool());
        EXPECT_TRUE(rows[3].toMap()["canRemove"].toBool());
        EXPECT_FALSE(rows[3].toMap()["canSwitchPrimary"].toBool());

        editor.removeClip(0, 1);
        editor.removeClip(0, 0);
        const auto& clips = p->videoSources()->sources()[0]->clips();
        EXPECT_EQ(clips.size(), k.removable ? 1u : 2u);
        EXPECT_EQ(clips.front(), kept);
        editor.removeSource(0);
        EXPECT_EQ(p->videoSources()->sources().size(), 2u) << "the first source never goes";
    }
    // One source: neither switch nor remove.
    ProjectEditorVM single(project({{CameraType::handcam, {clip("GX010001.MP4", 30)}}}));
    const auto row = single.sidebarRows()[0].toMap();
    EXPECT_FALSE(row["canSwitchPrimary"].toBool());
    EXPECT_FALSE(row["canRemove"].toBool());
}

// The sidebar's lists: one per source in the sources' order, each with its own header and only its own clips;
// removing the second source leaves one list, whose height is then the whole column.
TEST_F(ProjectEditorTest, TheSidebarHasOneListPerSourceWithItsOwnClips) {
    auto p = project({{CameraType::handcam, {clip("GX010001.MP4", 30, ClipType::freefall), clip("GX010002.MP4", 30)}},
                      {CameraType::videographer, {clip("GX020001.MP4", 10)}}});
    ProjectEditorVM editor(p);
    QSignalSpy redrawn(&editor, &ProjectEditorVM::sidebarChanged);
    const auto lists = editor.sidebarSources();
    ASSERT_EQ(lists.size(), 2);
    const auto first = lists[0].toMap();
    const auto second = lists[1].toMap();
    EXPECT_EQ(first["source"].toInt(), 0);
    EXPECT_EQ(first["cameraType"].toInt(), int(CameraType::handcam));
    EXPECT_TRUE(first["canSwitchPrimary"].toBool());
    EXPECT_FALSE(first["canRemove"].toBool());
    EXPECT_EQ(second["source"].toInt(), 1);
    EXPECT_EQ(second["cameraType"].toInt(), int(CameraType::videographer));
    EXPECT_FALSE(second["canSwitchPrimary"].toBool());
    EXPECT_TRUE(second["canRemove"].toBool());
    const auto baseNames = [](const QVariantMap& list) {
        QStringList out;
        for (const auto& row : list["clips"].toList()) {
            EXPECT_EQ(row.toMap()["source"], list["source"]);
            out << row.toMap()["baseName"].toString();
        }
        return out;
    };
    EXPECT_EQ(baseNames(first), (QStringList{"GX010001", "GX010002"}));
    EXPECT_EQ(baseNames(second), (QStringList{"GX020001"}));
    const auto heights = editor.listHeights(int(lists.size()), 640);
    ASSERT_EQ(heights.size(), 2);
    EXPECT_DOUBLE_EQ(heights[0].toDouble(), 420);
    EXPECT_DOUBLE_EQ(heights[1].toDouble(), 200);

    editor.removeSource(1);
    EXPECT_GT(redrawn.count(), 0);
    const auto left = editor.sidebarSources();
    ASSERT_EQ(left.size(), 1);
    EXPECT_FALSE(left[0].toMap()["canSwitchPrimary"].toBool());
    EXPECT_FALSE(left[0].toMap()["canRemove"].toBool());
    EXPECT_EQ(baseNames(left[0].toMap()), (QStringList{"GX010001", "GX010002"}));
    EXPECT_DOUBLE_EQ(editor.listHeights(int(left.size()), 640)[0].toDouble(), 640);
}

// The row's detail line: the file's base name and whole seconds (the fraction dropped); the damage line and the
// type's icon (its own image for the four drawn types).
TEST_F(ProjectEditorTest, ClipRowsShowBaseNameWholeSecondsIconAndDamage) {
    auto a = clip("GOPR0012.MP4", 12.9, ClipType::freefall);
    auto b = clip("GX010002.MP4", 0.99, ClipType::regular);
    ClipIntegrityReport empty;
    b->setIntegrityReport(empty);
    ProjectEditorVM editor(project({{CameraType::handcam, {a, b}}}));
    QSignalSpy redrawn(&editor, &ProjectEditorVM::sidebarChanged);
    const auto rowOf = [&](const char* baseName) {
        for (const auto& row : editor.sidebarRows())
            if (row.toMap()["baseName"] == baseName)
                return row.toMap();
        return QVariantMap();
    };
    EXPECT_EQ(rowOf("GOPR0012")["seconds"].toLongLong(), 12);
    EXPECT_EQ(rowOf("GOPR0012")["typeIcon"], "freefall");
    EXPECT_EQ(rowOf("GX010002")["seconds"].toLongLong(), 0);
    EXPECT_EQ(rowOf("GX010002")["typeIcon"], "photo");
    EXPECT_FALSE(rowOf("GX010002")["corrupt"].toBool()) << "a report without regions is no damage";
    ClipIntegrityReport damaged;
    damaged.audioRegions.push_back({1, 2, CorruptRegion::Reason::stalled});
    b->setIntegrityReport(damaged);
    EXPECT_GE(redrawn.count(), 1);
    EXPECT_TRUE(rowOf("GX010002")["corrupt"].toBool());
}

TEST_F(ProjectEditorTest, MovingAClipChecksTheJumpAgainWithoutRestartingIt) {
    auto a = clip("GX010001.MP4", 30, ClipType::freefall);
    auto b = clip("GX010002.MP4", 30, ClipType::landing);
    auto p = project({{CameraType::handcam, {a, b}}});
    ProjectEditorVM editor(p);
    const int before = services->problemRuns;
    editor.moveClip(0, 1, 0);
    EXPECT_EQ(p->videoSources()->sources()[0]->clips().front(), b);
    EXPECT_GT(services->problemRuns, before);
    EXPECT_TRUE(restarts().empty());
}

// A clip dropped on a row takes that row, whichever way it went; a drop that changes nothing is no move (no
// "Re-Sort", no save).
TEST_F(ProjectEditorTest, ADroppedClipTakesTheRowItWasDroppedOn) {
    struct Case {
        const char* name;
        int from, to;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"down onto its neighbour", 0, 1, {"B", "A", "C", "D"}},
        {"down two rows", 0, 2, {"B", "C", "A", "D"}},
        {"down to the last place", 1, 3, {"A", "C", "D", "B"}},
        {"first to last", 0, 3, {"B", "C", "D", "A"}},
        {"up onto its neighbour", 2, 1, {"A", "C", "B", "D"}},
        {"last to first", 3, 0, {"D", "A", "B", "C"}},
        {"onto itself", 2, 2, {"A", "B", "C", "D"}},
        {"past the end", 1, 4, {"A", "B", "C", "D"}},
    };
    int files = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipList clips;
        std::map<std::string, std::string> letters;
        for (const char* letter : {"A", "B", "C", "D"}) {
            const auto name = "GX01" + std::to_string(2000 + ++files) + ".MP4";
            letters[name] = letter;
            clips.push_back(clip(name, 30));
        }
        auto p = project({{CameraType::handcam, clips}});
        p->save();
        ProjectEditorVM editor(p);
        const auto& source = p->videoSources()->sources()[0];
        editor.moveClip(0, c.from, c.to);
        std::vector<std::string> order;
        for (const auto& name : names(source->clips()))
            order.push_back(letters[name]);
        EXPECT_EQ(order, c.order);
        const bool moved = c.order != std::vector<std::string>{"A", "B", "C", "D"};
        EXPECT_EQ(source->didReorderClips(), moved);
        EXPECT_EQ(editor.canResort(), moved);
    }
}

// Remove from a clip row: the removed clip leaves the display and its editor goes (no trim or type control
// left on a clip the jump no longer has); removing another clip leaves the display as it was.
TEST_F(ProjectEditorTest, RemovingTheDisplayedClipClearsTheDisplay) {
    auto kept = clip("GX010001.MP4", 30, ClipType::freefall);
    auto added = clip("GX010002.MP4", 30);
    auto other = clip("GX010003.MP4", 30);
    added->setDuplicate(ClipDuplicateType::imported);
    other->setDuplicate(ClipDuplicateType::manual);
    auto p = project({{CameraType::handcam, {kept, added, other}}});
    ProjectEditorVM editor(p);
    editor.setPlayerFactory([] { return std::make_shared<RecordingPlayer>(); });
    editor.setDisplayedClip(added);
    processEvents();
    ASSERT_TRUE(editor.clipEditor());
    editor.removeClip(0, 2);
    EXPECT_EQ(editor.displayedClip(), added) << "another clip went";
    EXPECT_TRUE(editor.clipEditor());
    QSignalSpy editorGone(&editor, &ProjectEditorVM::clipEditorChanged);
    editor.removeClip(0, 1);
    EXPECT_EQ(p->videoSources()->sources()[0]->clips(), ClipList{kept});
    EXPECT_FALSE(editor.displayedClip());
    EXPECT_FALSE(editor.clipEditor());
    EXPECT_GE(editorGone.count(), 1);
    for (const auto& row : editor.sidebarRows())
        EXPECT_FALSE(row.toMap()["selected"].toBool());
}

// "Re-Sort" checks the jump again, so that the order problem of the move goes from the lists at once.
TEST_F(ProjectEditorTest, ReSortChecksTheJumpAgain) {
    auto a = clip("GX010001.MP4", 30, ClipType::freefall);
    auto b = clip("GX010002.MP4", 30, ClipType::landing);
    auto p = project({{CameraType::handcam, {a, b}}});
    ProjectEditorVM editor(p);
    editor.moveClip(0, 1, 0);
    const int before = services->problemRuns;
    editor.resortClips();
    EXPECT_EQ(p->videoSources()->sources()[0]->clips().front(), a);
    EXPECT_EQ(services->problemRuns, before + 1);
}

// The bottom button follows the footage against the last render: an edit that needs new renders (a trim, a
// type, a move) turns it to "Generate & Review", a new render back.
TEST_F(ProjectEditorTest, NeedsRenderFollowsTheEditsAndTheRenders) {
    auto a = clip("GX010001.MP4", 50, ClipType::canopy);
    auto b = clip("GX010002.MP4", 30, ClipType::regular);
    auto p = project({{CameraType::handcam, {a, b}}});
    p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
    ProjectEditorVM editor(p);
    editor.setPlayerFactory([] { return std::make_shared<RecordingPlayer>(); });
    QSignalSpy changed(&editor, &ProjectEditorVM::needsRenderChanged);
    ASSERT_FALSE(editor.needsRender());
    const auto rendered = [&] {
        p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
        EXPECT_FALSE(editor.needsRender()) << "rendered again";
    };

    editor.setDisplayedClip(a);
    processEvents();
    auto* clipEditor = editor.clipEditor();
    ASSERT_TRUE(clipEditor && clipEditor->trimmer());
    clipEditor->trimmer()->setWidth(500);
    clipEditor->trimmer()->adjustLeft(20);
    EXPECT_TRUE(editor.needsRender()) << "a trim";
    EXPECT_EQ(changed.count(), 1);
    rendered();

    ASSERT_TRUE(finish(clipEditor->setClipType(ClipType::landing)));
    EXPECT_TRUE(editor.needsRender()) << "a type";
    rendered();

    editor.moveClip(0, 1, 0);
    EXPECT_TRUE(editor.needsRender()) << "a move";
    EXPECT_EQ(changed.count(), 5);
}

// A clip whose file was away when its generation began and that a render gave back before planning (a retry)
// is in the movie: the bottom button does not offer "Generate & Review" for it.
TEST_F(ProjectEditorTest, NeedsRenderFollowsAClipARenderGaveBack) {
    auto a = clip("GX010001.MP4", 50, ClipType::canopy);
    auto b = clip("GX010002.MP4", 30, ClipType::landing);
    auto p = project({{CameraType::handcam, {a, b}}});
    const auto away = dir.path() / "GX010002.MP4";
    std::filesystem::rename(b->path(), away);
    ASSERT_TRUE(run(Clip::checkFiles({b})));
    ASSERT_TRUE(b->missing());
    p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
    ProjectEditorVM editor(p);
    ASSERT_TRUE(spinUntil([] { return Clip::checkFilesRunning() == 0; }));
    ASSERT_FALSE(editor.needsRender());

    std::filesystem::rename(away, b->path());
    // What the render step does before it plans the retry.
    const auto restored = run(p->videoSources()->restoreClipsWhoseFilesAreBack());
    ASSERT_EQ(restored, ClipList{b});
    EXPECT_EQ(b->type(), ClipType::landing);
    p->takeRestoredClipsIntoRenderedInfo(restored);
    EXPECT_FALSE(editor.needsRender()) << "the movie has the clip";

    // Staff's own change after it still asks for new renders.
    editor.moveClip(0, 1, 0);
    EXPECT_TRUE(editor.needsRender());
}

TEST_F(ProjectEditorTest, ShowInFileManagerLogsTheFileAndAsksForIt) {
    auto a = clip("GX010001.MP4", 30);
    ProjectEditorVM editor(project({{CameraType::handcam, {a}}}));
    QSignalSpy asked(&editor, &ProjectEditorVM::revealRequested);
    editor.showClipSource(0, 0);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toString().toStdString(), a->file()->path().string());
    EXPECT_TRUE(logger->contains("Showing source file: " +
                                 QUrl::fromLocalFile(QString::fromStdString(a->file()->path().string())).toString().toStdString()));
    editor.showClipSource(0, 4);
    EXPECT_EQ(asked.count(), 1);
}

// A clip whose file has gone since the jump was loaded says "File is Missing!" at once, in its row and in the
// editor: whether the file went before the editor opened or while it was open. Once the file is back (a card
// reader that dropped for a second), showing the clip again takes the mark away and gives it its type back,
// and the jump is checked again.
TEST_F(ProjectEditorTest, AClipWhoseFileHasGoneIsMissingInItsRowAndInTheEditor) {
    for (const bool whileOpen : {false, true}) {
        SCOPED_TRACE(whileOpen ? "gone while the editor is open" : "gone before the editor opened");
        auto a = clip("GX010001.MP4", 30, ClipType::freefall);
        auto b = clip("GX010002.MP4", 30, ClipType::landing);
        auto p = project({{CameraType::handcam, {a, b}}});
        ASSERT_FALSE(b->missing());
        const auto away = dir.path() / "away.MP4";
        if (!whileOpen)
            std::filesystem::rename(b->file()->path(), away);
        ProjectEditorVM editor(p);
        const auto rowSaysMissing = [&](int row) { return editor.sidebarRows()[row].toMap()["missing"].toBool(); };
        if (!whileOpen) {
            EXPECT_TRUE(spinUntil([&] { return rowSaysMissing(2); })) << "before the clip is shown";
        }
        editor.setDisplayedClip(a);
        ASSERT_TRUE(spinUntil([&] { return editor.clipEditor() && editor.clipEditor()->clip() == a; }));
        if (whileOpen)
            std::filesystem::rename(b->file()->path(), away);
        EXPECT_FALSE(editor.clipEditor()->missing());
        editor.setDisplayedClip(b);
        ASSERT_TRUE(spinUntil([&] { return editor.clipEditor() && editor.clipEditor()->clip() == b; }));
        EXPECT_TRUE(spinUntil([&] { return editor.clipEditor()->missing(); }));
        ASSERT_EQ(editor.sidebarRows().size(), 3u);
        EXPECT_FALSE(rowSaysMissing(1));
        EXPECT_TRUE(rowSaysMissing(2));
        EXPECT_FALSE(a->missing());
        EXPECT_EQ(b->type(), ClipType::skip);

        std::filesystem::rename(away, b->file()->path());
        editor.setDisplayedClip(a);
        ASSERT_TRUE(spinUntil([&] { return editor.clipEditor() && editor.clipEditor()->clip() == a; }));
        const int checks = services->problemRuns;
        editor.setDisplayedClip(b);
        ASSERT_TRUE(spinUntil([&] { return editor.clipEditor() && editor.clipEditor()->clip() == b; }));
        EXPECT_TRUE(spinUntil([&] { return !editor.clipEditor()->missing(); })) << "the file is back";
        EXPECT_FALSE(rowSaysMissing(2));
        EXPECT_EQ(b->type(), ClipType::landing);
        EXPECT_EQ(editor.sidebarRows()[2].toMap()["type"].toString(), "Landing");
        EXPECT_TRUE(spinUntil([&] { return services->problemRuns > checks; })) << "the jump is checked again";
        std::filesystem::remove_all(a->file()->path().parent_path());
    }
}

// Showing the clip already on display (its row clicked again) looks at its file again: gone, it is marked missing
// and loses its player and strip; back, it has them again, in the same editor.
TEST_F(ProjectEditorTest, ShowingTheClipOnDisplayAgainLooksAtItsFileAgain) {
    auto a = clip("GX010001.MP4", 30, ClipType::freefall);
    auto b = clip("GX010002.MP4", 30, ClipType::landing);
    ProjectEditorVM editor(project({{CameraType::handcam, {a, b}}}));
    editor.setDisplayedClip(b);
    ASSERT_TRUE(spinUntil([&] { return editor.clipEditor() && editor.clipEditor()->clip() == b; }));
    ASSERT_TRUE(editor.clipEditor()->trimmer());
    const auto shown = editor.clipEditor()->id();
    const auto away = dir.path() / "away.MP4";
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "gone" : "back");
        if (gone)
            std::filesystem::rename(b->file()->path(), away);
        else
            std::filesystem::rename(away, b->file()->path());
        editor.setDisplayedClip(b);
        EXPECT_TRUE(spinUntil([&] { return b->missing() == gone; }));
        EXPECT_EQ(editor.sidebarRows()[2].toMap()["missing"].toBool(), gone);
        ASSERT_TRUE(editor.clipEditor());
        EXPECT_EQ(editor.clipEditor()->id(), shown);
        EXPECT_EQ(editor.clipEditor()->trimmer() == nullptr, gone) << "the player and strip follow the file";
    }
    EXPECT_EQ(b->type(), ClipType::landing);
}

// Another clip shown, or the shown one dropped with its source: the views hear of the new editor (or of none)
// while the old one is still there, so that they go straight from one to the other and never rebuild for no
// editor in between; the old one goes once the event loop is back.
TEST_F(ProjectEditorTest, TheOldClipEditorOutlivesTheViewsHearingOfItsSuccessor) {
    auto a = clip("GX010001.MP4", 30, ClipType::freefall);
    auto b = clip("GX010002.MP4", 30, ClipType::exitInterview);
    ProjectEditorVM editor(project({{CameraType::handcam, {a, b}}}));
    QPointer<ClipEditorVM> old;
    std::vector<bool> oldAliveWhenTold;
    QObject::connect(&editor, &ProjectEditorVM::clipEditorChanged, [&] { oldAliveWhenTold.push_back(!old.isNull()); });
    editor.setDisplayedClip(a);
    ASSERT_TRUE(spinUntil([&] { return editor.clipEditor() && editor.clipEditor()->clip() == a; }));
    std::filesystem::rename(b->file()->path(), dir.path() / "away.MP4");
    for (const auto& next : {b, a, b}) {
        old = editor.clipEditor();
        oldAliveWhenTold.clear();
        editor.setDisplayedClip(next);
        ASSERT_TRUE(spinUntil([&] { return editor.clipEditor() && editor.clipEditor()->clip() == next; }));
        EXPECT_EQ(oldAliveWhenTold, std::vector<bool>{true});
        EXPECT_TRUE(spinUntil([&] { return old.isNull(); })) << "the old editor goes after all";
    }
    EXPECT_TRUE(spinUntil([&] { return b->missing(); }));
    old = editor.clipEditor();
    oldAliveWhenTold.clear();
    const auto source = editor.project()->videoSources()->sources()[0];
    ASSERT_TRUE(editor.remove(source));
    EXPECT_FALSE(editor.clipEditor());
    EXPECT_EQ(oldAliveWhenTold, std::vector<bool>{true});
    // Retired from here, outside any event loop: gone once the deferred deletions are run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

// A clip that joined the jump while the editor was open (Add File, Duplicate) is followed as the others are:
// its row is told when its file is found gone, and when the file is back.
TEST_F(ProjectEditorTest, TheRowOfAClipAddedWhileOpenFollowsItsFile) {
    auto a = clip("GX010001.MP4", 30, ClipType::freefall);
    auto p = project({{CameraType::handcam, {a}}});
    ProjectEditorVM editor(p);
    auto b = clip("GX010002.MP4", 30, ClipType::landing);
    p->videoSources()->sources()[0]->setClips({a, b});
    QSignalSpy told(&editor, &ProjectEditorVM::sidebarChanged);
    const auto away = dir.path() / "away.MP4";
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "found gone" : "back");
        if (gone)
            std::filesystem::rename(b->file()->path(), away);
        else
            std::filesystem::rename(away, b->file()->path());
        editor.setDisplayedClip(a);
        editor.setDisplayedClip(b);
        told.clear();
        ASSERT_TRUE(spinUntil([&] { return b->missing() == gone; }));
        EXPECT_GT(told.count(), 0) << "the rows are read again";
        EXPECT_EQ(editor.sidebarRows()[2].toMap()["missing"].toBool(), gone);
    }
}

// "Add File": a camera file left on a card is copied into the jump's import folder (its checksum listed) and
// becomes an added clip; a name the jump already has is refused by name; a card file whose copy is still in the
// import folder (its clip once left out of the jump) comes back without a second copy.
TEST_F(ProjectEditorTest, AddFileCopiesCameraFilesIntoTheJumpsImportFolderAndRefusesNamesItHas) {
    auto a = clip("GX010001.MP4", 30, ClipType::freefall);
    auto p = project({{CameraType::handcam, {a}}});
    p->save();
    ProjectEditorVM editor(p);
    const auto card = dir.path() / "card" / "DCIM" / "100GOPRO";
    std::filesystem::create_directories(card);
    MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.durationSeconds = 2;
    writeMediaFixture(card / "GX010007.MP4", spec);
    writeFile(card / "GX010001.MP4", "same name as the jump's clip");
    writeMediaFixture(card / "GX010009.MP4", spec);
    const auto folder = a->file()->path().parent_path();
    std::filesystem::copy_file(card / "GX010009.MP4", folder / "GX010009.MP4");

    const auto source = p->videoSources()->sources()[0];
    ASSERT_FALSE(finish(editor.addFiles(source, {card / "GX010007.MP4", card / "GX010001.MP4", card / "GX010009.MP4"})));
    EXPECT_EQ(editor.refusal(), "Already part of this jump: GX010001.MP4");
    ASSERT_EQ(source->clips().size(), 3u);
    EXPECT_EQ(source->clips()[0], a);
    std::vector<std::string> added;
    for (std::size_t i = 1; i < 3; ++i) {
        const auto& c = source->clips()[i];
        EXPECT_EQ(c->duplicate(), ClipDuplicateType::imported);
        EXPECT_EQ(c->file()->folderName(), a->file()->folderName());
        EXPECT_NEAR(c->duration().toSeconds(), 2.0, 0.1);
        added.push_back(c->file()->fileName());
    }
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, (std::vector<std::string>{"GX010007.MP4", "GX010009.MP4"}));
    EXPECT_EQ(readText(folder / "GX010007.MP4"), readText(card / "GX010007.MP4"));
    const auto checksums = readText(folder / ImportFolder::checksumsName);
    EXPECT_NE(checksums.find("GX010007.MP4"), std::string::npos) << checksums;
    EXPECT_EQ(checksums.find("GX010009.MP4"), std::string::npos) << "no second copy";
    EXPECT_TRUE(std::filesystem::exists(folder / ImportFolder::finishedMarker));
    EXPECT_TRUE(editor.sidebarRows()[2].toMap()["canRemove"].toBool());
    passSaveWindow();
    EXPECT_EQ(savedRecord(p)["videoSources"]["sources"][0]["clips"].size(), 3u);
    EXPECT_TRUE(restarts().empty());

    // The same file again is refused; a file of an earlier import is taken as it is.
    ASSERT_FALSE(finish(editor.addFiles(source, {card / "GX010007.MP4"})));
    EXPECT_EQ(editor.refusal(), "Already part of this jump: GX010007.MP4");
    const auto earlier = ImportFile::make("2026_1216_0900", "GX030001.MP4");
    std::filesystem::create_directories(earlier->path().parent_path());
    writeMediaFixture(earlier->path(), spec);
    EXPECT_TRUE(finish(editor.addFiles(source, {earlier->path()})));
    EXPECT_EQ(editor.refusal(), "");
    ASSERT_EQ(source->clips().size(), 4u);
    EXPECT_EQ(source->clips()[3]->file()->folderName(), "2026_1216_0900");

    // Approved: nothing is added.
    p->setApproved(true);
    writeMediaFixture(card / "GX010011.MP4", spec);
    EXPECT_FALSE(finish(editor.addFiles(source, {card / "GX010011.MP4"})));
    EXPECT_EQ(source->clips().size(), 4u);
    EXPECT_EQ(editor.refusal(), ProjectEditorVM::lockedSentence);
}

// What Add File cannot add is told in the editor, each with why, and leaves the jump's import folder exactly as
// it was (the same files, the same checksum list, no error report, no import marker): a FIFO named like a clip
// ends at once, a file gone since it was picked, files too short for any clip, a link to a small text file, a
// file whose name the folder holds for other bytes.
TEST_F(ProjectEditorTest, AddFileTellsWhatItCouldNotAddAndLeavesTheFolderAsItWas) {
    const auto card = dir.path() / "card" / "DCIM" / "100GOPRO";
    std::filesystem::create_directories(card);
    const auto text = dir.path() / "etc" / "hostname";
    writeFile(text, "dropzone-edit-1\n");
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* sentence;
    } cases[] = {
        {"GX010020.MP4", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "Could not add: GX010020.MP4 (not a regular file)"},
        {"GX010021.MP4", [](const auto&) {}, "Could not add: GX010021.MP4 (not found)"},
        {"GX010022.MP4", [](const auto& p) { writeFile(p, ""); },
         "Could not add: GX010022.MP4 (no clip could be made of it)"},
        {"GX010023.MP4", [](const auto& p) { writeFile(p, std::string(100, 'x')); },
         "Could not add: GX010023.MP4 (no clip could be made of it)"},
        {"GX010024.MP4", [&](const auto& p) { std::filesystem::create_symlink(text, p); },
         "Could not add: GX010024.MP4 (no clip could be made of it)"},
        {"GX010002.MP4", [](const auto& p) { writeFile(p, "other bytes"); },
         "Could not add: GX010002.MP4 (the jump's import folder holds other bytes under that name)"},
    };
    for (const bool listed : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (listed ? ", a checksum list there" : ", no checksum list"));
            auto a = clip("GX010001.MP4", 30, ClipType::freefall);
            const auto folder = a->file()->path().parent_path();
            writeFile(folder / "GX010002.MP4", "a clip of another jump");
            if (listed)
                writeFile(folder / ImportFolder::checksumsName, "0123456789abcdef0123456789abcdef  GX010001.MP4\n");
            auto p = project({{CameraType::handcam, {a}}});
            p->save();
            auto imported = ImportFolder::makeExisting(a->file()->folderName());
            imported->writeMarker(false);
            imported->writeMarker(true);
            const auto contents = [&] {
                std::map<std::string, std::string> files;
                for (const auto& e : std::filesystem::directory_iterator(folder))
                    files[e.path().filename().string()] = e.is_regular_file() ? readText(e.path()) : "";
                return files;
            };
            const auto was = contents();
            ProjectEditorVM editor(p);
            const auto path = card / c.name;
            std::filesystem::remove(path);
            c.make(path);
            const auto source = p->videoSources()->sources()[0];
            const bool added = finish(editor.addFiles(source, {path}));
            if (std::filesystem::is_fifo(path)) {
                // Lets an open that waits for a writer return, so the test ends either way.
                const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0)
                    ::close(writer);
                waitForEvents();
            }
            EXPECT_FALSE(added);
            EXPECT_EQ(editor.refusal().toStdString(), c.sentence);
            EXPECT_EQ(source->clips().size(), 1u);
            EXPECT_EQ(contents(), was) << "the same files and checksum list, no error report, no import marker";
            EXPECT_FALSE(imported->importFailed());
            std::filesystem::remove_all(folder);
        }
    }
}

// A card holding two jumps has one import folder: a file of the other jump, picked from the folder or from the
// card (even twice over), is taken as it is in the folder, with no second copy. Only what the jump holds is
// "Already part of this jump".
TEST_F(ProjectEditorTest, AddFileTakesAFileOfAnotherJumpOfTheSameCardWithoutASecondCopy) {
    MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.durationSeconds = 2;
    const auto card = dir.path() / "card" / "DCIM" / "100GOPRO";
    std::filesystem::create_directories(card);
    writeMediaFixture(card / "GX010005.MP4", spec);
    for (const bool fromCard : {false, true}) {
        SCOPED_TRACE(fromCard ? "picked on the card" : "picked in the import folder");
        auto a = clip("GX010001.MP4", 30, ClipType::freefall);
        const auto folder = a->file()->path().parent_path();
        std::filesystem::copy_file(card / "GX010005.MP4", folder / "GX010005.MP4");
        writeFile(folder / ImportFolder::checksumsName, "");
        auto p = project({{CameraType::handcam, {a}}});
        p->save();
        ProjectEditorVM editor(p);
        const auto source = p->videoSources()->sources()[0];
        const auto picked = fromCard ? card / "GX010005.MP4" : folder / "GX010005.MP4";
        EXPECT_TRUE(finish(editor.addFiles(source, {picked, picked}))) << "the same file twice is taken once";
        EXPECT_EQ(editor.refusal().toStdString(), "");
        ASSERT_EQ(source->clips().size(), 2u);
        EXPECT_EQ(source->clips()[1]->file()->path(), folder / "GX010005.MP4");
        EXPECT_EQ(readText(folder / ImportFolder::checksumsName), "") << "no second copy";
        std::filesystem::remove_all(folder);
    }

    // Two files of one name (two cameras' folders on the card): the first is taken, the second named.
    auto a = clip("GX010001.MP4", 30, ClipType::freefall);
    auto p = project({{CameraType::handcam, {a}}});
    p->save();
    ProjectEditorVM editor(p);
    const auto second = dir.path() / "card" / "DCIM" / "101GOPRO";
    std::filesystem::create_directories(second);
    writeMediaFixture(second / "GX010005.MP4", spec);
    const auto source = p->videoSources()->sources()[0];
    EXPECT_FALSE(finish(editor.addFiles(source, {card / "GX010005.MP4", second / "GX010005.MP4"})));
    EXPECT_EQ(editor.refusal().toStdString(), "Could not add: GX010005.MP4 (another picked file has that name)");
    ASSERT_EQ(source->clips().size(), 2u);
    EXPECT_EQ(readText(source->clips()[1]->file()->path()), readText(card / "GX010005.MP4"));
}

} // namespace
} // namespace vlm::test
