// The info column, the booking sheet and the camera panel in the live Mission Control window: delete a jump
// through the typed word, merge two jumps, link and unlink a booking through Ctrl+B, and a USB camera being
// imported.
#include "Platform/Camera/CameraDeviceSource.h"
#include "Platform/Camera/FakeCameraDevice.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Features/App/tests/ItemTree.h"
#include "Velmora/Features/App/tests/WindowSettle.h"
#include "VLMHelpers/UserDefaults.h"
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/Info/tests/Eventually.h"
#include "Velmora/Features/Info/tests/ListedBookings.h"
#include "Velmora/Features/MTPImports/tests/killhelper/CameraClips.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "Velmora/Features/Structure/LiveProjectServices.h"
#include "Velmora/Models/TypeAllocator/tests/AllocatorTestSupport.h"
#include "Analyser/AnalysisClipQueries.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "DZInfo/DZInfoManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebService/WebService.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <fstream>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::Camera;

// The recording fakes for everything but the jump on the web service, which goes to the stand-in.
class RemoteJumpServices final : public ProjectServices {
public:
    // The fake is shared with the fixture's services, so what the code under test asks of this
    // object is recorded where the tests look for it, such as services->processorLog.
    explicit RemoteJumpServices(std::shared_ptr<test::FakeServices> fake) : m_fake(std::move(fake)) {}
    std::unique_ptr<ProjectProcessor> makeProcessor() override { return m_fake->makeProcessor(); }
    std::vector<ProjectError> problems(const Project& p) override { return m_fake->problems(p); }
    QCoro::Task<void> validateTracks(std::shared_ptr<Project> p) override { return m_fake->validateTracks(std::move(p)); }
    // Fetching or creating a jump stays with the fake, as does updateJump below, so the test
    // server needs no route for either.
    QCoro::Task<void> fetchOrCreateJump(std::shared_ptr<Project> p, QUuid id, std::string name) override {
        return m_fake->fetchOrCreateJump(std::move(p), id, std::move(name));
    }
    // The live services send this request to the address in the fixture's endpoints override. The
    // server's DELETE route there records the claim, and the delete test waits for it.
    QCoro::Task<void> destroyJump(QUuid id, std::optional<std::string> name) override {
        return m_live.destroyJump(id, std::move(name));
    }
    // The application's allocator: a merged jump's clips are typed across both cameras.
    QCoro::Task<void> reallocateTypes(std::shared_ptr<VideoSources> sources) override {
        return m_live.reallocateTypes(std::move(sources));
    }
    QCoro::Task<void> updateJump(QUuid id, bool favourite, std::optional<std::string> comment) override {
        return m_fake->updateJump(id, favourite, std::move(comment));
    }
    void captureTraining(std::shared_ptr<Project> p) override { m_fake->captureTraining(std::move(p)); }

private:
    std::shared_ptr<test::FakeServices> m_fake;
    // Built while the fixture's members are initialised, which is before its constructor body sets
    // the endpoints override. The server address therefore has to be looked up when a call is
    // made, not when this object is built.
    LiveProjectServices m_live;
};

// A test sets up jumps and fakes, calls open(), hands the jumps to the shell's list, then acts
// through select(), click() and type() and waits with eventually(). Overrides a start depends on
// have to be in place before open(). The ShellEnv base is constructed before the members here, so
// they can use its services in their initialisers.
class InfoWindowTest : public test::ShellEnv, public ::testing::Test {
protected:
    InfoWindowTest() {
        // The server starts first because its base URL goes into the endpoints below. That is also
        // why endpoints is an optional filled in here, while the other overrides are set in their
        // member initialisers.
        server.start();
        // The claim is the last part of the path: a DELETE of /api/f1/jumps/abc stores "abc". The
        // handler takes the mutex because the test body reads deletedClaims while the server may
        // still be answering.
        server.route("DELETE", "/api/f1/jumps/:claim", [this](const test::WebRequest& r) {
            std::lock_guard lock(mutex);
            deletedClaims.push_back(r.params.at("claim"));
            return test::WebReply::empty(204);
        });
        const QUrl root(QString::fromStdString(server.baseUrl()));
        endpoints.emplace(std::make_shared<const Endpoints>(TestingServerLocationProvider(root, root)));
        dz->modifyInfo([](DZInfo& i) { i.allowsUnpaidUploads = true; });
        // One booking, so the sheet's first row, bookingRow_0_0, is Grace Hopper. A test that
        // wants another list changes it before it opens the sheet.
        bookings->bookings = {test::booking(7, "Grace Hopper", "g")};
    }
    // The order matters. The engine's QML objects use the shell, so they go before it, and both go
    // while the overrides still stand. The server is stopped here rather than by its own
    // destructor: deletedClaims and mutex are declared after it and so are destroyed before it,
    // and a late DELETE would reach a handler whose members are gone.
    ~InfoWindowTest() override {
        engine.reset();
        shell.reset();
        server.stop();
    }

