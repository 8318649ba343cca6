// Every view of the application and every dialog it opens, loaded on this machine as scripts/setup.sh left
// it: a QML module missing from scripts/packages.txt fails here instead of crashing a user's window.
#include "Velmora/Features/App/tests/WindowSettle.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tests/ItemTree.h"
#include "Velmora/Features/Diagnostics/AccelerometerLevelsVM.h"
#include "Velmora/Features/Diagnostics/MediaIntegrityVM.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include "TYAppKit/AttributedText.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

namespace vlm {
namespace {

std::vector<std::string> g_warnings;

using test::itemNamed;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.push_back(text.toStdString());
}

class QmlViews : public test::ShellEnv, public ::testing::Test {
protected:
    void SetUp() override {
        g_warnings.clear();
        m_previous = qInstallMessageHandler(collectWarnings);
        shell = std::make_unique<VelmoraApp>(VelmoraApp::Options{.preview = true, .loadingRepaintMs = 0});
        engine = std::make_unique<QQmlApplicationEngine>();
        ASSERT_TRUE(shellWindows::open(*shell, *engine));
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
        ASSERT_TRUE(window);
        shell->startAfterWindow();
        test::processEvents();
    }
    void TearDown() override {
        engine.reset();
        shell.reset();
        qInstallMessageHandler(m_previous);
    }
    QObject* named(const QString& name) const {
        for (auto* o : window->findChildren<QObject*>())
            if (o->objectName() == name)
                return o;
        return nullptr;
    }

    std::unique_ptr<VelmoraApp> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(QmlViews, EveryFileOfTheApplicationLoadsWithTheInstalledModules) {
    int files = 0;
    QDirIterator it(QStringLiteral(":/shell"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc") + path));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        ++files;
    }
    EXPECT_GE(files, 40);
}

// The double-quoted texts of QML or C++ source, comments left out.
std::vector<QString> quotedTexts(const QString& source) {
    std::vector<QString> texts;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source.mid(i, 2) == QLatin1String("//")) {
            i = source.indexOf(QLatin1Char('\n'), i);
            if (i < 0)
                break;
        } else if (source.mid(i, 2) == QLatin1String("/*")) {
            i = source.indexOf(QLatin1String("*/"), i + 2);
            if (i < 0)
                break;
            ++i;
        } else if (source[i] == QLatin1Char('\'')) {
            // A character literal or a JavaScript string: a quote inside is not the start of a text.
            for (++i; i < source.size() && source[i] != QLatin1Char('\'') && source[i] != QLatin1Char('\n'); ++i)
                if (source[i] == QLatin1Char('\\'))
                    ++i;
        } else if (source[i] == QLatin1Char('"')) {
            QString text;
            for (++i; i < source.size() && source[i] != QLatin1Char('"'); ++i) {
                if (source[i] == QLatin1Char('\\'))
                    ++i;
                if (i < source.size())
                    text += source[i];
            }
            texts.push_back(text);
        }
    }
    return texts;
}

// Staff read this system's own words: no other platform's file manager, keys or product name in the texts of
// the views, nor in those the view models make for them.
TEST_F(QmlViews, TextsNameNoOtherPlatformsThings) {
    const QRegularExpression foreign(QStringLiteral(R"re(\bfinder\b|\bCmd\b|⌘|Windows key|\bVLM will\b)re"),
                                     QRegularExpression::CaseInsensitiveOption);
    const auto check = [&](const QString& path, int& files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        for (const auto& words : quotedTexts(QString::fromUtf8(file.readAll())))
            EXPECT_FALSE(foreign.match(words).hasMatch()) << path.toStdString() << ": " << words.toStdString();
    };
    int views = 0;
    QDirIterator it(QStringLiteral(":/shell"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next(), views);
    EXPECT_GE(views, 40);

    // The application's C++ beside its test data: the view models and the shared user-interface code.
    const auto root = std::filesystem::weakly_canonical(test::testdataDir() / ".." / "..");
    int sources = 0;
    for (const char* package : {"Velmora", "VLMUI", "TYAppKit"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / package)) {
            // Inside the checkout: the checkout's own path may hold a folder named tests.
            const auto inside = "/" + entry.path().lexically_relative(root).string();
            if (entry.is_regular_file() && entry.path().extension() == ".cpp" && inside.find("/tests/") == std::string::npos)
                check(QString::fromStdString(entry.path().string()), sources);
        }
    EXPECT_GE(sources, 100);
}

// Counts the paths asked of it over HTTP on loopback; answers each with 404.
class RequestCounter {
public:
    RequestCounter() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (auto* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const auto head = socket->readAll();
                    const auto line = head.left(head.indexOf('\r')).split(' ');
                    if (line.size() >= 2)
                        m_paths.insert(line[1].toStdString());
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool asked(const std::string& path) const { return m_paths.count(path) > 0; }

private:
    QTcpServer m_server;
    std::set<std::string> m_paths;
};

// The names of the files opened in a folder, from inotify.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_OPEN), 0);
    }
    ~OpenWatch() { ::close(m_fd); }
    bool opened(const std::string& name) {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len)
                    m_opened.insert(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        return m_opened.count(name) > 0;
    }
    // Opens seen so far of that file are not counted (the test's own writing of it).
    void forget(const std::string& name) {
        opened(name);
        m_opened.erase(name);
    }

private:
    int m_fd;
    std::set<std::string> m_opened;
};

// The text items at and under the item that show the text (raw, not escaped): each shows it as plain text.
// Returns how many showed it.
int expectShownAsPlainText(QQuickItem* item, const QString& shown) {
    int showing = 0;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
        const auto text = item->property("text").toString();
        if (text.contains(shown)) {
            ++showing;
            // Text.PlainText and TextEdit.PlainText are both 0.
            EXPECT_EQ(item->property("textFormat").toInt(), 0)
                << item->metaObject()->className() << " \"" << item->objectName().toStdString() << "\" reads "
                << text.toStdString() << " as markup";
        }
    }
    for (auto* child : item->childItems())
        showing += expectShownAsPlainText(child, shown);
    return showing;
}

