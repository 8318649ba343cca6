// The Mission Control window driven as a user would: click rows, type a search, open a row's menu and
// actions, sign in through the gate; and the start-up order as the application logs it.
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/ApiKeyStore.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/UserDefaults.h"
#include "Velmora/Features/App/tests/WindowSettle.h"
#include "Velmora/Features/App/DesktopBackground.h"
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/SymbolIcons.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/Editor/ActiveClipEditor.h"
#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Features/MediaServer/tests/Curl.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QImage>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QQmlApplicationEngine>
#include <QTcpServer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::Camera;

// Finds a named item of any window, popups included.
QQuickItem* findIn(QQuickWindow* w, const QString& name) {
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* it) -> QQuickItem* {
        if (!it)
            return nullptr;
        if (it->objectName() == name && it->isVisible())
            return it;
        for (auto* child : it->childItems())
            if (auto* found = walk(child))
                return found;
        return nullptr;
    };
    if (auto* found = walk(w->contentItem()))
        return found;
    for (auto* child : w->findChildren<QQuickItem*>())
        if (auto* found = walk(child))
            return found;
    return nullptr;
}

class WindowTest : public test::ShellEnv, public ::testing::Test {
protected:
    std::unique_ptr<VelmoraApp> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    // What the window asked the file manager to show.
    std::vector<std::filesystem::path> shownInFileManager;

    void open(std::optional<std::uint16_t> mediaServerPort = std::nullopt) {
        shell = std::make_unique<VelmoraApp>(VelmoraApp::Options{
            .preview = true,
            .loadingRepaintMs = 0,
            .mediaServerPort = mediaServerPort,
            .reveal = std::make_shared<FileReveal>([this](const std::filesystem::path& p) { shownInFileManager.push_back(p); })});
        ASSERT_TRUE(shellWindows::open(*shell, *(engine = std::make_unique<QQmlApplicationEngine>())));
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        shell->startAfterWindow();
        settleWindow();
    }
    void TearDown() override {
        engine.reset();
        shell.reset();
    }
    // Until `pred` holds, the window drawing meanwhile; false after a patient monotonic deadline.
    static bool waitFor(const std::function<bool()>& pred) { return test::spinUntil(pred); }
    void settleWindow() { EXPECT_TRUE(test::settleWindow(window)); }
    void type(const std::string& text) {
        for (char c : text)
            QTest::keyClick(window, c);
        settleWindow();
    }
    // Delegates and popups hang in the item tree, not always in the object tree: both are searched.
    static QQuickItem* find(QQuickItem* root, const QString& name) {
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (auto* child : root->childItems())
            if (auto* found = find(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* item(const char* name) {
        if (auto* found = find(window->contentItem(), name))
            return found;
        if (auto* overlay = window->findChild<QQuickItem*>("", Qt::FindDirectChildrenOnly); overlay)
            if (auto* found = find(overlay, name))
                return found;
        for (auto* child : window->findChildren<QQuickItem*>())
            if (auto* found = find(child, name))
                return found;
        return nullptr;
    }
    // A folder whose files are all analysed and that waits for the splitter; with movies on disk when asked.
    static ImportFolderRef readyFolder(const std::string& name, int count, bool withMovies) {
        std::vector<ImportFileRef> files;
        for (int i = 1; i <= count; ++i) {
            auto file = ImportFile::make(name, "GX01000" + std::to_string(i) + ".MP4");
            if (withMovies) {
                test::MediaFixtureSpec spec;
                spec.width = 160;
                spec.height = 90;
                spec.durationSeconds = 1;
                std::filesystem::create_directories(file->path().parent_path());
                test::writeMediaFixture(file->path(), spec);
            }
            file->setQrState(ImportFile::QrState::none());
            file->setAnalysisState(ImportFile::AnalysisState::failed());
            files.push_back(file);
        }
        auto folder = ImportFolder::makeExisting(name);
        folder->setFiles(files);
        folder->setImported(true);
        // Held back from conversion: the row waits for the user.
        folder->setNeedsIntervention(true);
        return folder;
    }
    // Clicks the menu bar's menu of that title open; false when there is none.
    bool openMenu(const QString& title) {
        QQuickItem* menu = nullptr;
        for (auto* candidate : window->findChildren<QQuickItem*>())
            if (candidate->property("text").toString() == title && candidate->inherits("QQuickMenuBarItem"))
                menu = candidate;
        if (!menu)
            return false;
        click(menu, Qt::LeftButton, {}, 0.5);
        return finishesOpening(menu->property("menu").value<QObject*>());
    }
    // Until the popup's opening transition has ended (a click during it can miss its item).
    static bool finishesOpening(QObject* popup) {
        return popup && test::spinUntil([popup] { return popup->property("opened").toBool(); });
    }
    QPoint pointIn(QQuickItem* it, double fx = 0.2, double fy = 0.5) {
        return it->mapToScene(QPointF(it->width() * fx, it->height() * fy)).toPoint();
    }
    void click(QQuickItem* it, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}, double fx = 0.2) {
        ASSERT_TRUE(it);
        QTest::mouseClick(window, button, mods, pointIn(it, fx));
        settleWindow();
    }
};

TEST_F(WindowTest, SelectSearchAndOpenTheActionsOfAProject) {
    loaded("Ada", {{CameraType::handcam}}, false, test::booking(1, "Ada Lovelace"));
    loaded("Bob", {{CameraType::videographer}}, false, test::booking(2, "Bob Hope"));
    loaded("Cy", {{CameraType::videographer}}, false, test::booking(3, "Cy Twombly"));
    open();
    auto* nav = shell->mainWindowVM();
    ASSERT_EQ(shell->projectRows()->count(), 3);

    // Select one, then add another with Ctrl. Rows are found by project: a row may change section (and
    // place) while the clip files are still being looked at.
    auto rowOf = [&](const std::string& name) {
        for (int i = 0; i < shell->projectRows()->count(); ++i)
            if (shell->projectRows()->projectAt(i)->name().find(name) != std::string::npos)
                return item(("projectRow_" + std::to_string(i)).c_str());
        return static_cast<QQuickItem*>(nullptr);
    };
    click(rowOf("Bob"));
    EXPECT_EQ(nav->selectedCount(), 1);
    click(rowOf("Ada"), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(nav->selectedCount(), 2);
    EXPECT_EQ(nav->display().kind, MainColumnNav::Kind::info);

    // Search: typing filters the list and hides the unselected rows' selection.
    auto* search = item("searchField");
    click(search, Qt::LeftButton, {}, 0.5);
    type("bob");
    settleWindow();
    EXPECT_EQ(shell->projectListVM()->search(), "bob");
    EXPECT_EQ(shell->projectRows()->count(), 1);
    EXPECT_TRUE(item("searchHeader")->isVisible());
    EXPECT_EQ(nav->selectedCount(), 1);

    // The row's context menu: add to selection.
    nav->setSelectedProjects({});
    click(item("projectRow_0"), Qt::RightButton);
    QObject* menu = nullptr;
    for (auto* o : item("projectRow_0")->findChildren<QObject*>("rowMenu"))
        menu = o;
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->property("visible").toBool());
    ASSERT_TRUE(finishesOpening(menu));
    ASSERT_TRUE(item("addToSelection"));
    EXPECT_TRUE(item("addToSelection")->isVisible());
    // The first item, chosen with the keyboard.
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Return);
    settleWindow();
    EXPECT_EQ(nav->selectedCount(), 1);

    // Review opens the review of that project in the detail column.
    click(item("review_0"), Qt::LeftButton, {}, 0.5);
    EXPECT_EQ(nav->display().kind, MainColumnNav::Kind::review);
    EXPECT_EQ(window->title(), "Review: Bob Hope");
    click(item("closeDetail"), Qt::LeftButton, {}, 0.5);
    EXPECT_EQ(nav->display().kind, MainColumnNav::Kind::info);
}

TEST_F(WindowTest, SignInGateCoversTheWindowUntilAKeyIsStored) {
    auto account = std::make_shared<AccountVM>(std::make_shared<FileApiKeyStore>(dir.path() / "apiKey"),
                                               UserDefaults::makeTemporary());
    Dependencies::Override<TokenProviderKey> tokens(account);
    open();
    auto* gate = item("signInGate");
    ASSERT_TRUE(gate);
    EXPECT_TRUE(gate->isVisible());
    click(item("apiKeyField"), Qt::LeftButton, {}, 0.5);
    type("no digits");
    QTest::keyClick(window, Qt::Key_Return);
    settleWindow();
    EXPECT_TRUE(gate->isVisible());
    type(" 12-34");
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(test::spinUntil([&] { return !gate->isVisible(); }));
    EXPECT_EQ(account->token(), "1234");
}

std::vector<std::string> g_qmlWarnings;

// Collects the binding loops Qt reports while it lives.
struct BindingLoops {
    QtMessageHandler previous;
    BindingLoops() {
        g_qmlWarnings.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg && text.contains("Binding loop"))
                g_qmlWarnings.push_back(text.toStdString());
        });
    }
    ~BindingLoops() { qInstallMessageHandler(previous); }
};

