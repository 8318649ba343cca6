/*
 * Drives the project list through its public calls and checks it against the window's selection,
 * the project folders on disk and the calls recorded by the fake services. The tests put projects
 * into the list with loaded, or build them with make and hand them over through add or
 * setProjects. Search, selection, merge and delete all act on that one list, so a change in it
 * must show in the filtered list and the selection too. Work that ends later is brought to an end
 * with settle, run or spinUntil before its results are read.
 */
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include <QSignalSpy>

#include <map>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::Camera;
namespace fs = std::filesystem;

class ProjectListTest : public test::ShellEnv, public ::testing::Test {
protected:
    // Keeps the order and any repeats of the input, so comparing two results checks the order of
    // the projects as well as which ones are there.
    std::vector<std::string> names(const std::vector<ProjectRef>& projects) {
        std::vector<std::string> out;
        for (const auto& p : projects)
            out.push_back(p->name());
        return out;
    }
    // Compares ids rather than pointers, so another object standing for the same project would
    // count as found.
    bool inList(const ProjectRef& p) {
        // One local copy gives begin and end the same container, whatever projects() returns.
        const auto all = list.projects();
        return std::any_of(all.begin(), all.end(), [&](const ProjectRef& q) { return q->id() == p->id(); });
    }
    // Works out the filter again with a plain loop and compares it with what the list offers. An
    // empty selection passes the second loop without any check, so a test that cares about the
    // selection must also check its count.
    void checkConsistency() {
        // filteredProjects is always the search rule over projects, and the selection only holds shown projects.
        std::vector<ProjectRef> expected;
        for (const auto& p : list.projects())
            if (list.search().isEmpty() || p->qmlName().contains(list.search(), Qt::CaseInsensitive))
                expected.push_back(p);
        // The match is made on qmlName but the comparison on name, in list order, so two projects
        // with the same name would look alike here.
        EXPECT_EQ(names(list.filteredProjects()), names(expected));
        for (const auto& s : window.selectedProjects().projects())
            EXPECT_TRUE(std::any_of(list.filteredProjects().begin(), list.filteredProjects().end(),
                                    [&](const ProjectRef& f) { return f->id() == s->id(); }));
    }
};

TEST_F(ProjectListTest, SearchLooksOnlyAtTheDisplayName) {
    // The project carries two names: "import-one" from the import and "ADA LOVELACE" from its
    // booking. The booking's name wins in name(), which is why the first check expects it.
    auto booked = loaded("import-one", {{CameraType::handcam}}, false, test::booking(1, "ADA LOVELACE"));
    auto plain = loaded("Grace", {{CameraType::videographer}});
    EXPECT_EQ(names(list.filteredProjects()), (std::vector<std::string>{"ADA LOVELACE", "Grace"}));
    struct Case {
        const char* search;
        std::vector<std::string> expected;
    };
    const Case cases[] = {{"lovelace", {"ADA LOVELACE"}},
                          {"import-one", {}}, // a booked project is found by its booking's name only
                          {"grA", {"Grace"}},
                          {"a", {"ADA LOVELACE", "Grace"}},
                          {"", {"ADA LOVELACE", "Grace"}}};
    // The searches follow each other on the same list without a reset. After "import-one" has left
    // nothing, "grA" must bring Grace back, so each search has to start from all projects and not
    // from the previous result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        list.setSearch(c.search);
        EXPECT_EQ(names(list.filteredProjects()), c.expected);
        checkConsistency();
    }
}

TEST_F(ProjectListTest, UnnamedProjectIsFoundByTheEndOfItsId) {
    auto p = make("x", {{CameraType::handcam}});
    // Without an import name or a booking there is no name to show, so qmlName has to come from
    // somewhere else. The last four characters of that text are what the search is given.
    p->setImportName(std::nullopt);
    list.setProjects({p});
    const auto id = p->qmlName().right(4);
    // Lower case shows that letters in the id match whatever their case. An ending made of digits
    // alone is not changed by this.
    list.setSearch(id.toLower());
    EXPECT_EQ(list.filteredProjects().size(), 1u);
}