// A name from outside written with markup that loads pictures: a file of that name in the pictures folder
// and a request to the listener. Each probe's names are its own.
class HostileNames {
public:
    explicit HostileNames(const std::filesystem::path& folder) : m_folder(folder), m_opens(folder) {
        m_pixel.fill(Qt::red);
    }
    QString pictures(const std::string& name) {
        const auto path = m_folder / name;
        EXPECT_TRUE(m_pixel.save(QString::fromStdString(path.string())));
        m_opens.forget(name);
        const auto file = QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
        return QStringLiteral("<img src=\"%1\"><img src=\"http://127.0.0.1:%2/%3\">")
            .arg(file)
            .arg(m_web.port())
            .arg(QString::fromStdString(name));
    }
    bool loaded(const std::string& name) { return m_web.asked("/" + name) || m_opens.opened(name); }
    bool loadedBoth(const std::string& name) { return m_web.asked("/" + name) && m_opens.opened(name); }

private:
    std::filesystem::path m_folder;
    QImage m_pixel{1, 1, QImage::Format_RGB32};
    RequestCounter m_web;
    OpenWatch m_opens;
};

// The window drawn with the view; then a rich text shown after it (which does load its pictures) tells when
// the view's own loads would have happened: by then none was made, and every text item showing the name
// shows it as plain text.
void expectLoadsNothing(QQuickWindow* window, HostileNames& names, const std::string& hostileFile, const QString& hostile,
                        const std::function<void(const QString&)>& showControl, const std::string& controlFile) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(test::settleWindow(window));
    showControl(names.pictures(controlFile));
    EXPECT_TRUE(QTest::qWaitFor([&] { return names.loadedBoth(controlFile); }, 60000))
        << "the rich text after the view loaded its pictures";
    test::processEvents();
    EXPECT_FALSE(names.loaded(hostileFile));
    EXPECT_GE(expectShownAsPlainText(window->contentItem(), hostile), 1) << "the view shows the name";
}