    // Returns void because the ASSERT macros leave the function with a bare return. Pass true for
    // cameras after setting a camera source override, as the import test does.
    void open(bool cameras = false) {
        VelmoraApp::Options options;
        options.preview = true;
        options.loadingRepaintMs = 0;
        options.cameras = cameras;
        shell = std::make_unique<VelmoraApp>(options);
        engine = std::make_unique<QQmlApplicationEngine>();
        ASSERT_TRUE(shellWindows::open(*shell, *engine));
        // The first root object has to be the window itself. The cast gives null for another type,
        // which the next line catches.
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The rest of the start runs once the window is exposed. Saved jumps may be read from disk
        // during it, so tests that need their own objects in the list set them after open().
        shell->startAfterWindow();
        settle();
    }
    void settle() { EXPECT_TRUE(test::settleWindow(window)); }
    // The condition awaited with the test clock moving 100 ms a turn (the camera's settle waits on it).
    bool eventually(const std::function<bool()>& condition) {
        // A wait of one second on the test clock is over after ten turns, however little real time
        // they take.
        return test::eventually(condition, [this] { clock->advance(std::chrono::milliseconds(100)); });
    }
    // Gives null when no such item is found, which the tests use to see that a sheet has closed.
    // Look an item up again after a sheet closes or reopens, as the QML object behind an old
    // pointer may be gone. A test that needs updateBox while it is hidden calls inWindow itself
    // with false as the last argument.
    QQuickItem* item(const QString& name) { return itemSearch::inWindow(*window, name); }
    // Sends a real mouse click to the item's centre in window coordinates: an item 80 by 30 drawn
    // unscaled at (100, 200) is clicked at (140, 215). Whatever lies on top there gets the click,
    // so a covered button does not react. A null item fails the test and no click is sent.
    void click(QQuickItem* it) {
        ASSERT_TRUE(it);
        QTest::mouseClick(window, Qt::LeftButton, {}, it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
        settle();
    }
    // The keys go to whatever has the focus in the window, so click the field first.
    void type(const std::string& text) {
        for (char c : text)
            QTest::keyClick(window, c);
        settle();
    }
    // Sets the selection on the view model instead of clicking rows, then lets the info column
    // follow it. Items of the info column are looked up after this.
    void select(std::vector<ProjectRef> projects) {
        shell->mainWindowVM()->setSelectedProjects(ProjectSelection(std::move(projects)));
        settle();
    }
    // An import of three analysed files waiting to be split, in the import list.
    ImportFolderRef addReadyImport() {
        auto ready = ImportFolder::makeExisting("2026_1217_0730#C");
        std::vector<ImportFileRef> files;
        for (int i = 0; i < 3; ++i) {
            auto file = ImportFile::make("2026_1217_0730#C", "GX01000" + std::to_string(i) + ".MP4");
            file->setQrState(ImportFile::QrState::none());
            // Failed is an end state too: with no QR code and no analysis outstanding, nothing
            // keeps the import from being offered for splitting.
            file->setAnalysisState(ImportFile::AnalysisState::failed());
            files.push_back(file);
        }
        ready->setFiles(files);
        // The files and the imported mark are set before the folder joins the list, so the list
        // meets it in its final state.
        ready->setImported(true);
        shell->importListVM()->add(ready);
        // Returned so that a test can compare it by pointer with the import the splitter shows.
        return ready;
    }
    // Gives the first jump of that name, or null when there is none, so it can serve as a
    // condition to wait on while the list is still loading.
    ProjectRef inList(const std::string& name) const {
        for (const auto& p : shell->projectListVM()->projects())
            if (p->name() == name)
                return p;
        return nullptr;
    }

    // Declared before the other members and so destroyed after them. The destructor has stopped it
    // by then.
    test::WebService server;
    std::optional<Dependencies::Override<EndpointsKey>> endpoints;
    Dependencies::Override<TokenProviderKey> tokens{std::make_shared<DummyTokenProvider>(std::string("1234"))};
    Dependencies::Override<ProjectServicesKey> remoteJumps{std::make_shared<RemoteJumpServices>(services)};
    // Kept beside the override so that a test can change the bookings or the failure and read how
    // often they were fetched.
    std::shared_ptr<test::ListedBookings> bookings = std::make_shared<test::ListedBookings>();
    Dependencies::Override<BookingsProviderKey> bookingsOverride{bookings};
    std::shared_ptr<DummyDZInfo> dz = std::make_shared<DummyDZInfo>();
    Dependencies::Override<DZInfoProviderKey> dzOverride{dz};
    // Guards deletedClaims between the server's handler and the test body.
    std::mutex mutex;
    std::vector<std::string> deletedClaims;
    // The shell is declared before the engine that shows it, so the engine would go first even
    // without the resets in the destructor.
    std::unique_ptr<VelmoraApp> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Owned by the engine and not to be deleted here. It dangles once the engine is reset.
    QQuickWindow* window = nullptr;
};

TEST_F(InfoWindowTest, DeleteThroughTheTypedWordKeepsFootageAnotherJumpUses) {
    auto ada = make("Ada", {{CameraType::handcam}});
    // Bob's jump shares Ada's clip file.
    const auto shared = ada->videoSources()->sources().front()->clips().front();
    // Bob's source holds the very clip object of Ada's, so two jumps refer to one movie file and
    // deleting Ada must leave that file alone.
    auto bob = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, {shared})}),
                             StillsSourceManager::make(nullptr), std::string("Bob"), std::nullopt);
    // The claim is made before the save so that the jump has an id on the web service to delete,
    // and it is kept here to compare with what the server receives.
    const auto claim = ada->ensureJumpClaimId();
    ada->save();
    bob->save();
    list.setProjects({});
    open();
    // The list gets these very objects, which is why inList("Bob") can be compared with bob by
    // pointer further down.
    shell->projectListVM()->setProjects({ada, bob});
    // Both paths are taken while the jump still exists, as they are checked after it is deleted.
    const auto folder = ada->projectPath();
    const auto footage = shared->file()->path();
    ASSERT_TRUE(std::filesystem::exists(folder));

    select({ada});
    click(item("infoDelete"));
    ASSERT_TRUE(eventually([&] { return item("deleteConfirmField") != nullptr; }));
    auto* confirm = item("deleteConfirm");
    ASSERT_TRUE(confirm);
    EXPECT_FALSE(confirm->isEnabled());
    click(item("deleteConfirmField"));
    // The word counts only in capitals, so the button stays disabled for the lower-case one.
    type("delete");
    EXPECT_FALSE(confirm->isEnabled());
    // Six backspaces for the six letters of "delete". Anything left over would be part of the next
    // word typed and keep the button disabled.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(window, Qt::Key_Backspace);
    type("DELETE");
    EXPECT_TRUE(confirm->isEnabled());
    click(confirm);

    ASSERT_TRUE(eventually([&] { return shell->projectListVM()->projects().size() == 1; }));
    EXPECT_EQ(inList("Bob"), bob);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::exists(footage));
    EXPECT_EQ(item("deleteConfirmField"), nullptr);
    // The request may reach the server after the jump has left the list, so it is awaited on its
    // own. The lock is taken anew at each look and dropped between them, or the handler could not
    // add the claim.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !deletedClaims.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(deletedClaims.front(), uuidText(claim));
}

