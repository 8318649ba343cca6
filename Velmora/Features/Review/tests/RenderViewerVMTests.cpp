/*
 * Checks the models behind the review column with fake players and one render step that the tests
 * set by hand. The step's status moves a tab between analysing, previewing, rendered and
 * unavailable, and each move drops or asks for players. Checks of rendered files run on another
 * thread and composed previews are coroutines; their answers come back through the event loop, so
 * tests wait for a condition and then look at what was made. The column tests open a jump through
 * the window and follow how tabs, filmer pickers, key points and customer lines react to changes
 * of the project.
 */
#include "Velmora/Features/Review/FilmerPickerVM.h"
#include "Velmora/Features/Review/RenderViewerVM.h"
#include "Velmora/Features/Review/ReviewColumnVM.h"
#include "Velmora/Features/Review/tests/ReviewFakes.h"

#include "TYHelpers/AsyncSemaphore.h"
#include "VLMAPI/tests/KnownFilmers.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <future>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::FakePlayer;
using test::ObservableStep;

// The limit for each wait on the event loop. A wait ends as soon as its condition holds, so only a
// failing test takes this long.
constexpr int deadlineMs = 30000;

class RenderViewerTest : public ::testing::Test {
protected:
    // The tabs' file checks call this fixture's services: they end before it goes, and so do the tabs a
    // column replaced (deleted later) and the answers on their way.
    ~RenderViewerTest() override {
        // The order matters: a check that ends posts its answer, so the checks are waited for
        // before the posted work is run. All of it happens in the destructor's body, while the
        // members below still exist.
        RenderViewerVM::waitForFileChecks();
        test::runPostedWork();
        // Qt does not carry out deferred deletes while events are merely processed outside a
        // running event loop, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    test::ProjectEnv env;
    // One step serves every render type of a test, so setting its status moves all open tabs at
    // once.
    ObservableStep render{ProcessStepType::render};
    // Borrowed pointers in the order of making; the players belong to whoever called makePlayer.
    // The size tells how many players were asked for, the last entry is the newest.
    std::vector<FakePlayer*> made;
    // Runs on the file checks' thread. A test that needs another answer assigns it before the
    // render step is done, when no check can be reading it.
    std::function<bool(const std::filesystem::path&)> playable = [](const std::filesystem::path&) { return true; };

    RenderViewerServices services() {
        RenderViewerServices s;
        s.renderStep = [this](const Project&, const RenderType&) -> ProcessStep* { return &render; };
        // Calls through the member rather than copying it, so services taken earlier use what a
        // test assigns later.
        s.playable = [this](const std::filesystem::path& f) { return playable(f); };
        s.makePlayer = [this](const std::filesystem::path&) -> std::unique_ptr<ReviewPlayer> {
            auto p = std::make_unique<FakePlayer>();
            made.push_back(p.get());
            return p;
        };
        return s;
    }
    // The booking includes both selfie and videographer, whatever cameras are asked for; the
    // cameras alone differ between tests. The rendered info is made last, as it needs the
    // project's id and sources.
    ProjectRef project(std::vector<CameraType> cameras = {CameraType::handcam}) {
        std::vector<std::pair<CameraType, std::optional<QRInfo>>> list;
        for (auto c : cameras)
            list.emplace_back(c, std::nullopt);
        auto booking = test::booking(3);
        booking.product = Product{};
        booking.product->name = "Video";
        booking.product->selfie = booking.product->videographer = true;
        auto p = Project::make(test::videoSources(list), StillsSourceManager::make(nullptr), "Jump", booking);
        p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
        return p;
    }
    // The column open on a one-camera jump whose clips are analysed; the render step is the fixture's for
    // each of the jump's render types, none for a withdrawn one.
    std::unique_ptr<ReviewColumnVM> columnOnAnalysedJump(MainWindowVM& window, ProjectRef& p) {
        auto s = services();
        // Replaces the fixture's answer, which gives a step for any type. Without a step
        // RenderViewerVM::make gives no model, so a withdrawn type, no longer among the project's
        // types, gets no tab. Types not known yet count as none.
        s.renderStep = [this](const Project& project, const RenderType& type) -> ProcessStep* {
            const auto types = project.renderTypes().value_or(std::vector<RenderType>{});
            return std::find(types.begin(), types.end(), type) != types.end() ? &render : nullptr;
        };
        auto column = std::make_unique<ReviewColumnVM>(
            window, ReviewColumnVM::Services{s, std::make_shared<test::KnownFilmers>(), {}});
        p = project({CameraType::videographer});
        setAnalysed(p, true);
        // The column exists before the display changes, so the jump reaches it the way it does
        // when staff open a review. The clips are analysed by then, and the tabs start out
        // previewing.
        window.setDisplay(MainColumnNav::reviewOf(p));
        return column;
    }
    static void setAnalysed(const ProjectRef& p, bool done) {
        p->analyseStep()->setStatus(done ? StepStatus::done() : StepStatus::running(), std::nullopt);
        // Sent by hand, so that open tabs read the steps again whatever the step itself announces.
        emit p->renderStepObservableChanged();
    }
};

TEST_F(RenderViewerTest, StatesFollowTheStepsAndTheRenderedFilePlays) {
    // Written before any player exists: a new player takes its volume and mute from here, which
    // the checks on made[0] rely on.
    Defaults::reviewPlayerVolume.write(0.25f);
    Defaults::reviewPlayerMuted.write(true);
    auto p = project();
    setAnalysed(p, false);
    auto vm = RenderViewerVM::make(p, RenderType{RenderKind::main, RenderSource::selfie}, services());
    ASSERT_TRUE(vm);
    vm->updatePlayers();
    EXPECT_EQ(vm->state(), RenderViewerVM::State::analysing);
    EXPECT_EQ(vm->stateName(), "analysing");
    EXPECT_FALSE(vm->hasKeyPoints());

    // Starts after the analysing state, so it counts three changes: to previewing, to unavailable
    // and to rendered. The retrying status adds none, since the state stays previewing.
    QSignalSpy states(vm.get(), &RenderViewerVM::stateChanged);
    setAnalysed(p, true);
    EXPECT_EQ(vm->state(), RenderViewerVM::State::previewing);
    EXPECT_TRUE(vm->hasKeyPoints());
    EXPECT_EQ(vm->renderedPlayer(), nullptr);

    // Only "done" counts; a render that gave up has no preview of the movie that will not come.
    render.setStatus(StepStatus::retrying(1, std::chrono::system_clock::now()), std::nullopt);
    EXPECT_EQ(vm->state(), RenderViewerVM::State::previewing);
    render.setStatus(StepStatus::failed(), std::nullopt);
    EXPECT_EQ(vm->state(), RenderViewerVM::State::unavailable);
    EXPECT_EQ(vm->stateName(), "unavailable");
    // Asking for players in this state must neither make one nor start composing a preview.
    vm->updatePlayers();
    EXPECT_EQ(vm->player(), nullptr);
    EXPECT_EQ(vm->previewsComposing(), 0);
    EXPECT_FALSE(vm->hasKeyPoints());

    const auto idBefore = vm->playersId();
    render.setStatus(StepStatus::done(), std::nullopt);
    EXPECT_EQ(vm->state(), RenderViewerVM::State::rendered);
    EXPECT_EQ(states.count(), 3);
    // The id differs as soon as the state has changed, before the rendered player is there; that
    // one has to wait for the file check.
    EXPECT_NE(vm->playersId(), idBefore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->renderedPlayer() != nullptr; }, deadlineMs));
    EXPECT_FALSE(vm->checkingFile());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FLOAT_EQ(made[0]->vol, 0.25f);
    EXPECT_TRUE(made[0]->mute);
    EXPECT_EQ(vm->renderedFile(), *p->rendersFolder() / "main_selfie.mp4");

    // Back to work: the rendered player is paused and dropped.
    auto* player = made[0];
    player->play();
    // The player is playing at this point, so exactly one more pause is expected when the step
    // goes back to running.
    const int pausesBefore = player->pauses;
    render.setStatus(StepStatus::running(), std::nullopt);
    EXPECT_EQ(vm->state(), RenderViewerVM::State::previewing);
    EXPECT_EQ(vm->renderedPlayer(), nullptr);
    EXPECT_EQ(player->pauses, pausesBefore + 1);
}