TEST_F(ProjectListTest, SelectionFollowsWhatIsShownAndModeChangesClearIt) {
    auto a = loaded("Ada", {{CameraType::handcam}});
    auto b = loaded("Bob", {{CameraType::videographer}});
    window.setSelectedProjects(ProjectSelection({a, b}));
    // "bo" hides Ada and leaves Bob, so the selection must drop from two projects to one.
    list.setSearch("bo");
    EXPECT_EQ(window.selectedCount(), 1);
    list.setSearch("");
    EXPECT_EQ(window.selectedCount(), 1); // a hidden project does not come back
    checkConsistency();

    QSignalSpy mode(&list, &ProjectListVM::controlModeChanged);
    // Setting a mode clears the selection even when the mode stays the same, but the change signal
    // is held back in that case. The two checks that follow keep these effects apart.
    list.setControlMode(MissionControlMode::active); // the current mode again
    EXPECT_EQ(window.selectedCount(), 0);
    EXPECT_EQ(mode.count(), 0);
    EXPECT_EQ(missionControlMode::fromRaw("all"), MissionControlMode::all);
    // Raw mode names must match exactly: "all" is known, while "All" gives no mode instead of a
    // default one.
    EXPECT_EQ(missionControlMode::fromRaw("All"), std::nullopt);
}

TEST_F(ProjectListTest, AddWithoutQRAppendsStartsAndSaves) {
    // make leaves the project out of the list, so finding it there later is the work of add.
    auto p = make("Fresh", {{CameraType::handcam}});
    list.add(p);
    // The running processor and the saved file are checked only after the pending work has been
    // given time to finish.
    settle();
    EXPECT_TRUE(inList(p));
    EXPECT_TRUE(processorOf(p).running);
    EXPECT_TRUE(fs::is_regular_file(p->projectPath() / Project::fileName));
}