TEST_F(InfoWindowTest, AnApprovedJumpIsNotDeleted) {
    auto ada = loaded("Ada", {{CameraType::handcam}});
    ada->setApproved(true);
    open();
    // The jump was put in the fixture's list by loaded(), and open() does not hand that list to
    // the window, so the test does.
    shell->projectListVM()->setProjects(list.projects());
    select({ada});
    click(item("infoDelete"));
    ASSERT_TRUE(eventually([&] { return item("deleteDisallowed") != nullptr; }));
    // The refusal comes instead of the typed word, not after it. The jump and its folder have to
    // be there still once the message is closed.
    EXPECT_EQ(item("deleteConfirmField"), nullptr);
    click(item("deleteDisallowedOK"));
    EXPECT_EQ(item("deleteDisallowed"), nullptr);
    EXPECT_EQ(shell->projectListVM()->projects().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(ada->projectPath()));
}

// A camera's clips with their analyses loaded: each clip shows the scene label for the given number of frames.
VideoMediaSourceRef analysedSource(test::ShellEnv& env, CameraType camera,
                                   std::vector<std::pair<double, std::pair<std::string, int>>> clips) {
    // An entry {90, {"h_freefall", 40}} becomes a clip 90 seconds long whose analysis has 40
    // frames labelled h_freefall. The files get their analysis and QR states by hand, so no
    // analyser has to run before the types can be worked out.
    ClipList out;
    for (const auto& [seconds, label] : clips) {
        auto file = env.footage();
        test::Scenes scenes;
        scenes.labels = {label};
        file->setAnalysisState(
            ImportFile::AnalysisState::loadedClip(std::make_shared<ClipAnalysis>(test::makeAnalysis(scenes))));
        file->setQrState(ImportFile::QrState::none());
        out.push_back(Clip::make(file, MediaTime::seconds(seconds), CGSize{1920, 1080}));
    }
    return VideoMediaSource::make(camera, out);
}

TEST_F(InfoWindowTest, MergeTwoJumpsIntoOneTypedAcrossBothCameras) {
    // Typing the clips reads their labels through these queries. The override lives to the end of
    // the test because the allocation runs on a worker after the merge has already shown in the
    // list.
    Dependencies::Override<ClipAnalysisQueriesKey> queries{std::make_shared<AnalysisClipQueries>()};
    // A handcam of freefall then canopy only: alone its last canopy would be taken as the exit interview; with
    // a videographer's footage in the jump it stays canopy.
    auto handcam = analysedSource(*this, CameraType::handcam,
                                  {{90, {"h_freefall", 40}}, {30, {"h_canopy", 30}}, {30, {"h_canopy", 30}}});
    // The long freefall clip is the second of six, hence the index 1 in the last check of this
    // test.
    auto videographer = analysedSource(*this, CameraType::videographer,
                                       {{20, {"other", 5}}, {90, {"v_freefall", 40}}, {20, {"other", 5}},
                                        {20, {"other", 5}}, {20, {"other", 5}}, {20, {"other", 5}}});
    auto ada = Project::make(VideoSources::make({handcam}), StillsSourceManager::make(nullptr), std::string("Ada"), std::nullopt);
    auto bob = Project::make(VideoSources::make({videographer}), StillsSourceManager::make(nullptr), std::string("Bob"), std::nullopt);
    ada->save();
    bob->save();
    list.setProjects({});
    open();
    shell->projectListVM()->setProjects({ada, bob});
    select({ada, bob});
    auto* merge = item("infoMerge");
    ASSERT_TRUE(merge);
    EXPECT_TRUE(merge->isEnabled());
    click(merge);
    ASSERT_TRUE(eventually([&] { return item("mergeConfirm") != nullptr; }));
    click(item("mergeConfirm"));
    // Two jumps become one when the merged jump is in the list and both old ones have left it, so
    // a size of one marks the end of the merge.
    ASSERT_TRUE(eventually([&] { return shell->projectListVM()->projects().size() == 1; }));
    const auto merged = shell->projectListVM()->projects().front();
    ASSERT_TRUE(merged->videoSources());
    EXPECT_EQ(merged->videoSources()->sources().size(), 2u);
    EXPECT_EQ(merged->sourceTypes().cameraTypes, (std::set<CameraType>{CameraType::handcam, CameraType::videographer}));
    // Both old folders have to go and the merged jump has to have one of its own. A merge that
    // reused either folder would fail here.
    EXPECT_FALSE(std::filesystem::exists(ada->projectPath()));
    EXPECT_FALSE(std::filesystem::exists(bob->projectPath()));
    EXPECT_TRUE(std::filesystem::exists(merged->projectPath()));
    EXPECT_EQ(item("mergeConfirm"), nullptr);

    // The handcam source made above is looked at directly: the merged jump goes on using its
    // clips, so new types show up on them.
    const auto types = [](const VideoMediaSourceRef& source) {
        std::vector<ClipType> out;
        for (const auto& c : source->clips())
            out.push_back(c->type());
        return out;
    };
    // The allocation after the merge runs on a worker; an earlier one-camera allocation may show first.
    const std::vector<ClipType> expected{ClipType::freefall, ClipType::canopy, ClipType::canopy};
    // Waits for the expected list itself and not for the first change, which could be the result
    // for one camera. The comparison is then made once more so that a failure prints both lists.
    EXPECT_TRUE(eventually([&] { return types(handcam) == expected; }));
    EXPECT_EQ(types(handcam), expected);
    EXPECT_EQ(videographer->clips()[1]->type(), ClipType::freefall);
}