TEST_F(WindowTest, StartUpStepsComeInTheirOrderAndTheViewsLoadCleanly) {
    g_qmlWarnings.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg && text.contains("qrc:/shell"))
            g_qmlWarnings.push_back(text.toStdString());
    });
    loaded("Ada", {{CameraType::handcam}}, true, test::booking(1, "Ada Lovelace"));
    open();
    shell->projectRows()->toggleExpanded(0);
    shell->projectListVM()->setControlMode(MissionControlMode::all);
    shell->projectRows()->review(0);
    shell->alert()->set(AlertMessage{"Doh!", "That booking is already assigned"});
    settleWindow();
    // The import sheets: a splitter over a video and a photo, then the picker of earlier imports.
    auto video = ImportFile::make("2026_1217_0700#A", "GX010001.MP4");
    auto photo = ImportFile::make("2026_1217_0700#A", "IMG_0001.JPG");
    test::writeFile(video->path(), "x");
    QImage still(16, 12, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    ASSERT_TRUE(still.save(QString::fromStdString(photo->path().string()), "JPG"));
    auto folder = ImportFolder::makeExisting("2026_1217_0700#A");
    folder->setFiles({video, photo});
    shell->importListVM()->add(folder);
    shell->importListVM()->setShowImportSplitter(folder);
    settleWindow();
    shell->importSheets()->closeSplitter();
    shell->importListVM()->setShowImportPicker(true);
    settleWindow();
    ASSERT_TRUE(shell->importSheets()->picker());
    shell->importSheets()->picker()->cancel();
    settleWindow();
    // The diagnostic windows in their no-data forms.
    const auto notes = dir.path() / "notes.MP4";
    test::writeFile(notes, "not a movie");
    auto* levels = shell->showAccelerometerLevels(QString::fromStdString(notes.string()));
    auto* analysis = shell->showClipAnalysis(QString::fromStdString(notes.string()));
    EXPECT_TRUE(test::spinUntil([&] { return !levels->isLoading() && !analysis->isLoading(); }));
    settleWindow();
    EXPECT_EQ(analysis->errorMessage(), "Couldn't find a clip for notes.MP4. Open the clip editor for it and try again.");
    for (auto* w : QGuiApplication::topLevelWindows())
        if (w->objectName() == "accelerometerLevelsWindow" || w->objectName() == "clipAnalysisWindow")
            w->close();
    settleWindow();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_qmlWarnings.empty()) << g_qmlWarnings.front();
    const auto& steps = shell->startUpSteps();
    int last = 0;
    std::vector<int> numbers;
    for (const auto& s : steps) {
        const int n = std::stoi(s.substr(std::string("Start-up ").size()));
        EXPECT_GE(n, last) << s;
        last = n;
        if (numbers.empty() || numbers.back() != n)
            numbers.push_back(n);
    }
    std::vector<int> all(28);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(numbers, all);
    EXPECT_EQ(steps.front(), "Start-up 1: MainWindowVM");
    EXPECT_EQ(steps[11], "Start-up 12: ProjectListVM");
    EXPECT_EQ(steps.back(), "Start-up 28: started");
}

TEST_F(WindowTest, TheImportConverterHandsItsProjectsToTheProjectList) {
    open();
    ASSERT_TRUE(shell->importListVM());
    ASSERT_TRUE(shell->importConverter());
    EXPECT_EQ(shell->importConverter()->importListVM(), shell->importListVM());
    // Previews watch no volume and claim no dropzone task; the dropzone model exists all the same.
    EXPECT_EQ(shell->drivesVM(), nullptr);
    EXPECT_EQ(shell->dropzoneTaskManager(), nullptr);
    ASSERT_TRUE(shell->dropzoneVM());
    EXPECT_FALSE(shell->dropzoneVM()->downloadingDropzone());
    const int before = shell->projectListVM()->projectCount();
    std::vector<ImportFileRef> files;
    for (int i = 0; i < 3; ++i) {
        auto file = ImportFile::make("2026_1217_0900#ONE", "GX0100" + std::to_string(i) + ".MP4");
        test::writeFile(file->path(), "footage " + std::to_string(i));
        files.push_back(file);
    }
    bool done = false;
    [](std::shared_ptr<ImportConverter> converter, std::vector<ImportFileRef> files, bool& done) -> QCoro::Task<void> {
        auto making = converter->makeProjectFrom(std::move(files), std::nullopt, ImportConverter::Origin::split);
        co_await std::move(making);
        done = true;
    }(shell->importConverter()->shared_from_this(), files, done);
    EXPECT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(shell->projectListVM()->projectCount(), before + 1);
}