// The composed preview: made when the pane shows the previewing state, an answer for an earlier request never
// replaces a newer one, its seeks follow the scrubbing rule, and the render takes over where it stood.
TEST_F(RenderViewerTest, ThePreviewPlaysItsComposedPlayerAndTheRenderGoesOnFromIt) {
    Defaults::reviewPlayerVolume.write(0.4f);
    Defaults::reviewPlayerMuted.write(false);
    // Each semaphore starts at zero, so a request hangs until the test signals its gate. That lets
    // the test choose the order of the answers.
    std::vector<std::unique_ptr<AsyncSemaphore>> gates; // each request answers when its gate is signalled
    std::vector<RenderFormat> formats;
    std::vector<FakePlayer*> composed;
    auto s = services();
    s.composePreview = [&](ProjectRef, RenderType,
                           RenderFormat format) -> QCoro::Task<std::shared_ptr<const PreviewComposition>> {
        formats.push_back(format);
        // The pointer is to the semaphore itself, not into the vector: later requests add gates
        // and may move the vector's storage while this coroutine is suspended.
        auto* gate = gates.emplace_back(std::make_unique<AsyncSemaphore>(0)).get();
        co_await gate->wait();
        co_return std::make_shared<PreviewComposition>();
    };
    s.makeComposedPlayer = [&](std::shared_ptr<const PreviewComposition>) -> std::unique_ptr<ReviewPlayer> {
        auto player = std::make_unique<FakePlayer>();
        composed.push_back(player.get());
        return player;
    };
    auto p = project();
    setAnalysed(p, true);
    auto vm = RenderViewerVM::make(p, RenderType{RenderKind::insta, RenderSource::selfie}, s);
    ASSERT_TRUE(vm);
    vm->updatePlayers();
    vm->updatePlayers(); // the pane appeared again before the first preview was ready
    // The second call starts a request of its own and does not stop the first. Both count as
    // composing until they answer.
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(formats[0], (RenderFormat{Resolution::vga, true})); // preview size, upright for insta
    EXPECT_EQ(vm->player(), nullptr);

    EXPECT_EQ(vm->previewsComposing(), 2);
    // The older request answers first. It leaves the count, which falls from 2 to 1, but no player
    // is made from it because a newer request is open.
    gates[0]->signal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->previewsComposing() == 1; }, deadlineMs));
    EXPECT_TRUE(composed.empty());
    EXPECT_EQ(vm->composedPlayer(), nullptr);
    // Read after the outdated answer, so the difference found below comes from the second one.
    const auto idBefore = vm->playersId();
    gates[1]->signal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->composedPlayer() != nullptr; }, deadlineMs));
    ASSERT_EQ(composed.size(), 1u);
    auto* preview = composed[0];
    EXPECT_EQ(vm->player(), preview);
    EXPECT_NE(vm->playersId(), idBefore);
    EXPECT_FLOAT_EQ(preview->vol, 0.4f);
    // Clips of unknown size: every seek passes with its own tolerances.
    ASSERT_TRUE(vm->composedSeeker());
    EXPECT_FALSE(vm->composedSeeker()->usesTolerantSeeking());
    // Positions are in milliseconds, so this is 12.3 s. The recorded seek holds the position and
    // its two tolerances, both 0 here, where the seek into the rendered file further down allows
    // 100 ms each.
    vm->seekPlayer(12300);
    ASSERT_EQ(preview->seeks.size(), 1u);
    EXPECT_EQ(preview->seeks[0], std::make_tuple(qint64(12300), qint64(0), qint64(0)));
    EXPECT_FALSE(vm->showKeyPointOverview());
    vm->playPause();
    EXPECT_TRUE(preview->playing());

    // The render is done while the preview plays at 12.3 s.
    const int pausesBefore = preview->pauses;
    // The preview goes at once, while the rendered player comes only after the file check. The
    // position and the fact that it was playing have to be kept across that gap: the new player is
    // sought to 12300 and plays without another playPause().
    render.setStatus(StepStatus::done(), std::nullopt);
    EXPECT_EQ(vm->composedPlayer(), nullptr);
    EXPECT_EQ(preview->pauses, pausesBefore + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->renderedPlayer() != nullptr; }, deadlineMs));
    auto* rendered = made.back();
    EXPECT_EQ(vm->player(), rendered);
    ASSERT_FALSE(rendered->seeks.empty());
    EXPECT_EQ(rendered->seeks.back(), std::make_tuple(qint64(12300), qint64(100), qint64(100)));
    EXPECT_TRUE(rendered->playing());

    // A preview that answers after the render arrived is not put in its place.
    render.setStatus(StepStatus::running(), std::nullopt);
    // Going back to previewing asks for a preview without a call of updatePlayers(), hence the
    // third gate. It is still closed when the render is done again.
    ASSERT_EQ(gates.size(), 3u);
    render.setStatus(StepStatus::done(), std::nullopt);
    EXPECT_EQ(vm->previewsComposing(), 1);
    gates[2]->signal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->previewsComposing() == 0; }, deadlineMs));
    // The late answer is dropped before a player is made for it, so the count stays at the one
    // from before.
    EXPECT_EQ(composed.size(), 1u);
    EXPECT_EQ(vm->composedPlayer(), nullptr);
}