TEST_F(InfoWindowTest, CtrlBLinksABookingAndTheSheetUnlinksIt) {
    auto ada = loaded("Ada", {{CameraType::handcam}});
    open();
    shell->projectListVM()->setProjects(list.projects());
    select({ada});
    click(item("infoEdit"));
    // The shortcut is tried with the jump open for editing, so this has to hold before the key is
    // sent.
    ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::edit);

    QTest::keyClick(window, Qt::Key_B, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(eventually([&] { return item("bookingRow_0_0") != nullptr; }));
    // Opening the sheet fetched the bookings once.
    EXPECT_EQ(bookings->updates, 1);
    // The search reaches back as far as the bookings' search window, and says so.
    ASSERT_TRUE(item("bookingSearch"));
    EXPECT_EQ(item("bookingSearch")->property("placeholderText").toString(), "Search last 60 days");
    ASSERT_TRUE(item("unlinkCustomer"));
    EXPECT_FALSE(item("unlinkCustomer")->isEnabled()) << "no customer yet";
    click(item("bookingRow_0_0"));
    ASSERT_TRUE(ada->booking());
    EXPECT_EQ(ada->booking()->name, "Grace Hopper");
    // The view model closes the sheet at once, but its items may stay a little longer while it
    // disappears, so the row is awaited.
    EXPECT_FALSE(shell->mainWindowVM()->showBookingsSheet());
    EXPECT_TRUE(eventually([&] { return item("bookingRow_0_0") == nullptr; }));

    QTest::keyClick(window, Qt::Key_B, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(eventually([&] { return item("unlinkCustomer") != nullptr; }));
    EXPECT_TRUE(item("unlinkCustomer")->isEnabled());
    EXPECT_EQ(item("bookingsUnavailable"), nullptr) << "nothing in the way";
    click(item("unlinkCustomer"));
    EXPECT_FALSE(ada->booking());
    // The jump remembers that the booking was removed by hand, which an empty booking alone could
    // not tell from one that was never linked.
    EXPECT_TRUE(ada->didManuallyClearBooking());
}

// A jump read at start whose movies were made without music: the row's line saying so takes the room of all
// its lines, and the status lines below it stay clear of it.
TEST_F(InfoWindowTest, TheRowsWithoutMusicLineKeepsClearOfTheStatusLines) {
    auto ada = make("Ada Lovelace", {{CameraType::handcam}, {CameraType::videographer}});
    auto info = RenderedInfo::make(ada->id(), ada->videoSources());
    // Naming every render type of the jump makes the line long enough to wrap. The check for at
    // least three keeps the test from passing on a short line.
    info.rendersWithoutMusic = ada->renderTypes().value_or(std::vector<RenderType>{});
    ASSERT_GE(info.rendersWithoutMusic.size(), 3u);
    ada->setRenderedInfo(info);
    ada->save();
    // With the fixture's list empty, the jump can come only from the file saved above.
    list.setProjects({});
    // Read from its file as the application starts.
    open();
    shell->projectListVM()->setControlMode(MissionControlMode::all);
    ASSERT_TRUE(eventually([&] { return inList("Ada Lovelace") != nullptr; }));
    // From here on ada is the object read from disk and shown in the row. Changes to the one made
    // above would not reach it.
    ada = inList("Ada Lovelace");
    ASSERT_TRUE(ada->withoutMusicLine());
    auto& steps = processorOf(ada).steps;
    // Every step but the last is done, and the last is blocked: with four steps, 0 to 2 are done
    // and 3 is blocked. The signal that makes the row read them again is sent by hand once all are
    // set.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
        steps[i]->setStatus(StepStatus::done(), std::nullopt);
    steps.back()->setStatus(StepStatus::blocked(), std::nullopt);
    emit ada->listStateChanged();
    settle();
    auto* row = item("projectRow_0");
    ASSERT_TRUE(row);
    auto* line = test::itemNamed(row, "withoutMusic");
    auto* status = test::itemNamed(row, "statusBlock");
    ASSERT_TRUE(line && status);
    ASSERT_TRUE(eventually([&] { return line->isVisible() && line->property("lineCount").toInt() > 1; }))
        << "a line long enough to wrap";
    ASSERT_TRUE(eventually([&] { return test::drawnRowStatus(window) == "Upload"; }));
    const auto scene = itemSearch::sceneRect;
    EXPECT_GE(line->height(), line->property("contentHeight").toDouble()) << "every line inside its box";
    // Measured from the text's own height and not from its box, so lines running out of a box that
    // is too small are noticed too. With the text starting at 40 and 48 high, the status lines may
    // begin at 88 or below.
    const double textBottom = scene(line).top() + line->property("contentHeight").toDouble();
    EXPECT_LE(textBottom, scene(status).top()) << "drawn above the status lines, not over them";
    EXPECT_LE(scene(status).bottom(), scene(row).bottom()) << "the row holds them all";
}

// The bookings cannot be had: the sheet says why above its empty list, and with no customer on the jump there is
// nobody to unlink.
TEST_F(InfoWindowTest, TheBookingSheetSaysWhyItIsEmptyAndUnlinkNeedsACustomer) {
    // Both are set before the sheet opens, because opening it fetches the bookings.
    bookings->bookings.clear();
    bookings->failure = "The request failed due to a network error: Connection refused";
    auto ada = loaded("Ada", {{CameraType::handcam}});
    open();
    shell->projectListVM()->setProjects(list.projects());
    select({ada});
    click(item("infoEdit"));
    QTest::keyClick(window, Qt::Key_B, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(eventually([&] { return item("bookingsUnavailable") != nullptr; }));
    EXPECT_EQ(item("bookingsUnavailable")->property("text").toString(),
              "Bookings could not be fetched: The request failed due to a network error: Connection refused");
    ASSERT_TRUE(item("unlinkCustomer"));
    EXPECT_FALSE(item("unlinkCustomer")->isEnabled()) << "no customer";
    EXPECT_EQ(item("bookingRow_0_0"), nullptr);
}

TEST_F(InfoWindowTest, ACameraBeingImportedSaysNotToDisconnectIt) {
    auto source = std::make_shared<FakeCameraSource>();
    // Both overrides have to stand before open(true), which starts looking for cameras. The fixed
    // free space keeps the result independent of the disk the test runs on.
    Dependencies::Override<CameraDeviceSourceKey> cameras{source};
    Dependencies::Override<FreeSpaceReaderKey> space{
        [](const std::filesystem::path&) { return std::optional<std::int64_t>(500'000'000'000); }};
    std::filesystem::create_directories(imports());
    open(true);

    auto device = std::make_shared<FakeCameraDevice>(CameraDeviceInfo{"S1", "HERO11 Black", 0x2672, 89, "S1"});
    const auto dcim = device->addFolder("DCIM");
    const auto folder = device->addFolder("100GOPRO", dcim);
    device->addFile("GX010001.MP4", test::cameraBytes("GX010001.MP4", 50000), folder);
    // Reads are held before the camera is attached. Otherwise the small file could be copied
    // before the test ever saw the importing state.
    device->holdReads();
    source->attach(device);

    // Gives an empty text while the model has no row, so it can be polled from before the camera
    // appears.
    auto stateOfRow = [&]() -> QString {
        auto* model = shell->importSheets()->cameras();
        return model->rowCount() ? model->data(model->index(0), CameraStatusModel::StateTextRole).toString() : QString();
    };
    ASSERT_TRUE(eventually([&] { return stateOfRow() == "Importing : DO NOT DISCONNECT!"; }));
    ASSERT_TRUE(eventually([&] { return item("cameraRow_0") != nullptr; }));
    EXPECT_TRUE(item("cameraStatusPanel")->isVisible());
    device->release();
    ASSERT_TRUE(eventually([&] { return stateOfRow() != "Importing : DO NOT DISCONNECT!"; }));
}

TEST_F(InfoWindowTest, ThePhotosTabsProcessingSheetSavesTheJumpsOwnValues) {
    // Temporary settings, set before the window opens, keep the test away from the stored ones and
    // start it from the default values.
    Dependencies::Override<UserDefaultsKey> suite(UserDefaults::makeTemporary());
    auto ada = loaded("Ada", {{CameraType::handcam}});
    open();
    shell->projectListVM()->setProjects(list.projects());
    shell->mainWindowVM()->setDisplay(MainColumnNav::reviewOf(ada));
    settle();
    click(item("reviewTab_photos"));
    auto* processing = item("reviewBarProcessing");
    ASSERT_TRUE(processing);
    ASSERT_TRUE(eventually([&] { return processing->isVisible() && processing->isEnabled(); }));
    click(processing);
    ASSERT_TRUE(eventually([&] { return item("overrideSave") != nullptr; }));

    // The neutral button puts the values to 1 and saving writes them to this jump alone. The
    // application's saturation is still 1.45 afterwards.
    click(item("processNeutral"));
    click(item("overrideSave"));
    ASSERT_TRUE(ada->overrideProcessingSettings().has_value());
    EXPECT_EQ(ada->overrideProcessingSettings()->picSaturation, 1);
    EXPECT_EQ(ada->overrideProcessingSettings()->picContrast, 1);
    EXPECT_EQ(Defaults::picPreprocessSaturation.read(), 1.45) << "the application's values stay";
    // Saving also has to process the jump again with the new values. The log keeps the reason as
    // the second part of its entry.
    ASSERT_TRUE(eventually([&] { return !services->processorLog->restarts.empty(); }));
    EXPECT_EQ(services->processorLog->restarts.back().second, "manual: image processing override changed");
    EXPECT_TRUE(eventually([&] { return item("overrideSave") == nullptr; }));
}

TEST_F(InfoWindowTest, TheUpdateBoxNamesANewerVersionAndItsButtonOffersThePage) {
    Dependencies::Override<UserDefaultsKey> suite(UserDefaults::makeTemporary());
    open();
    // Looked up with false because the box is there but hidden until an update is reported.
    auto* box = itemSearch::inWindow(*window, "updateBox", false);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isVisible()) << "no update reported";

    server.script("GET", "/update/feed.json",
                  {test::WebReply::json(200, {{"version", "999.0"}, {"url", "https://example.com/velmora/999.0"}})});
    Defaults::updateFeedUrl.write(server.baseUrl() + "/update/feed.json");
    std::vector<QUrl> opened;
    // An updater of the test's own that reports to the shell's update info. Its page opener
    // records the address instead of starting a browser, so the test can tell that the page is
    // opened by the button and not by the check.
    UpdateFeedUpdater updater(shell->updateInfo(),
                              {applicationVersion(), [&opened](const QUrl& page) { opened.push_back(page); },
                               [this](AlertMessage answer) { shell->tellUpdateAnswer(std::move(answer)); }});
    test::run(updater.checkForUpdateInformation());
    ASSERT_TRUE(eventually([&] { return box->isVisible() && box->opacity() == 1.0; }));
    EXPECT_EQ(item("updateVersion")->property("text").toString(), "Velmora 999.0");
    auto* answer = shell->updateInfo()->answer();
    click(item("updateAvailable"));
    ASSERT_TRUE(test::spinUntil([&] { return answer->shown(); }));
    settle();
    EXPECT_EQ(answer->title(), "Update Available");
    EXPECT_FALSE(shell->alert()->shown()) << "told in the box, not over the column";
    EXPECT_TRUE(opened.empty()) << "the page opens when asked";
    click(item("updateAnswerAction"));
    EXPECT_FALSE(answer->shown());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.com/velmora/999.0"));

    // The version withdrawn: the staff's check answers "You're Up to Date", and the box offers it no more.
    server.script("GET", "/update/feed.json",
                  {test::WebReply::json(200, {{"version", applicationVersion()}, {"url", "https://example.com/v"}})});
    ASSERT_TRUE(item("updateAvailable"));
    click(item("updateAvailable"));
    // The title is awaited as well, so that the earlier "Update Available" answer cannot be taken
    // for the new one.
    ASSERT_TRUE(test::spinUntil([&] { return answer->shown() && answer->title() == "You're Up to Date"; }));
    settle();
    EXPECT_EQ(item("updateVersion"), nullptr);
    EXPECT_EQ(item("updateAvailable"), nullptr);
    EXPECT_TRUE(box->isVisible()) << "the answer stays until read";
    click(item("updateAnswerDismiss"));
    EXPECT_TRUE(eventually([&] { return !box->isVisible(); }));
}

// The answer of the update box's button beside an import waiting to be split, at the screenshots' window sizes
// and the smallest: it covers neither split button (the info column's and the import list's), and each takes
// its click and opens the splitter while the answer stays.
TEST_F(InfoWindowTest, TheUpdateAnswerLeavesTheSplitButtonsFreeToClick) {
    Dependencies::Override<UserDefaultsKey> suite(UserDefaults::makeTemporary());
    open();
    // The updater exists only once loading is over, and it is handed on below.
    ASSERT_TRUE(test::spinUntil([&] { return !shell->loading() && shell->updater(); }));
    auto ready = addReadyImport();
    server.script("GET", "/update/feed.json",
                  {test::WebReply::json(200, {{"version", "999.0"}, {"url", "https://example.com/velmora/999.0"}})});
    Defaults::updateFeedUrl.write(server.baseUrl() + "/update/feed.json");
    // Reports the update directly, so the box shows without a check. The feed scripted above is
    // for the check that the click on the button starts.
    shell->updateInfo()->updaterDidFindValidUpdate(shell->updater());
    // The box fully shown before its button is clicked: while it fades in, the column below it still moves.
    auto* box = itemSearch::inWindow(*window, "updateBox", false);
    ASSERT_TRUE(box);
    ASSERT_TRUE(eventually([&] { return box->isVisible() && box->opacity() == 1.0; })) << "the box never showed";
    settle();
    click(item("updateAvailable"));
    const QString message = QString::fromStdString("Velmora 999.0 is available. This is " + applicationVersion() + ".");

    // What the answer takes on screen once fully shown (every item up to the window drawn opaque, an opening
    // or fading-in answer not yet): its message and its buttons, wherever they are drawn.
    const auto answerRect = [&] {
        // Starts empty and grows to the rectangle around the parts found, so it stays empty while
        // the answer is not shown. A hidden or half-faded item is skipped with everything under
        // it. Meeting an item twice does no harm, since a union does not change by it.
        QRectF drawn;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* it) {
            if (!it->isVisible() || it->opacity() < 1.0)
                return;
            const QString text = it->property("text").toString();
            if (text == message || text == "Open Download Page" || text == "Later")
                drawn |= itemSearch::sceneRect(it);
            for (auto* child : it->childItems())
                walk(child);
        };
        walk(window->contentItem());
        // Items that belong directly to the window and not to its content item are walked too, so
        // the answer is found wherever it is drawn.
        for (auto* top : window->findChildren<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly))
            if (top != window->contentItem())
                walk(top);
        return drawn;
    };
    ASSERT_TRUE(test::spinUntil([&] { return answerRect().height() > 0; })) << "the answer is not shown";
    const QSize sizes[] = {{1400, 900}, {1600, 1000}, {window->minimumWidth(), window->minimumHeight()}};
    for (const QSize size : sizes) {
        window->resize(size);
        settle();
        settle();
        for (const char* name : {"infoSplitButton", "splitButton"}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " " + name);
            auto* split = item(name);
            ASSERT_TRUE(split);
            const QRectF button = itemSearch::sceneRect(split);
            const QRectF answer = answerRect();
            // An empty rectangle intersects nothing, so without this check a vanished answer would
            // let the next one pass.
            ASSERT_GT(answer.height(), 0) << "the answer went";
            EXPECT_FALSE(button.intersects(answer));
            click(split);
            EXPECT_TRUE(shell->importListVM()->showImportSplitter() == ready) << "the click opened no splitter";
            // Closed before the next round. Left open, the splitter would still hold this import
            // and the next check would pass without its click having done anything.
            shell->importSheets()->closeSplitter();
            settle();
        }
    }
}

// Every box of the info column, with an update's answer and an import waiting to be split shown, in the smallest
// window and a large one: each lies inside the column with the column's margin on its right (the window's right
// edge), and what each box draws stays inside it.
TEST_F(InfoWindowTest, TheInfoColumnsBoxesKeepTheirMarginInsideTheWindow) {
    Dependencies::Override<UserDefaultsKey> suite(UserDefaults::makeTemporary());
    open();
    ASSERT_TRUE(test::spinUntil([&] { return !shell->loading() && shell->updater(); }));
    addReadyImport();
    shell->updateInfo()->updaterDidFindValidUpdate(shell->updater());
    // The answer is set by hand with a button and a full message, so the update box is measured
    // with its answer open and no feed is needed.
    shell->updateInfo()->answer()->set(AlertMessage{"Update Available", "Velmora 999.0 is available. This is 1.0.", "Later",
                                                          QString("Open Download Page"), [] {}});
    const char* names[] = {"projectsInfoBox", "updateBox", "importsInfoBox", "supportBox"};
    const auto boxesShown = [&] {
        for (const char* name : names) {
            auto* box = itemSearch::inWindow(*window, name, false);
            if (!box || !box->isVisible() || box->opacity() < 1.0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(eventually(boxesShown)) << "a box never showed";
    // Texts and controls as drawn: a text's lines where they run past its own box.
    std::function<void(QQuickItem*, std::vector<std::pair<QString, QRectF>>&)> drawn =
        [&](QQuickItem* it, std::vector<std::pair<QString, QRectF>>& out) {
            // Half-faded items count here; only fully transparent ones are left out with their
            // children.
            if (!it->isVisible() || it->opacity() == 0)
                return;
            // The class is asked for by name because QQuickText is not part of Qt's public
            // interface.
            if (it->inherits("QQuickText") && !it->property("text").toString().isEmpty()) {
                // Joins the lines as drawn with the item's own box: a text 130 wide in a box 100
                // wide counts as 130, so an overflow is seen.
                const QRectF lines(0, 0, it->property("contentWidth").toReal(), it->property("contentHeight").toReal());
                out.push_back({it->property("text").toString(), it->mapRectToScene(lines.united(QRectF(0, 0, it->width(), it->height())))});
                return;
            }
            if (it->inherits("QQuickAbstractButton"))
                out.push_back({it->objectName(), itemSearch::sceneRect(it)});
            for (auto* child : it->childItems())
                drawn(child, out);
        };
    const QSize sizes[] = {{window->minimumWidth(), window->minimumHeight()}, {1400, 900}};
    for (const QSize size : sizes) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        window->resize(size);
        ASSERT_TRUE(test::spinUntil([&] { return window->width() == size.width() && window->height() == size.height(); }));
        auto* column = item("infoColumn");
        ASSERT_TRUE(column);
        // The column spans to the window's right edge once laid out at this width.
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return std::abs(itemSearch::sceneRect(column).right() - size.width()) < 0.5;
        })) << at << ": the column ends at " << itemSearch::sceneRect(column).right();
        settle();
        const QRectF inColumn = itemSearch::sceneRect(column);
        for (const char* name : names) {
            SCOPED_TRACE(at + " " + name);
            auto* box = itemSearch::inWindow(*window, name, false);
            ASSERT_TRUE(box);
            const QRectF r = itemSearch::sceneRect(box);
            // In a window 1400 wide a box may end at 1388.5 at most.
            EXPECT_GE(r.left(), inColumn.left() + 11.5);
            EXPECT_LE(r.right(), size.width() - 11.5) << "the box ends at " << r.right() << " of " << size.width();
            std::vector<std::pair<QString, QRectF>> parts;
            drawn(box, parts);
            // With nothing found to measure, the loop below would pass without having checked a
            // thing.
            ASSERT_FALSE(parts.empty());
            // Half a pixel on each side is allowed for rounding in the layout.
            for (const auto& [what, rect] : parts)
                EXPECT_TRUE(r.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect))
                    << what.toStdString() << " runs out of its box to " << rect.right() << " (the box ends at "
                    << r.right() << ")";
        }
    }
}