TEST_F(WindowTest, TheReadyImportRowsButtonHandsTheFolderToTheSplitter) {
    open();
    EXPECT_FALSE(item("importListPanel")->isVisible());
    auto folder = readyFolder("2026_1217_0730#READY", 2, false);
    shell->importListVM()->add(folder);
    settleWindow();
    ASSERT_TRUE(item("importListPanel")->isVisible());
    click(item("splitButton"), Qt::LeftButton, {}, 0.5);
    settleWindow();
    EXPECT_EQ(shell->importListVM()->showImportSplitter(), folder);
}

// A right click on an import row (in the import panel, and in the info column's list) opens its menu; "Show in
// File Manager" asks for the import folder.
TEST_F(WindowTest, AnImportRowsMenuShowsItsFolderInTheFileManager) {
    open();
    auto folder = readyFolder("2026_1217_0732#MENU", 2, false);
    shell->importListVM()->add(folder);
    settleWindow();
    for (const char* name : {"importRow", "infoImportRow"}) {
        SCOPED_TRACE(name);
        shownInFileManager.clear();
        auto* row = item(name);
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->isVisible());
        click(row, Qt::RightButton, {}, 0.05);
        QObject* menu = nullptr;
        for (auto* o : row->findChildren<QObject*>("importRowMenu"))
            menu = o;
        ASSERT_TRUE(menu);
        ASSERT_TRUE(finishesOpening(menu));
        QQuickItem* show = nullptr;
        for (auto* o : menu->findChildren<QQuickItem*>("showImportInFileManager"))
            show = o;
        if (!show)
            show = item("showImportInFileManager");
        ASSERT_TRUE(show);
        EXPECT_TRUE(show->isVisible());
        EXPECT_EQ(show->property("text").toString(), "Show in File Manager");
        EXPECT_TRUE(shownInFileManager.empty());
        click(show, Qt::LeftButton, {}, 0.5);
        EXPECT_EQ(shownInFileManager, std::vector<std::filesystem::path>{folder->path()});
        EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
        EXPECT_EQ(shell->importListVM()->showImportSplitter(), nullptr) << "the right click opens no splitter";
    }
}

TEST_F(WindowTest, TheSplitterSheetSplitsAReadyImportIntoTwoJumps) {
    open();
    const int before = shell->projectListVM()->projectCount();
    auto folder = readyFolder("2026_1217_0731#TWO", 4, true);
    shell->importListVM()->add(folder);
    settleWindow();

    // The row's button opens the sheet: four rows, one jump, no split point yet.
    click(item("splitButton"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return item("splitRow_2") && item("splitRow_2")->isVisible(); }));
    auto* rows = shell->importSheets()->splitter();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->count(), 4);
    EXPECT_EQ(rows->jumpCount(), 1);
    EXPECT_FALSE(item("splitRow_0")->isVisible()) << "the first row never offers a split";
    EXPECT_FALSE(item("splitMarker_2")->isVisible());

    // The split button between rows 1 and 2 makes the marker and a second jump; its close button takes it back.
    click(item("splitRow_2"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return item("splitMarker_2") && item("splitMarker_2")->isVisible(); }));
    EXPECT_EQ(rows->jumpCount(), 2);
    click(item("removeSplit_2"), Qt::LeftButton, {}, 0.5);
    EXPECT_TRUE(test::spinUntil([&] { return rows->jumpCount() == 1; }));
    click(item("splitRow_2"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return rows->jumpCount() == 2; }));

    // Make Jumps: two projects, the folder leaves the list with its marker, the sheet closes.
    EXPECT_EQ(item("makeJumps")->property("text").toString(), "Make Jumps");
    click(item("makeJumps"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return shell->importSheets()->splitter() == nullptr; }));
    EXPECT_EQ(shell->projectListVM()->projectCount(), before + 2);
    EXPECT_TRUE(shell->importListVM()->imports().empty());
    EXPECT_TRUE(folder->hasMarker(true));
    EXPECT_EQ(shell->importListVM()->showImportSplitter(), nullptr);
    settleWindow();
    EXPECT_FALSE(item("splitRow_0") && item("splitRow_0")->isVisible());

    // One of the new jumps in the editor, then Debug > Check clips for corruption: the window checks its clips.
    ASSERT_GT(shell->projectRows()->count(), 0);
    shell->projectRows()->edit(0);
    settleWindow();
    const auto edited = shell->mainWindowVM()->display().project;
    ASSERT_TRUE(edited);
    ASSERT_TRUE(openMenu("Debug"));
    ASSERT_TRUE(test::spinUntil([&] { return item("checkCorruption") && item("checkCorruption")->isVisible(); }));
    click(item("checkCorruption"), Qt::LeftButton, {}, 0.5);
    QQuickWindow* corruption = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "clipCorruptionWindow" && w->isVisible())
                corruption = qobject_cast<QQuickWindow*>(w);
        return corruption && corruption->property("vm").value<MediaIntegrityVM*>() &&
               corruption->property("vm").value<MediaIntegrityVM*>()->state() == MediaIntegrityVM::State::finished;
    }));
    auto* check = corruption->property("vm").value<MediaIntegrityVM*>();
    EXPECT_EQ(check->projectName(), QString::fromStdString(edited->name()));
    EXPECT_EQ(check->finishedText(), "All 2 clips decoded cleanly.");
    EXPECT_TRUE(edited->integrityCheckStarted());
    EXPECT_TRUE(find(corruption->contentItem(), "cleanForm")->isVisible());
    corruption->close();
    settleWindow();
}