TEST_F(RenderViewerTest, AnUnplayableFileGivesNoPlayer) {
    playable = [](const std::filesystem::path&) { return false; };
    auto p = project();
    setAnalysed(p, true);
    render.setStatus(StepStatus::done(), std::nullopt);
    auto vm = RenderViewerVM::make(p, RenderType{RenderKind::main, RenderSource::selfie}, services());
    // The check is under way as soon as this returns, so checkingFile() can be tested without a
    // wait. Its answer needs the event loop.
    vm->updatePlayers();
    EXPECT_TRUE(vm->checkingFile());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->checkingFile(); }, deadlineMs));
    EXPECT_EQ(vm->renderedPlayer(), nullptr);
    EXPECT_TRUE(made.empty());
}

TEST_F(RenderViewerTest, AFileCheckThatEndsAfterTheStateMovedOnIsDropped) {
    std::promise<void> release;
    // A shared future, because the function that captures it goes into a std::function and has to
    // be copyable. It is captured by value, so it does not depend on this local.
    auto gate = release.get_future().share();
    std::atomic<int> checks = 0;
    playable = [&, gate](const std::filesystem::path&) {
        // Only the first check waits at the gate. The counter is atomic, as it is raised on the
        // checks' thread and read on this one.
        if (checks++ == 0)
            gate.wait();
        return true;
    };
    auto p = project();
    setAnalysed(p, true);
    auto vm = RenderViewerVM::make(p, RenderType{RenderKind::main, RenderSource::selfie}, services());
    render.setStatus(StepStatus::done(), std::nullopt); // first check starts and waits
    render.setStatus(StepStatus::running(), std::nullopt);
    render.setStatus(StepStatus::done(), std::nullopt); // second check, queued behind the first
    // Opened only after the second check was asked for, so the first answer is certain to be
    // outdated when it arrives.
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->renderedPlayer() != nullptr; }, deadlineMs));
    // Delivers answers still in the queue before the players are counted; a player made from the
    // outdated one would show up as a second.
    test::processEvents();
    EXPECT_EQ(checks.load(), 2);
    EXPECT_EQ(made.size(), 1u); // the stale answer made no player
}

