// Every view of the application and every dialog it opens, loaded on this machine as scripts/setup.sh left
// it: a QML module missing from scripts/packages.txt fails here instead of crashing a user's window.
#include "Velmora/Features/App/tests/WindowSettle.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tests/ItemTree.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include "TYAppKit/AttributedText.h"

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

#include <filesystem>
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
            const auto path = entry.path().string();
            if (entry.is_regular_file() && entry.path().extension() == ".cpp" && path.find("/tests/") == std::string::npos)
                check(QString::fromStdString(path), sources);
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

// A booking or a jump named with markup that loads pictures: each view that shows the name shows it as it
// is, so no file is opened and no request is made. A rich text shown after them (which does load its
// pictures) tells when the views' own loads would have happened.
TEST_F(QmlViews, NamesFromOutsideLoadNothing) {
    const auto folder = dir.path() / "pictures";
    std::filesystem::create_directories(folder);
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    RequestCounter web;
    OpenWatch opens(folder);
    // Markup that opens a picture file of that name and asks the listener for it.
    const auto pictures = [&](const std::string& name) {
        const auto path = folder / name;
        EXPECT_TRUE(pixel.save(QString::fromStdString(path.string())));
        opens.forget(name);
        const auto file = QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
        return QStringLiteral("<img src=\"%1\"><img src=\"http://127.0.0.1:%2/%3\">")
            .arg(file)
            .arg(web.port())
            .arg(QString::fromStdString(name));
    };

    struct Case {
        const char* view;
        const char* qml;
    };
    const Case cases[] = {
        {"BookingSheet", R"(BookingSheet { host: ({ sheet: { searchString: "" }, projectName: hostile,
            unavailableText: "", mergeTip: ["", "", "", ""], hasCustomer: true, statusText: "",
            sections: [{ title: hostile, background: "white",
                         rows: [{ name: hostile, stamp: "PAID", colour: "green", opacity: 1 }] }] }) })"},
        {"ReviewInfoRow", R"(ReviewInfoRow { width: 1300; model: ({ pickers: [], hasBooking: true,
            emailMissing: false, paid: true, productName: hostile, nameLine: styledName, email: hostile,
            emailLine: styledName, customerPage: "" }) })"},
        {"ImportFilePreview", R"(ImportFilePreview { folderName: "2026-12-17 Jump"; fileName: "GX011001.MP4";
            isVideo: true; videoModel: ({ bookingName: hostile }) })"},
        {"ProjectPreview", R"(ProjectPreview { vm: ({ badges: [hostile], name: hostile,
            thumbnails: [], angles: [0, 0, 0, 0] }) })"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const std::string hostileFile = std::string("hostile-") + c.view + ".png";
        const std::string controlFile = std::string("control-") + c.view + ".png";
        const QString hostile = QStringLiteral("Ann ") + pictures(hostileFile);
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        ASSERT_TRUE(test::settleWindow(shown));
        probe->setProperty("control", pictures(controlFile));
        EXPECT_TRUE(QTest::qWaitFor([&] { return web.asked("/" + controlFile) && opens.opened(controlFile); }, 60000))
            << "the rich text after the view loaded its pictures";
        test::processEvents();
        EXPECT_FALSE(web.asked("/" + hostileFile));
        EXPECT_FALSE(opens.opened(hostileFile));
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