TEST_F(WindowTest, TheSplittersDiscardAsksFirstAndOnlyDiscardLetsTheFolderGo) {
    open();
    auto folder = readyFolder("2026_1217_0732#GONE", 2, false);
    std::filesystem::create_directories(folder->path());
    shell->importListVM()->add(folder);
    shell->importListVM()->setShowImportSplitter(folder);
    ASSERT_TRUE(test::spinUntil([&] { return shell->importSheets()->splitter() != nullptr; }));
    shell->importSheets()->splitter()->selectAll();
    settleWindow();
    const auto confirmShown = [&] {
        auto* it = item("confirmAction");
        return it && it->isVisible();
    };
    // Cancel leaves everything as it was.
    click(item("toolbarDiscard"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil(confirmShown));
    click(item("confirmCancel"), Qt::LeftButton, {}, 0.5);
    EXPECT_TRUE(test::spinUntil([&] { return !confirmShown(); }));
    EXPECT_NE(shell->importSheets()->splitter(), nullptr);
    EXPECT_EQ(shell->importListVM()->imports().size(), 1u);
    EXPECT_FALSE(folder->hasMarker(true));
    // Discard: the folder leaves the list with its marker and the sheet closes.
    click(item("toolbarDiscard"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil(confirmShown));
    click(item("confirmAction"), Qt::LeftButton, {}, 0.5);
    EXPECT_TRUE(test::spinUntil([&] { return shell->importSheets()->splitter() == nullptr; }));
    EXPECT_TRUE(shell->importListVM()->imports().empty());
    EXPECT_TRUE(folder->hasMarker(true));
}

// Escape on the splitter sheet lets the folder go unchanged, as its close button does; over the sheet's preview
// pane it closes the pane only.
TEST_F(WindowTest, EscapeClosesTheSplitterSheetAndLeavesTheFolderAsItWas) {
    open();
    const int before = shell->projectListVM()->projectCount();
    auto folder = readyFolder("2026_1217_0733#ESC", 2, true);
    shell->importListVM()->add(folder);
    settleWindow();
    click(item("splitButton"), Qt::LeftButton, {}, 0.5);
    QPointer<QObject> sheet(window->findChild<QObject*>("importSplitter"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(finishesOpening(sheet));
    ASSERT_TRUE(test::spinUntil([&] { return item("splitRow_1") && item("splitRow_1")->isVisible(); }));
    click(item("splitRow_1"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return shell->importSheets()->splitter()->jumpCount() == 2; }));

    auto* pane = sheet->findChild<QObject*>("previewPane");
    ASSERT_TRUE(pane);
    click(item("previewName"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(finishesOpening(pane));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::spinUntil([&] { return !pane->property("visible").toBool(); }));
    settleWindow();
    EXPECT_TRUE(sheet->property("opened").toBool()) << "the sheet stays under the pane";
    EXPECT_EQ(shell->importListVM()->showImportSplitter(), folder);

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::spinUntil([&] { return shell->importSheets()->splitter() == nullptr; }));
    EXPECT_EQ(shell->importListVM()->showImportSplitter(), nullptr);
    EXPECT_TRUE(test::spinUntil([&] { return !sheet->property("visible").toBool(); }));
    ASSERT_EQ(shell->importListVM()->imports().size(), 1u) << "the folder stays in the list";
    EXPECT_EQ(shell->importListVM()->imports().front(), folder);
    EXPECT_FALSE(folder->hasMarker(true));
    EXPECT_EQ(shell->projectListVM()->projectCount(), before) << "no jump made";
    // Opened again, it opens as it would have without Escape.
    settleWindow();
    click(item("splitButton"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return shell->importSheets()->splitter() != nullptr; }));
    EXPECT_TRUE(finishesOpening(sheet));
}

TEST_F(WindowTest, TheSoundLevelsWindowOpensOncePerFileAndShowsItsChart) {
    open();
    const auto movie = dir.path() / "render.mp4";
    test::MediaFixtureSpec spec;
    spec.withVideo = false;
    spec.audio = test::FixtureAudio{};
    test::writeMediaFixture(movie, spec);
    const auto windows = [] {
        std::vector<QQuickWindow*> found;
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "soundLevelsWindow" && w->isVisible())
                found.push_back(qobject_cast<QQuickWindow*>(w));
        return found;
    };
    auto* vm = shell->showSoundLevels(QString::fromStdString(movie.string()));
    ASSERT_TRUE(vm);
    EXPECT_TRUE(test::spinUntil([&] { return !vm->isLoading() && windows().size() == 1; }));
    EXPECT_EQ(shell->showSoundLevels(QString::fromStdString(movie.string())), vm);
    settleWindow();
    ASSERT_EQ(windows().size(), 1u);
    auto* levels = windows().front();
    EXPECT_EQ(levels->title(), "Sound Levels");
    auto* chart = find(levels->contentItem(), "soundLevelsChart");
    ASSERT_TRUE(chart);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_FALSE(vm->samples().empty());
    levels->close();
}

TEST_F(WindowTest, SettingsWindowTabsSwitchesAndSignOutAsTheUserUsesThem) {
    auto suite = UserDefaults::makeTemporary();
    Dependencies::Override<UserDefaultsKey> suiteOverride(suite);
    auto account = std::make_shared<AccountVM>(std::make_shared<FileApiKeyStore>(dir.path() / "apiKey"),
                                               UserDefaults::makeTemporary());
    account->login("4711");
    Dependencies::Override<TokenProviderKey> tokens(account);
    open();
    click(item("nav_settings"), Qt::LeftButton, {}, 0.5);
    QQuickWindow* settings = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "settingsWindow" && w->isVisible())
                settings = qobject_cast<QQuickWindow*>(w);
        return settings != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_EQ(settings->minimumWidth(), 400);
    EXPECT_EQ(settings->maximumWidth(), 1600);
    EXPECT_EQ(settings->minimumHeight(), 500);
    const auto press = [&](QQuickItem* it, double fx = 0.5) {
        ASSERT_TRUE(it);
        QTest::mouseClick(settings, Qt::LeftButton, {}, it->mapToScene(QPointF(it->width() * fx, it->height() / 2)).toPoint());
        settleWindow();
    };

    // The tabs stand in their order, left to right.
    double lastX = -1;
    for (const char* label : {"Dropzone", "Edit", "Video Processing", "Image Processing", "Drives", "Video Server",
                              "Edge Cases"}) {
        auto* tab = findIn(settings, QStringLiteral("tab_") + label);
        ASSERT_TRUE(tab) << label;
        const double x = tab->mapToScene(QPointF(0, 0)).x();
        EXPECT_GT(x, lastX) << label;
        lastX = x;
    }

    // The Drives tab's first heading stands clear of the tab bar.
    press(findIn(settings, "tab_Drives"));
    using itemSearch::sceneRect;
    auto* heading = findIn(settings, "sectionHeader_SD Card Import Settings");
    ASSERT_TRUE(heading);
    EXPECT_GE(sceneRect(heading).top(), sceneRect(findIn(settings, "settingsTabs")).bottom() + 6);

    // In the smallest window every tab is inside the window, and a click on the last one shows its page.
    settings->resize(settings->minimumWidth(), settings->minimumHeight());
    settleWindow();
    for (const char* label : {"Dropzone", "Edge Cases"}) {
        const QRectF tab = sceneRect(findIn(settings, QStringLiteral("tab_") + label));
        EXPECT_GE(tab.left(), 0) << label;
        EXPECT_LE(tab.right(), settings->width()) << label;
    }
    press(findIn(settings, "tab_Edge Cases"));
    EXPECT_TRUE(findIn(settings, "toggle_Pause uploads"));
    settings->resize(900, 800);
    settleWindow();

    // Edge Cases: flipping "Pause uploads" stores it at once; a change made elsewhere shows at once.
    press(findIn(settings, "tab_Edge Cases"));
    auto* pause = findIn(settings, "toggle_Pause uploads");
    press(pause);
    EXPECT_TRUE(Defaults::pauseUploads.read());
    EXPECT_TRUE(pause->property("checked").toBool());
    Defaults::pauseUploads.write(false);
    settleWindow();
    EXPECT_FALSE(pause->property("checked").toBool());

    // Dropzone: "Sign Out" asks first; Cancel keeps the account, confirming shows the sign-in gate.
    press(findIn(settings, "tab_Dropzone"));
    press(findIn(settings, "signOutButton"));
    press(findIn(settings, "confirmCancel"));
    EXPECT_EQ(account->token(), "4711");
    press(findIn(settings, "signOutButton"));
    press(findIn(settings, "confirmAction"));
    EXPECT_TRUE(test::spinUntil([&] { return !account->token(); }));
    EXPECT_TRUE(test::spinUntil([&] { return !shell->loginGate()->signedIn(); }));
    settings->close();
    settleWindow();

    // Debug > Show Interest Point Info: a check mark bound to its setting.
    auto* interestPoints = window->findChild<QObject*>("showInterestPointInfo");
    ASSERT_TRUE(interestPoints);
    EXPECT_FALSE(interestPoints->property("checked").toBool());
    // What a click on the item does: flip the check mark, then trigger.
    ASSERT_TRUE(QMetaObject::invokeMethod(interestPoints, "toggle"));
    ASSERT_TRUE(QMetaObject::invokeMethod(interestPoints, "triggered"));
    settleWindow();
    EXPECT_TRUE(Defaults::showInterestPointDebugInfo.read());
    Defaults::showInterestPointDebugInfo.write(false);
    settleWindow();
    EXPECT_FALSE(interestPoints->property("checked").toBool());
}