// Names from bookings, jumps, files, cameras, drives, music and the clips' own problems written with markup
// that loads pictures: each view that shows such a text shows it as it is, so no file is opened and no request
// is made; buttons and tooltips among them.
TEST_F(QmlViews, NamesFromOutsideLoadNothing) {
    const auto folder = dir.path() / "pictures";
    std::filesystem::create_directories(folder);
    HostileNames names(folder);

    struct Case {
        const char* view;
        const char* qml;
        // Shows the part of the view that only a pointer brings up (a tooltip).
        std::function<void(QQuickWindow*)> reveal = {};
    };
    const auto hoverOver = [](const char* name) {
        return [name](QQuickWindow* window) {
            auto* item = test::itemNamed(window->contentItem(), QString::fromLatin1(name));
            ASSERT_TRUE(item);
            const auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            QTest::mouseMove(window, centre - QPoint(1, 1));
            QTest::mouseMove(window, centre);
            const std::function<bool(QQuickItem*)> popupShown = [&](QQuickItem* it) {
                if (!it->isVisible())
                    return false;
                if (it->inherits("QQuickPopupItem"))
                    return true;
                const auto children = it->childItems();
                return std::any_of(children.begin(), children.end(), popupShown);
            };
            EXPECT_TRUE(QTest::qWaitFor([&] { return popupShown(window->contentItem()); }, 60000)) << "the tooltip opens";
        };
    };
    const Case cases[] = {
        {"BookingSheet", R"(BookingSheet { host: ({ sheet: { searchString: "" }, projectName: hostile,
            unavailableText: "", mergeTip: ["", "", "", ""], hasCustomer: true, statusText: "",
            sections: [{ title: hostile, background: "white",
                         rows: [{ name: hostile, stamp: "PAID", colour: "green", opacity: 1 }] }] }) })"},
        {"ReviewInfoRow", R"(ReviewInfoRow { width: 1300; model: ({ pickers: [], hasBooking: true,
            emailMissing: false, paid: true, productName: hostile, nameLine: styledName, email: hostile,
            emailLine: styledName, customerPage: "" }) })"},
        // Why the filmers are missing may quote the web service: cut to its room, in full in the tooltip.
        {"ReviewInfoRowTooltip", R"(ReviewInfoRow { width: 1300; model: ({ hasBooking: false, paid: false,
            productName: "", nameLine: "", email: "", emailLine: "", customerPage: "", emailMissing: false,
            pickers: [{ label: "Videographer", names: [], currentIndex: -1, enabled: false,
                        unavailableText: "Filmers could not be fetched: " + hostile + " " + hostile + " " + hostile,
                        pick: function (i) {} }] }) })",
         hoverOver("filmersUnavailable_0")},
        // A file's name on the preview's button (the button's own label crashed on it) and its booking.
        {"ImportFilePreview", R"(ImportFilePreview { folderName: "2026-12-17 Jump"; fileName: hostile;
            isVideo: true; videoModel: ({ bookingName: hostile }) })"},
        {"ImportFilePreviewImage", R"(ImportFilePreview { width: 600; folderName: "2026-12-17 Jump";
            fileName: hostile; isImage: true })"},
        {"PreviewPane", R"(Item { anchors.fill: parent; PreviewPane { id: pane }
            Component.onCompleted: pane.show("2026-12-17 Jump", hostile, false) })"},
        {"ProjectPreview", R"(ProjectPreview { vm: ({ badges: [hostile], name: hostile,
            thumbnails: [], angles: [0, 0, 0, 0] }) })"},
        // A problem names a clip by its file.
        {"ProblemListBox", R"(ProblemListBox { width: 800; problems: [{ message: "Unable to detect Freefall: "
            + hostile + " was typed Canopy", severity: 0, action: "Open Edit View" }] })"},
        // The render tab's music from the catalogue.
        {"ReviewRenderViewer", R"(ReviewRenderViewer { width: 900; height: 500; viewer: ({ stateName: "rendered",
            musicTitle: hostile, withoutMusic: false, player: null, checkingFile: false, hasKeyPoints: false }) })"},
        // A drive's name is its label, given wherever it was formatted.
        {"DriveSettingsTab", R"(Item { anchors.fill: parent
            ListModel { id: drives
                property var backupModeOptions: ["Not a Backup Drive"]; property var deleteModeOptions: ["Keep"]
                property int deleteMode: 0; property string deleteModeExplanation: ""; property string evictionLine: ""
                property var alert: null
                Component.onCompleted: append({ name: hostile, backupMode: 0, retiredCaption: "", ignored: false }) }
            DriveSettingsTab { anchors.fill: parent; vm: drives } })"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const std::string hostileFile = std::string("hostile-") + c.view + ".png";
        const std::string controlFile = std::string("control-") + c.view + ".png";
        const QString hostile = QStringLiteral("Ann ") + names.pictures(hostileFile);
        const QString styledName = AttributedText(QStringLiteral("Name: ") + hostile).toStyledText();
        const QString source = QStringLiteral(
            "import QtQuick\nimport QtQuick.Controls\nimport Velmora.Shell\n"
            "ApplicationWindow { width: 1400; height: 700; visible: true\n"
            "  property string hostile\n  property string styledName\n  property string control\n"
            "  %1\n  Text { textFormat: Text.RichText; text: control }\n}\n")
                                   .arg(QString::fromUtf8(c.qml));
        QQmlComponent component(engine.get());
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/shell/OutsideTextProbe.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QObject> probe(
            component.createWithInitialProperties({{"hostile", hostile}, {"styledName", styledName}}));
        ASSERT_TRUE(probe) << component.errorString().toStdString();
        auto* shown = qobject_cast<QQuickWindow*>(probe.get());
        ASSERT_TRUE(shown);
        if (c.reveal) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
            ASSERT_TRUE(test::settleWindow(shown));
            c.reveal(shown);
        }
        expectLoadsNothing(shown, names, hostileFile, hostile, [&](const QString& control) {
            probe->setProperty("control", control);
        }, controlFile);
    }
}

