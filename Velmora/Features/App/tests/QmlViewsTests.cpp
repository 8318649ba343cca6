// Every view of the application and every dialog it opens, loaded on this machine as scripts/setup.sh left
// it: a QML module missing from scripts/packages.txt fails here instead of crashing a user's window.
#include "Velmora/Features/App/tests/WindowSettle.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tests/ItemTree.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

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

// Staff read this system's own words: no other platform's file manager, keys or product name in the texts of
// the views.
TEST_F(QmlViews, TextsNameNoOtherPlatformsThings) {
    const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    const QRegularExpression foreign(QStringLiteral(R"re(\bfinder\b|\bCmd\b|⌘|Windows key|\bVLM will\b)re"),
                                     QRegularExpression::CaseInsensitiveOption);
    int files = 0;
    QDirIterator it(QStringLiteral(":/shell"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        ++files;
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const QString words = m.next().captured(1);
            EXPECT_FALSE(foreign.match(words).hasMatch()) << file.fileName().toStdString() << ": " << words.toStdString();
        }
    }
    EXPECT_GE(files, 40);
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