TEST_F(RenderViewerTest, TheOverviewShowsOnlyWhilePlaybackStandsAtTheStart) {
    auto p = project();
    setAnalysed(p, true);
    render.setStatus(StepStatus::done(), std::nullopt);
    auto vm = RenderViewerVM::make(p, RenderType{RenderKind::main, RenderSource::selfie}, services());
    vm->updatePlayers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->renderedPlayer() != nullptr; }, deadlineMs));
    auto* player = made.back();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool shown;
    };
    // The steps share one player and run in this order, each from where the last one left it. A
    // reported time decides by itself: 0 shows the overview, 1200 hides it. Without a time the
    // player's own position decides, so 500 hides it and 0 brings it back. Playing hides it even
    // when no time is reported.
    const std::vector<Step> steps = {
        {"standing at zero", [&] { vm->playerTimeChanged(0); }, true},
        {"a time past zero", [&] { vm->playerTimeChanged(1200); }, false},
        {"no time while playing", [&] { player->play(); }, false},
        {"paused at zero", [&] { player->pause(); player->seek(0, 0, 0); }, true},
        {"paused past zero, no time", [&] { player->at = 500; vm->playerTimeChanged(std::nullopt); }, false},
        {"back at zero", [&] { player->at = 0; vm->playerTimeChanged(std::nullopt); }, true},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(vm->showKeyPointOverview(), s.shown) << s.what;
    }
}

TEST_F(RenderViewerTest, VolumeIsKeptForTheNextPlayerAndTitlesNameTheCombo) {
    auto p = project({CameraType::videographer, CameraType::handcam});
    setAnalysed(p, true);
    render.setStatus(StepStatus::done(), std::nullopt);
    auto vm = RenderViewerVM::make(p, RenderType{RenderKind::main, RenderSource::both}, services());
    EXPECT_EQ(vm->title(), "combo - Full Adventure");
    EXPECT_EQ(reviewHeadline(RenderType{RenderKind::freefall, RenderSource::both}), "combo - Freefall");
    EXPECT_EQ(reviewHeadline(RenderType{RenderKind::freefall, RenderSource::selfie}), "Freefall Selfie");
    vm->updatePlayers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->renderedPlayer() != nullptr; }, deadlineMs));
    // Set on the player only. The stored settings change when saveVolumeSettings() reads them back
    // from it.
    made.back()->setVolume(0.5f);
    made.back()->setMuted(true);
    vm->saveVolumeSettings();
    EXPECT_FLOAT_EQ(Defaults::reviewPlayerVolume.read(), 0.5f);
    EXPECT_TRUE(Defaults::reviewPlayerMuted.read());
    // Makes a new player although the state is the same. The wait asks for two made players, so
    // that the checks after it look at the new one and not at the first.
    vm->updatePlayers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.size() == 2 && vm->renderedPlayer(); }, deadlineMs));
    EXPECT_FLOAT_EQ(made.back()->vol, 0.5f);
    EXPECT_TRUE(made.back()->mute);
}

TEST_F(RenderViewerTest, NoRenderStepMeansNoModel) {
    auto s = services();
    s.renderStep = [](const Project&, const RenderType&) -> ProcessStep* { return nullptr; };
    // The caller gets null and not a model without a step, so it has to test the result before
    // use.
    EXPECT_EQ(RenderViewerVM::make(project(), RenderType{}, s), nullptr);
}