// The diagnostic windows show what came with the jump: the Clip Corruption window the jump's name (its
// customer's, or its folder's) and each clip's file name, the Accelerometer Levels window the model the camera
// wrote into the clip's telemetry.
TEST_F(QmlViews, TheDiagnosticWindowsShowNamesFromOutsideAsTheyAre) {
    const auto folder = dir.path() / "pictures";
    std::filesystem::create_directories(folder);
    HostileNames names(folder);
    // A file's name cannot hold a slash: its markup loads nothing that can be watched, but it must still be shown
    // as it is.
    const QString markedFile = QStringLiteral("<img src=a>GX010007.MP4");
    const auto windowOf = [&](const char* qml, QObject* vm) {
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/shell/") + QLatin1String(qml)));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        return std::unique_ptr<QObject>(component.createWithInitialProperties({{"vm", QVariant::fromValue(vm)}}));
    };
    // A control window after each: its rich text loads its pictures.
    const auto controlWindow = [&]() {
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nWindow { width: 200; height: 100; visible: true\n"
                          "  property string control\n  Text { textFormat: Text.RichText; text: control }\n}\n",
                          QUrl(QStringLiteral("qrc:/shell/OutsideTextControl.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        return std::unique_ptr<QObject>(component.create());
    };

    {
        SCOPED_TRACE("ClipCorruptionWindow");
        const QString hostile = QStringLiteral("Ann ") + names.pictures("hostile-ClipCorruption.png");
        // A clean clip, then the damaged one named with markup: it is named while it is scanned, then listed.
        test::MediaFixtureSpec spec;
        spec.width = 128;
        spec.height = 72;
        spec.durationSeconds = 2.0;
        const auto clean = ImportFile::make("2026-12-17 Jump", "GX010006.MP4");
        const auto marked = ImportFile::make("2026-12-17 Jump", markedFile.toStdString());
        std::filesystem::create_directories(clean->path().parent_path());
        test::writeMediaFixture(clean->path(), spec);
        test::writeCorruptedCopy(clean->path(), marked->path(), 0.5, 3);
        auto clips = ClipList{Clip::make(clean, MediaTime::seconds(2), CGSize{128, 72}),
                              Clip::make(marked, MediaTime::seconds(2), CGSize{128, 72})};
        auto jump = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips)}), nullptr,
                                  hostile.toStdString(), std::nullopt);
        MediaIntegrityVM vm([&] { return jump; });
        auto window = windowOf("ClipCorruptionWindow.qml", &vm);
        ASSERT_TRUE(window);
        auto* shown = qobject_cast<QQuickWindow*>(window.get());
        ASSERT_TRUE(shown);
        shown->show();
        // While the clip is scanned the window names it; then it lists it among the damaged.
        bool scannedShownPlain = false;
        QObject::connect(&vm, &MediaIntegrityVM::progressChanged, shown, [&] {
            if (vm.currentClip())
                scannedShownPlain = expectShownAsPlainText(shown->contentItem(), QStringLiteral("<img src=a>GX010007")) > 0 || scannedShownPlain;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.state() == MediaIntegrityVM::State::finished; }, 60000));
        EXPECT_TRUE(scannedShownPlain) << "the scanned clip was named";
        auto control = controlWindow();
        ASSERT_TRUE(control);
        expectLoadsNothing(shown, names, "hostile-ClipCorruption.png", hostile, [&](const QString& text) {
            control->setProperty("control", text);
        }, "control-ClipCorruption.png");
        EXPECT_GE(expectShownAsPlainText(shown->contentItem(), QStringLiteral("<img src=a>GX010007")), 1);
    }
    {
        SCOPED_TRACE("AccelerometerLevelsWindow");
        // The telemetry's device name holds 31 bytes at most.
        const std::string model = "<img src=a>HERO";
        const auto movie = dir.path() / "GX010008.MP4";
        test::writeGoProMovie(movie, test::accelPayloads(3, [](double) { return 9.8; }, model));
        AccelerometerLevelsVM vm(movie);
        auto window = windowOf("AccelerometerLevelsWindow.qml", &vm);
        ASSERT_TRUE(window);
        auto* shown = qobject_cast<QQuickWindow*>(window.get());
        ASSERT_TRUE(shown);
        shown->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isLoading(); }, 60000));
        EXPECT_EQ(vm.cameraDescription(), QString::fromStdString(model));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        ASSERT_TRUE(test::settleWindow(shown));
        EXPECT_GE(expectShownAsPlainText(shown->contentItem(), QString::fromStdString(model)), 1);
    }
}