TEST_F(ProjectListTest, AddMergesTheOtherCameraOfTheSameJump) {
    // The text after the camera type is the link that ties cameras of one jump together. This
    // project and the new handcam share "lnk", while "Other jump" has "other" and must be left
    // alone.
    auto video = loaded("Videographer", {{CameraType::videographer, "lnk"}}, false, test::booking(7, "Ada"));
    video->setJumpClaimId(QUuid::createUuid());
    // The claim is read before the merge, so the later check compares with the value the old
    // project had at that time.
    const auto claim = video->jumpClaimId();
    auto other = loaded("Other jump", {{CameraType::videographer, "other"}});
    auto hand = make("Handcam", {{CameraType::handcam, "lnk", 2}});
    // The selected project is the one the merge will replace. The selection must end up empty and
    // not keep hold of a project that is gone.
    window.setSelectedProjects(ProjectSelection({video}));

    list.add(hand);
    settle();
    // Two projects before and two after: the old videographer project is taken out, the merged one
    // is put at the end, and "Other jump" stays. The check stops the test on failure because
    // back() needs an element.
    ASSERT_EQ(list.projects().size(), 2u);
    EXPECT_FALSE(inList(video));
    const auto merged = list.projects().back();
    // A merge makes a new project with an id of its own and does not extend either of the two it
    // came from.
    EXPECT_NE(merged->id(), video->id());
    EXPECT_NE(merged->id(), hand->id());
    ASSERT_TRUE(merged->videoSources());
    ASSERT_EQ(merged->videoSources()->sources().size(), 2u);
    // Most clips first: the handcam with two clips leads.
    EXPECT_EQ(merged->videoSources()->sources()[0]->cameraType(), CameraType::handcam);
    // The handcam project has no booking, so the booking, its name and its claim all come from the
    // videographer's project.
    EXPECT_EQ(merged->name(), "Ada");
    EXPECT_EQ(merged->jumpClaimId(), claim);
    EXPECT_FALSE(merged->approved());
    // The replaced project's folder must be gone while the merged project's file is already on
    // disk, so the jump is not left without a saved project.
    EXPECT_FALSE(fs::exists(video->projectPath()));
    EXPECT_TRUE(fs::is_regular_file(merged->projectPath() / Project::fileName));
    EXPECT_TRUE(video->deleted());
    EXPECT_EQ(window.selectedCount(), 0);
    EXPECT_TRUE(logger->contains("Merged: lnk on initial add"));
    EXPECT_TRUE(services->jumpCalls.empty()); // the kept claim is not destroyed
    // No journal is left behind.
    for (const auto& e : fs::directory_iterator(projects()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    (void)other;
}

TEST_F(ProjectListTest, AddAppendsWhenTheMatchCannotBeMerged) {
    struct Case {
        const char* name;
        bool approve;
        CameraType newCamera;
    };
    // Both cases use the same link, so a match is found each time. What stops the merge is the
    // approval in the first case and a second videographer camera in the other.
    const Case cases[] = {{"approved match", true, CameraType::handcam},
                          {"same camera type", false, CameraType::videographer}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one list and one link. Without this reset, the second new project could
        // be matched with a project left from the first case.
        list.setProjects({});
        auto existing = loaded("Existing", {{CameraType::videographer, "lnk"}});
        if (c.approve)
            existing->setApproved(true);
        auto fresh = make("Fresh", {{c.newCamera, "lnk"}});
        // When no merge is possible the new project is still added beside its match, so the import
        // is not lost.
        list.add(fresh);
        EXPECT_EQ(list.projects().size(), 2u);
        EXPECT_TRUE(inList(existing));
        EXPECT_TRUE(inList(fresh));
    }
}

TEST_F(ProjectListTest, StillsOnlyProjectMergesWithBothCamerasOfItsJump) {
    auto a = loaded("A", {{CameraType::videographer, "lnk"}});
    auto b = loaded("B", {{CameraType::handcam, "lnk"}});
    // This project has no camera to carry the link, so the link is handed over with the stills.
    // Both listed cameras share it, and three projects become one.
    auto stills = make("Stills", {}, true, std::string("lnk"));
    list.add(stills);
    // Checked with an assert because front() on an empty list would be undefined.
    ASSERT_EQ(list.projects().size(), 1u);
    const auto merged = list.projects().front();
    EXPECT_EQ(merged->videoSources()->sources().size(), 2u);
    EXPECT_TRUE(merged->sourceTypes().hasManualStills);
    // None of the three has a booking, so the import name is what remains, and it is taken from A,
    // the first in the list.
    EXPECT_EQ(merged->importName(), "A");
}

TEST_F(ProjectListTest, MergeKeepsTheFirstBookingAndDestroysTheOtherClaims) {
    // Has a claim and a filmer but no booking. Being first gives it the import name and the selfie
    // filmer, but not the claim that is kept.
    auto noBooking = loaded("First", {{CameraType::videographer}});
    noBooking->setJumpClaimId(QUuid::createUuid());
    noBooking->setFilmerSelfieId(11);
    auto first = loaded("Second", {{CameraType::handcam}}, false, test::booking(1, "Ada"));
    first->setJumpClaimId(QUuid::createUuid());
    first->setFilmerVideographerId(22);
    auto second = loaded("Third", {}, true, test::booking(2, "Bob"));
    second->setJumpClaimId(QUuid::createUuid());
    second->setFilmerSelfieId(33);

    // The order of this argument decides the result. The first booking found is number 1, from the
    // second project, and its claim stays with it. The other two claims are left without a project
    // and must be destroyed.
    list.merge({noBooking, first, second});
    settle();
    const auto merged = list.projects().back();
    EXPECT_EQ(merged->booking()->id, 1);
    EXPECT_EQ(merged->jumpClaimId(), first->jumpClaimId());
    // Each filmer is taken from the first project that names one: selfie filmer 11 comes before
    // 33, and videographer 22 is the only one given.
    EXPECT_EQ(merged->filmerSelfieId(), 11);
    EXPECT_EQ(merged->filmerVideographerId(), 22);
    EXPECT_EQ(merged->importName(), "First");
    // Both lists are sorted before they are compared, so the order in which the claims are
    // destroyed does not matter.
    std::sort(services->jumpCalls.begin(), services->jumpCalls.end());
    std::vector<std::string> expected{"destroy " + uuidText(*noBooking->jumpClaimId()),
                                      "destroy " + uuidText(*second->jumpClaimId())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(services->jumpCalls, expected);
}

// The merged project's cameras each hold their clips in recording order, and its clip types are allocated
// again although every clip was typed already.
TEST_F(ProjectListTest, MergeSortsEachCameraAndAllocatesTypesAgain) {
    // Builds a saved project with one camera whose clips stand in exactly the order given and
    // already have a type. Each file holds its own name as content, so no two files are equal.
    const auto made = [&](const std::string& name, CameraType camera, std::vector<const char*> files) {
        ClipList clips;
        for (const char* file : files) {
            auto f = ImportFile::make("2026-12-17 Jump", file);
            test::writeFile(f->path(), file);
            auto clip = Clip::make(f, MediaTime::seconds(10), std::nullopt);
            clip->setType(ClipType::regular);
            clips.push_back(clip);
        }
        auto p = Project::make(VideoSources::make({VideoMediaSource::make(camera, clips)}),
                               StillsSourceManager::make(nullptr), name, std::nullopt);
        p->videoSources()->sources()[0]->setClips(clips); // as moved by hand since
        p->save();
        // The project goes in through setProjects and not through add, so no merge can start
        // before the test asks for one.
        auto all = list.projects();
        all.push_back(p);
        list.setProjects(all);
        return p;
    };
    // The last four digits are the clip number and the two before them, where present, the
    // chapter. The number wraps, so 9999 comes before 0001. Then comes 0002 with chapter 01 before
    // chapter 02. In the same way 9998 comes before 0003 for the videographer.
    auto hand = made("Hand", CameraType::handcam, {"GX010002.MP4", "GOPR9999.MP4", "GP020002.MP4", "GH010001.MP4"});
    auto video = made("Video", CameraType::videographer, {"GH010003.MP4", "GX019998.MP4"});
    list.merge({hand, video});
    settle();
    const auto merged = list.projects().back();
    ASSERT_TRUE(merged->videoSources());
    // Grouped by camera type, so the check does not depend on which camera the merged project puts
    // first.
    std::map<CameraType, std::vector<std::string>> order;
    for (const auto& source : merged->videoSources()->sources())
        for (const auto& clip : source->clips())
            order[source->cameraType()].push_back(clip->file()->fileName());
    EXPECT_EQ(order[CameraType::handcam],
              (std::vector<std::string>{"GOPR9999.MP4", "GH010001.MP4", "GX010002.MP4", "GP020002.MP4"}));
    EXPECT_EQ(order[CameraType::videographer], (std::vector<std::string>{"GX019998.MP4", "GH010003.MP4"}));
    // One merge must ask for exactly one allocation, and for the merged project's sources rather
    // than those of the projects it replaced.
    ASSERT_EQ(services->reallocations.size(), 1u);
    EXPECT_EQ(services->reallocations[0], merged->videoSources());
    EXPECT_TRUE(processorOf(merged).running);
}

// The allocation after a merge types the clips again, but a type staff chose by hand (a freefall picked in the
// editor, the type of a clip added by hand) stays as it was, still marked as chosen by hand.
TEST_F(ProjectListTest, MergeKeepsTheClipTypesChosenByHand) {
    struct Case {
        const char* name;
        std::optional<ClipType> handFreefall; // the handcam's second clip
        std::optional<ClipType> handAdded;    // the videographer's added clip
    };
    const Case cases[] = {
        {"nothing chosen by hand", std::nullopt, std::nullopt},
        {"a freefall chosen by hand", ClipType::freefall, std::nullopt},
        {"an added clip's type chosen by hand", std::nullopt, ClipType::regular},
        {"both", ClipType::freefall, ClipType::landing},
    };
    services->allocate = [](VideoSources& sources) {
        for (const auto& clip : sources.allClips())
            clip->setType(clip->duplicate() == ClipDuplicateType::imported ? ClipType::outroClip : ClipType::canopy);
    };
    // Counts on through all cases so that no file name comes twice. The first case uses GX013001
    // to GX013005 and the second starts at GX013006.
    int files = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns the clips and not the project, because the test changes single clips by index.
        // The project itself is found again at the end of the list.
        const auto made = [&](const std::string& name, CameraType camera, int count) {
            ClipList clips;
            for (int i = 0; i < count; ++i) {
                auto f = ImportFile::make("2026-12-17 Jump", "GX01" + std::to_string(3000 + ++files) + ".MP4");
                test::writeFile(f->path(), f->fileName());
                auto clip = Clip::make(f, MediaTime::seconds(10), std::nullopt);
                clip->setType(ClipType::regular);
                clips.push_back(clip);
            }
            auto p = Project::make(VideoSources::make({VideoMediaSource::make(camera, clips)}),
                                   StillsSourceManager::make(nullptr), name, std::nullopt);
            p->save();
            auto all = list.projects();
            all.push_back(p);
            list.setProjects(all);
            return clips;
        };
        const auto hand = made("Hand", CameraType::handcam, 3);
        const auto video = made("Video", CameraType::videographer, 2);
        video[1]->setDuplicate(ClipDuplicateType::imported);
        // Keyed by clip id because the merge may change the order of the clips, while the ids must
        // come through unchanged.
        std::map<QUuid, ClipType> expected;
        for (const auto& clip : hand)
            expected[clip->id()] = ClipType::canopy;
        expected[video[0]->id()] = ClipType::canopy;
        expected[video[1]->id()] = ClipType::outroClip;
        // Without a type this does nothing and the allocated type stays expected. Otherwise the
        // type and the mark are set together, as the mark is what tells a choice by hand from an
        // allocated type.
        const auto byHand = [&](const ClipRef& clip, std::optional<ClipType> type) {
            if (!type)
                return;
            clip->setType(*type);
            clip->setTypeSetByHand(true);
            expected[clip->id()] = *type;
        };
        byHand(hand[1], c.handFreefall);
        byHand(video[1], c.handAdded);

        // Merged projects from earlier cases stay in the list, so this case's pair is always the
        // last two. In the second case the list holds three projects and those at 1 and 2 are
        // merged, which leaves two.
        const auto before = list.projects().size();
        list.merge({list.projects()[before - 2], list.projects()[before - 1]});
        settle();
        ASSERT_EQ(list.projects().size(), before - 1);
        const auto merged = list.projects().back();
        ASSERT_TRUE(merged->videoSources());
        // Each type put back places the clip's points, which waits on the clock.
        const auto allPlaced = [&] {
            const auto clips = merged->videoSources()->allClips();
            return std::all_of(clips.begin(), clips.end(), [&](const ClipRef& c) { return c->type() == expected[c->id()]; });
        };
        // The test clock has to be moved by hand, so each poll advances it by 100 ms and then
        // looks whether all clips have their expected type.
        test::spinUntil([&] {
            clock->advance(std::chrono::milliseconds(100));
            return allPlaced();
        });
        for (const auto& clip : merged->videoSources()->allClips()) {
            SCOPED_TRACE(clip->file()->fileName());
            EXPECT_EQ(clip->type(), expected[clip->id()]);
            // The mark must sit on exactly the clips chosen by hand. In the case "both" these are
            // hand[1] and video[1], and the other three clips must not have it.
            EXPECT_EQ(clip->typeSetByHand(), (clip->id() == hand[1]->id() && c.handFreefall) ||
                                                 (clip->id() == video[1]->id() && c.handAdded));
        }
    }
}

TEST_F(ProjectListTest, MergeOfMoreThanTwoVideoSourcesChangesNothing) {
    // Two sources here and one in B would make three, one more than a merge accepts. The refusal
    // must come before anything is touched: the list, both folders and the deleted mark stay as
    // they were.
    auto a = loaded("A", {{CameraType::videographer}, {CameraType::videographer}});
    auto b = loaded("B", {{CameraType::handcam}});
    list.merge({a, b});
    EXPECT_EQ(list.projects().size(), 2u);
    EXPECT_TRUE(fs::exists(a->projectPath()));
    EXPECT_TRUE(fs::exists(b->projectPath()));
    EXPECT_FALSE(a->deleted());
}

TEST_F(ProjectListTest, DeleteByPathKnowsAProjectUnderAnotherSpellingOfItsFolder) {
    auto a = loaded("A", {{CameraType::videographer}});
    auto b = loaded("B", {{CameraType::handcam}});
    // The link gives the projects folder a second path, so comparing paths as text would not find
    // the project.
    fs::create_directory_symlink(projects(), projects().parent_path() / "projects-link");
    const std::vector<fs::path> spellings{projects() / "." / a->projectPath().filename(),
                                          projects().parent_path() / "projects-link" / b->projectPath().filename() / ""};
    // The first path has an extra "." in it. The second goes through the link and ends in a
    // separator, which the final empty part adds.
    for (const auto& path : spellings)
        EXPECT_TRUE(list.deleteProject(path)) << path;
    EXPECT_TRUE(list.projects().empty());
    EXPECT_FALSE(fs::exists(a->projectPath()));
    EXPECT_FALSE(fs::exists(b->projectPath()));
    // The list of loaded folders must shrink together with the projects, or a deleted folder would
    // still count as loaded.
    EXPECT_EQ(list.loadedProjectFolders().size(), 0u);
}

TEST_F(ProjectListTest, DeleteRemovesFolderListAndSelection) {
    auto a = loaded("A", {{CameraType::videographer}});
    auto b = loaded("B", {{CameraType::handcam}});
    const auto claim = QUuid::createUuid();
    b->setJumpClaimId(claim);
    window.setSelectedProjects(ProjectSelection({a, b}));
    // A path that belongs to no loaded project gives false and leaves the list alone; it is not
    // treated as an error.
    EXPECT_FALSE(list.deleteProject(projects() / "nowhere"));
    EXPECT_EQ(list.projects().size(), 2u);

    EXPECT_TRUE(list.deleteProject(a->projectPath()));
    EXPECT_FALSE(fs::exists(a->projectPath()));
    // Both projects were selected, so deleting A must take it out of the selection and leave B
    // selected.
    EXPECT_EQ(window.selectedCount(), 1);
    list.deleteProjects({b});
    settle();
    EXPECT_TRUE(list.projects().empty());
    EXPECT_EQ(window.selectedCount(), 0);
    // Only B had a claim, so exactly one destroy call is expected from the two deletions.
    EXPECT_EQ(services->jumpCalls, std::vector<std::string>{"destroy " + uuidText(claim)});
    // The footage stays: it belongs to the imports.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(imports()), fs::recursive_directory_iterator()), 3);
    // An empty request has to get through on an already empty list.
    list.deleteProjects({});
}

TEST_F(ProjectListTest, DeleteNeverTakesFootageAnotherProjectUses) {
    auto a = loaded("A", {{CameraType::videographer}});
    // A second project whose stills were imported into A's folder.
    auto inside = ImportFile::make("../projects2/" + uuidText(a->id()), "photo.jpg");
    // A real file is needed here, since the test checks on disk that it survives.
    test::writeFile(inside->path(), "jpeg");
    auto b = Project::make(nullptr, StillsSourceManager::make(StillsMediaSource::make({inside})), "B", std::nullopt);
    list.setProjects({a, b});

    // The refusal must come before the first change: the photo is still there, A is not marked
    // deleted and both projects stay listed. This call throws, while deleteProjects below meets
    // the same refusal and only logs it.
    EXPECT_THROW(list.deleteProject(a, false), ProjectListVM::Fail);
    EXPECT_TRUE(fs::exists(inside->path()));
    EXPECT_FALSE(a->deleted());
    EXPECT_EQ(list.projects().size(), 2u);

    list.deleteProjects({a}); // logged, the list goes on
    EXPECT_EQ(list.projects().size(), 2u);
    EXPECT_TRUE(logger->contains("Unable to delete project"));
}

TEST_F(ProjectListTest, ActiveFilesCoverBothCamerasAndStillsOnce) {
    auto a = loaded("A", {{CameraType::videographer, std::nullopt, 2}, {CameraType::handcam}}, true);
    auto b = make("B", {});
    b->setStillsSources(a->stillsSources()); // the same stills twice
    list.setProjects({a, b});
    const auto files = list.activeFiles();
    // Two videographer clips, one handcam clip and one still make four. Counting the stills shared
    // with B again would give five.
    EXPECT_EQ(files.size(), 4u);
    EXPECT_TRUE(ProjectListVM().activeFiles().empty());
}

TEST_F(ProjectListTest, StartProcessingSkipsDeletedAndRunningProjects) {
    auto a = loaded("A", {{CameraType::videographer}});
    auto b = loaded("B", {{CameraType::handcam}});
    // Deleted on the project itself and not through the list, so B is still listed when processing
    // starts and has to be skipped there.
    b->deleteProject(false);
    list.startProcessing();
    EXPECT_TRUE(processorOf(a).running);
    EXPECT_FALSE(processorOf(b).running);
    // Taken once A is running. The second start must not add a single call to the log.
    const auto before = services->processorLog->calls.size();
    list.startProcessing();
    EXPECT_EQ(services->processorLog->calls.size(), before);
}

TEST_F(ProjectListTest, ReallocateRecomputesErrorsAndRestartsFromAnalyse) {
    auto a = loaded("A", {{CameraType::videographer}});
    // The call is a coroutine, so it is run to its end first. settle then lets the work it set off
    // finish before the restarts are read.
    test::run(list.reallocateAllProjects(false));
    settle();
    // Stops the test when nothing was restarted, since back() must not be called on an empty list.
    ASSERT_FALSE(services->processorLog->restarts.empty());
    EXPECT_EQ(services->processorLog->restarts.back().first, ProcessStepType::analyse);
    EXPECT_EQ(services->processorLog->restarts.back().second,
              "debug menu: reallocate all projects (clearAnalysis: false)");
    EXPECT_GE(services->problemRuns, 1);
}

TEST_F(ProjectListTest, SaveAllScreenshotsVisitsEveryProjectInListOrderThenSaysSo) {
    // The empty list has to come first, because both passes share one list and the projects loaded
    // in the second pass stay in it.
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty list" : "three projects");
        if (!empty) {
            loaded("Ada", {{CameraType::handcam}});
            loaded("Bob", {{CameraType::videographer}});
            loaded("Cy", {{CameraType::handcam}});
        }
        std::vector<std::string> visited;
        // Captures all that is printed during the run, so the exact comparison also fails on extra
        // output. The message is expected for an empty list too.
        testing::internal::CaptureStdout();
        test::run(list.saveAllScreenshots([&](ProjectRef p) -> QCoro::Task<void> {
            visited.push_back(p->name());
            co_return;
        }));
        const auto printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "Screenshots saved\n");
        EXPECT_EQ(visited, names(list.projects()));
    }
}