TEST_F(RenderViewerTest, FilmerPickersOfferTheirRoleAndWriteTheProject) {
    // After id and name, the first flag offers the filmer for the handcam role, the second for the
    // videographer role; the third filmer has both and appears in both pickers.
    auto filmers = std::make_shared<test::KnownFilmers>(std::vector<Filmer>{
        {1, "Tia", true, false}, {2, "Vic", false, true}, {3, "Both", true, true}});
    auto p = project({CameraType::videographer, CameraType::handcam});
    FilmerPickerVM selfie(p, CameraType::handcam, filmers);
    FilmerPickerVM video(p, CameraType::videographer, filmers);
    EXPECT_EQ(selfie.label(), "Selfie");
    EXPECT_EQ(selfie.names(), (QStringList{"-Pick Filmer-", "Tia", "Both"}));
    EXPECT_EQ(video.names(), (QStringList{"-Pick Filmer-", "Vic", "Both"}));

    // pick() takes an index into that picker's own names, with 0 as the placeholder. Index 2 is
    // "Both" in the selfie picker, so id 3 is stored, not 2.
    selfie.pick(2);
    EXPECT_EQ(p->filmerSelfieId(), 3);
    EXPECT_EQ(selfie.currentIndex(), 2);
    // An id of the other role stays stored and shows as no pick.
    p->setFilmerVideographerId(1);
    // Id 1 is Tia, who is not offered for this role. Showing the placeholder must not clear the
    // project's value: only a pick writes it.
    EXPECT_EQ(video.currentIndex(), 0);
    EXPECT_EQ(p->filmerVideographerId(), 1);
    video.pick(1);
    EXPECT_EQ(p->filmerVideographerId(), 2);
    selfie.pick(0);
    EXPECT_FALSE(p->filmerSelfieId().has_value());

    p->setApproved(true);
    EXPECT_FALSE(selfie.enabled());
    // The model itself refuses the pick on an approved jump; it does not rely on the view having
    // disabled the control.
    selfie.pick(1);
    EXPECT_FALSE(p->filmerSelfieId().has_value());
}

// With no filmers' list to be had (offline, signed out), a jump's filmer shows by the name the jump kept from
// the last list that held it, beside the reason, after the jump was saved and read again too; a filmer whose
// id came from its card keeps its name once a list shows it. The list's own rules hold whenever there is one.
TEST_F(RenderViewerTest, WithoutAListTheJumpsFilmerShowsByTheNameItKept) {
    auto filmers = std::make_shared<test::KnownFilmers>(
        std::vector<Filmer>{{11, "Tia Tandem", true, false}, {12, "Vic Video", false, true}});
    auto p = project({CameraType::videographer, CameraType::handcam});
    {
        FilmerPickerVM selfie(p, CameraType::handcam, filmers);
        // The pick stores the id together with the name, which the list still holds. That name is
        // all there is to show once the list is gone.
        selfie.pick(1);
        ASSERT_EQ(p->filmerSelfieId(), 11);
        p->setFilmerVideographerId(12);                             // from the videographer's card
        FilmerPickerVM video(p, CameraType::videographer, filmers); // shown once while the list holds it
    }
    // Saved while both names are kept and before the jump is read again below, or the second round
    // of the loop would find no names.
    p->save();

    // An empty list together with a reason is what makes the pickers fall back on kept names.
    filmers->known.clear();
    filmers->failure = "The request failed due to a network error: Connection refused";
    const auto reread = Project::from(p->projectPath());
    ASSERT_TRUE(reread);
    // The same checks run on the object that saw the list and on one built from the saved file
    // alone, which proves that the names were written to disk.
    for (const auto& [name, jump] : {std::pair{"as kept", p}, std::pair{"read again", reread}}) {
        SCOPED_TRACE(name);
        FilmerPickerVM selfie(jump, CameraType::handcam, filmers);
        FilmerPickerVM video(jump, CameraType::videographer, filmers);
        EXPECT_EQ(selfie.names(), (QStringList{"-Pick Filmer-", "Tia Tandem"}));
        EXPECT_EQ(selfie.currentIndex(), 1);
        EXPECT_EQ(video.names(), (QStringList{"-Pick Filmer-", "Vic Video"}));
        EXPECT_EQ(video.currentIndex(), 1);
        EXPECT_EQ(
            selfie.unavailableText(),
            "Filmers could not be fetched: The request failed due to a network error: Connection refused");
        selfie.pick(1); // the kept name stands for the stored filmer
        EXPECT_EQ(jump->filmerSelfieId(), 11);
    }

    // "-Pick Filmer-" clears the filmer, and its name is no longer kept.
    FilmerPickerVM selfie(reread, CameraType::handcam, filmers);
    selfie.pick(0);
    EXPECT_FALSE(reread->filmerSelfieId());
    EXPECT_EQ(selfie.names(), QStringList{"-Pick Filmer-"});
    // Putting the id back by itself does not bring the name back: it was given up with the pick
    // above, and no list is there to supply it.
    reread->setFilmerSelfieId(11);
    EXPECT_EQ(selfie.names(), QStringList{"-Pick Filmer-"})
        << "a name is kept only for a filmer the jump names";
    reread->save();
    const auto record = nlohmann::json::parse(test::readText(reread->projectPath() / Project::fileName));
    // JSON object keys are strings, so id 12 appears as "12". Id 11 is stored again but has no
    // entry, as its name is no longer known.
    EXPECT_EQ(record["filmerNames"], (nlohmann::json{{"12", "Vic Video"}}));

    // A list again: its rules, whatever name was kept.
    filmers->known = {{12, "Vic Video", false, true}};
    FilmerPickerVM video(reread, CameraType::videographer, filmers);
    EXPECT_EQ(video.names(), (QStringList{"-Pick Filmer-", "Vic Video"}));
    EXPECT_EQ(selfie.names(), QStringList{"-Pick Filmer-"}) << "a filmer the list no longer holds";
    EXPECT_EQ(selfie.currentIndex(), 0);
}