TEST_F(WindowTest, ImportButtonAsksWhereFromAndThePickerHandsFilesOverAndCloses) {
    std::filesystem::create_directories(imports() / "2026_1217_0905#A");
    for (const char* name : {"GX010011.MP4", "GX010012.MP4"})
        QFile(QString::fromStdString((imports() / "2026_1217_0905#A" / name).string())).open(QIODevice::WriteOnly);
    open();
    click(item("mc_import"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return shell->importListVM()->showImportChoice(); }));
    settleWindow();
    click(item("importFromPrevious"), Qt::LeftButton, {}, 0.5);
    EXPECT_FALSE(shell->importListVM()->showImportChoice());
    // One sheet opens, over the main window: the import sheets' picker.
    ASSERT_TRUE(test::spinUntil([&] { return shell->importSheets()->picker() != nullptr; }));
    settleWindow();
    QPointer<ImportPickerSheet> sheet(shell->importSheets()->picker());
    // Popups are objects of the window, not items.
    QPointer<QObject> view(window->findChild<QObject*>("importPicker"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->property("visible").toBool());
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), 1) << "no second picker window";
    ASSERT_TRUE(item("pickerFile_1"));
    click(item("pickerFile_1"), Qt::LeftButton, {}, 0.6);
    EXPECT_TRUE(sheet->canSelect());
    EXPECT_EQ(sheet->lastSelectedFileName(), "GX010012.MP4");
    // Preview shows the chosen file in the preview pane; Escape closes it again.
    click(item("pickerPreview"), Qt::LeftButton, {}, 0.5);
    auto* pane = view->findChild<QObject*>("previewPane"); // the splitter sheet has its own
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->property("visible").toBool());
    EXPECT_EQ(pane->property("fileName").toString(), "GX010012.MP4");
    QTest::keyClick(window, Qt::Key_Escape);
    settleWindow();
    EXPECT_TRUE(test::spinUntil([&] { return !pane->property("visible").toBool(); }));
    test::LogCapture log;
    const auto handedOver = [&] {
        const auto texts = log.texts();
        return std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("project from previousImports.") != std::string::npos;
        });
    };
    click(item("pickerSelect"), Qt::LeftButton, {}, 0.5);
    // The chosen file goes to the converter once; the sheet closes and goes.
    EXPECT_TRUE(test::spinUntil([&] { return handedOver() == 1; }));
    const auto texts = log.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("previousImports.") != std::string::npos && t.find("1 file(s)") != std::string::npos &&
               t.find("files: [GX010012.MP4]") != std::string::npos;
    }));
    EXPECT_TRUE(test::spinUntil([&] { return !shell->importListVM()->showImportPicker() && !sheet; }));
    EXPECT_EQ(shell->importSheets()->picker(), nullptr);
    settleWindow();
    EXPECT_FALSE(view->property("visible").toBool());

    // Opened again, the close button hands nothing over and closes it.
    shell->importListVM()->setShowImportChoice(true);
    settleWindow();
    click(item("importFromPrevious"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return shell->importSheets()->picker() != nullptr; }));
    settleWindow();
    QPointer<ImportPickerSheet> again(shell->importSheets()->picker());
    click(item("pickerFile_0"), Qt::LeftButton, {}, 0.6);
    EXPECT_TRUE(again->canSelect());
    click(item("closePicker"), Qt::LeftButton, {}, 0.5);
    EXPECT_TRUE(test::spinUntil([&] { return !shell->importListVM()->showImportPicker() && !again; }));
    settleWindow();
    EXPECT_EQ(handedOver(), 1) << "closing hands nothing over";
}

TEST_F(WindowTest, FavouriteAsksWhatWasLovedAndSaveStoresTheComment) {
    loaded("Ada", {{CameraType::handcam}}, false, test::booking(1, "Ada Lovelace"));
    open();
    ASSERT_EQ(shell->projectListVM()->projects().size(), 1u);
    const auto ada = shell->projectListVM()->projects().front(); // as read at start
    shell->projectRows()->review(0);
    settleWindow();
    click(item("favouriteToggle"), Qt::LeftButton, {}, 0.5);
    EXPECT_TRUE(ada->favourite());
    const auto shown = [&](const char* name) {
        auto* it = item(name);
        return it && it->isVisible();
    };
    ASSERT_TRUE(test::spinUntil([&] { return shown("favouriteComment"); }));
    click(item("favouriteComment"), Qt::LeftButton, {}, 0.5);
    type("abc");
    click(item("favouriteSave"), Qt::LeftButton, {}, 0.5);
    EXPECT_EQ(ada->favouriteComment(), "abc");
    EXPECT_FALSE(shell->favourites()->sheet());
    EXPECT_TRUE(test::spinUntil([&] { return !shown("favouriteComment"); }));

    click(item("favouriteToggle"), Qt::LeftButton, {}, 0.5); // un-marking opens nothing
    EXPECT_FALSE(ada->favourite());
    EXPECT_FALSE(shell->favourites()->sheet());
}

// Top-level windows of that object name that are shown.
std::vector<QQuickWindow*> shownWindows(const QString& objectName) {
    std::vector<QQuickWindow*> found;
    for (auto* w : QGuiApplication::topLevelWindows())
        if (w->objectName() == objectName && w->isVisible())
            found.push_back(qobject_cast<QQuickWindow*>(w));
    return found;
}