// A camera file named with markup (a folder import or an MTP camera brings one; FAT cards cannot) on the import
// preview's button: the button's own label read it as markup and Qt 6.4 crashed on its <img> (SIGSEGV in
// QQuickIconLabel::componentComplete). The button shows the name as it is, without control characters.
TEST_F(QmlViews, AFileNamedWithMarkupShowsOnThePreviewButtonAsItIs) {
    struct Case {
        QString fileName;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("<img src=a>GX010001.MP4"), QStringLiteral("<img src=a>GX010001.MP4")},
        {QStringLiteral("<img src=a>GX01\u202E0001.MP4\n"), QStringLiteral("<img src=a>GX010001.MP4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName.toStdString());
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Velmora.Shell\n"
                          "ApplicationWindow { id: probeWindow; width: 600; height: 200; visible: true\n"
                          "  property string fileName\n"
                          "  ImportFilePreview { folderName: \"2026-12-17 Jump\"; fileName: probeWindow.fileName;"
                          " isVideo: true; videoModel: null }\n}\n",
                          QUrl(QStringLiteral("qrc:/shell/FileNameProbe.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QObject> probe(component.createWithInitialProperties({{"fileName", c.fileName}}));
        ASSERT_TRUE(probe) << component.errorString().toStdString();
        auto* shown = qobject_cast<QQuickWindow*>(probe.get());
        ASSERT_TRUE(shown);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        ASSERT_TRUE(test::settleWindow(shown));
        auto* button = test::itemNamed(shown->contentItem(), QStringLiteral("previewName"));
        ASSERT_TRUE(button);
        EXPECT_EQ(expectShownAsPlainText(button, c.shown), 1);
        EXPECT_GT(button->width(), 100) << "the name takes its room";
    }
}

// A chart's mark labels stay inside the plot: right of the mark where they fit, else left of it.
TEST_F(QmlViews, AMarkLabelNearTheRightEdgeIsDrawnLeftOfItsMark) {
    QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/shell/LevelChart.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> chart(component.createWithInitialProperties({{"width", 460}, {"height", 200}, {"xMax", 100}}));
    ASSERT_TRUE(chart);
    // The plot runs from 52 to 452 points: 4 points a second.
    struct Case {
        double x, textWidth, labelX;
    };
    const Case cases[] = {
        {50, 40, 255},   // middle: right of the mark
        {80, 40, 375},   // just fits: ends at 415
        {95, 40, 389},   // would end at 475: left of the mark
        {100, 40, 409},  // on the edge
        {2, 60, 63},     // near the left edge, room on the right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        QVariant at;
        ASSERT_TRUE(QMetaObject::invokeMethod(chart.get(), "markLabelX", Q_RETURN_ARG(QVariant, at), Q_ARG(QVariant, c.x),
                                              Q_ARG(QVariant, c.textWidth)));
        EXPECT_DOUBLE_EQ(at.toDouble(), c.labelX);
        EXPECT_LE(at.toDouble() + c.textWidth, 452);
    }
}

// Import > "From Files": the file chooser Qt Quick draws needs modules of its own (Qt.labs.folderlistmodel).
TEST_F(QmlViews, ImportFromFilesOpensTheFileChooser) {
    shell->importListVM()->setShowImportChoice(true);
    ASSERT_TRUE(test::spinUntil([&] { return named("importFromFiles") != nullptr; }));
    QMetaObject::invokeMethod(named("importFromFiles"), "clicked");
    QObject* chooser = named("importFiles");
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(test::spinUntil([&] { return chooser->property("visible").toBool(); }));
    for (const auto& w : g_warnings)
        EXPECT_EQ(w.find("is not installed"), std::string::npos) << w;
    EXPECT_FALSE(shell->alert()->shown()) << "no failure to report";
    QMetaObject::invokeMethod(chooser, "reject");
    test::processEvents();
}

// The search header shows the whole searched word, however narrow the sidebar.
TEST_F(QmlViews, TheSearchHeaderShowsTheWholeWord) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    shell->projectListVM()->setSearch("Featherstonehaugh-Cholmondeley");
    test::processEvents();
    QQuickItem* header = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        header = itemNamed(window->contentItem(), QStringLiteral("searchedFor"));
        return header && header->isVisible() && header->width() > 0;
    }));
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_FALSE(header->property("truncated").toBool()) << "width " << header->width();
    EXPECT_GE(header->property("lineCount").toInt(), 1);
}

} // namespace
} // namespace vlm