TEST_F(RenderViewerTest, TheColumnMakesATabPerRenderTypeAndANewRenderRebuildsThem) {
    MainWindowVM window;
    ReviewColumnVM::Services s{services(), std::make_shared<test::KnownFilmers>(), {}};
    ReviewColumnVM column(window, s);
    EXPECT_EQ(column.vm(), nullptr);
    EXPECT_TRUE(column.tabs().isEmpty());

    auto p = project({CameraType::videographer, CameraType::handcam});
    window.setDisplay(MainColumnNav::reviewOf(p));
    // The column takes over the window's model of the review and does not make a second one for
    // the same jump.
    ASSERT_EQ(column.vm(), window.reviewVM());
    const auto types = p->renderTypes().value();
    ASSERT_FALSE(types.empty());
    ASSERT_EQ(column.renderTabs().size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(column.renderTabs()[i]->type(), types[i]);
    // One picker for each camera of the jump, with the videographer's first.
    ASSERT_EQ(column.pickers().size(), 2);
    EXPECT_EQ(column.filmerPickers()[0]->label(), "Videographer");
    EXPECT_EQ(column.filmerPickers()[1]->label(), "Selfie");
    EXPECT_TRUE(column.hasBooking());
    EXPECT_TRUE(column.paid());
    EXPECT_EQ(column.customerName(), "Ada Lovelace");

    // A tab that goes leaves another tab's registration in place.
    ASSERT_GE(column.renderTabs().size(), 2u);
    auto* first = column.renderTabs()[0].get();
    auto* second = column.renderTabs()[1].get();
    column.setActiveViewer(first);
    column.setActiveViewer(second);
    column.clearActiveViewer(first);
    EXPECT_EQ(column.activeViewer(), second);
    column.clearActiveViewer(second);
    EXPECT_EQ(column.activeViewer(), nullptr);

    QSignalSpy tabs(&column, &ReviewColumnVM::tabsChanged);
    // A change that has nothing to do with the movies must leave the tabs alone: rebuilding them
    // would throw away running players. New rendered info is a new generation and rebuilds them
    // exactly once.
    p->setFavourite(true);
    EXPECT_EQ(tabs.count(), 0);
    p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
    EXPECT_EQ(tabs.count(), 1);

    // Leaving the review empties the column again: no model, no tabs and no pickers stay behind.
    window.setDisplay(MainColumnNav::info());
    EXPECT_EQ(column.vm(), nullptr);
    EXPECT_TRUE(column.tabs().isEmpty());
    EXPECT_TRUE(column.pickers().isEmpty());
}

// A withdrawn type's movie will not come: its tab goes. A movie made without music says so on its tab and in
// the column's line, which names every such movie.
TEST_F(RenderViewerTest, WithdrawnTypesLoseTheirTabAndMoviesWithoutMusicAreNamed) {
    MainWindowVM window;
    ProjectRef p;
    const auto column = columnOnAnalysedJump(window, p);
    // A copy taken before the withdrawal, so types[1] still names the withdrawn type afterwards.
    // At least three are needed, so that one on each side of it is left for the music checks.
    const auto types = p->renderTypes().value();
    ASSERT_GE(types.size(), 3u);
    ASSERT_EQ(column->renderTabs().size(), types.size());
    EXPECT_EQ(column->withoutMusicLine(), "");

    QSignalSpy tabs(column.get(), &ReviewColumnVM::tabsChanged);
    p->withdrawRenderType(types[1]);
    EXPECT_EQ(tabs.count(), 1);
    ASSERT_EQ(column->renderTabs().size(), types.size() - 1);
    for (const auto& tab : column->renderTabs())
        EXPECT_NE(tab->type(), types[1]);
    // Nothing else changes the tabs.
    emit p->renderStepObservableChanged();
    EXPECT_EQ(tabs.count(), 1);

    render.setStatus(StepStatus::done(), std::nullopt);
    QSignalSpy music(column.get(), &ReviewColumnVM::withoutMusicChanged);
    p->recordRenderedWithoutMusic(types[0], true);
    p->recordRenderedWithoutMusic(types[2], true);
    // At least one signal for each record; more would do no harm, since a view just reads the line
    // again.
    EXPECT_GE(music.count(), 2);
    // One line for the whole jump, its headlines joined by commas in the order of the types.
    EXPECT_EQ(column->withoutMusicLine().toStdString(),
              "Made without music: " + types[0].headline("combo") + ", " + types[2].headline("combo"));
    for (const auto& tab : column->renderTabs())
        EXPECT_EQ(tab->withoutMusic(), tab->type() == types[0] || tab->type() == types[2]) << tab->type().id();
    // Recording false takes the mark back, as when the movie has been made again with music; line
    // and tabs follow.
    p->recordRenderedWithoutMusic(types[0], false);
    p->recordRenderedWithoutMusic(types[2], false);
    EXPECT_EQ(column->withoutMusicLine(), "");
    for (const auto& tab : column->renderTabs())
        EXPECT_FALSE(tab->withoutMusic()) << tab->type().id();
}

// A tab the column replaced follows the jump no more: its file check not yet begun never runs, the answer of
// the one under way makes no player, and a later change of the steps leaves it alone.
TEST_F(RenderViewerTest, AReplacedTabStopsFollowingTheJumpAndItsChecksAreDropped) {
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<int> checks = 0;
    playable = [&checks, gate](const std::filesystem::path&) {
        if (checks++ == 0)
            gate.wait();
        return true;
    };
    MainWindowVM window;
    ProjectRef p;
    const auto column = columnOnAnalysedJump(window, p);
    const auto types = p->renderTypes().value();
    ASSERT_GE(types.size(), 3u);
    render.setStatus(StepStatus::done(), std::nullopt); // every tab checks its movie; the first check waits
    // Without this wait the tabs could be replaced before the first check began. It would then be
    // dropped like the others and the count would be 0.
    ASSERT_TRUE(test::spinUntil([&] { return checks.load() == 1; })) << "the first check is under way";
    // A QPointer turns null when its object is destroyed, so it can tell a tab that is retired but
    // still there from one that is gone.
    std::vector<QPointer<RenderViewerVM>> replaced;
    std::vector<std::unique_ptr<QSignalSpy>> heard;
    for (const auto& tab : column->renderTabs()) {
        EXPECT_TRUE(tab->checkingFile());
        replaced.emplace_back(tab.get());
    }
    // Withdrawing one type replaces every tab, not just that type's: all the old ones are checked
    // as retired below.
    p->withdrawRenderType(types[1]);
    ASSERT_EQ(column->renderTabs().size(), types.size() - 1);
    for (const auto& old : replaced) {
        ASSERT_TRUE(old) << "deleted later: the views may still read it in this turn";
        EXPECT_TRUE(old->retired());
        EXPECT_FALSE(old->checkingFile());
        // Listening starts after the replacement, so whatever these spies hear comes from a tab
        // that should be silent.
        heard.push_back(std::make_unique<QSignalSpy>(old.data(), &RenderViewerVM::stateChanged));
        heard.push_back(std::make_unique<QSignalSpy>(old.data(), &RenderViewerVM::playersChanged));
    }

    // The held check is let go, then the checks are waited for, then their posted answers are run.
    // Only after that do a count of one and an empty list of players prove something.
    release.set_value();
    RenderViewerVM::waitForFileChecks();
    test::runPostedWork();
    EXPECT_EQ(checks.load(), 1) << "only the check under way ran";
    EXPECT_TRUE(made.empty()) << "no player for a replaced tab";

    // The shared step changes for old and new tabs alike. The new ones must follow it and the old
    // ones must not signal.
    render.setStatus(StepStatus::running(), std::nullopt);
    for (const auto& tab : column->renderTabs())
        EXPECT_EQ(tab->state(), RenderViewerVM::State::previewing);
    for (const auto& spy : heard)
        EXPECT_EQ(spy->count(), 0);
    // The old tabs outlive the replacement until this call, which carries out their deferred
    // deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& old : replaced)
        EXPECT_FALSE(old);
}

// A clip whose file was away as the generation began is taken back into it before its movies are made: the
// open column's key points show its exit and opening, with the same tabs.
TEST_F(RenderViewerTest, TheKeyPointsFollowTheClipsTheirGenerationTakesAnew) {
    // Puts the import folder inside the test's own directory, so that the clips' files can be
    // written, moved away and put back.
    Dependencies::Override<ImportFolderProviderKey> imports{
        std::make_shared<FixedFolderProvider>(env.dir.path() / "imports")};
    ClipList clips;
    for (auto [name, type] :
         {std::pair{"GX010001.MP4", ClipType::freefall}, std::pair{"GX010002.MP4", ClipType::landing}}) {
        auto file = ImportFile::make("2026_1217_1200", name);
        test::writeFile(file->path(), std::string("footage ") + name);
        auto clip = Clip::make(file, MediaTime::seconds(60), std::nullopt);
        clip->setType(type);
        // Gives the clip its interest points for the type just set, so the type has to come first.
        clip->syncInterestPoints();
        clips.push_back(clip);
    }
    auto freefall = clips[0];
    auto p = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips)}),
                           StillsSourceManager::make(nullptr), "Jump", test::booking(3));
    const auto away = env.dir.path() / "away.MP4";
    std::filesystem::rename(freefall->path(), away);
    // A clip does not learn by itself that its file has gone; this check marks it as missing.
    ASSERT_TRUE(test::run(Clip::checkFiles({freefall})));
    ASSERT_TRUE(freefall->missing());
    // Made while the freefall clip is missing, so the generation starts without it: its exit and
    // opening rows have no clip, and only the landing row has one.
    p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
    setAnalysed(p, true);

    MainWindowVM window;
    ReviewColumnVM column(window,
                          ReviewColumnVM::Services{services(), std::make_shared<test::KnownFilmers>(), {}});
    window.setDisplay(MainColumnNav::reviewOf(p));
    // Kept to show later that the same object is updated in place. A view bound to it must not be
    // left with a replaced one.
    auto* overview = column.keyPoints();
    ASSERT_TRUE(overview);
    const auto shown = [&] {
        std::vector<std::string> rows;
        for (const auto& row : column.keyPoints()->rows())
            rows.push_back(row.toMap()["hasClip"].toBool()
                               ? "clip"
                               : row.toMap()["noClipText"].toString().toStdString());
        return rows;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"No Clip for: Exit", "No Clip for: Opening", "clip"}));

    QSignalSpy tabs(&column, &ReviewColumnVM::tabsChanged);
    QSignalSpy rows(overview, &KeyPointOverviewVM::rowsChanged);
    std::filesystem::rename(away, freefall->path());
    // What the render step does before it plans the generation's movies.
    const auto restored = test::run(p->videoSources()->restoreClipsWhoseFilesAreBack());
    ASSERT_EQ(restored, ClipList{freefall});
    p->takeRestoredClipsIntoRenderedInfo(restored);
    EXPECT_EQ(column.keyPoints(), overview);
    EXPECT_GE(rows.count(), 1);
    EXPECT_EQ(shown(), (std::vector<std::string>{"clip", "clip", "clip"}));
    EXPECT_EQ(tabs.count(), 0) << "the same generation keeps its tabs";
    // Waits until no file check is running, before the test's folder goes away.
    EXPECT_TRUE(test::spinUntil([] { return Clip::checkFilesRunning() == 0; }));
}