TEST_F(WindowTest, ThePreviewPanePlaysAMovieAndShowsItsFramesWhereItCannot) {
    const auto folder = imports() / "2026_1217_0907#PLAY";
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 3;
    spec.audio = test::FixtureAudio{};
    // One flat colour, so the picture can be told on screen.
    spec.drawFrame = [](std::vector<uint8_t>& rgba, int width, int height, int64_t) {
        rgba.resize(std::size_t(width) * height * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = 200;
            rgba[i + 1] = 60;
            rgba[i + 2] = 60;
            rgba[i + 3] = 255;
        }
    };
    std::filesystem::create_directories(folder);
    test::writeMediaFixture(folder / "GX010031.MP4", spec);
    // Named as a movie, but nothing a player can read.
    test::writeFile(folder / "GX010032.MP4", "not a movie");
    open();
    shell->importListVM()->setShowImportPicker(true);
    ASSERT_TRUE(test::spinUntil([&] { return shell->importSheets()->picker() != nullptr; }));
    settleWindow();
    QPointer<QObject> view(window->findChild<QObject*>("importPicker"));
    ASSERT_TRUE(view);
    auto* pane = view->findChild<QObject*>("previewPane");
    ASSERT_TRUE(pane);
    // No player exists until a movie is shown.
    EXPECT_FALSE(pane->findChild<QMediaPlayer*>("previewPlayer"));
    const auto shown = [&](const char* name) {
        auto* it = item(name);
        return it && it->isVisible();
    };

    // The movie plays from the start: its length is known and the position moves on.
    ASSERT_TRUE(item("pickerFile_0"));
    click(item("pickerFile_0"), Qt::LeftButton, {}, 0.6);
    click(item("pickerPreview"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(pane->property("visible").toBool());
    QPointer<QMediaPlayer> player(pane->findChild<QMediaPlayer*>("previewPlayer"));
    ASSERT_TRUE(player);
    ASSERT_TRUE(shown("previewVideo"));
    auto* sink = player->videoSink();
    ASSERT_TRUE(sink);
    int frames = 0;
    QObject::connect(sink, &QVideoSink::videoFrameChanged, window, [&](const QVideoFrame& frame) {
        if (frame.isValid())
            ++frames;
    });
    EXPECT_TRUE(test::spinUntil([&] {
        return player->playbackState() == QMediaPlayer::PlayingState && player->position() > 0;
    })) << "status " << int(player->mediaStatus()) << ", error " << player->errorString().toStdString();
    // The length may be told after playback has begun.
    EXPECT_TRUE(test::spinUntil([&] { return player->duration() > 0; }));
    EXPECT_NEAR(double(player->duration()), 3000, 100);
    EXPECT_TRUE(player->hasVideo());
    EXPECT_TRUE(player->hasAudio());
    // Decoded pictures reach the pane's video output.
    EXPECT_TRUE(test::spinUntil([&] { return frames >= 5; })) << frames;
    EXPECT_EQ(sink->videoSize(), QSize(320, 180));
    // And are drawn: the middle of the picture has the movie's colour (these windows are drawn in software).
    const auto onScreen = [&] {
        const QPoint middle = pointIn(item("previewVideo"), 0.5, 0.5);
        const QColor pixel = window->grabWindow().pixelColor(middle);
        return std::abs(pixel.red() - 200) < 30 && std::abs(pixel.green() - 60) < 30 && std::abs(pixel.blue() - 60) < 30;
    };
    EXPECT_TRUE(test::spinUntil(onScreen));
    EXPECT_FALSE(shown("playbackUnavailable"));
    const auto frameStrip = [&] {
        for (auto* candidate : pane->findChildren<QQuickItem*>())
            if (candidate->inherits("vlm::ThumbStrip"))
                return candidate;
        return static_cast<QQuickItem*>(nullptr);
    };
    ASSERT_TRUE(frameStrip());
    EXPECT_TRUE(frameStrip()->isVisible()) << "the frames stay under the movie";
    // Pause holds the position; the slider seeks.
    click(item("previewPlayPause"), Qt::LeftButton, {}, 0.5);
    EXPECT_TRUE(test::spinUntil([&] { return player->playbackState() == QMediaPlayer::PausedState; }));
    const auto held = player->position();
    settleWindow();
    EXPECT_EQ(player->position(), held);
    click(item("previewPosition"), Qt::LeftButton, {}, 0.8);
    EXPECT_TRUE(test::spinUntil([&] { return player->position() > 2000; })) << player->position();
    // Closing ends the movie: its player goes, and the file with it.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::spinUntil([&] { return !pane->property("visible").toBool(); }));
    EXPECT_TRUE(test::spinUntil([&] { return player.isNull(); }));

    // A file the player cannot read: the pane says so and shows the frames instead.
    click(item("pickerFile_1"), Qt::LeftButton, {}, 0.6);
    click(item("pickerPreview"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(pane->property("visible").toBool());
    EXPECT_EQ(pane->property("fileName").toString(), "GX010032.MP4");
    EXPECT_TRUE(test::spinUntil([&] { return shown("playbackUnavailable"); }));
    EXPECT_FALSE(shown("previewVideo"));
    EXPECT_FALSE(shown("previewPlayPause"));
    EXPECT_TRUE(frameStrip()->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(test::spinUntil([&] { return !pane->property("visible").toBool(); }));
}

TEST_F(WindowTest, DebugMenuOpensAccelerometerLevelsOnTheEditedClipAndItsPlayheadFollowsThePlayer) {
    open();
    // No clip editor on screen: the entry does nothing.
    ASSERT_TRUE(openMenu("Debug"));
    ASSERT_TRUE(test::spinUntil([&] { return item("showAccelerometerLevels") != nullptr; }));
    EXPECT_FALSE(item("showAccelerometerLevels")->isEnabled());
    EXPECT_FALSE(item("showClipAnalysis")->isEnabled());
    QTest::keyClick(window, Qt::Key_Escape);
    settleWindow();

    // A jump of two cameras in the edit column; the handcam's clip carries GoPro telemetry.
    const auto handcamFile = ImportFile::make("2026_1217_0908#LEVELS", "GX010077.MP4");
    std::filesystem::create_directories(handcamFile->path().parent_path());
    test::writeGoProMovie(handcamFile->path(), test::accelPayloads(30, [](double t) {
        return t < 8 ? 9.8 : t < 20 ? 3.0 : t < 24 ? 20.0 : 9.8;
    }));
    auto jump = make("Levels", {Camera(CameraType::videographer)});
    auto handcam = VideoMediaSource::make(
        CameraType::handcam, {Clip::make(handcamFile, MediaTime::seconds(30), CGSize{64, 36})});
    jump->videoSources()->setSources({jump->videoSources()->sources().front(), handcam});
    shell->mainWindowVM()->setDisplay(MainColumnNav::edit(jump));
    settleWindow();
    auto* editor = shell->mainWindowVM()->projectEditor();
    ASSERT_TRUE(editor);
    click(item("clipRow1_0"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(waitFor([&] { return editor->clipEditor() && editor->clipEditor()->clip() == handcam->clips().front(); }));
    // The clip editor's view names its model while on screen.
    ASSERT_TRUE(waitFor([&] { return ActiveClipEditor::shared().vm() == editor->clipEditor(); }));

    ASSERT_TRUE(openMenu("Debug"));
    ASSERT_TRUE(test::spinUntil([&] { return item("showAccelerometerLevels") && item("showAccelerometerLevels")->isEnabled(); }));
    click(item("showAccelerometerLevels"), Qt::LeftButton, {}, 0.5);

    // The window shows that clip's levels once loaded.
    ASSERT_TRUE(test::spinUntil([&] { return shownWindows("accelerometerLevelsWindow").size() == 1; }));
    auto* levels = shownWindows("accelerometerLevelsWindow").front();
    auto* vm = levels->property("vm").value<AccelerometerLevelsVM*>();
    ASSERT_TRUE(vm);
    EXPECT_EQ(vm, shell->showAccelerometerLevels(QString::fromStdString(handcamFile->path().string())))
        << "the window is the handcam clip's";
    ASSERT_TRUE(test::spinUntil([&] { return !vm->isLoading(); }));
    EXPECT_TRUE(vm->hasData());
    EXPECT_NE(vm->cameraDescription().toStdString().find("HERO"), std::string::npos) << vm->cameraDescription().toStdString();

    // The editor's player reports 12 s, as the view's player does once it has loaded and sought there (on a loaded
    // machine the movie player can take minutes to load): the window's playhead moves there.
    EXPECT_TRUE(vm->followsPlayer());
    ASSERT_TRUE(editor->clipEditor()->player());
    editor->clipEditor()->player()->reportPosition(12);
    EXPECT_TRUE(waitFor([&] { return std::abs(vm->playheadSeconds() - 12) < 1.01; })) << vm->playheadSeconds();
    EXPECT_EQ(shownWindows("accelerometerLevelsWindow").size(), 1u);
    levels->close();

    // Clip Analysis finds the clip through the editor (the jump is in no project list).
    ASSERT_TRUE(openMenu("Debug"));
    ASSERT_TRUE(test::spinUntil([&] { return item("showClipAnalysis") && item("showClipAnalysis")->isEnabled(); }));
    click(item("showClipAnalysis"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return shownWindows("clipAnalysisWindow").size() == 1; }));
    auto* analysisWindow = shownWindows("clipAnalysisWindow").front();
    auto* analysis = analysisWindow->property("vm").value<ClipAnalysisDebugVM*>();
    ASSERT_TRUE(analysis);
    // The analysis is asked for again on the clock before the window gives up.
    ASSERT_TRUE(waitFor([&] {
        clock->advance(std::chrono::seconds(1));
        return !analysis->isLoading();
    }));
    EXPECT_EQ(analysis->clipName(), "GX010077.MP4");
    EXPECT_EQ(analysis->errorMessage().value_or(""), "No analysis stored for this clip. Re-run analysis, then reopen this window.");
    analysisWindow->close();

    // Leaving Edit takes the clip editor off screen: the entries do nothing again.
    shell->mainWindowVM()->showInfo();
    ASSERT_TRUE(waitFor([&] { return ActiveClipEditor::shared().vm() == nullptr; }));
}

// The Edit column on a jump of two clips: select a clip, drag the left trim handle, change the clip's type, add
// a censor range; the project file holds them, and Re-Generate restarts processing from the photos.
TEST_F(WindowTest, EditColumnTrimsTypesAndCensorsAClipIntoTheProjectFile) {
    auto jump = loaded("Edit", {Camera(CameraType::handcam, std::nullopt, 2)});
    for (const auto& clip : jump->videoSources()->sources()[0]->clips())
        clip->setType(ClipType::canopy);
    open();
    shell->mainWindowVM()->setDisplay(MainColumnNav::edit(jump));
    settleWindow();
    auto* editor = shell->mainWindowVM()->projectEditor();
    ASSERT_TRUE(editor);
    const auto target = jump->videoSources()->sources()[0]->clips()[1];

    click(item("clipRow0_1"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(waitFor([&] { return editor->clipEditor() && editor->clipEditor()->clip() == target; }));
    ASSERT_TRUE(waitFor([&] { return item("leftTrimHandle") && editor->clipEditor()->trimmer()->width().has_value(); }));

    // Drag the left handle 40 points to the right, in steps.
    const double leftBefore = target->leftTrimSeconds();
    auto* handle = item("leftTrimHandle");
    const QPoint start = pointIn(handle, 0.5);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    for (int dx = 10; dx <= 40; dx += 10)
        QTest::mouseMove(window, start + QPoint(dx, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(40, 0));
    settleWindow();
    EXPECT_GT(target->leftTrimSeconds(), leftBefore);

    // The clip type: the picker's next segment.
    const int typeBefore = editor->clipEditor()->clipTypeIndex();
    click(item(("clipTypeSegment" + std::to_string(typeBefore + 1)).c_str()), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(waitFor([&] { return editor->clipEditor()->clipTypeIndex() == typeBefore + 1; }));
    const auto newType = target->type();
    EXPECT_NE(newType, ClipType::canopy);

    // The clip's own camera is below the recommendation: its line explains why on a click.
    test::MediaFixtureSpec footage;
    footage.width = 1920;
    footage.height = 1080;
    footage.durationSeconds = 0.1;
    footage.preset = "ultrafast";
    test::writeMediaFixture(target->path(), footage);
    // The alert follows the clip's camera and lays itself out once: Qt's warnings name no binding loop.
    auto loops = std::make_optional<BindingLoops>();
    editor->setDisplayedClip(jump->videoSources()->sources()[0]->clips()[0]);
    editor->setDisplayedClip(target);
    // The file is read behind the clip's positioning, which waits on the clock.
    ASSERT_TRUE(waitFor([&] {
        clock->advance(std::chrono::milliseconds(500));
        return item("cameraInfoDisplay") &&
               item("cameraInfoDisplay")->property("text").toString() == "1920x1080, 30fps";
    }));
    settleWindow();
    auto* alert = window->findChild<QObject*>("cameraSettingsAlert");
    ASSERT_TRUE(alert);
    click(item("cameraInfoButton"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(waitFor([&] { return alert->property("opened").toBool(); }));
    QMetaObject::invokeMethod(alert, "accept");
    ASSERT_TRUE(waitFor([&] { return !alert->property("visible").toBool(); }));
    loops.reset();
    EXPECT_TRUE(g_qmlWarnings.empty()) << g_qmlWarnings.size() << " binding loops, first: " << g_qmlWarnings.front();

    click(item("censorButton"), Qt::LeftButton, {}, 0.5);
    ASSERT_EQ(target->censorRanges().size(), 1u);
    EXPECT_TRUE(item("censorRange0"));

    clock->advance(std::chrono::milliseconds(600));
    settleWindow();
    const auto record = nlohmann::json::parse(test::readText(jump->projectPath() / Project::fileName));
    const auto& saved = record["videoSources"]["sources"][0]["clips"][1];
    EXPECT_DOUBLE_EQ(saved["leftTrimSeconds"].get<double>(), target->leftTrimSeconds());
    EXPECT_EQ(saved["type"], std::string(enumText(newType)));
    ASSERT_EQ(saved["censorRanges"].size(), 1u);

    click(item("editGenerate"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(waitFor([&] { return !services->processorLog->restarts.empty(); }));
    EXPECT_EQ(services->processorLog->restarts.back(),
              std::pair(ProcessStepType::photos, std::string("manual: generate")));
    click(item("reviewEditButton"), Qt::LeftButton, {}, 0.5);
    EXPECT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
}

TEST(DesktopBackground, HandsThePictureToTheDesktopAndLogsEachScreen) {
    test::LogCapture log;
    QString askedFor;
    desktopBackground::set(QStringLiteral(":/shell/desktop.png"), [&](const QString& uri) -> std::optional<QString> {
        askedFor = uri;
        return std::nullopt;
    });
    ASSERT_TRUE(askedFor.startsWith("file://"));
    QImage written(QUrl(askedFor).toLocalFile());
    EXPECT_FALSE(written.isNull());
    const auto screens = QGuiApplication::screens();
    ASSERT_FALSE(screens.empty());
    for (const auto* screen : screens)
        EXPECT_EQ(log.count("DesktopBackground: set on screen " + screen->name().toStdString()), 1u);

    log.clear();
    desktopBackground::set(QStringLiteral(":/shell/desktop.png"),
                           [](const QString&) -> std::optional<QString> { return QStringLiteral("no wallpaper portal"); });
    for (const auto* screen : screens)
        EXPECT_EQ(log.count("DesktopBackground: failed for screen " + screen->name().toStdString() +
                            ": no wallpaper portal"),
                  1u);

    log.clear();
    bool asked = false;
    desktopBackground::set(QStringLiteral(":/shell/no-such.png"), [&](const QString&) -> std::optional<QString> {
        asked = true;
        return std::nullopt;
    });
    EXPECT_FALSE(asked);
    EXPECT_EQ(log.count("DesktopBackground: desktop.png not found in bundle"), 1u);
}

TEST_F(WindowTest, TheStatusButtonOpensTheStatusWindowWhoseRunNowShowsTheBackupOutcome) {
    open();
    ASSERT_TRUE(shell->statusVM());
    const auto statusWindow = []() -> QQuickWindow* {
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "statusWindow" && w->isVisible())
                return qobject_cast<QQuickWindow*>(w);
        return nullptr;
    };
    EXPECT_FALSE(statusWindow());
    click(item("nav_status"), Qt::LeftButton, {}, 0.5);
    ASSERT_TRUE(test::spinUntil([&] { return statusWindow() != nullptr; }));
    auto* status = statusWindow();
    EXPECT_EQ(status->title(), "Status");
    settleWindow();

    // One box per item with something to say, in the fixed order; a recent system and a working announcement
    // draw no empty box.
    std::vector<double> tops;
    for (const char* view : {"DiskSpaceView", "BackupStatusView", "EvictionView"}) {
        auto* box = find(status->contentItem(), QString("statusBox_") + view);
        ASSERT_TRUE(box) << view;
        EXPECT_TRUE(box->isVisible()) << view;
        tops.push_back(box->mapToScene({0, 0}).y());
    }
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
    for (const char* view : {"UpgradeView", "BonjourPublishingView"}) {
        auto* box = find(status->contentItem(), QString("statusBox_") + view);
        ASSERT_TRUE(box) << view;
        EXPECT_FALSE(box->isVisible()) << view;
    }
    auto* text = find(status->contentItem(), "backupStatusText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), "Backups will start shortly");

    // "Run now" with no backup drive attached: the item turns to an error, and so does the toolbar's status.
    auto* runNow = find(status->contentItem(), "backupRunNow");
    ASSERT_TRUE(runNow);
    ASSERT_TRUE(runNow->isVisible());
    QTest::mouseClick(status, Qt::LeftButton, {}, runNow->mapToScene({runNow->width() / 2, runNow->height() / 2}).toPoint());
    EXPECT_TRUE(test::spinUntil([&] { return shell->overallStatus() == 2; }));
    settleWindow();
    EXPECT_EQ(text->property("text").toString(), "No Backup drives connected\nClick on settings to configure");
    EXPECT_FALSE(runNow->isVisible());
    status->close();
}

TEST_F(WindowTest, TheRunningApplicationsServerAnswersCurlAndFollowsTheSettingsSwitch) {
    if (!test::haveCurl())
        GTEST_SKIP() << "curl is not installed";
    loaded("Ada", {{CameraType::handcam}}, false, test::booking(1, "Ada Lovelace"));
    Defaults::vidServerEnabled.write(true);
    // A port the system found free just now; the server moves up from it if another program took it since.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
    const auto base = std::uint16_t(probe.serverPort());
    probe.close();
    open(base);
    ASSERT_TRUE(shell->mediaServer());
    EXPECT_NE(std::find(shell->startUpSteps().begin(), shell->startUpSteps().end(),
                        fmt::format("Start-up 19: LocalMediaServer on port {}", base)),
              shell->startUpSteps().end());
    ASSERT_TRUE(shell->mediaServer()->port());
    const auto port = *shell->mediaServer()->port();
    EXPECT_GE(port, base);
    EXPECT_LT(port, base + LocalMediaServer::portAttempts);
    const auto computer = Defaults::computerId.read().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const auto jumps = test::curl(port, "/2/jumps");
    EXPECT_EQ(jumps.status, "200");
    EXPECT_NE(jumps.body.find(computer), std::string::npos) << jumps.body;

    // The settings switch stops and starts it.
    Defaults::vidServerEnabled.write(false);
    postNotification(serverActivationChangedNotification);
    EXPECT_EQ(shell->mediaServer()->port(), std::nullopt);
    EXPECT_EQ(test::curl(port, "/2/jumps").status, "000");
    Defaults::vidServerEnabled.write(true);
    postNotification(serverActivationChangedNotification);
    ASSERT_TRUE(shell->mediaServer()->port());
    EXPECT_EQ(test::curl(*shell->mediaServer()->port(), "/2/jumps").status, "200");
}

TEST(SymbolIcons, EveryTableEntryHasAnIconFile) {
    for (const auto& [symbol, name] : symbolIcons::table()) {
        SCOPED_TRACE(std::string(symbol));
        EXPECT_FALSE(symbolIcons::file(symbol).empty()) << name;
    }
    EXPECT_TRUE(symbolIcons::themeName("no.such.symbol").empty());
}

} // namespace
} // namespace vlm