// File > Check for Updates...: enabled while a feed address is set and no check runs; it says what it found.
TEST_F(InfoWindowTest, CheckForUpdatesInTheMenuSaysWhatItFound) {
    Dependencies::Override<UserDefaultsKey> suite(UserDefaults::makeTemporary());
    open();
    // Found by object name through the window's children, since the menu is closed and its items
    // are not on screen yet.
    auto* menuItem = qobject_cast<QQuickItem*>(window->findChild<QObject*>("checkForUpdates"));
    auto* fileMenu = window->findChild<QObject*>("fileMenu");
    ASSERT_TRUE(menuItem && fileMenu);
    EXPECT_FALSE(menuItem->isEnabled()) << "no feed address";
    // Right after the item that tells about the application.
    for (int at : {0, 1}) {
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(QMetaObject::invokeMethod(fileMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, shown), Q_ARG(int, at)));
        EXPECT_EQ(shown, at == 0 ? window->findChild<QObject*>("aboutVelmora") : menuItem);
    }

    // The reply is held back until server.release(), so the check is certain to be running when
    // the item is looked at. One request counted by the server shows that it has begun.
    server.script("GET", "/update/feed.json",
                  {test::WebReply::held(test::WebReply::json(200, {{"version", "999.0"}, {"url", "https://example.com/v"}}))});
    Defaults::updateFeedUrl.write(server.baseUrl() + "/update/feed.json");
    settle();
    EXPECT_TRUE(menuItem->isEnabled());

    ASSERT_TRUE(QMetaObject::invokeMethod(fileMenu, "open"));
    settle();
    ASSERT_TRUE(menuItem->isVisible());
    click(menuItem);
    ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", "/update/feed.json") == 1; }));
    settle();
    EXPECT_FALSE(menuItem->isEnabled()) << "a check runs";
    server.release();
    auto* answer = shell->updateInfo()->answer();
    ASSERT_TRUE(test::spinUntil([&] { return answer->shown(); }));
    settle();
    EXPECT_EQ(answer->title(), "Update Available");
    EXPECT_EQ(answer->message().toStdString(), "Velmora 999.0 is available. This is " + applicationVersion() + ".");
    EXPECT_FALSE(shell->alert()->shown()) << "told in the box, not over the column";
    auto* box = itemSearch::inWindow(*window, "updateBox", false);
    ASSERT_TRUE(box);
    EXPECT_TRUE(eventually([&] { return box->isVisible() && box->opacity() == 1.0; }));
    EXPECT_EQ(item("updateVersion")->property("text").toString(), "Velmora 999.0");
    // The item can be used again as soon as the check is over, which the next check through the
    // menu relies on.
    EXPECT_TRUE(menuItem->isEnabled());

    // "Later" closes the answer; a feed that fails is told too.
    click(item("updateAnswerDismiss"));
    EXPECT_FALSE(answer->shown());
    // The second check gets a 503, and its number has to appear in the message.
    server.script("GET", "/update/feed.json", {test::WebReply::text(503, "busy")});
    ASSERT_TRUE(QMetaObject::invokeMethod(fileMenu, "open"));
    settle();
    click(menuItem);
    ASSERT_TRUE(test::spinUntil([&] { return answer->shown(); }));
    EXPECT_EQ(answer->title(), "Update Check Failed");
    EXPECT_EQ(answer->message(), "The update feed could not be read: the server answered 503.");

    // Asked while a jump is open for editing, where no box shows: the window's alert says it, and the box's
    // older answer is done with.
    shell->mainWindowVM()->setDisplay(MainColumnNav::edit(make("Ada", {{CameraType::handcam}})));
    settle();
    ASSERT_TRUE(QMetaObject::invokeMethod(fileMenu, "open"));
    settle();
    click(menuItem);
    ASSERT_TRUE(test::spinUntil([&] { return shell->alert()->shown(); }));
    EXPECT_EQ(shell->alert()->title(), "Update Check Failed");
    EXPECT_FALSE(answer->shown());
}

} // namespace
} // namespace vlm

namespace vlm {
namespace {

// Import > From a Folder on a folder with nothing to import: the window says so.
TEST_F(InfoWindowTest, AFolderWithNothingToImportSaysSoInTheWindow) {
    open();
    test::TempDir chosen;
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the import looks at the folder.
    std::ofstream(chosen / "notes.txt") << "text";
    Dependencies::Override<FreeSpaceReaderKey> space([](const std::filesystem::path&) { return std::optional<std::int64_t>(); });
    shell->importFromFiles({QUrl::fromLocalFile(QString::fromStdString(chosen.path().string()))});
    ASSERT_TRUE(eventually([&] { return shell->alert()->shown(); }));
    EXPECT_EQ(shell->alert()->title(), "Nothing to Import");
    // Compares only the beginning, because the text after it depends on where the temporary folder
    // lies.
    EXPECT_TRUE(shell->alert()->message().startsWith("No movies or photos were found in"));
    EXPECT_FALSE(shell->importListVM()->errorMessage()) << "told once, in the window's alert";
}

} // namespace
} // namespace vlm