// The customer box's lines: "Name: " and "Email: " in bold, the booking's own characters shown as they are.
TEST_F(RenderViewerTest, TheCustomerLinesShowTheBookingsTextsAsTheyAre) {
    MainWindowVM window;
    ReviewColumnVM column(window, ReviewColumnVM::Services{services(), nullptr, {}});
    auto p = project({CameraType::videographer});
    window.setDisplay(MainColumnNav::reviewOf(p));
    EXPECT_EQ(column.nameLine(), "<b>Name: </b>Ada Lovelace");

    Booking marked = *p->booking();
    marked.name = "<i>Tom</i> & Jerry";
    marked.email = "tom+<x>@example.com";
    QSignalSpy changed(&column, &ReviewColumnVM::customerChanged);
    // The model hears of the new booking through the project, and both lines are built from it
    // again.
    p->setBooking(marked);
    EXPECT_GE(changed.count(), 1);
    // The line is rich text because of its bold label, so the booking's own characters are
    // escaped: "<i>" becomes "&lt;i&gt;" and "&" becomes "&amp;". Otherwise a name could change
    // how the line looks.
    EXPECT_EQ(column.nameLine(), "<b>Name: </b>&lt;i&gt;Tom&lt;/i&gt; &amp; Jerry");
    EXPECT_EQ(column.emailLine(), "<b>Email: </b>tom+&lt;x&gt;@example.com");
}