TEST_F(ProjectListTest, ZipSelectedProjectsZipsOnlyTheSelectionAndNothingWithoutTheWindowState) {
    auto a = loaded("Ada", {{CameraType::handcam}});
    loaded("Bob", {{CameraType::videographer}});
    auto c = loaded("Cy", {{CameraType::handcam}});
    // Selected as Cy, then Ada, against their order in the list. The zips must follow the order of
    // the selection, and Bob must be left out.
    window.setSelectedProjects(ProjectSelection({c, a}));
    std::vector<std::string> zipped;
    const auto zip = [&](ProjectRef p) -> QCoro::Task<void> {
        zipped.push_back(p->name());
        co_return;
    };
    test::run(list.zipSelectedProjects(zip));
    EXPECT_EQ(zipped, (std::vector<std::string>{c->name(), a->name()}));

    zipped.clear();
    // Held by a pointer of its own so that the window can be destroyed while the list that refers
    // to it lives on.
    auto gone = std::make_unique<MainWindowVM>();
    ProjectListVM orphan;
    orphan.setMainWindowVM(gone.get());
    // The second list gets the same projects and its window has Ada selected, so an empty result
    // can only come from the window being gone.
    orphan.setProjects(list.projects());
    gone->setSelectedProjects(ProjectSelection({a}));
    gone.reset();
    test::run(orphan.zipSelectedProjects(zip));
    EXPECT_TRUE(zipped.empty());
}

} // namespace
} // namespace vlm