TEST_F(RenderViewerTest, ThumbnailPreviewsListEveryRenderTypeOnceWorkedOut) {
    MainWindowVM window;
    ReviewColumnVM column(window, ReviewColumnVM::Services{services(), nullptr, {}});
    auto p = project({CameraType::videographer, CameraType::handcam});
    window.setDisplay(MainColumnNav::reviewOf(p));
    column.openThumbnailPreviews();
    auto* sheet = column.thumbnailPreviews();
    ASSERT_TRUE(sheet);
    // The sheet is there at once, but its rows are worked out in the background, so they are read
    // only when loading has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->loading(); }, deadlineMs));
    const auto types = p->renderTypes().value();
    // One row for each render type, in the same order, even without a picture: the image stays an
    // empty text.
    ASSERT_EQ(sheet->rows().size(), int(types.size()));
    for (std::size_t i = 0; i < types.size(); ++i) {
        const auto row = sheet->rows()[int(i)].toMap();
        EXPECT_EQ(row["title"].toString(), reviewHeadline(types[i]));
        EXPECT_EQ(row["image"].toString(), ""); // no photos yet
    }
    // Closing drops the sheet's model, so the pointer taken above is not used after this.
    column.closeThumbnailPreviews();
    EXPECT_EQ(column.thumbnailPreviews(), nullptr);
}

} // namespace
} // namespace vlm
